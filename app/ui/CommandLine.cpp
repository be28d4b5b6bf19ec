#include "ui/CommandLine.h"

namespace {
bool Starts(const QString& arg, const char* sw) { return arg.left(int(qstrlen(sw))).toUpper() == QLatin1String(sw); }

// On this system every absolute path begins with "/", like a switch: an
// argument that names an existing file, or that holds a further "/", is a path.
bool LooksLikePath(const QString& arg, const std::function<bool(const QString&)>& isFile) {
  return isFile(arg) || arg.indexOf(QLatin1Char('/'), 1) > 0;
}
}  // namespace

TCommandLine ParseProgramArguments(const QStringList& args, const std::function<bool(const QString&)>& isFile) {
  TCommandLine c;
  for (const QString& arg : args) {
    if (Starts(arg, "/RUN:")) {
      c.StartFile = arg.mid(5).trimmed();
      if (isFile(c.StartFile)) c.RunScript = true;
    } else if (LooksLikePath(arg, isFile)) {
      if (isFile(arg)) {
        c.StartFile = arg;
        c.OpenStartFile = true;
      }
    } else if (Starts(arg, "/ENG")) {
      c.LanguageSwitch = QStringLiteral("ENG");
    } else if (Starts(arg, "/DEU")) {
      c.LanguageSwitch = QStringLiteral("DEU");
    } else if (Starts(arg, "/H")) {
      c.StartHidden = true;
    } else if (Starts(arg, "/E")) {
      c.ExitSwitch = true;
    } else if (isFile(arg)) {
      c.StartFile = arg;
      c.OpenStartFile = true;
    }
  }
  return c;
}
