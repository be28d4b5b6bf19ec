// The controller-type packages as the main program sees them: loaded from
// the program folder, created through the class registry, driven through
// the base form's operations, talking back through window messages.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QMetaObject>
#include <QTimer>
#include <QToolBar>
#include <QMenu>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CtrlKindCodes.h"
#include "CtrlKindHarness.h"
#include "TestEnv.h"
#include "ctrlbase/ControllerTypBasis.h"
#include "platform/ClassRegistry.h"
#include "platform/Messages.h"
#include "platform/Paths.h"
#include "platform/Tick.h"
#include "platform/Timeouts.h"
#include "shared/Messages.h"

using namespace ctrltest;

namespace {

// Builds a command as the parser would hand it over. Without an explicit line, the text is put
// together from the parts: node 3 with "EN" gives "3EN", while node -1 stands for no typed number
// and gives just "EN".
CommandTyp Cmd(int32_t node, const std::string& command, const std::string& arg = "", const std::string& line = "") {
  CommandTyp c;
  c.NodeNr = node;
  c.Command = command;
  c.Argument = arg;
  c.Line = line.empty() ? (node >= 0 ? std::to_string(node) : "") + command + arg : line;
  return c;
}

// ---------------------------------------------------------------------------

struct KindCase {
  const char* name;
  int32_t debugger;  // Query 2
};

// One run per package kind; env is set up afresh for each.
class PackageLifecycle : public ::testing::TestWithParam<KindCase> {
 protected:
  ztest::TestEnv env;
};

// Walks one package through its whole life: load, create, initialise twice, fill the bars, unload.
// The registry is checked before and after, so a class left over from an earlier test cannot pass
// for this package's own.
TEST_P(PackageLifecycle, RegistersWhileLoadedAndAnswersFeatureQueries) {
  const KindCase& k = GetParam();
  ASSERT_FALSE(zplat::IsClassRegistered(kControllerTypClassName));
  {
    Package pkg(k.name);
    ASSERT_TRUE(pkg.Load()) << pkg.Path();
    // The package is asked for with the stored ending ".bpl"; resolving turns that into the ".so"
    // below the controller folder.
    EXPECT_EQ(pkg.Path(), ControllerDir() + "/" + k.name + ".so");
    EXPECT_TRUE(zplat::IsClassRegistered(kControllerTypClassName));
    TControllerTypBasisForm* form = pkg.Create();
    ASSERT_NE(form, nullptr);
    FakeMain main;
    main.form = form;
    // Parameters 11 and 22 differ from each other and from the type number 7, so a mix-up of
    // fields would show in the queries below.
    SContTyp choice{7, k.name, 11, 22};
    form->Init(main.Handle(), choice, 3);
    EXPECT_EQ(form->MainWindow(), main.Handle());
    EXPECT_EQ(form->Query(kQueryDebuggerOffered), k.debugger);
    EXPECT_EQ(form->Query(kQueryConfigAssistantOffered), 1);
    EXPECT_EQ(form->Query(kQueryTuningAssistantOffered), 1) << "the tuning assistant is offered";
    EXPECT_EQ(form->Query(kQueryOpenMotorAssistant), 0);
    EXPECT_EQ(form->Query(ctrlkind::kQueryNodeNr), 3);
    EXPECT_EQ(form->Query(ctrlkind::kQueryParam1), 11);
    EXPECT_EQ(form->Query(ctrlkind::kQueryParam2), 22);
    // A code the form does not know yields 0, the same as a feature that is not offered.
    EXPECT_EQ(form->Query(9999), 0);
    // Chosen anew with another node: Init again on the same instance.
    form->Init(main.Handle(), choice, 5);
    EXPECT_EQ(form->Query(ctrlkind::kQueryNodeNr), 5);

    // Both bars outlive the form here, which is what lets the checks after Unload see whether its
    // actions were taken out again.
    QToolBar bar;
    QMenu popup;
    form->SetActionBar(&bar, 8);
    form->SetPopupBar(&popup, 0);
    // The node status, the tuning assistant and the trace window; in the
    // popup also a separator and the eight transfers.
    EXPECT_EQ(bar.actions().size(), 3);
    EXPECT_EQ(popup.actions().size(), 12);
    EXPECT_EQ(bar.actions().back()->objectName(), "ActionTraceWindow");
    pkg.Unload();
    // The plug-in's actions go with its form.
    EXPECT_TRUE(bar.actions().isEmpty());
    EXPECT_TRUE(popup.actions().isEmpty());
    EXPECT_FALSE(zplat::IsClassRegistered(kControllerTypClassName));
    // StillMapped asks the loader without loading anything, so a reference to the library still
    // held somewhere would show up here.
    EXPECT_FALSE(pkg.StillMapped());
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, PackageLifecycle,
                         ::testing::Values(KindCase{"CtrlKindSerialMC", 1}, KindCase{"CtrlKindSerialSC", 0},
                                           KindCase{"CtrlKindCANopen", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// The packages register their form under the same class name, so each must give it up before the
// next one loads. The third round brings back the first package, which shows that unloading left
// nothing behind that blocks a second load.
TEST(PackageSwitch, TwoPackagesInTurnAndBackAgain) {
  ztest::TestEnv env;
  for (const char* name : {"CtrlKindSerialMC", "CtrlKindCANopen", "CtrlKindSerialMC"}) {
    Package pkg(name);
    ASSERT_TRUE(pkg.Load()) << name;
    ASSERT_TRUE(zplat::IsClassRegistered(kControllerTypClassName)) << name;
    TControllerTypBasisForm* form = pkg.Create();
    ASSERT_NE(form, nullptr) << name;
    // The form comes from the package just loaded, not from the previous one.
    EXPECT_EQ(form->Query(kQueryDebuggerOffered), std::string(name) == "CtrlKindSerialMC" ? 1 : 0) << name;
    pkg.Unload();
    EXPECT_FALSE(zplat::IsClassRegistered(kControllerTypClassName)) << name;
    EXPECT_FALSE(pkg.StillMapped()) << name;
  }
}

// Unloads packages in the middle of their work, twenty times in a row, with an open window, a
// requested refresh and posted messages. FakeMain and the tool bar live outside the loop, so what
// one round leaves in them would reach the next.
TEST(PackageSwitch, UnloadWhileBusy) {
  ztest::TestEnv env;
  FakeMain main;
  main.drive = [](const std::string&) { return std::optional<std::string>("1"); };
  QToolBar bar;
  for (int i = 0; i < 20; ++i) {
    // Even rounds take the serial package, odd ones the CANopen one, so consecutive rounds never
    // reuse the same library.
    const char* name = i % 2 ? "CtrlKindCANopen" : "CtrlKindSerialMC";
    Package pkg(name);
    ASSERT_TRUE(pkg.Load()) << name;
    TControllerTypBasisForm* form = pkg.Create();
    ASSERT_NE(form, nullptr);
    main.form = form;
    form->Init(main.Handle(), SContTyp{1, name, 0, 0}, 1);
    form->SetActionBar(&bar, 8);
    form->Query(kQueryOpenConfigWindow);  // a window of the package is open
    form->ResumeBackground();              // its timer is running
    // Status posts of the package may still be queued at the main window.
    form->FilterCommand(Cmd(-1, "EN"));
    // FilterCommand only judges; it is BeforeSend that reports the command as going out and so
    // posts the drive state.
    form->BeforeSend();
    // From here on FakeMain must not call into the form, which Unload deletes before it releases
    // the library.
    main.form = nullptr;
    pkg.Unload();
    EXPECT_FALSE(pkg.StillMapped()) << name;
    EXPECT_TRUE(bar.actions().isEmpty());
    ztest::ProcessPending();  // what the package had posted meets no package
  }
  EXPECT_FALSE(zplat::IsClassRegistered(kControllerTypClassName));
}

// ---------------------------------------------------------------------------

class Loaded : public ::testing::Test {
 protected:
  // May be called again within a test. OpenPackage replaces the old Package, and with it the old
  // form and library, before the new one loads, so two packages are never loaded at once.
  void Open(const char* name, int32_t node = 3) {
    main.nodePrefix = std::to_string(node);
    ASSERT_NO_FATAL_FAILURE(OpenPackage(main, pkg, form, name, SContTyp{1, name, 0, 0}, node));
  }
  // The tick offset and the time-outs are global and would carry over into the next test. The
  // registry is checked last, once the package has been unloaded.
  void TearDown() override {
    main.form = nullptr;
    pkg.reset();
    zplat::SetTickOffset(0);
    zplat::ClearTimeouts();
    ASSERT_FALSE(zplat::IsClassRegistered(kControllerTypClassName));
  }
  // Judges and "sends" a command as the command channel does.
  int32_t Send(const CommandTyp& c) {
    int32_t v = form->FilterCommand(c);
    // BeforeSend takes no argument and refers to the command judged last, so the two calls belong
    // directly together. A verdict of 0 or less means that nothing goes out.
    if (v > 0) form->BeforeSend();
    return v;
  }
  // What the package posted is delivered.
  void Settle() { ztest::ProcessPending(); }
  // The status queue by hand: its timer ticks only when the test ticks it,
  // and the line's quiet time passes on the tick counter (by far more, or
  // by far less, than the time the test itself takes).
  QTimer* QueueTimer() const { return form->findChild<QTimer*>("QueueStatusTimer"); }
  // Needs an open form, as the timer is looked up among its children. An interval of 24 hours
  // keeps the timer from firing by itself during a test, and the quiet time becomes 60000 ms on
  // the tick counter.
  void QueueByHand() {
    QueueTimer()->setInterval(24 * 3600 * 1000);
    zplat::SetTimeout("CtrlKindQuiet", 60000);
  }
  // The steps add up, since SetTickOffset takes the total: two calls with 30000 put the counter
  // 60000 ahead.
  void Later(uint32_t ms) { zplat::SetTickOffset(tickOffset += ms); }
  void Tick() {
    // Fires the timer's signal directly, but only while the timer is active. A stopped queue thus
    // stays as silent as it would be in real running.
    if (QueueTimer()->isActive()) QMetaObject::invokeMethod(QueueTimer(), "timeout");
    ztest::ProcessPending();
  }
  // Sum of the Later steps so far. It starts at 0 for each test, in step with the reset in
  // TearDown.
  uint32_t tickOffset = 0;

  ztest::TestEnv env;
  FakeMain main;
  std::unique_ptr<Package> pkg;
  TControllerTypBasisForm* form = nullptr;
};

// One row of the verdict table; node -1 means the command was typed without a node number.
struct VerdictCase {
  const char* package;
  int32_t node;
  const char* command;
  int32_t verdict;
};

// Loaded already derives from testing::Test, so only the parameter interface is added.
class Verdicts : public Loaded, public ::testing::WithParamInterface<VerdictCase> {};

// The form is opened for node 3, yet the table uses 2, 4, 5 and 12 as well. What counts for the
// prefix is whether a number was typed, not which one: "V" alone is sent with the prefix, "5V" as
// it stands.
TEST_P(Verdicts, JudgesCommands) {
  const VerdictCase& c = GetParam();
  Open(c.package);
  EXPECT_EQ(form->FilterCommand(Cmd(c.node, c.command)), c.verdict);
}

// The same command can fare differently by kind: TRANSMIT is blocked on the serial motion
// controller but goes out without a prefix on CANopen, and ENPROG is blocked only on the speed
// controller.
INSTANTIATE_TEST_SUITE_P(
    Table, Verdicts,
    ::testing::Values(
        VerdictCase{"CtrlKindSerialMC", -1, "V", kFilterSendWithPrefix},
        VerdictCase{"CtrlKindSerialMC", 5, "V", kFilterSend},
        VerdictCase{"CtrlKindSerialMC", -1, "", kFilterBlock},  // comment line
        VerdictCase{"CtrlKindSerialMC", 2, "", kFilterBlock},   // "2;x"
        VerdictCase{"CtrlKindSerialMC", -1, "TRANSMIT", kFilterBlock},
        VerdictCase{"CtrlKindSerialMC", -1, "ENPROG", kFilterSendWithPrefix},
        VerdictCase{"CtrlKindSerialMC", -1, "TRACESTART", kFilterTakenOver},
        VerdictCase{"CtrlKindSerialMC", -1, "TRACESTOP", kFilterTakenOver},
        VerdictCase{"CtrlKindSerialSC", -1, "V", kFilterSendWithPrefix},
        VerdictCase{"CtrlKindSerialSC", -1, "ENPROG", kFilterBlock},
        VerdictCase{"CtrlKindSerialSC", 4, "GPROGSEQ", kFilterBlock},
        VerdictCase{"CtrlKindSerialSC", -1, "TRACESTART", kFilterTakenOver},
        VerdictCase{"CtrlKindCANopen", -1, "TRANSMIT", kFilterSend},
        VerdictCase{"CtrlKindCANopen", -1, "GOBJ", kFilterSendWithPrefix},
        VerdictCase{"CtrlKindCANopen", 12, "GOBJ", kFilterSend},
        VerdictCase{"CtrlKindCANopen", -1, "", kFilterBlock}));

TEST_F(Loaded, DriveStateOfCommandsGoingOut) {
  Open("CtrlKindSerialMC", 3);
  Send(Cmd(-1, "EN"));
  Send(Cmd(3, "ENPROG"));
  // Status texts are posted, not sent, so they arrive only when the event loop runs.
  ASSERT_TRUE(ztest::WaitFor([&] { return main.statuses.size() >= 2; }));
  EXPECT_TRUE(main.HasStatus(2, 1011));
  EXPECT_TRUE(main.HasStatus(4, 1013));
  main.statuses.clear();
  // A command for another node says nothing about ours; a judged but
  // blocked one never goes out.
  Send(Cmd(5, "DI"));
  // The empty command is judged last and blocked. The BeforeSend that follows must therefore not
  // fall back on the DI judged before it.
  form->FilterCommand(Cmd(-1, "DI"));
  form->FilterCommand(Cmd(-1, ""));
  form->BeforeSend();
  Settle();
  EXPECT_TRUE(main.statuses.empty());
  // The same DI, now really sent, is reported. This shows that the silence above came from the
  // verdicts and not from a dead channel.
  Send(Cmd(-1, "DI"));
  ASSERT_TRUE(ztest::WaitFor([&] { return main.HasStatus(2, 1010); }));
}

// While passive, neither a command going out nor a requested refresh may write a status or reach
// the line.
TEST_F(Loaded, PassiveModeWritesNoStatus) {
  Open("CtrlKindSerialMC");
  form->SetPassiveMode(true);
  Send(Cmd(-1, "EN"));
  form->ResumeBackground();
  Settle();
  EXPECT_FALSE(QueueTimer()->isActive()) << "nothing comes due while passive";
  EXPECT_TRUE(main.statuses.empty());
  EXPECT_TRUE(main.sent.empty());
  // There is no further ResumeBackground after this: leaving passive mode has to bring the refresh
  // by itself.
  form->SetPassiveMode(false);
  main.drive = [](const std::string&) { return std::optional<std::string>("V1.0"); };
  ASSERT_TRUE(ztest::WaitFor([&] { return main.HasStatus(3, 1005); }));
}

// The drive function reads alive by reference, so the node can be lost between two refreshes
// without setting a new function.
TEST_F(Loaded, StatusRefreshShowsNodeLostAndBack) {
  Open("CtrlKindSerialMC", 3);
  bool alive = true;
  main.drive = [&](const std::string& t) { return alive && t == "3VER" ? std::optional<std::string>("V4.1") : std::nullopt; };
  form->ResumeBackground();
  ASSERT_TRUE(ztest::WaitFor([&] { return main.HasStatus(3, 1005); }));
  EXPECT_EQ(main.sent, std::vector<std::string>{"3VER"});
  // One refresh per request, not a periodic poll: nothing is due any more.
  Settle();
  EXPECT_FALSE(QueueTimer()->isActive());
  EXPECT_EQ(main.sent.size(), 1u);
  alive = false;
  EXPECT_EQ(form->Query(kQueryBeforeUpload), 1);
  // The background counts as stopped as long as the transfer bracket is open.
  EXPECT_EQ(form->Query(ctrlkind::kQueryBackgroundRunning), 0);
  EXPECT_EQ(form->Query(kQueryAfterUpload), 1);
  // The end of a transfer asks nothing by itself; the next resume does.
  Settle();
  EXPECT_FALSE(QueueTimer()->isActive());
  EXPECT_EQ(main.sent.size(), 1u);
  form->ResumeBackground();
  ASSERT_TRUE(ztest::WaitFor([&] { return main.HasStatus(3, 999); }));
  // One refresh found the node and one found it lost; the transfer in between added none.
  EXPECT_EQ(form->Query(ctrlkind::kQueryRefreshes), 2);
}

TEST_F(Loaded, RefreshWaitsForAQuietLine) {
  Open("CtrlKindSerialMC", 3);
  main.drive = [](const std::string&) { return std::optional<std::string>("V4.1"); };
  // Must come before ResumeBackground, so that the queue is already in the test's hands when the
  // refresh is requested.
  QueueByHand();
  form->ResumeBackground();
  // Commands going out and lines coming in keep the refresh back: half the
  // quiet time after each, the queue still waits.
  for (int i = 0; i < 6; ++i) {
    // Even passes send a command, odd ones bring in a line. After six passes 180000 ms have gone
    // by, three times the quiet time, but never more than 30000 since the last traffic, so each
    // new command or line must restart the count.
    if (i % 2) form->OfferLine("p");
    else Send(Cmd(-1, "V", "100"));
    Later(30000);
    Tick();
    ASSERT_TRUE(main.sent.empty()) << i;
  }
  // The whole quiet time after the last one, it goes.
  Later(30001);
  // The last line came in 30000 + 30001 = 60001 ms ago, just past the 60000 of quiet.
  Tick();
  ASSERT_TRUE(ztest::WaitFor([&] { return main.sent.size() == 1; }));
}

TEST_F(Loaded, TransferBracketHoldsTheRefreshBack) {
  Open("CtrlKindSerialMC");
  main.drive = [](const std::string&) { return std::optional<std::string>("V4.1"); };
  QueueByHand();
  EXPECT_EQ(form->Query(kQueryBeforeUpload), 1);
  // Asked for inside the bracket, the refresh is put off, not dropped: it goes out after
  // kQueryAfterUpload without a second request.
  form->ResumeBackground();
  // Long quiet, the queue ticking: the open transfer holds the refresh.
  Later(120000);
  Tick();
  EXPECT_TRUE(main.sent.empty());
  EXPECT_EQ(form->Query(kQueryAfterUpload), 1);
  Later(120000);
  Tick();
  ASSERT_TRUE(ztest::WaitFor([&] { return main.sent.size() == 1; }));
  // Suspended before the refresh came round: nothing goes out.
  main.sent.clear();
  EXPECT_EQ(form->Query(kQueryAfterParamDownload), 1);
  form->ResumeBackground();
  // Suspending withdraws the request made just before, so even twice the quiet time brings
  // nothing.
  form->SuspendBackground();
  Later(120000);
  Tick();
  EXPECT_FALSE(QueueTimer()->isActive());
  EXPECT_TRUE(main.sent.empty());
  // A transfer that never closed its bracket ends with the next suspend.
  form->Query(kQueryBeforeUpload);
  // Suspending also closes the bracket left open above. Otherwise the refresh requested next would
  // be held back for good.
  form->SuspendBackground();
  form->ResumeBackground();
  Later(120000);
  Tick();
  ASSERT_TRUE(ztest::WaitFor([&] { return main.sent.size() == 1; }));
}

TEST_F(Loaded, ProgramDownloadOpensAndClosesTheProgramEntry) {
  // A motion controller stores the lines only between PROGSEQ and END; the
  // closing answer is left to the transfer, so nothing waits for it here.
  struct {
    const char* package;
    std::vector<std::string> sent;
  } cases[] = {{"CtrlKindSerialMC", {"3PROGSEQ", "3END"}}, {"CtrlKindSerialSC", {}}, {"CtrlKindCANopen", {}}};
  for (const auto& c : cases) {
    Open(c.package, 3);
    // Each pass opens another package on the same FakeMain, so commands of the previous kind must
    // not count for this one.
    main.sent.clear();
    std::vector<int32_t> waits;
    // Refers to the waits of this pass, so it has to be set anew in each round.
    main.drive = [&](const std::string&) {
      waits.push_back(main.currentWait);
      return std::optional<std::string>("OK");
    };
    EXPECT_EQ(form->Query(kQueryBeforeDownload), 1) << c.package;
    EXPECT_EQ(form->Query(kQueryAfterDownload), 1) << c.package;
    EXPECT_EQ(main.sent, c.sent) << c.package;
    // With a wait of 0, FakeMain hands no result back to the form. For the kinds that send
    // nothing, the list is empty and the loop checks nothing.
    for (int32_t w : waits) EXPECT_EQ(w, 0) << c.package;
  }
}

// A main window that does not handle messages looks like a missing answer. The failure must not
// stick: the next call at index 0 asks again and gets its line.
TEST_F(Loaded, DroppedWhileMainWindowIsDeaf) {
  Open("CtrlKindSerialMC");
  main.drive = [](const std::string&) { return std::optional<std::string>("5000"); };
  main.SetHandling(false);
  std::string line;
  EXPECT_FALSE(form->GetParameterLines(0, line));
  main.SetHandling(true);
  EXPECT_TRUE(form->GetParameterLines(0, line));
  EXPECT_EQ(line, "SP5000");
}

TEST_F(Loaded, SerialParameterListing) {
  Open("CtrlKindSerialMC", 3);
  // The answers cover the forms a drive may use: a bare number, "ac 300" with the name repeated in
  // lower case, which becomes AC300, and an error text, which drops DEC from the listing.
  std::map<std::string, std::string> answers = {
      {"3GSP", "5000"}, {"3GAC", "ac 300"}, {"3GDEC", "Unknown command"}, {"3GPOR", "8"},
      {"3GI", "-12"},   {"3GPP", "20"},     {"3GLL", "-100000"},          {"3GLR", "100000"}};
  main.drive = [&](const std::string& t) {
    auto it = answers.find(t);
    return it == answers.end() ? std::nullopt : std::optional<std::string>(it->second);
  };
  std::vector<std::string> lines;
  std::string line;
  // Dropped parameters leave no gap: with DEC gone, POR moves up to index 2, so counting up until
  // the first false reaches every line.
  for (int i = 0; form->GetParameterLines(i, line); ++i) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"SP5000", "AC300", "POR8", "I-12", "PP20", "LL-100000", "LR100000"}));
  // Eight questions for seven lines: the refused parameter was asked too, and none was asked twice
  // while the loop went through the indexes.
  EXPECT_EQ(main.sent.size(), answers.size());
  EXPECT_FALSE(form->GetParameterLines(-1, line));
  EXPECT_FALSE(form->GetParameterLines(100, line));
  // The listing is read afresh for every upload.
  answers["3GSP"] = "6000";
  // Index 0 is what starts a new reading, so an upload has to begin there to see current values.
  ASSERT_TRUE(form->GetParameterLines(0, line));
  EXPECT_EQ(line, "SP6000");
}

TEST_F(Loaded, SpeedControllerListsFewerParameters) {
  Open("CtrlKindSerialSC", 1);
  main.drive = [](const std::string&) { return std::optional<std::string>("7"); };
  int n = 0;
  std::string line;
  while (form->GetParameterLines(n, line)) ++n;
  // The speed controller has no PP, LL or LR, which leaves five of the motion controller's eight
  // parameters.
  EXPECT_EQ(n, 5);
  EXPECT_EQ(form->Query(kQueryDebugRun), 0);
  EXPECT_EQ(main.sent.size(), 5u);  // the debugger query sent nothing
}

// FakeMain's default drive never answers. The listing gives up after the first silence instead of
// waiting out a time-out for each of the eight parameters; an error text, in contrast, only skips
// its own parameter.
TEST_F(Loaded, SilentNodeCostsOneTimeOut) {
  Open("CtrlKindSerialMC");
  std::string line;
  EXPECT_FALSE(form->GetParameterLines(0, line));
  EXPECT_EQ(main.sent.size(), 1u);
}

// Only running reports 1013; pause, step and stop report 1012. As pause and stop also share a
// command, the records are cleared before each case.
TEST_F(Loaded, DebuggerCommands) {
  Open("CtrlKindSerialMC", 2);
  main.drive = [](const std::string&) { return std::optional<std::string>("OK"); };
  struct {
    int32_t code;
    const char* sent;
    int text;
  } cases[] = {{kQueryDebugRun, "2ENPROG", 1013},
               {kQueryDebugPause, "2DIPROG", 1012},
               {kQueryDebugStep, "2STEPPROG", 1012},
               {kQueryDebugStop, "2DIPROG", 1012}};
  for (const auto& c : cases) {
    main.sent.clear();
    main.statuses.clear();
    EXPECT_EQ(form->Query(c.code), 1) << c.sent;
    EXPECT_EQ(main.sent, std::vector<std::string>{c.sent});
    ASSERT_TRUE(ztest::WaitFor([&] { return main.HasStatus(4, c.text); })) << c.sent;
  }
  // A silent drive: the query says so.
  main.drive = [](const std::string&) { return std::optional<std::string>(); };
  // Without the drive's OK the query returns 0, so the caller can tell a command that was sent
  // from one that was accepted.
  EXPECT_EQ(form->Query(kQueryDebugRun), 0);
}

TEST_F(Loaded, TraceRequestAndSamples) {
  Open("CtrlKindSerialMC");
  TTraceMode mode;
  form->GetTraceMode(mode);
  EXPECT_FALSE(mode.IsRunning());
  EXPECT_EQ(Send(Cmd(-1, "TRACESTART", "7")), kFilterTakenOver);
  ASSERT_TRUE(ztest::WaitFor([&] { return main.traceRequests == 1; }));
  // A value the form would not choose, so the 1.0 checked below must have been written by
  // GetTraceMode.
  mode.SamplePeriod = 42.0;
  form->GetTraceMode(mode);
  // Only the first source was given. The second becomes 255, and buffer and sample time fall back
  // to 1.
  EXPECT_EQ(mode.Source1, 7);
  EXPECT_EQ(mode.Source2, 255);
  EXPECT_EQ(mode.Buffer, 1);
  EXPECT_EQ(mode.Sampletime, 1);
  EXPECT_EQ(mode.Running, 1);
  EXPECT_DOUBLE_EQ(mode.SamplePeriod, 1.0);
  form->TraceSample(10, 20, 1);
  form->TraceSample(-5, 30, 1);
  EXPECT_EQ(form->Query(ctrlkind::kQuerySamples), 2);
  // The last values are those of the newest sample, and negative ones keep their sign.
  EXPECT_EQ(form->Query(ctrlkind::kQueryLastValue1), -5);
  EXPECT_EQ(form->Query(ctrlkind::kQueryLastValue2), 30);
  // The time-out mark ends the recording and is no sample.
  form->TraceSample(0, 0, 0);
  EXPECT_EQ(form->Query(ctrlkind::kQuerySamples), 2);
  EXPECT_EQ(form->Query(ctrlkind::kQueryTraceTimeouts), 1);
  EXPECT_EQ(form->Query(ctrlkind::kQueryTraceRunning), 0);
  // Restart, then stop by command.
  Send(Cmd(-1, "TRACESTART", "99999"));
  form->GetTraceMode(mode);
  EXPECT_EQ(mode.Source1, 0);  // no such selector
  // A new start sets the sample count back to 0.
  EXPECT_EQ(form->Query(ctrlkind::kQuerySamples), 0);
  // Two curves in block mode, as typed (lower case, with a node number).
  Send(Cmd(3, "TRACESTART", "200", "3 tracestart 200 201 100 2 ; block"));
  // The further values come from the line, as the argument holds only the first one. Number,
  // command and case are skipped over, and reading ends at the semicolon, so "block" has no
  // effect.
  form->GetTraceMode(mode);
  EXPECT_EQ(mode.Source1, 200);
  EXPECT_EQ(mode.Source2, 201);
  EXPECT_EQ(mode.Buffer, 100);
  EXPECT_EQ(mode.Sampletime, 2);
  Send(Cmd(-1, "TRACESTART", "1", "TRACESTART 1 2 -5 0"));
  form->GetTraceMode(mode);
  EXPECT_EQ(mode.Source2, 2);
  // A buffer of -5 and a sample time of 0 are both raised to 1.
  EXPECT_EQ(mode.Buffer, 1);
  EXPECT_EQ(mode.Sampletime, 1);
  Send(Cmd(-1, "TRACESTART", "1", "TRACESTART 1 2 ; 50 7"));
  form->GetTraceMode(mode);
  EXPECT_EQ(mode.Source2, 2);
  // The 50 and 7 stand behind the semicolon and are comment, so both fields keep their default of
  // 1.
  EXPECT_EQ(mode.Buffer, 1);
  EXPECT_EQ(mode.Sampletime, 1);
  Send(Cmd(-1, "TRACESTOP"));
  // Five starts and one stop make six requests; the time-out mark earlier posted none.
  ASSERT_TRUE(ztest::WaitFor([&] { return main.traceRequests == 6; }));
  form->GetTraceMode(mode);
  EXPECT_FALSE(mode.IsRunning());
  // Trace commands are handled by the package itself and never reach the drive's line.
  EXPECT_TRUE(main.sent.empty());
}

TEST_F(Loaded, CommandExchangeWithoutRequest) {
  Open("CtrlKindCANopen");
  // Filled with junk beforehand, so the empty text and zeros must come from GetCommand.
  std::string text = "x";
  int32_t wait = 9, mode = 9;
  form->GetCommand(text, wait, mode);
  EXPECT_EQ(text, "");
  EXPECT_EQ(wait, 0);
  EXPECT_EQ(mode, 0);
  // Results of the disconnect or rate messages arrive unasked.
  form->PutResult("2");
  form->PutResult("");
  // The empty result counts as well, hence 2.
  EXPECT_EQ(form->Query(ctrlkind::kQueryUnsolicitedResults), 2);
}

TEST_F(Loaded, WithoutMainWindow) {
  // Offline work before any window handle, or one that has gone away.
  Open("CtrlKindSerialMC");
  QueueByHand();
  // Zero stands for no window at all, the other handle for one that does not exist. Init is
  // repeated on the same form, so both passes run through the same instance.
  for (ZHWND h : {ZHWND(0), ZHWND(0x7FFFFFF0)}) {
    form->Init(h, SContTyp{31, "CtrlKindSerialMC", 0, 0}, 1);
    std::string line;
    EXPECT_FALSE(form->GetParameterLines(0, line));
    EXPECT_EQ(form->Query(kQueryDebugRun), 0);
    Send(Cmd(-1, "EN"));
    Send(Cmd(-1, "TRACESTART", "1"));
    form->ResumeBackground();
    Later(120000);  // the refresh is due, if it can go anywhere
    Tick();
    // The configuration window opens even with no one to answer its parameter reads.
    EXPECT_EQ(form->Query(kQueryOpenConfigWindow), 1);
    // Ends the pending refresh, so the second handle starts from a quiet background.
    form->SuspendBackground();
  }
  EXPECT_TRUE(main.sent.empty());
  EXPECT_TRUE(main.statuses.empty());
}

TEST_F(Loaded, ConfigurationWindowListsParameters) {
  Open("CtrlKindSerialMC");
  main.drive = [](const std::string&) { return std::optional<std::string>("1"); };
  EXPECT_EQ(form->Query(ctrlkind::kQueryConfigWindowShown), 0);
  EXPECT_EQ(form->Query(kQueryOpenConfigWindow), 1);
  EXPECT_EQ(form->Query(ctrlkind::kQueryConfigWindowShown), 1);
  // Opening the window reads the full listing, one question for each of the eight parameters.
  EXPECT_EQ(main.sent.size(), 8u);
}

// --- CANopen ---------------------------------------------------------------

// A frame line as the CAN plug-in writes it: "RX ID=<id> L=<n> T=<stamp>",
// data byte k at column 26 + 3k.
std::string FrameLine(int id, std::vector<int> data) {
  // For 0x703 with the byte 0x05 this gives "RX ID=703 L=1 T=000012345 05". The head is 25
  // characters long as long as the id has three hex digits and the length one, which puts the
  // first byte at column 26.
  char head[64];
  std::snprintf(head, sizeof head, "RX ID=%03X L=%d T=000012345", id, static_cast<int>(data.size()));
  std::string line = head;
  for (int b : data) {
    char t[8];
    std::snprintf(t, sizeof t, " %02X", b);
    line += t;
  }
  return line;
}

// Heartbeats use the id 0x700 plus the node number, so node 3 sends on 0x703. The top bit of the
// state byte is masked off: 0x84 is read as 0x04 and gives 1002. A frame with the right id but the
// unknown state 0x42 is left to others.
TEST_F(Loaded, CANopenHeartbeatsOfItsNode) {
  Open("CtrlKindCANopen", 3);
  struct {
    std::string line;
    int32_t consumed;
    int text;
  } cases[] = {{FrameLine(0x703, {0x05}), 1, 1001}, {FrameLine(0x703, {0x7F}), 1, 1000},
               {FrameLine(0x703, {0x84}), 1, 1002},  // toggle bit set
               {FrameLine(0x703, {0x00}), 1, 1000},  // boot-up
               {FrameLine(0x704, {0x05}), 0, 0},     // another node
               {FrameLine(0x583, {0x43, 0x41, 0x60}), 0, 0},
               {FrameLine(0x703, {0x42}), 0, 0},
               {"RX ID=703 L=1 T=0000", 0, 0},  // cut short
               {"RX ID=70 L=1 T=000012345 05", 0, 0},
               {"TX ID=703 L=1 T=000012345 05", 0, 0},
               {"RX ID=703 L=1 T=000012345 5", 0, 0},
               {"RX ID=703 L=1 T=000012345 RTR", 0, 0},
               {"garbage", 0, 0},
               {std::string(300, 'x'), 0, 0}};
  for (const auto& c : cases) {
    // Text 1000 belongs to two rows, so the earlier one must not satisfy the later wait.
    main.statuses.clear();
    EXPECT_EQ(form->OfferLine(c.line), c.consumed) << c.line;
    if (c.text) {
      ASSERT_TRUE(ztest::WaitFor([&] { return main.HasStatus(2, c.text); })) << c.line;
    }
  }
  Settle();
  // Exactly the first four rows count as consumed; a refused line must not raise the counter.
  EXPECT_EQ(form->Query(ctrlkind::kQueryConsumedLines), 4);
}

struct StatuswordCase {
  int statusword;
  int text;
};

// Runs the refresh once per statusword, on the usual fixture with an open CANopen package.
class CANopenStates : public Loaded, public ::testing::WithParamInterface<StatuswordCase> {};

TEST_P(CANopenStates, StatuswordOnPanelThree) {
  Open("CtrlKindCANopen", 4);
  int sw = GetParam().statusword;
  // The plug-in's answers are decimal text, so 0x0237 arrives as "567". Mode 3 stays fixed and
  // always gives 1031 on panel 4, whatever the state.
  main.drive = [sw](const std::string& t) {
    if (t == "4 GOBJ 6041 00") return std::optional<std::string>(std::to_string(sw));
    if (t == "4 GOBJ 6061 00") return std::optional<std::string>("3");
    return std::optional<std::string>();
  };
  form->ResumeBackground();
  ASSERT_TRUE(ztest::WaitFor([&] { return main.HasStatus(3, GetParam().text); }));
  ASSERT_TRUE(ztest::WaitFor([&] { return main.HasStatus(4, 1031); }));
}

// The state sits in a few bits of the statusword, and the rest must not matter. For example,
// 0x0237 masked with 0x6F gives 0x27, operation enabled. Fault and fault reaction (0x0218, 0x021F)
// share text 1025, and 0x0000 shows the node as merely connected.
INSTANTIATE_TEST_SUITE_P(Table, CANopenStates,
                         ::testing::Values(StatuswordCase{0x0250, 1021}, StatuswordCase{0x0231, 1022},
                                           StatuswordCase{0x0233, 1023}, StatuswordCase{0x0237, 1024},
                                           StatuswordCase{0x0218, 1025}, StatuswordCase{0x021F, 1025},
                                           StatuswordCase{0x0217, 1026}, StatuswordCase{0x0000, 1005}));

TEST_F(Loaded, CANopenModesAndLostNode) {
  Open("CtrlKindCANopen", 4);
  std::string mode = "1";
  bool alive = true;
  main.drive = [&](const std::string& t) {
    if (!alive) return std::optional<std::string>();
    return std::optional<std::string>(t == "4 GOBJ 6041 00" ? "567" : mode);
  };
  // Modes with a text of their own carry the value 0, while other positive ones show their number
  // with 1034. A byte from 128 up is negative: 254 is -2 and gives 1033, and 127 and 128 test the
  // boundary.
  struct {
    const char* mode;
    int text;
    int32_t value;
  } cases[] = {{"1", 1030, 0},   {"6", 1032, 0},     {"-2", 1033, 0}, {"9", 1034, 9},
               // The CAN protocol plug-in answers the INTEGER8's bytes unsigned.
               {"254", 1033, 0}, {"127", 1034, 127}, {"128", 1033, 0}};
  form->ResumeBackground();
  for (const auto& c : cases) {
    // Three of the modes end in 1033, so an old entry must not pass for the new one.
    main.statuses.clear();
    mode = c.mode;
    form->ResumeBackground();
    ASSERT_TRUE(ztest::WaitFor([&] { return main.HasStatus(4, c.text, c.value); })) << c.mode;
  }
  alive = false;
  main.statuses.clear();
  main.sent.clear();
  form->ResumeBackground();
  ASSERT_TRUE(ztest::WaitFor([&] { return main.HasStatus(3, 999); }));
  Settle();
  EXPECT_EQ(main.sent.size(), 1u);  // no mode read from a lost node
}

TEST_F(Loaded, CANopenParameterListingWritesObjectsBack) {
  Open("CtrlKindCANopen", 2);
  // An abort text and a number with letters behind it both drop their object, and the listing goes
  // on with the next. The blanks around -1000 are trimmed.
  main.drive = [](const std::string& t) {
    if (t == "2 GOBJ 6084 00") return std::optional<std::string>("SDO abort 0x06020000");
    if (t == "2 GOBJ 6085 00") return std::optional<std::string>("12abc");
    return t.rfind("2 GOBJ ", 0) == 0 ? std::optional<std::string>(" -1000 ") : std::nullopt;
  };
  std::vector<std::string> lines;
  std::string line;
  for (int i = 0; form->GetParameterLines(i, line); ++i) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"SOBJ 1017 00 -1000", "SOBJ 6081 00 -1000", "SOBJ 6083 00 -1000",
                                             "SOBJ 607F 00 -1000", "SOBJ 607C 00 -1000"}));
  EXPECT_EQ(main.sent.front(), "2 GOBJ 1017 00");
  // Seven objects are asked for and five are listed, as the two unusable answers still cost a
  // question each.
  EXPECT_EQ(main.sent.size(), 7u);
}

// An abort is an answer too, so the node counts as connected and not as lost.
TEST_F(Loaded, CANopenNodeWithoutStatusword) {
  Open("CtrlKindCANopen", 5);
  main.drive = [](const std::string&) { return std::optional<std::string>("SDO abort 0x06020000"); };
  form->ResumeBackground();
  ASSERT_TRUE(ztest::WaitFor([&] { return main.HasStatus(3, 1005); }));
  // Lets late messages arrive first; otherwise a mode read or a second status could slip past the
  // exact counts below.
  Settle();
  EXPECT_EQ(main.sent, std::vector<std::string>{"5 GOBJ 6041 00"});
  EXPECT_EQ(main.statuses.size(), 1u);
}

}  // namespace
