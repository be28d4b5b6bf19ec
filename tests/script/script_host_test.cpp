// The script host over the real engine, with a recording main window in
// place of the program's (no application object: members that need one
// raise their automation error).
#include <gtest/gtest.h>

#include <QFile>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

#include "TestEnv.h"
#include "core/ScriptModul.h"
#include "platform/Codec1252.h"

// gtest finds PrintTo through the namespace of its argument type. These macros open the namespace
// Qt was built in, if it has one, so failures print readable text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << '{' << l.join("|").toStdString() << '}'; }
QT_END_NAMESPACE

namespace {

// Stands in for the main window and keeps what a script does to it, so the tests can compare
// effects. Members that no test looks at do nothing.
class RecordingWindow : public TAutomationWindow {
 public:
  void ShowOnline() override { calls << "ShowOnline"; }
  void ShowOffline(int32_t m) override { calls << QStringLiteral("ShowOffline %1").arg(m); }
  void RepaintNow() override { ++repaints; }
  void WriteHistory(const std::string& text) override {
    history << zplat::FromAnsi(text);
    // Runs after the text is stored, so a hook that stops the script still leaves its own line in
    // history.
    if (onHistory) onHistory(text);
  }
  bool NodeSearchEnabled() const override { return false; }
  void SetNodeSearchEnabled(bool) override {}
  void ScanNodes(bool) override { calls << "ScanNodes"; }
  void ConnectFirstNodeOf(const std::string&) override {}
  void SetStatusSimpleText(const std::string&) override {}
  void ProcessMessages() override {
    // Counted before the hook, because the hook may delete the host that is making this call.
    ++pumps;
    if (onPump) onPump();
  }
  void ShowExceptionBox(const std::string& m) override { calls << "Exception " + zplat::FromAnsi(m); }
  void ShellOpen(const std::string& t) override { calls << "ShellOpen " + zplat::FromAnsi(t); }

  QStringList history, calls;
  int repaints = 0, pumps = 0;
  // Hooks that let a test act in the middle of a member call, while the script is still on the
  // stack. Empty by default.
  std::function<void(const std::string&)> onHistory;
  std::function<void()> onPump;
};

class ScriptHost : public ::testing::Test {
 protected:
  void SetUp() override {
    // Shared with the host, so the records stay readable after a test has deleted the host.
    window = std::make_shared<RecordingWindow>();
    host = new TScriptModul(nullptr, nullptr, window);
  }
  // QPointer turns null when a test has already deleted the host, and deleting null does nothing.
  void TearDown() override { delete host.data(); }
  // Loads and runs as the script run does; false when the text was refused.
  bool Run(const QString& text, int32_t timeoutMs = -1) {
    // Loading compiles the text and runs its global code; Main follows as a second step. True
    // therefore means that the script was accepted, not that it ran without an error, which is
    // what Errors() is for.
    if (!host->LoadScript(nullptr, timeoutMs, text)) return false;
    host->RunMain();
    return true;
  }
  // Picks error boxes out of the dialog log by their icon, so the time-out question is not counted
  // as an error.
  QStringList Errors() const {
    QStringList out;
    for (const auto& r : env.Dialogs())
      if (r.request.icon == zplat::MsgIcon::Error) out << r.request.text;
    return out;
  }
  ztest::TestEnv env;
  std::shared_ptr<RecordingWindow> window;
  QPointer<TScriptModul> host;
};

}  // namespace

// Pins the layout of the message. The "-> " line appears just when the error carries a source
// text, and the number prints as signed: 0x80020009 becomes -2147352567.
TEST(ScriptErrorText, ComposedAsTheHostShowsIt) {
  struct Case {
    const char* source;
    const char* description;
    int line, column;
    const char* text;
    int32_t number;
    const char* expected;
  };
  const Case cases[] = {
      {"S", "D", 12, 4, "", 13, "S:\n'D' in Line 12, Col. 4\n(Errorcode=13)"},
      {"S", "D", 12, 4, "T", 13, "S:\n'D' in Line 12, Col. 4\n-> T\n(Errorcode=13)"},
      {"Zorvan4.VexcomClass", "kaputt", 3, 1, "", static_cast<int32_t>(0x80020009u),
       "Zorvan4.VexcomClass:\n'kaputt' in Line 3, Col. 1\n(Errorcode=-2147352567)"},
  };
  for (const Case& c : cases) {
    vbs::ErrorObject e;
    e.Source = c.source;
    e.Description = c.description;
    e.Line = c.line;
    e.Column = c.column;
    e.Text = c.text;
    e.Number = c.number;
    EXPECT_EQ(TScriptModul::ErrorMessage(e), QString::fromUtf8(c.expected));
  }
}

