// Node range scan: busy line, DIPROG and drain, record copies.
#include <cstring>

#include "CoreFixture.h"
#include "platform/Timeouts.h"

namespace {
// Builds a record as the plug-in would write it. Fields not set stay zero, and strncpy with the
// full field size leaves out the terminating zero when a text fills the field, a form the reading
// side has to accept.
ScanNodeRecord Record(int32_t node, const char* d1, int32_t type, const char* plugin) {
  ScanNodeRecord r{};
  r.NodeNr = node;
  std::strncpy(r.Description1, d1, sizeof r.Description1);
  r.TypeId = type;
  std::strncpy(r.PluginName, plugin, sizeof r.PluginName);
  r.Param1 = 7;
  r.Param2 = -1;
  return r;
}
}  // namespace

// Scripts the plug-in's scan results one per call and follows ScanNodeRange through its retries.
// Dialogs from connecting are cleared, so message counts and indices refer to the scan alone.
// Dialog buttons are queued beforehand, because the answer is needed while the scan is still
// running.
class NodeScanTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(MakeConnectedApp());
    zplat::ClearDialogLog();
  }
};

TEST_F(NodeScanTest, FoundNodesAreReturnedAtOnce) {
  // The node number from the settings is passed on as the third argument of the scan.
  Ini.NodeNr = 2;
  fakeprot::S().scans.push_back({3, {Record(1, "MCS", 31, "CtrlKindSerialMC"), Record(2, "", 31, "x"), Record(3, "", 0, "")}});
  // The return value is the count; the records themselves stay in the app's table and are fetched
  // by index.
  EXPECT_EQ(app->ScanNodeRange(0, 10), 3);
  EXPECT_EQ(fakeprot::Calls(), std::vector<std::string>{"kvScanMotionNode(0,10,2)"});
  EXPECT_TRUE(env->MessageTexts().isEmpty());
  ScanListTyp s;
  ASSERT_TRUE(app->GetScanRecord(0, s));
  EXPECT_EQ(s.NodeNr, 1);
  EXPECT_EQ(s.Description1, "MCS");
  EXPECT_EQ(s.TypeId, 31);
  EXPECT_EQ(s.PluginName, "CtrlKindSerialMC");
  EXPECT_EQ(s.Param1, 7);
  EXPECT_EQ(s.Param2, -1);
}

TEST_F(NodeScanTest, RecordsAreCopiedWithinTheirFields) {
  ScanNodeRecord r = Record(9, "", 1, "");
  // Both texts fill their 40 characters, so the copy has to stop at the field size. Looking for a
  // zero instead would run on into the fields behind.
  std::memset(r.Description2, 'A', sizeof r.Description2);  // no terminating zero
  std::memset(r.PluginName, 'P', sizeof r.PluginName);
  // The table has 255 entries, which makes 254 the last valid index.
  app->ScanTable()[254] = r;
  ScanListTyp s;
  s.NodeNr = 123;
  ASSERT_TRUE(app->GetScanRecord(254, s));
  EXPECT_EQ(s.Description2, std::string(40, 'A'));
  EXPECT_EQ(s.PluginName, std::string(40, 'P'));
  ScanListTyp untouched;
  untouched.NodeNr = 5;
  // Out of range on either side gives false and leaves the caller's record alone, hence the 5
  // below.
  EXPECT_FALSE(app->GetScanRecord(255, untouched));
  EXPECT_FALSE(app->GetScanRecord(-1, untouched));
  EXPECT_EQ(untouched.NodeNr, 5);
}

TEST_F(NodeScanTest, CountsOutsideTheTableAreClamped) {
  // A count above the table size would send callers past its end, so 1000 becomes 255, and -7
  // becomes 0. The one negative value with a meaning of its own is -1, the busy line tested below.
  fakeprot::S().scans.push_back({1000, {}});
  EXPECT_EQ(app->ScanNodeRange(0, 10), 255);
  fakeprot::S().scans.push_back({-7, {}});
  EXPECT_EQ(app->ScanNodeRange(0, 10), 0);
  fakeprot::S().log.clear();
  // The upper node is cut from 100000 to 254 before the call, since the plug-in writes its records
  // into the table.
  app->ScanNodeRange(0, 100000);
  EXPECT_EQ(fakeprot::Calls(), std::vector<std::string>{"kvScanMotionNode(0,254,0)"}) << "never more than the table";
}

