// The program itself, started with "/RUN:<script>" and "/E": it runs the
// script against the simulated controller at COM1 and ends by itself.
// Every box is logged and answered by the program (ZORVAN_DIALOG_LOG).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "SimulatedCom1.h"
#include "TestEnv.h"
#include "simserial/SerialController.h"

namespace {

class ProgramRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("ZORVAN_DIST"), nullptr);
    program = ztest::DistFile("Zorvan4");
    ASSERT_NO_FATAL_FAILURE(StartSimulatedCom1(env, sim, {1, 2}));
    ScanAtStart(1, 2);
    dialogLog = Path("dialogs.log");
  }
  void TearDown() override { sim.Stop(); }
  QString Path(const char* name) const { return QString::fromStdString(env.Path(name)); }
  QString Write(const char* name, const QString& text) {
    const QString p = Path(name);
    QFile f(p);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.toUtf8());
    return p;
  }
  static QString Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }
  // Runs the program to its end; false when it had to be killed.
  bool RunProgram(const QStringList& args, int* exitCode) {
    QProcess p;
    QProcessEnvironment e = ztest::ProgramEnvironment(dialogLog);
    p.setProcessEnvironment(e);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A runaway read ends in the program's own out-of-memory error, not in the machine's.
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's shadow memory alone is far beyond such a limit on the
    // address space: its own cap on one allocation stands in for it.
    e.insert("ASAN_OPTIONS", e.value("ASAN_OPTIONS") + ":max_allocation_size_mb=4096");
    p.setProcessEnvironment(e);
#else
    p.setChildProcessModifier([] {
      const rlimit limit{rlim_t{4} << 30, rlim_t{4} << 30};
      setrlimit(RLIMIT_AS, &limit);
    });
#endif
    p.start(program, args);
    if (!p.waitForStarted(ztest::kWaitMs)) return false;
    if (!p.waitForFinished(ztest::kWaitMs)) {
      p.kill();
      p.waitForFinished(ztest::kWaitMs);
      return false;
    }
    *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return true;
  }
  ztest::TestEnv env;
  sim::SerialController sim;
  QString program, dialogLog;
};

}  // namespace

TEST_F(ProgramRun, RunsTheScriptAndEnds) {
  const QString log = Path("run.log");
  const QString script = Write("survey.vbs", QString(R"(' survey
Sub Main
  Set fso = CreateObject("Scripting.FileSystemObject")
  Set f = fso.CreateTextFile("%1", True)
  For n = 1 To 2
    MC.SendCommand n & "GSN"
    f.WriteLine n & "=" & MC.WaitAnswer(30000, 0)
  Next
  MC.WriteToHistory "done"
  f.Close
End Sub
)").arg(log));
  int code = -1;
  ASSERT_TRUE(RunProgram({"/RUN:" + script, "/E"}, &code)) << "the program did not end by itself";
  EXPECT_EQ(code, 0);
  EXPECT_EQ(Read(log), "1=100001\r\n2=100002\r\n");
  EXPECT_EQ(sim.Commands(), (std::vector<std::string>{"1GSN", "2GSN"}));
  EXPECT_FALSE(Read(dialogLog).contains("Errorcode")) << Read(dialogLog).toStdString();
}

TEST_F(ProgramRun, ScriptErrorsAreShownAndTheProgramStillEnds) {
  struct Case {
    const char* name;
    const char* script;
    const char* shown;
  };
  // The log holds a line break as a backslash and an "n", hence the doubled backslashes. In the
  // syntax case column 5 is the "Sub" of "End Sub", where "If" was expected.
  const Case cases[] = {
      {"run-time error", "Sub Main\n  MC.WriteToHistory \"x\"\n  y = 1 / 0\nEnd Sub\n",
       "VBScript runtime error:\\n'Division by zero' in Line 3, Col. 3\\n(Errorcode=11)"},
      {"syntax error", "Sub Main\n  If x Then\nEnd Sub\n",
       "VBScript compilation error:\\n'Expected 'If'' in Line 3, Col. 5\\n-> End Sub\\n(Errorcode=1012)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Otherwise the text logged by the previous case could satisfy this one.
    QFile::remove(dialogLog);
    const QString script = Write("broken.vbs", QString::fromUtf8(c.script));
    int code = -1;
    ASSERT_TRUE(RunProgram({"/RUN:" + script, "/E"}, &code)) << "the program did not end by itself";
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(Read(dialogLog).contains(QString::fromUtf8(c.shown))) << Read(dialogLog).toStdString();
  }
}

// A script that opens what is no regular file, or a file too large to read,
// gets a run-time error naming the file and why; it never waits for a
// FIFO's writer or reads a device without end.
TEST_F(ProgramRun, ScriptOpeningSpecialOrHugeFilesGetsAnErrorAndNeverBlocks) {
  const QString fifo = Path("fifo"), zero = Path("zero.txt"), folder = Path("folder.txt"), huge = Path("huge.txt");
  ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  ASSERT_TRUE(QFile::link("/dev/zero", zero));
  ASSERT_TRUE(QDir().mkdir(folder));
  {
    QFile f(huge);  // sparse: one byte more than a script reads
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.resize(64 * 1024 * 1024 + 1));
  }
  const QString notRegular = "is not a regular file (a device, FIFO or socket)' in Line 3, Col. 3\\n(Errorcode=75)";
  struct Case {
    const char* name;
    QString open;   // the call that opens the file
    QString shown;  // part of the error box
  };
  const Case cases[] = {
      {"FIFO read", "fso.OpenTextFile(\"" + fifo + "\")", "'Path/File access error: " + fifo + " " + notRegular},
      {"FIFO append", "fso.OpenTextFile(\"" + fifo + "\", 8, True)", "'Path/File access error: " + fifo + " " + notRegular},
      {"FIFO created over", "fso.CreateTextFile(\"" + fifo + "\", True)", "'Path/File access error: " + fifo + " " + notRegular},
      {"link to /dev/zero", "fso.OpenTextFile(\"" + zero + "\", 1)", "'Path/File access error: " + zero + " " + notRegular},
      {"folder", "fso.OpenTextFile(\"" + folder + "\")", "'Permission denied' in Line 3, Col. 3\\n(Errorcode=70)"},
      {"too large", "fso.OpenTextFile(\"" + huge + "\")",
       "'Out of memory: " + huge + " holds more than 64 MB, more than a script reads at once' in Line 3, Col. 3\\n(Errorcode=7)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(dialogLog);
    const QString script = Write("open.vbs", "Sub Main\n  Set fso = CreateObject(\"Scripting.FileSystemObject\")\n  Set f = " + c.open +
                                                 "\n  MC.WriteToHistory \"opened\"\nEnd Sub\n");
    int code = -1;
    ASSERT_TRUE(RunProgram({"/RUN:" + script, "/E"}, &code)) << "the script blocked; the program was killed";
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(Read(dialogLog).contains(c.shown)) << Read(dialogLog).toStdString();
  }
  EXPECT_TRUE(QFileInfo(fifo).exists() && !QFileInfo(fifo).isFile()) << "the FIFO is left as it was";
}