// 2147483 * 1000 = 2147483000 still fits 32 bits. One second more would give 2147484000, above the
// limit of 2147483647, so the result is held at INT32_MAX. Negative seconds must not give a
// negative time.
TEST(ScriptTimeout, SecondsTimesThousandNeverOverflow) {
  EXPECT_EQ(TScriptModul::TimeoutMs(10), 10000);
  EXPECT_EQ(TScriptModul::TimeoutMs(30), 30000);
  EXPECT_EQ(TScriptModul::TimeoutMs(2147483), 2147483000);
  EXPECT_EQ(TScriptModul::TimeoutMs(2147484), INT32_MAX);
  EXPECT_EQ(TScriptModul::TimeoutMs(INT32_MAX), INT32_MAX);
  EXPECT_GE(TScriptModul::TimeoutMs(-5), 0);
}

// "global" comes first because top-level code runs while loading. The lines after it call the same
// member with and without parentheses, with Call, in lower case and with a number, and read
// properties both with and without brackets.
TEST_F(ScriptHost, GlobalCodeRunsAtLoadThenMainWithMcCalledEveryWay) {
  ASSERT_TRUE(Run("MC.WriteToHistory \"global\"\n"
                  "Sub Main\n"
                  "  MC.WriteToHistory \"a\"\n"
                  "  MC.WriteToHistory(\"b\")\n"
                  "  Call MC.WriteToHistory(\"c\")\n"
                  "  mc.writetohistory 42\n"
                  "  MC.WriteToHistory MC.BinVal1 & \"/\" & MC.BinVal2() & \"/\" & MC.BinTimecode\n"
                  "  MC.WriteToHistory TypeName(MC)\n"
                  "  MC.UpdateWindows\n"
                  "  MC.CmdExecute \"report.txt\"\n"
                  "End Sub\n"));
  EXPECT_EQ(window->history, (QStringList{"global", "a", "b", "c", "42", "0/0/0", "IVexcomClass"}));
  // UpdateWindows reaches the window as a single ProcessMessages call.
  EXPECT_EQ(window->pumps, 1);
  // The window records the request, so nothing is opened on the machine running the test.
  EXPECT_EQ(window->calls, QStringList{"ShellOpen report.txt"});
  EXPECT_TRUE(Errors().isEmpty()) << Errors().join("|").toStdString();
}

TEST_F(ScriptHost, SyntaxErrorIsShownWithLineColumnAndTextAndRefusesTheScript) {
  EXPECT_FALSE(Run("Sub Main\n"
                   "  MC.WriteToHistory \"x\"\n"
                   "  If a Then\n"
                   "End Sub\n"));
  ASSERT_EQ(Errors().size(), 1);
  EXPECT_EQ(Errors()[0].toStdString(),
            "VBScript compilation error:\n'Expected 'If'' in Line 4, Col. 5\n-> End Sub\n(Errorcode=1012)");
  EXPECT_TRUE(window->history.isEmpty()) << "nothing of it ran";
  EXPECT_EQ(env.Dialogs()[0].request.title, zplat::ApplicationTitle());
}

// The load succeeds, so Run gives true although the script fails later. The error names the start
// of the failing statement, column 3 after two blanks, and what ran before it stays in effect.
TEST_F(ScriptHost, RunTimeErrorIsShownAndEndsTheRun) {
  ASSERT_TRUE(Run("Sub Main\n"
                  "  MC.WriteToHistory \"before\"\n"
                  "  Dim x\n"
                  "  x = 1 / 0\n"
                  "  MC.WriteToHistory \"after\"\n"
                  "End Sub\n"));
  ASSERT_EQ(Errors().size(), 1);
  EXPECT_EQ(Errors()[0], "VBScript runtime error:\n'Division by zero' in Line 4, Col. 3\n(Errorcode=11)");
  EXPECT_EQ(window->history, QStringList{"before"});
  EXPECT_FALSE(host->IsRunning());
}

