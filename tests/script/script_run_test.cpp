// Real macros in the main window: a .vbs file in the file window, run with
// the script action, driving the real serial protocol plug-in and interface
// module of the program folder against the simulated controller at COM1.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "SimulatedCom1.h"
#include "ModalAnswer.h"
#include "TestEnv.h"
#include "core/MainStrings.h"
#include "core/Records.h"
#include "core/ScriptModul.h"
#include "core/ZorvanApp.h"
#include "platform/Messages.h"
#include "platform/Timeouts.h"
#include "shared/Messages.h"
#include "simserial/SerialController.h"
#include "ui/ScriptDialog.h"
#include "ui/TMainForm.h"
#include "ui/TMainFormUi.h"
#include "ui/TextWindow.h"

// gtest looks up PrintTo by the argument's type, so these overloads have to sit in the namespace
// Qt's classes live in. In the unnamed namespace below they would not be found for QString, and a
// failed comparison would not print readable text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
// A list prints as {a|b}, so a missing, extra or reordered history line shows in the failure
// message.
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << '{' << l.join("|").toStdString() << '}'; }
QT_END_NAMESPACE

namespace {

// Calls f when the watched widget hides.
class HideWatch : public QObject {
 public:
  // f runs inside event delivery, before the widget handles its own hide event, so it sees the
  // program's state at that moment and not a later one.
  explicit HideWatch(std::function<void()> f) : f_(std::move(f)) {}
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Hide) f_();
    // False passes the event on: the filter only observes, and the window hides as usual.
    return false;
  }

 private:
  std::function<void()> f_;
};

// The two lines the program puts into the history around a run. The tests look them up as whole
// list entries, so they must match the program's wording exactly.
const QString kBefore = QStringLiteral("Script wird ausgeführt...");
const QString kAfter = QStringLiteral("Scriptausführung beendet!");

// Reads the version and serial number of every node, logs them and sums
// the serial numbers: what an engineer's commissioning macro does.
const char* const kSurveyMacro = R"(' Survey of the nodes on the line
Option Explicit
Const LOGFILE = "%LOG%"

Function Ask(cmd)
  MC.SendCommand cmd
  Ask = MC.WaitAnswer(30000, 0)
End Function

Sub Main
  Dim fso, log, node, answer, parts, serial, total
  Set fso = CreateObject("Scripting.FileSystemObject")
  Set log = fso.CreateTextFile(LOGFILE, True)
  total = 0
  For node = 1 To 3
    answer = Ask(node & "VER")
    parts = Split(answer, " ")
    If UBound(parts) >= 2 Then
      MC.WriteToHistory "Node " & node & ": " & parts(1) & " firmware " & parts(2)
    Else
      MC.WriteToHistory "Node " & node & ": no answer"
    End If
    serial = CLng(Ask(node & "GSN"))
    total = total + serial
    log.WriteLine node & ";" & parts(1) & ";" & serial
    MC.UpdateWindows
  Next
  log.WriteLine "sum;" & total
  log.Close
  MC.WriteToHistory "Summe: " & total
End Sub
)";

