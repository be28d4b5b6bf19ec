// The main program's command line.
#include <gtest/gtest.h>

#include <QSet>

#include "ui/CommandLine.h"

namespace {
// Stands in for the disk, so the results do not depend on the machine. Two entries, /eng/x.mcl and
// /HOME.mcl, begin like switches on purpose.
const QSet<QString> kFiles = {"/home/u/job.mcl", "/tmp/s.vbs", "prog.mcl", "/eng/x.mcl", "/HOME.mcl"};
bool IsFile(const QString& p) { return kFiles.contains(p); }
}  // namespace

TEST(CommandLine, SwitchesAndPaths) {
  // Arguments with the complete expected result, so a switch that also sets a field it should
  // leave alone fails its row.
  struct Row {
    QStringList args;
    QString lang, start;
    bool run, exit, open, hidden;
  };
  // A script path after /RUN: is trimmed and kept as the start file even when the file is missing,
  // but then the run flag stays false; a missing plain path leaves the start file empty. With
  // "/RUN:/tmp/s.vbs" followed by "prog.mcl" the later path replaces the start file, while the run
  // flag stays set and the open flag joins it.
  const Row rows[] = {
      {{"/eng"}, "ENG", "", false, false, false, false},
      {{"/ENGLISCH"}, "ENG", "", false, false, false, false},
      {{"-eng"}, "", "", false, false, false, false},
      {{"/deu"}, "DEU", "", false, false, false, false},
      {{"/H"}, "", "", false, false, false, true},
      {{"/help"}, "", "", false, false, false, true},
      {{"/exit"}, "", "", false, true, false, false},
      {{"/ENX"}, "", "", false, true, false, false},
      {{"/RUN:  /tmp/s.vbs "}, "", "/tmp/s.vbs", true, false, false, false},
      {{"/run:/tmp/missing.vbs"}, "", "/tmp/missing.vbs", false, false, false, false},
      {{"/RUN:/tmp/s.vbs", "/E"}, "", "/tmp/s.vbs", true, true, false, false},
      {{"/RUN:/tmp/s.vbs", "prog.mcl"}, "", "prog.mcl", true, false, true, false},
      {{"prog.mcl"}, "", "prog.mcl", false, false, true, false},
      {{"missing.mcl"}, "", "", false, false, false, false},
      // Absolute paths are paths, whatever their first letters say.
      {{"/home/u/job.mcl"}, "", "/home/u/job.mcl", false, false, true, false},
      {{"/home/u/missing.mcl"}, "", "", false, false, false, false},
      {{"/etc/passwd.mcl"}, "", "", false, false, false, false},
      {{"/eng/x.mcl"}, "", "/eng/x.mcl", false, false, true, false},
      {{"/HOME.mcl"}, "", "/HOME.mcl", false, false, true, false},
      {{"/H", "/home/u/job.mcl", "/deu"}, "DEU", "/home/u/job.mcl", false, false, true, true},
  };
  for (const auto& r : rows) {
    const TCommandLine c = ParseProgramArguments(r.args, IsFile);
    // The joined arguments name the failing row in each message.
    const QString label = r.args.join(' ');
    EXPECT_EQ(c.LanguageSwitch, r.lang) << label.toStdString();
    EXPECT_EQ(c.StartFile, r.start) << label.toStdString();
    EXPECT_EQ(c.RunScript, r.run) << label.toStdString();
    EXPECT_EQ(c.ExitSwitch, r.exit) << label.toStdString();
    EXPECT_EQ(c.OpenStartFile, r.open) << label.toStdString();
    EXPECT_EQ(c.StartHidden, r.hidden) << label.toStdString();
  }
}