TEST_F(ScriptHost, MemberFailuresReachTheScriptAsAutomationErrors) {
  // No application object here: SendCommand raises its automation error.
  ASSERT_TRUE(Run("Sub Main\n"
                  "  On Error Resume Next\n"
                  "  MC.SendCommand \"1VER\"\n"
                  "  MC.WriteToHistory Err.Number & \"|\" & Err.Source & \"|\" & Err.Description\n"
                  "  Err.Clear\n"
                  "  MC.NoSuchMember\n"
                  "  MC.WriteToHistory Err.Number\n"
                  "  Err.Clear\n"
                  "  MC.WriteToHistory \"a\", \"b\"\n"
                  "  MC.WriteToHistory Err.Number\n"
                  "  Err.Clear\n"
                  "  MC.SendBin \"abc\"\n"
                  "  MC.WriteToHistory Err.Number\n"
                  "  On Error GoTo 0\n"
                  "  MC.WaitAnswer 100, 0\n"
                  "End Sub\n"));
  // Four entries, not five: the call with two arguments fails before it writes anything.
  ASSERT_EQ(window->history.size(), 4);
  EXPECT_EQ(window->history[0], "-2147352567|Zorvan4.VexcomClass|Zorvan4: kein Anwendungsobjekt");
  EXPECT_EQ(window->history[1], "438");
  EXPECT_EQ(window->history[2], "450");
  EXPECT_EQ(window->history[3], "13");
  ASSERT_EQ(Errors().size(), 1);
  EXPECT_EQ(Errors()[0],
            "Zorvan4.VexcomClass:\n'Zorvan4: kein Anwendungsobjekt' in Line 15, Col. 3\n(Errorcode=-2147352567)");
}

TEST_F(ScriptHost, CreateObjectGivesOwnClassAndScriptingObjectsOnly) {
  const QString log = QString::fromStdString(env.Path("fso.txt"));
  ASSERT_TRUE(Run("Sub Main\n"
                  "  Set o = CreateObject(\"zorvan4.vexcomclass\")\n"
                  "  o.WriteToHistory \"own \" & TypeName(o) & \" \" & o.BinVal1\n"
                  "  Set d = CreateObject(\"Scripting.Dictionary\")\n"
                  "  d.Add \"k\", 5\n"
                  "  Set fso = CreateObject(\"Scripting.FileSystemObject\")\n"
                  "  Set f = fso.CreateTextFile(\"" + log + "\", True)\n"
                  "  f.WriteLine \"k=\" & d(\"k\")\n"
                  "  f.Close\n"
                  "  Set sh = CreateObject(\"WScript.Shell\")\n"
                  "  MC.WriteToHistory \"not reached\"\n"
                  "End Sub\n"));
  EXPECT_EQ(window->history, QStringList{"own IVexcomClass 0"});
  ASSERT_EQ(Errors().size(), 1);
  EXPECT_TRUE(Errors()[0].contains("(Errorcode=429)")) << Errors()[0].toStdString();
  EXPECT_TRUE(Errors()[0].contains("in Line 10, Col. 3")) << Errors()[0].toStdString();
  QFile f(log);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // WriteLine ends the line with CR LF on this platform too.
  EXPECT_EQ(f.readAll(), QByteArray("k=5\r\n"));
}

// Had n survived the first run, the second would write "run 2". The automation object, in
// contrast, must be the same one before and after.
TEST_F(ScriptHost, TwoRunsAddMcAnewAndShareTheAutomationObject) {
  TVexcomClassImpl* object = host->AutomationObject();
  ASSERT_TRUE(Run("Dim n\nSub Main\n  n = n + 1\n  MC.WriteToHistory \"run \" & n\nEnd Sub\n"));
  ASSERT_TRUE(Run("Dim n\nSub Main\n  n = n + 1\n  MC.WriteToHistory \"run \" & n\nEnd Sub\n"));
  EXPECT_EQ(window->history, (QStringList{"run 1", "run 1"})) << "each run starts from an empty control";
  EXPECT_EQ(host->AutomationObject(), object);
  EXPECT_TRUE(Errors().isEmpty()) << Errors().join("|").toStdString();
}

// The words SUB MAIN appear in a comment, so finding Main by a plain text search would go wrong.
// The global line has run by then, because the missing procedure shows up when Main is called.
TEST_F(ScriptHost, ScriptWithoutMainReportsTheMissingProcedure) {
  ASSERT_TRUE(Run("' SUB MAIN is only a comment here\nMC.WriteToHistory \"global\"\n"));
  EXPECT_EQ(window->history, QStringList{"global"});
  ASSERT_EQ(Errors().size(), 1);
  EXPECT_TRUE(Errors()[0].contains("(Errorcode=35)")) << Errors()[0].toStdString();
}