// Each test creates the main form itself, through Start or directly for "/RUN:", because the
// simulator and the settings must be in place before the form starts. ScriptModul, ScriptDialog
// and Ini are globals shared by the whole test program, so SetUp and TearDown bring them back to a
// known state.
class ScriptRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ScriptModul, nullptr);
    ResetProgramRecords();
    // A fatal assertion inside a helper leaves only that helper; the wrapper makes SetUp stop as
    // well instead of going on without a controller.
    ASSERT_NO_FATAL_FAILURE(StartSimulatedCom1(env, sim, {1, 2, 3}));
    ScanAtStart(1, 3);  // only the simulated nodes
    logPath = QString::fromStdString(env.Path("survey.log"));
    // The start-up scan need not wait as long for a quiet line here.
    zplat::SetTimeout("ScanDrainQuiet", 50);
    zplat::SetTimeout("CloseDelay", 10);
  }
  void TearDown() override {
    // The form goes first, while the simulator still runs and the records are still set. Its end
    // must also have deleted the script host, which the next line checks; a host left over would
    // fail the next test's SetUp.
    form.reset();
    EXPECT_EQ(ScriptModul, nullptr);
    sim.Stop();
    ResetProgramRecords();
    zplat::ClearTimeouts();
  }
  void Start(const QStringList& args = {}) {
    form = std::make_unique<TMainForm>(args);
    // The order matters: the timer can be stopped only once the form exists, and it must keep
    // running for "/RUN:", where it is what starts the script.
    form->ShowFirstTime();
    // No wizard and no updater in these tests (a "/RUN:" start has none).
    if (!form->RunScript) form->TimerStartup()->stop();
  }
  Ui::TMainForm* ui() const { return form->Form(); }
  // Texts without the placeholder are written unchanged. The check on opening is an EXPECT because
  // gtest's ASSERT macros cannot be used in a function that returns a value.
  QString WriteScript(const QString& name, QString text) {
    text.replace("%LOG%", logPath);
    const QString path = QString::fromStdString(env.Path(name.toStdString()));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.toUtf8());
    return path;
  }
  // The script in the file window, as the user opens it.
  void Open(const QString& text) { form->FileOpen1Accept(WriteScript("macro.vbs", text)); }
  // Answers the start dialog as soon as it shows: "&Start" (with the
  // seconds typed when given) or "Abbrechen"; looks until it is gone.
  [[nodiscard]] ztest::ModalAnswer AnswerStartDialog(bool start, const QString& seconds = QString()) {
    return ztest::ModalAnswer::For<TScriptDialog>("the script start dialog", [this, start, seconds](TScriptDialog* d) {
      ++startDialogs;
      // A default QString is null and leaves the dialog's own value alone. An empty but non-null
      // string would clear the field and type nothing.
      if (!seconds.isNull()) {
        d->Edit_ScriptZeit()->clear();
        QTest::keyClicks(d->Edit_ScriptZeit(), seconds);
      }
      QTest::mouseClick(start ? d->OKBtn() : d->CancelBtn(), Qt::LeftButton);
    });
  }
  // Refuses every start dialog and counts it (for runs that must show none).
  QTimer* RefuseStartDialogs() {
    // The form owns the timer, so the form must exist before this call, and resetting the form
    // ends the polling too. A test may delete the timer earlier.
    auto* t = new QTimer(form.get());
    t->setInterval(5);
    QObject::connect(t, &QTimer::timeout, [this] {
      // The timer also fires in the event loop of an open modal dialog, which is how it can reject
      // the dialog that is blocking the caller.
      if (!ScriptDialog) return;
      ++startDialogs;
      ScriptDialog->reject();
    });
    t->start();
    return t;
  }
  void RunFromMenu(bool start = true, const QString& seconds = QString()) {
    // The answer must be armed before the action is triggered, since trigger() returns only after
    // the dialog and the run are over. It stays in a local variable to live that long, and callers
    // can check results directly afterwards.
    auto answer = AnswerStartDialog(start, seconds);
    ui()->TerminalScript1->trigger();
  }
  QStringList History() const { return ui()->RichEdit1->Lines(); }
  // Gives the texts in the order the boxes came, from the whole dialog log; a test that runs
  // several scripts clears the log in between.
  QStringList Boxes(zplat::MsgIcon icon) const {
    QStringList out;
    for (const auto& r : env.Dialogs())
      if (r.request.kind == zplat::DialogKind::Message && r.request.icon == icon) out << r.request.text;
    return out;
  }
  QString LogText() const {
    QFile f(logPath);
    if (!f.open(QIODevice::ReadOnly)) return QString();
    // The file is opened without text translation, so the "\r\n" line ends written by the script
    // stay visible to the comparisons. An absent file gives an empty text.
    return QString::fromLatin1(f.readAll());
  }
  // While the script waits in MC.UpdateWindows, f runs once.
  void DuringRun(std::function<void()> f) {
    // The timer can fire only when events are processed, and a running script does that in
    // MC.UpdateWindows. A script that never calls it would end without f having run.
    auto* t = new QTimer(form.get());
    t->setInterval(1);
    QObject::connect(t, &QTimer::timeout, [this, t, f] {
      if (!form->ScriptRunning) return;
      // Stopped before f is called, so f cannot be entered again if it processes events itself.
      t->stop();
      t->deleteLater();
      f();
    });
    t->start();
  }

  // Members are destroyed in reverse order, so the environment with the temporary files outlives
  // the simulator and the form.
  ztest::TestEnv env;
  sim::SerialController sim;
  std::unique_ptr<TMainForm> form;
  QString logPath;
  int startDialogs = 0;
};

}  // namespace

