// CtrlKindCANopen against the real CAN protocol plug-in and the default CAN
// module on the simulated bus: the stand-in main window serves the
// plug-in's WM_USER+10 requests and the receive event as the dispatcher
// does, so the object reads, their aborts and the frame lines are the
// protocol plug-in's own.
#include <gtest/gtest.h>
#include <QApplication>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "CtrlKindCodes.h"
#include "CtrlKindHarness.h"
#include "ProtocolPlugin.h"
#include "TestEnv.h"
#include "platform/Timeouts.h"
#include "shared/ProtocolContract.h"
#include "simcan/Bus.h"
#include "simcan/CanOpenNode.h"

using namespace ctrltest;

namespace {

struct Protocol : prottest::ProtocolPlugin {
  bool Load() {
    return Bind(zplat::ProgramDir() + "Plugin/Protocol", "\\CAN\\Vekcanprot.dll") && InitCom && SendCmd &&
           WaitAnswer && ReadAnswer && EnableEvent && DisableEvent && CloseCom && InitInterface && CloseInterface;
  }
};

class CANopenOnTheBus : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(proto.Load()) << proto.lib.Error();
    ASSERT_EQ(proto.InitInterface(
                  zplat::ResolveStoredPath(zplat::ProgramDir() + "Plugin/Interface", "\\CAN\\Canvoy3.dll").c_str()),
              1);
    simcan::NodeConfig cfg = Config();
    cfg.nodeId = 5;
    cfg.kbit = 500;
    node = std::make_unique<simcan::CanOpenNode>(cfg);
    ASSERT_TRUE(node->Start(simcan::Bus::Local().Open("node")));
    ASSERT_EQ(proto.InitCom(0, 500, 0), 1);
    main.nodePrefix = "5";
    // The dispatcher's side of WM_USER+10 and WM_USER+1.
    main.drive = [this](const std::string& t) -> std::optional<std::string> {
      if (!(proto.SendCmd(t.c_str()) & 0xFF)) return std::nullopt;
      char buf[kAnswerBufferSize] = {};
      // Exactly 1 counts as an answer, as in the dispatcher.
      if (proto.WaitAnswer(main.currentTimeout, main.currentWait - 1, buf) != 1) return std::nullopt;
      return std::string(buf);
    };
    main.other = [this](uint32_t msg, int32_t w, int32_t) {
      if (msg != WM_ZV_ANSWER || w != 0) return;
      char buf[kAnswerBufferSize] = {};
      while (proto.ReadAnswer(buf)) {
        std::string line(buf);
        if (line.empty()) continue;
        if (!main.form || !main.form->OfferLine(line)) queued.push_back(line);
      }
    };
    // The dispatcher takes an answer only when the wait returns exactly 1;
    // a protocol plug-in that answers otherwise (e.g. the line's length)
    // leaves every object read unanswered.
    {
      char buf[kAnswerBufferSize] = {};
      ASSERT_TRUE(proto.SendCmd("5 GOBJ 1018 01") & 0xFF);
      answerResult = proto.WaitAnswer(ztest::kWaitMs, 0, buf);
      ASSERT_GT(answerResult, 0) << "no answer from the simulated node";
    }
    proto.EnableEvent(main.Handle(), WM_ZV_ANSWER);

    ASSERT_NO_FATAL_FAILURE(
        OpenPackage(main, pkg, form, "CtrlKindCANopen", SContTyp{402, "CtrlKindCANopen", 0x1A5, 0x100}, 5));
  }
  virtual simcan::NodeConfig Config() const { return {}; }
  void TearDown() override {
    main.form = nullptr;
    pkg.reset();
    if (proto.DisableEvent) proto.DisableEvent();
    if (proto.CloseCom) proto.CloseCom();
    if (proto.CloseInterface) proto.CloseInterface();
    node.reset();
  }
  std::vector<std::string> Listing() {
    std::vector<std::string> lines;
    std::string line;
    for (int i = 0; form->GetParameterLines(i, line); ++i) lines.push_back(line);
    return lines;
  }
  // Sends as the parameter download does: node prefix, the line as it stands.
  std::string Download(const std::string& line) {
    std::string t = "5" + line;
    EXPECT_TRUE(proto.SendCmd(t.c_str()) & 0xFF) << t;
    char buf[kAnswerBufferSize] = {};
    return proto.WaitAnswer(ztest::kWaitMs, 3, buf) == 1 ? std::string(buf) : std::string();
  }

  ztest::TestEnv env;
  Protocol proto;
  FakeMain main;
  std::unique_ptr<simcan::CanOpenNode> node;
  std::unique_ptr<Package> pkg;
  TControllerTypBasisForm* form = nullptr;
  std::vector<std::string> queued;
  int32_t answerResult = 0;
};