// The run gets 50 ms. The first question is answered with No, so the loop goes on until the time
// is up again, and the queued Yes then ends it. On Error Resume Next must not swallow that end, or
// the loop would run on.
TEST_F(ScriptHost, TimeOutAsksAndEndsAnEndlessLoopEvenUnderOnErrorResumeNext) {
  env.QueueButton(zplat::IDNO);   // go on once
  env.QueueButton(zplat::IDYES);  // then end it
  ASSERT_TRUE(Run("Sub Main\n"
                  "  On Error Resume Next\n"
                  "  Do\n"
                  "    x = x + 1\n"
                  "  Loop\n"
                  "End Sub\n",
                  50));
  QStringList questions;
  for (const auto& r : env.Dialogs())
    if (r.request.icon == zplat::MsgIcon::Question) questions << r.request.text;
  // Two questions show that No let the script continue and started another wait.
  ASSERT_EQ(questions.size(), 2);
  EXPECT_EQ(questions[0], "Das Script läuft länger als die eingestellte Zeit.\nSoll das Script beendet werden?");
  EXPECT_EQ(env.Dialogs()[0].request.buttons, zplat::MsgButtons::YesNo);
  EXPECT_TRUE(Errors().isEmpty()) << "a script ended at the time-out shows no error";
  EXPECT_FALSE(host->IsRunning());
}

// The stop arrives from inside WriteToHistory, while the script waits for that call to return.
// "stop" is already recorded; the next statement must not run, even with errors being ignored.
TEST_F(ScriptHost, StopFromAMemberCallEndsTheScriptSilently) {
  window->onHistory = [this](const std::string& t) {
    if (t == "stop") host->StopScript();
  };
  ASSERT_TRUE(Run("Sub Main\n  On Error Resume Next\n  MC.WriteToHistory \"stop\"\n  MC.WriteToHistory \"after\"\nEnd Sub\n"));
  EXPECT_EQ(window->history, QStringList{"stop"});
  EXPECT_TRUE(Errors().isEmpty());
}

TEST_F(ScriptHost, HostDeletedInsideAMemberCallDoesNotTakeTheRunningScriptDown) {
  // UpdateWindows pumps messages, and this hook deletes the host while its RunMain is still on the
  // call stack. The engine has to survive until that call has unwound.
  window->onPump = [this] { delete host.data(); };
  ASSERT_TRUE(host->LoadScript(nullptr, -1, "Sub Main\n  MC.UpdateWindows\n  MC.WriteToHistory \"after\"\nEnd Sub\n"));
  host->RunMain();
  EXPECT_TRUE(host.isNull());
  // The global pointer must be cleared as well, or later code would reach a deleted host.
  EXPECT_EQ(ScriptModul, nullptr);
  EXPECT_TRUE(window->history.isEmpty()) << "the script stopped with its host";
}

// Runs each text on the same host and expects exactly one error box, whether the text is refused
// at load or fails while running. Endless recursion is the one case that loads, since its syntax
// is fine.
TEST_F(ScriptHost, MalformedTextsGiveErrorsNeverACrash) {
  struct Case {
    const char* name;
    QString text;
    bool loads;
  };
  QString deep = "Sub Main\n";
  // Nesting this deep could exhaust the stack of a recursive parser, so it has to end in an
  // ordinary error. The same goes for the 100000 parentheses below.
  for (int i = 0; i < 3000; ++i) deep += "If 1 Then\n";
  deep += "End Sub\n";
  QString parens = "Sub Main\n  x = ";
  for (int i = 0; i < 100000; ++i) parens += "(";
  parens += "\nEnd Sub\n";
  const Case cases[] = {
      {"unterminated string", "Sub Main\n  x = \"abc\nEnd Sub\n", false},
      {"unbalanced block", "Sub Main\n  For i = 1 To 3\nEnd Sub\n", false},
      {"stray End", "End If\n", false},
      {"deep nesting", deep, false},
      {"deep parentheses", parens, false},
      {"binary garbage", QString::fromLatin1("\x01\x02\xff\"\"\"(((", 9), false},
      {"endless recursion", "Sub R(n)\n  R n + 1\nEnd Sub\nSub Main\n  R 0\nEnd Sub\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The dialog log grows over the runs, so it is emptied to count the errors of this case alone.
    zplat::ClearDialogLog();
    EXPECT_EQ(Run(c.text), c.loads);
    EXPECT_EQ(Errors().size(), 1);
    EXPECT_FALSE(host->IsRunning());
  }
  // The host still runs a good script afterwards.
  window->history.clear();
  ASSERT_TRUE(Run("Sub Main\n  MC.WriteToHistory \"ok\"\nEnd Sub\n"));
  EXPECT_EQ(window->history, QStringList{"ok"});
}