TEST_F(ScriptRun, SurveyMacroDrivesTheControllerWritesHistoryAndLogFile) {
  Start();
  ASSERT_TRUE(ZorvanApp->Connected()) << env.MessageTexts().join("|").toStdString();
  Open(kSurveyMacro);
  // Drops the commands sent while the program started, so that the list compared below holds only
  // what the macro sent.
  sim.ClearCommands();
  RunFromMenu(true, "30");
  EXPECT_EQ(startDialogs, 1);
  EXPECT_TRUE(Boxes(zplat::MsgIcon::Error).isEmpty()) << Boxes(zplat::MsgIcon::Error).join("|").toStdString();

  const QStringList h = History();
  const int before = h.indexOf(kBefore), after = h.indexOf(kAfter);
  ASSERT_GE(before, 0) << h.join("|").toStdString();
  ASSERT_GT(after, before);
  // The nodes answer with the serial numbers 100001, 100002 and 100003, which add up to 300006.
  const QStringList expected = {"Node 1: MCS3006 firmware V3.12", "Node 2: MCS3006 firmware V3.12",
                                "Node 3: MCS3006 firmware V3.12", "Summe: 300006"};
  int at = before;
  for (const QString& line : expected) {
    // Each search starts behind the previous hit, so the lines must come in this order and lie
    // between the two markers. A missing line gives -1 and fails the first check.
    const int i = h.indexOf(line, at + 1);
    EXPECT_GT(i, at) << line.toStdString() << " in " << h.join("|").toStdString();
    EXPECT_LT(i, after);
    at = i;
  }
  EXPECT_EQ(h.indexOf("1VER"), -1) << "commands sent through MC are not written to the history";
  EXPECT_EQ(sim.Commands(), (std::vector<std::string>{"1VER", "1GSN", "2VER", "2GSN", "3VER", "3GSN"}));
  EXPECT_EQ(LogText(), "1;MCS3006;100001\r\n2;MCS3006;100002\r\n3;MCS3006;100003\r\nsum;300006\r\n");

  // The dialog's seconds became the setting and the script's time-out.
  EXPECT_EQ(Ini.ScriptTimeout, 30);
  ASSERT_NE(ScriptModul, nullptr);
  // The dialog takes seconds and the script control milliseconds: 30 becomes 30000.
  EXPECT_EQ(ScriptModul->ScriptControl1().Timeout(), 30000);
  EXPECT_FALSE(form->ScriptRunning);
  EXPECT_TRUE(ui()->TerminalScript1->isEnabled());
  EXPECT_TRUE(ui()->TerminalKnotensuche1->isEnabled());
}

TEST_F(ScriptRun, SilentControllerGivesEmptyAnswersAfterTheWait) {
  Start();
  ASSERT_TRUE(ZorvanApp->Connected());
  // Silenced only after the start, because connecting needs the controller's answers.
  sim.SetSilent(true);
  Open("Sub Main\n"
       "  MC.SendCommand \"1GPOS\"\n"
       "  a = MC.WaitAnswer(300, 0)\n"
       "  If a = \"\" Then MC.WriteToHistory \"no answer\" Else MC.WriteToHistory \"got \" & a\n"
       "End Sub\n");
  QElapsedTimer waited;
  waited.start();
  RunFromMenu();
  // The macro waits 300 ms; the 10 ms less allow for timer rounding. A wait that returned at once
  // would fail here.
  EXPECT_GE(waited.elapsed(), 290);
  EXPECT_EQ(History(), (QStringList{kBefore, "no answer", kAfter}));
  // Shows that the command did reach the controller, so the empty answer comes from its silence
  // and not from a command that was never sent.
  EXPECT_TRUE(sim.WaitForCommand("1GPOS", ztest::kWaitMs));
}

