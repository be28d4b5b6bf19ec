#pragma once
// The main program's command line.
#include <QString>
#include <QStringList>
#include <functional>

struct TCommandLine {
  QString LanguageSwitch;  // "ENG", "DEU" or empty
  QString StartFile;
  bool RunScript = false;
  bool ExitSwitch = false;
  bool OpenStartFile = false;
  bool StartHidden = false;
};

// args without the program name; isFile tells whether a path names an
// existing file. An absolute path ("/home/...") is a path, never a switch.
TCommandLine ParseProgramArguments(const QStringList& args, const std::function<bool(const QString&)>& isFile);