TEST_F(NodeScanTest, BusyLineCancelled) {
  fakeprot::S().scans.push_back({-1, {}});
  env->QueueButton(zplat::IDCANCEL);
  EXPECT_EQ(app->ScanNodeRange(0, 10), -1);
  ASSERT_EQ(env->MessageTexts().size(), 1);
  EXPECT_TRUE(env->MessageTexts()[0].startsWith("Empfangspuffer nicht frei für Scan-Vorgang!\n"));
  EXPECT_EQ(env->Dialogs()[0].request.buttons, zplat::MsgButtons::OKCancel);
  // Cancel returns -1 with the line left as it was: DIPROG goes out after OK, not before the
  // question.
  EXPECT_TRUE(fakeprot::CallsOf("kvSendMotionCommand").empty());
}

TEST_F(NodeScanTest, BusyLineStoppedWithDiprogAndScannedAgain) {
  fakeprot::S().scans.push_back({-1, {}});
  fakeprot::S().scans.push_back({2, {}});
  // The drain reads until a wait times out: three lines and one empty wait make the four calls
  // counted below. Then the second scan runs and supplies the result 2.
  for (int i = 0; i < 3; ++i) fakeprot::S().waits.push_back({1, "POS"});
  env->QueueButton(zplat::IDOK);
  EXPECT_EQ(app->ScanNodeRange(0, 10), 2);
  EXPECT_EQ(fakeprot::CallsOf("kvSendMotionCommand"), std::vector<std::string>{"kvSendMotionCommand(DIPROG)"});
  EXPECT_EQ(fakeprot::CallsOf("kvWaitMotionAnswer").size(), 4u);
  EXPECT_EQ(fakeprot::CallsOf("kvWaitMotionAnswer")[0], "kvWaitMotionAnswer(500,1)");
  EXPECT_EQ(window->history, std::vector<std::string>{"N:DIPROG"});
}

TEST_F(NodeScanTest, LineThatStaysFloodedGivesUp) {
  // A line every 20 ms, and the cap shortened to 50 ms.
  zplat::SetTimeout("ScanDrainMax", 50);
  // At 20 ms a line the 50 ms cap is passed after about three reads, while reading all ten lines
  // would take 200 ms.
  fakeprot::S().waitDelayMs = 20;
  fakeprot::S().scans.push_back({-1, {}});
  for (int i = 0; i < 10; ++i) fakeprot::S().waits.push_back({1, "POS"});
  env->QueueButton(zplat::IDOK);
  EXPECT_EQ(app->ScanNodeRange(0, 10), -1);
  zplat::ClearTimeouts();
  // Asserted because the second text is read next: the first dialog is the question, the second
  // the notice of giving up.
  ASSERT_EQ(env->MessageTexts().size(), 2);
  EXPECT_TRUE(env->MessageTexts()[1].startsWith("Empfangspuffer wird immer noch"));
  EXPECT_EQ(fakeprot::CallsOf("kvScanMotionNode").size(), 1u) << "no second scan";
  EXPECT_LT(fakeprot::CallsOf("kvWaitMotionAnswer").size(), 10u) << "given up while the lines still came";
}

TEST_F(NodeScanTest, BusyAgainOrPortFailureWhileDraining) {
  fakeprot::S().scans.push_back({-1, {}});
  fakeprot::S().scans.push_back({-1, {}});
  // Unlike a line that stays flooded, a failed wait still leads to the second scan. That one is
  // busy again, which brings the second message and -1, with no third attempt.
  fakeprot::S().waits.push_back({-1, ""});  // the port failed: the drain ends
  env->QueueButton(zplat::IDOK);
  EXPECT_EQ(app->ScanNodeRange(0, 10), -1);
  EXPECT_EQ(env->MessageTexts().size(), 2);
  EXPECT_EQ(fakeprot::CallsOf("kvScanMotionNode").size(), 2u);
}

TEST_F(NodeScanTest, NothingBoundScansNothing) {
  Ini.ConnectionSettings[0].Protocol = "\\Serial\\Missing.dll";
  app->BuildConnectionList();
  app->OpenConnection(0, 0, false);
  // Removes the message about the plug-in that could not be loaded, so the check below concerns
  // the scan alone.
  zplat::ClearDialogLog();
  EXPECT_EQ(app->ScanNodeRange(0, 10), 0);
  EXPECT_TRUE(env->MessageTexts().isEmpty());
}