TEST_F(ScriptRun, DuringTheRunTheFlagIsSetAndTheActionsAreDisabled) {
  Start();
  Open("Sub Main\n  For i = 1 To 200\n    MC.UpdateWindows\n    If i = 1 Then MC.WriteToHistory \"looping\"\n  Next\nEnd Sub\n");
  // Each start value is the opposite of what is expected, so the test also fails if the callback
  // below never runs.
  bool running = false, scriptEnabled = true, searchEnabled = true, filterBypassed = false;
  DuringRun([&] {
    running = form->ScriptRunning;
    scriptEnabled = ui()->TerminalScript1->isEnabled();
    searchEnabled = ui()->TerminalKnotensuche1->isEnabled();
    filterBypassed = form->IsScriptRunning();
  });
  RunFromMenu();
  EXPECT_TRUE(running);
  EXPECT_TRUE(filterBypassed);
  EXPECT_FALSE(scriptEnabled);
  EXPECT_FALSE(searchEnabled);
  EXPECT_FALSE(form->ScriptRunning);
  EXPECT_TRUE(ui()->TerminalScript1->isEnabled());
  EXPECT_TRUE(ui()->TerminalKnotensuche1->isEnabled());
}

TEST_F(ScriptRun, WithoutSubMainOnlyAWarningAndNoHost) {
  Start();
  Open("MC.SendCommand \"1VER\"\nSub Haupt\nEnd Sub\n");
  // No dialog is expected here, but if one came it would block trigger() forever; the guard
  // rejects and counts it instead.
  QTimer* guard = RefuseStartDialogs();
  ui()->TerminalScript1->trigger();
  // The guard must be gone before the second part, where it would reject the start dialog that
  // RunFromMenu wants to confirm.
  delete guard;
  ASSERT_EQ(env.Dialogs().size(), 1u);
  const auto& box = env.Dialogs()[0].request;
  EXPECT_EQ(box.text, QStringLiteral("Kein VBScript mit Namen \"SUB MAIN\" eingegeben!"));
  EXPECT_EQ(box.icon, zplat::MsgIcon::Warning);
  EXPECT_EQ(box.title, form->windowTitle());
  EXPECT_EQ(startDialogs, 0);
  EXPECT_EQ(ScriptModul, nullptr);
  EXPECT_TRUE(History().isEmpty());

  // A comment naming it is enough for the check; the run then fails in the host.
  Open("' sub   main? no: sUB MAIN\nSub Haupt\nEnd Sub\n");
  RunFromMenu();
  EXPECT_EQ(startDialogs, 1);
  EXPECT_NE(ScriptModul, nullptr);
  ASSERT_EQ(Boxes(zplat::MsgIcon::Error).size(), 1);
  EXPECT_TRUE(Boxes(zplat::MsgIcon::Error)[0].contains("(Errorcode=35)"));
}

TEST_F(ScriptRun, CancelledStartDialogChangesNothing) {
  Start();
  // The stored value differs from the 99 typed below, so a cancelled dialog that still saved its
  // field would be noticed.
  Ini.ScriptTimeout = 10;
  Open("Sub Main\n  MC.WriteToHistory \"ran\"\nEnd Sub\n");
  sim.ClearCommands();
  RunFromMenu(false, "99");
  EXPECT_EQ(startDialogs, 1);
  EXPECT_TRUE(History().isEmpty());
  EXPECT_EQ(Ini.ScriptTimeout, 10);
  EXPECT_TRUE(ui()->TerminalScript1->isEnabled());
  EXPECT_TRUE(ui()->TerminalKnotensuche1->isEnabled());
  EXPECT_TRUE(env.Dialogs().empty());
}

