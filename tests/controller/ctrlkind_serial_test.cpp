// The serial controller-type plug-ins against the real serial protocol
// plug-ins, Vexcom4 and the simulated drive line on a pseudo-terminal: the
// stand-in main window serves WM_USER+10 as the dispatcher does, so every
// command the plug-in asks for really goes over the line.
#include <gtest/gtest.h>

#include <memory>

#include "CtrlKindCodes.h"
#include "CtrlKindHarness.h"
#include "ProtocolPlugin.h"
#include "TestEnv.h"
#include "shared/ProtocolContract.h"
#include "simserial/SerialController.h"

using namespace ctrltest;

namespace {

// Bind succeeds even when entry points are absent, so Load also demands the six this fixture
// calls. The others may stay null because nothing here uses them.
struct Protocol : prottest::ProtocolPlugin {
  bool Load(const std::string& name) {
    return Bind(zplat::ProgramDir() + "Plugin/Protocol", "\\Serial\\" + name + ".dll") && InitCom && SendCmd &&
           WaitAnswer && CloseCom && InitInterface && CloseInterface;
  }
};

class SerialLine : public ::testing::Test {
 protected:
  // The pseudo-terminal has to be open before its path can be linked as port 6, the port Open
  // later passes to InitCom. The drive function can be set before the plug-in is bound, since it
  // runs only once main.form is set.
  void SetUp() override {
    line.SetNodes({1, 2});
    line.AddNode(4, sim::NodeKind::SpeedController);
    ASSERT_TRUE(line.Open());
    env.LinkPort(6, line.SlavePath());
    line.Start();
    main.drive = [this](const std::string& t) -> std::optional<std::string> {
      proto.SendCmd(t.c_str());
      char buf[kAnswerBufferSize] = {};
      // Exactly 1 counts as an answer, as in the dispatcher.
      if (proto.WaitAnswer(main.currentTimeout, main.currentWait - 1, buf) != 1) return std::nullopt;
      return std::string(buf);
    };
  }
  // Builds from the bottom up: protocol, interface, port, then the package that talks through
  // them. nodePrefix must match the node given to Init, because FakeMain puts it before command
  // texts that carry no number.
  void Open(const char* protocol, const char* package, int node) {
    ASSERT_TRUE(proto.Load(protocol)) << proto.lib.Error();
    ASSERT_GT(proto.InitInterface(
                  zplat::ResolveStoredPath(zplat::ProgramDir() + "Plugin/Interface", "\\Serial\\Vexcom4.dll").c_str()),
              0);
    ASSERT_EQ(proto.InitCom(6, 9600, 0), 1);
    main.nodePrefix = std::to_string(node);
    ASSERT_NO_FATAL_FAILURE(OpenPackage(main, pkg, form, package, SContTyp{31, package, 6, 9600}, node));
  }
  // Clearing main.form first keeps late requests away from the form that pkg.reset() deletes. The
  // entry points are checked for null because TearDown also runs after a failed Load.
  void TearDown() override {
    main.form = nullptr;
    pkg.reset();
    if (proto.CloseCom) proto.CloseCom();
    if (proto.CloseInterface) proto.CloseInterface();
    line.Stop();
  }
  std::vector<std::string> Listing() {
    std::vector<std::string> lines;
    std::string l;
    for (int i = 0; form->GetParameterLines(i, l); ++i) lines.push_back(l);
    return lines;
  }

  ztest::TestEnv env;
  sim::SerialController line;
  Protocol proto;
  FakeMain main;
  std::unique_ptr<Package> pkg;
  TControllerTypBasisForm* form = nullptr;
};

TEST_F(SerialLine, MotionControllerListingFollowsTheDrive) {
  Open("Vekrsprot", "CtrlKindSerialMC", 2);
  EXPECT_EQ(Listing(), (std::vector<std::string>{"SP3000", "AC500", "DEC500", "POR20", "I50", "PP8", "LL-100000",
                                                 "LR100000"}));
  EXPECT_TRUE(line.WaitForCommand("2GSP", ztest::kWaitMs));
  line.SetParameter(2, "SP", 4500);
  line.SetParameter(2, "LL", -7);
  std::vector<std::string> again = Listing();
  // A shorter listing must stop the test here, as indexes 0 and 6 are read next.
  ASSERT_EQ(again.size(), 8u);
  EXPECT_EQ(again[0], "SP4500");
  EXPECT_EQ(again[6], "LL-7");
  // Node 1 keeps its own values.
  EXPECT_EQ(line.Parameter(1, "SP").value_or(0), 3000);
}

TEST_F(SerialLine, SpeedControllerListing) {
  Open("Vekscprot", "CtrlKindSerialSC", 4);
  EXPECT_EQ(Listing(), (std::vector<std::string>{"SP3000", "AC500", "DEC500", "POR20", "I50"}));
}

// The first 999 can only come from the silenced line, so no clearing is needed before it. The 1005
// of the first refresh is still recorded, though, and would satisfy the last wait at once if
// statuses were not cleared.
TEST_F(SerialLine, StatusRefreshAndLostNode) {
  Open("Vekrsprot", "CtrlKindSerialMC", 1);
  form->ResumeBackground();
  ASSERT_TRUE(ztest::WaitFor([&] { return main.HasStatus(3, 1005); }));
  EXPECT_TRUE(line.WaitForCommand("1VER", ztest::kWaitMs));
  line.SetSilent(true);
  form->ResumeBackground();
  ASSERT_TRUE(ztest::WaitFor([&] { return main.HasStatus(3, 999); }));
  line.SetSilent(false);
  main.statuses.clear();
  form->ResumeBackground();
  ASSERT_TRUE(ztest::WaitFor([&] { return main.HasStatus(3, 1005); }));
}

TEST_F(SerialLine, DebuggerRunsAndStopsTheProgram) {
  Open("Vekrsprot", "CtrlKindSerialMC", 2);
  line.SetProgram(2, {"V100", "LA1000", "M"});
  struct {
    int32_t code;
    const char* command;
  } steps[] = {{kQueryDebugRun, "2ENPROG"},
               {kQueryDebugPause, "2DIPROG"},
               {kQueryDebugStep, "2STEPPROG"},
               {kQueryDebugStop, "2DIPROG"}};
  for (const auto& s : steps) {
    // Pause and stop send the same 2DIPROG, so without clearing, an old command could not be told
    // from a new one.
    line.ClearCommands();
    EXPECT_EQ(form->Query(s.code), 1) << s.command << ": the drive's OK did not come back";
    EXPECT_EQ(line.Commands(), std::vector<std::string>{s.command});
  }
}

}  // namespace