#define REQUIRE_ANSWER_RESULT_ONE()                                                                      \
  if (answerResult != 1)                                                                                 \
  GTEST_SKIP() << "the CAN protocol plug-in's kvWaitMotionAnswer returns " << answerResult             \
               << " for a line; the dispatcher hands a plug-in only answers whose result is exactly 1"

TEST_F(CANopenOnTheBus, ParameterListingRoundTrip) {
  REQUIRE_ANSWER_RESULT_ONE();
  // The simulated node knows the heartbeat time but none of the drive
  // profile's objects: those aborts are left out.
  EXPECT_EQ(Listing(), std::vector<std::string>{"SOBJ 1017 00 0"});
  EXPECT_EQ(main.sent.front(), "5 GOBJ 1017 00");
  // A listing line written back as a parameter file holds it.
  EXPECT_EQ(Download("SOBJ 1017 00 250"), "OK");
  EXPECT_EQ(node->Object(0x1017, 0), 250u);
  form->Query(kQueryAfterParamDownload);
  EXPECT_EQ(Listing(), std::vector<std::string>{"SOBJ 1017 00 250"});
}

// A drive with the CiA 402 objects: the signed objects it lists and shows
// are read as signed, written back negative and read back so.
class CANopenDriveOnTheBus : public CANopenOnTheBus {
 protected:
  simcan::NodeConfig Config() const override {
    simcan::NodeConfig cfg;
    cfg.driveProfile = true;
    return cfg;
  }
};

TEST_F(CANopenDriveOnTheBus, SignedObjectsAreReadAsSigned) {
  REQUIRE_ANSWER_RESULT_ONE();
  EXPECT_EQ(Download("SOBJ 607C 00 -1000"), "OK");
  EXPECT_EQ(node->Object(0x607C, 0), 0xFFFFFC18u);
  EXPECT_EQ(Download("SOBJ 1017 00 100"), "OK");
  form->Query(kQueryAfterParamDownload);
  EXPECT_EQ(Listing(), (std::vector<std::string>{"SOBJ 1017 00 100", "SOBJ 607C 00 -1000"}));
  // The listing written back as a parameter file holds the same values.
  for (const std::string& line : Listing()) EXPECT_EQ(Download(line), "OK") << line;
  EXPECT_EQ(node->Object(0x607C, 0), 0xFFFFFC18u);

  // A maker-specific (negative) mode of operation.
  EXPECT_EQ(Download("SOBJ 6060 00 -2"), "OK");
  EXPECT_EQ(node->Object(0x6061, 0), 0xFEu);
  form->ResumeBackground();
  ASSERT_TRUE(ztest::WaitFor([&] { return main.HasStatus(4, 1033); })) << "KESTROWAN Mode";
  EXPECT_TRUE(main.HasStatus(3, 1024)) << "operation enabled";
  EXPECT_FALSE(main.HasStatus(4, 1034, 254));
}

TEST_F(CANopenOnTheBus, NodeWithoutDriveProfileIsConnected) {
  REQUIRE_ANSWER_RESULT_ONE();
  form->ResumeBackground();
  ASSERT_TRUE(ztest::WaitFor([&] { return main.HasStatus(3, 1005); }));
  EXPECT_FALSE(main.HasStatus(3, 999));
  // A node that went away is reported lost.
  node->Stop();
  main.statuses.clear();
  form->ResumeBackground();
  ASSERT_TRUE(ztest::WaitFor([&] { return main.HasStatus(3, 999); }));
}

TEST_F(CANopenOnTheBus, HeartbeatFramesOfItsNodeAreConsumed) {
  auto port = simcan::Bus::Local().Open("tester", 500);
  simcan::Frame hb;
  hb.len = 1;
  hb.id = 0x705;
  hb.data[0] = 0x05;
  ASSERT_TRUE(port->Send(hb));
  hb.id = 0x706;  // another node's
  hb.data[0] = 0x7F;
  ASSERT_TRUE(port->Send(hb));
  ASSERT_TRUE(ztest::WaitFor([&] { return main.HasStatus(2, 1001) && queued.size() == 1; }));
  EXPECT_EQ(form->Query(ctrlkind::kQueryConsumedLines), 1);
  EXPECT_EQ(queued[0].substr(0, 10), "RX ID=706 ");
  EXPECT_FALSE(main.HasStatus(2, 1000));
  port->Close();
}

}  // namespace

TEST_F(CANopenOnTheBus, TuningAssistantNeedsAReadableDriveState) {
  REQUIRE_ANSWER_RESULT_ONE();
  EXPECT_EQ(form->Query(kQueryTuningAssistantOffered), 1);
  main.sent.clear();
  // The simulated node has no statusword: the assistant opens no window and
  // sends nothing but the read that failed.
  form->Query(kQueryOpenTuningAssistant);
  EXPECT_EQ(form->Query(ctrlkind::kQueryTuningRuns), 1);
  EXPECT_EQ(main.sent, std::vector<std::string>{"5 GOBJ 6041 00"});
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}