TEST_F(ScriptRun, ErrorsShowTheirMessageWithLineAndColumn) {
  Start();
  struct Case {
    const char* name;
    const char* script;
    const char* message;  // the whole box text, or a part of it with partial
    bool partial;
    // False for errors found while compiling: the script never starts, so neither marker is
    // written, nor the "a" that stands before the faulty line.
    bool ran;  // the history lines around the run
    QStringList scriptLines;
  };
  // Lines and columns count from 1. In "  x = (1 + " the "+" is in column 10 and a blank in 11, so
  // the missing expression is reported at 12, the end of the line. In the unterminated string,
  // column 21 is the opening quote. Dim v(2) allows the indexes 0 to 2, so v(5) is out of range.
  const Case cases[] = {
      {"syntax error", "Sub Main\n  MC.WriteToHistory \"a\"\n  x = (1 + \nEnd Sub\n",
       "VBScript compilation error:\n'Expected expression' in Line 3, Col. 12\n-> x = (1 +\n(Errorcode=1023)", false,
       false, {}},
      {"run-time error", "Sub Main\n  MC.WriteToHistory \"a\"\n  Dim v(2)\n  v(5) = 1\n  MC.WriteToHistory \"b\"\nEnd Sub\n",
       "VBScript runtime error:\n'Subscript out of range' in Line 4, Col. 3\n(Errorcode=9)", false, true, {"a"}},
      {"member error", "Sub Main\n  MC.WriteToHistory \"a\"\n  MC.Reboot\nEnd Sub\n",
       "in Line 3, Col. 3\n(Errorcode=438)", true, true, {"a"}},
      {"unterminated string", "Sub Main\n  MC.WriteToHistory \"a\nEnd Sub\n",
       "'Unterminated string constant' in Line 2, Col. 21\n", true, false, {}},
      {"endless recursion", "Sub R(n)\n  R n + 1\nEnd Sub\nSub Main\n  R 0\nEnd Sub\n",
       "'Out of stack space'", true, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one form, so boxes and history of the case before must go, or the counts
    // below would include them.
    zplat::ClearDialogLog();
    ui()->RichEdit1->clear();
    Open(c.script);
    RunFromMenu();
    const QStringList errors = Boxes(zplat::MsgIcon::Error);
    ASSERT_EQ(errors.size(), 1) << env.MessageTexts().join("|").toStdString();
    if (c.partial) EXPECT_TRUE(errors[0].contains(c.message)) << errors[0].toStdString();
    else EXPECT_EQ(errors[0].toStdString(), c.message);
    QStringList expected;
    if (c.ran) expected << kBefore << c.scriptLines << kAfter;
    EXPECT_EQ(History(), expected);
    EXPECT_FALSE(form->ScriptRunning);
    EXPECT_TRUE(ui()->TerminalScript1->isEnabled());
  }
  // The program goes on running scripts.
  ui()->RichEdit1->clear();
  Open("Sub Main\n  MC.WriteToHistory \"still here\"\nEnd Sub\n");
  RunFromMenu();
  EXPECT_EQ(History(), (QStringList{kBefore, "still here", kAfter}));
}

TEST_F(ScriptRun, TimeOutQuestionEndsAnEndlessLoop) {
  Start();
  Open("Sub Main\n  On Error Resume Next\n  Do\n    x = x + 1\n  Loop\nEnd Sub\n");
  // Queued before the run, since the question comes up while RunFromMenu is still blocked in the
  // script.
  env.QueueButton(zplat::IDYES);
  RunFromMenu(true, "1");
  const QStringList questions = Boxes(zplat::MsgIcon::Question);
  ASSERT_EQ(questions.size(), 1);
  EXPECT_TRUE(questions[0].contains("beendet werden?"));
  EXPECT_TRUE(Boxes(zplat::MsgIcon::Error).isEmpty());
  // The end marker is written although the script was broken off, and "On Error Resume Next" does
  // not let the loop survive the time-out.
  EXPECT_EQ(History(), (QStringList{kBefore, kAfter}));
}

TEST_F(ScriptRun, HugeTimeOutDoesNotOverflow) {
  Start();
  Open("Sub Main\n  MC.WriteToHistory \"ok\"\nEnd Sub\n");
  RunFromMenu(true, "3000000");  // 3,000,000,000 ms do not fit 32 bits
  EXPECT_EQ(Ini.ScriptTimeout, 3000000);
  ASSERT_NE(ScriptModul, nullptr);
  // 3,000,000 s times 1000 is above INT32_MAX (2,147,483,647), so the control gets that maximum,
  // while the setting keeps the seconds as typed. A wrapped product would be negative.
  EXPECT_EQ(ScriptModul->ScriptControl1().Timeout(), INT32_MAX);
  EXPECT_TRUE(Boxes(zplat::MsgIcon::Question).isEmpty()) << "no time-out question at once";
  EXPECT_EQ(History(), (QStringList{kBefore, "ok", kAfter}));
}

TEST_F(ScriptRun, SecondRunReusesTheHostAndItsAutomationObject) {
  Start();
  Open("Sub Main\n  MC.WriteToHistory \"run\"\nEnd Sub\n");
  RunFromMenu();
  TScriptModul* host = ScriptModul;
  ASSERT_NE(host, nullptr);
  TVexcomClassImpl* object = host->AutomationObject();
  RunFromMenu();
  EXPECT_EQ(ScriptModul, host);
  EXPECT_EQ(ScriptModul->AutomationObject(), object);
  EXPECT_EQ(History(), (QStringList{kBefore, "run", kAfter, kBefore, "run", kAfter}));
}

// Closing while a script runs (the user, or the updater's WM_CLOSE, during
// MC.UpdateWindows) stops the script and closes after its end, instead of
// deleting the engine under it.
TEST_F(ScriptRun, CloseDuringTheRunWaitsForTheScriptsEnd) {
  for (bool byMessage : {false, true}) {
    SCOPED_TRACE(byMessage ? "WM_CLOSE" : "close()");
    Start();
    Open("Sub Main\n  On Error Resume Next\n  Do\n    MC.UpdateWindows\n  Loop\nEnd Sub\n");
    bool endedBeforeHide = false;
    // The state is taken at the moment the window hides. Checked only after RunFromMenu, the
    // script would have ended in either case, and the order of the two events would be lost.
    HideWatch watch([&] { endedBeforeHide = History().contains(kAfter) && !form->ScriptRunning; });
    form->installEventFilter(&watch);
    DuringRun([this, byMessage] {
      // The posted message waits in the queue until the script's next MC.UpdateWindows; close()
      // acts at once, inside the timer callback.
      if (byMessage) zw_post_message(form->WindowHandle(), WM_CLOSE, 0, 0);
      else form->close();
    });
    RunFromMenu();
    EXPECT_FALSE(form->ScriptRunning);
    EXPECT_EQ(History(), (QStringList{kBefore, kAfter}));
    // The loop is endless, so RunFromMenu returning at all shows that the close stopped the
    // script; the window itself may hide a little later, from the event loop.
    ASSERT_TRUE(ztest::WaitFor([&] { return !form->isVisible(); })) << "closed after the run";
    EXPECT_TRUE(endedBeforeHide) << "the window closed only once the script had ended";
    // The watch's callback goes through form, so it is taken off before form is reset.
    form->removeEventFilter(&watch);
    EXPECT_EQ(ScriptModul, nullptr) << "the normal closing path deleted the host";
    form.reset();
    ResetProgramRecords();
  }
}

TEST_F(ScriptRun, CloseWhileTheStartDialogIsOpenCancelsTheRunAndCloses) {
  Start();
  Open("Sub Main\n  MC.WriteToHistory \"ran\"\nEnd Sub\n");
  bool dialogSeen = false;
  {
    // This answer presses no button: it closes the main window under the open dialog, which must
    // make the dialog end by itself so that trigger() returns.
    auto answer = ztest::ModalAnswer::For<TScriptDialog>("the script start dialog", [&](TScriptDialog*) {
      dialogSeen = true;
      form->close();
    });
    ui()->TerminalScript1->trigger();
  }
  EXPECT_TRUE(dialogSeen);
  EXPECT_EQ(ScriptDialog, nullptr);
  EXPECT_TRUE(History().isEmpty()) << "the script did not run";
  ASSERT_TRUE(ztest::WaitFor([&] { return !form->isVisible(); }));
  EXPECT_EQ(ScriptModul, nullptr);
}

TEST_F(ScriptRun, CommandLineRunAndExitClosesThroughTheNormalPath) {
  // The survey, waiting a little at each node so the edit below happens
  // during the run.
  const QString path = WriteScript("survey.vbs", QString(kSurveyMacro)
                                                     .replace("serial, total\n", "serial, total, t0\n")
                                                     .replace("    MC.UpdateWindows\n",
                                                              "    t0 = Timer\n"
                                                              "    Do While Timer - t0 < 0.1\n"
                                                              "      MC.UpdateWindows\n"
                                                              "    Loop\n"));
  // A user edit in the file window during the run: the close asks to save.
  env.QueueButton(zplat::IDNO);
  // The blanks around the path are deliberate: the script must still be found, so they may not
  // become part of the file name.
  form = std::make_unique<TMainForm>(QStringList{"/RUN:  " + path + " ", "/E"});
  ASSERT_TRUE(form->RunScript);
  ASSERT_TRUE(form->ExitAfterScript);
  // Both timers belong to the form but must poll before the script starts, so they are set up
  // between construction and ShowFirstTime. Start() would leave no room for that.
  RefuseStartDialogs();
  bool edited = false;
  DuringRun([&] {
    ui()->RichEdit2->appendPlainText("' edited");
    edited = true;
  });
  form->ShowFirstTime();
  EXPECT_FALSE(ui()->TerminalKnotensuche1->isEnabled()) << "no scan in the script case";
  ASSERT_TRUE(ztest::WaitFor([&] { return !form->isVisible(); }));
  EXPECT_TRUE(edited);
  EXPECT_EQ(startDialogs, 0);
  // "sum;300006" and the line end are 12 characters. Being the last line of the log, it shows that
  // the survey ran through all three nodes before the window closed.
  EXPECT_EQ(LogText().right(12), "sum;300006\r\n") << LogText().toStdString() << History().join("|").toStdString()
                                                  << env.MessageTexts().join("|").toStdString();
  const QStringList questions = Boxes(zplat::MsgIcon::Question);
  // Exactly one question, the one about saving, which takes the queued "No"; a time-out question
  // would make it two.
  ASSERT_EQ(questions.size(), 1) << env.MessageTexts().join("|").toStdString();
  EXPECT_EQ(questions[0], QStringLiteral("Änderungen in Datei speichern?"));
  EXPECT_EQ(ui()->RichEdit2->toPlainText().left(8), "' Survey") << "the script file is in the file window";
}

TEST_F(ScriptRun, CommandLineRunOnlyStaysOpenAndLaterRunsSkipTheDialog) {
  const QString path = WriteScript("hello.vbs", "Sub Main\n  MC.WriteToHistory \"hello\"\nEnd Sub\n");
  form = std::make_unique<TMainForm>(QStringList{"/RUN:" + path});
  RefuseStartDialogs();
  form->ShowFirstTime();
  ASSERT_TRUE(ztest::WaitFor([&] { return History().contains(kAfter); }));
  ztest::ProcessPending();  // a close after the run would be delivered by now
  EXPECT_TRUE(form->isVisible());
  // The form was started with "/RUN:", so this run from the menu starts without the dialog too. No
  // answer is armed for it; a dialog would be rejected and counted.
  ui()->TerminalScript1->trigger();
  EXPECT_EQ(History(), (QStringList{kBefore, "hello", kAfter, kBefore, "hello", kAfter}));
  EXPECT_EQ(startDialogs, 0);
  EXPECT_TRUE(env.Dialogs().empty()) << env.MessageTexts().join("|").toStdString();
}

namespace {

// Guards a call that must not block: past the deadline it gives a reader
// blocked on the FIFO its end of file, so the test fails instead of
// hanging; past a second deadline it ends the test program.
class BlockWatch {
 public:
  BlockWatch(const QString& fifo, std::string what) : fifo_(QFile::encodeName(fifo)), what_(std::move(what)) {
    // Started in the constructor's body, when the members it uses are already built.
    thread_ = std::thread([this] {
      std::unique_lock<std::mutex> lock(m_);
      // Returns true only when the destructor has set done_; the predicate keeps a spurious
      // wake-up from ending the watch early.
      if (cv_.wait_for(lock, std::chrono::seconds(30), [this] { return done_; })) return;
      fired_ = true;
      // With O_NONBLOCK the open fails at once when nobody reads the FIFO, so the watch cannot
      // block itself. If a reader is waiting, opening and closing the write end releases it with
      // an end of file.
      const int fd = open(fifo_.constData(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) close(fd);
      if (cv_.wait_for(lock, std::chrono::seconds(30), [this] { return done_; })) return;
      std::fprintf(stderr, "%s blocked for good\n", what_.c_str());
      // Reached about 60 seconds after the start, when even the end of file did not free the
      // caller.
      std::abort();
    });
  }
  ~BlockWatch() {
    {
      std::lock_guard<std::mutex> lock(m_);
      // Set under the lock the thread checks it with, so the wake-up cannot be missed between its
      // check and its wait.
      done_ = true;
    }
    cv_.notify_all();
    // A std::thread destroyed while still joinable terminates the program; after the notification
    // the join takes only a moment.
    thread_.join();
  }
  bool Fired() const { return fired_; }

 private:
  QByteArray fifo_;
  std::string what_;
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
  // Atomic because Fired() reads it from the test's thread without taking the lock.
  std::atomic<bool> fired_{false};
  std::thread thread_;
};

}  // namespace

// "/RUN:" named a script that the start-up timer cannot read (grown too
// large, or replaced by a FIFO, a link to a device or a folder since the
// start): one box names the file and why, nothing blocks, and the script
// does not run, so no second box claims a missing "SUB MAIN".
TEST_F(ScriptRun, CommandLineScriptThatCannotBeReadIsNotRun) {
  struct Case {
    const char* name;
    std::function<void(const QString&)> replace;
  };
  // The first case lengthens the file to 67,108,865 bytes, one more than 64 MB, without writing
  // that much data. The lambdas return void, which the ASSERT macros inside them need.
  const Case cases[] = {
      {"too large", [](const QString& p) { QFile f(p); ASSERT_TRUE(f.open(QIODevice::Append)); ASSERT_TRUE(f.resize(64 * 1024 * 1024 + 1)); }},
      {"FIFO", [](const QString& p) { ASSERT_EQ(mkfifo(QFile::encodeName(p).constData(), 0600), 0); }},
      {"link to /dev/zero", [](const QString& p) { ASSERT_TRUE(QFile::link("/dev/zero", p)); }},
      {"folder", [](const QString& p) { ASSERT_TRUE(QDir().mkdir(p)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zplat::ClearDialogLog();
    const QString path = WriteScript("late.vbs", "Sub Main\n  MC.WriteToHistory \"ran\"\nEnd Sub\n");
    // The form is built while the script is still an ordinary file, so "/RUN:" is accepted; the
    // file is swapped before ShowFirstTime lets the start-up timer read it.
    form = std::make_unique<TMainForm>(QStringList{"/RUN:" + path, "/E"});
    ASSERT_TRUE(form->RunScript);
    RefuseStartDialogs();
    // mkfifo, link and mkdir all fail on a name that exists, so the script has to go first. The
    // "too large" case needs it, since it grows the file in place.
    if (std::string(c.name) != "too large") {
      ASSERT_TRUE(QFile::remove(path));
    }
    ASSERT_NO_FATAL_FAILURE(c.replace(path));
    {
      // The watch covers only the reading. Its scope ends after the box has come, and Fired() must
      // be asked before that.
      BlockWatch watch(path, c.name);
      form->ShowFirstTime();
      ASSERT_TRUE(ztest::WaitFor([&] { return !env.Dialogs().empty(); })) << "no box about the file";
      EXPECT_FALSE(watch.Fired()) << "reading the script blocked";
    }
    const QStringList boxes = env.MessageTexts();
    ASSERT_EQ(boxes.size(), 1) << boxes.join("|").toStdString();
    EXPECT_TRUE(boxes[0].contains(path)) << boxes[0].toStdString();
    EXPECT_TRUE(History().isEmpty()) << History().join("|").toStdString();
    EXPECT_EQ(startDialogs, 0);
    EXPECT_FALSE(form->ScriptRunning);
    form.reset();
    ResetProgramRecords();
    // One of the two calls applies to each case: remove takes the file, the FIFO or the link (not
    // its target), rmdir the folder. The other fails without effect, and the name is free for the
    // next case.
    QFile::remove(path);
    QDir().rmdir(path);
  }
}
