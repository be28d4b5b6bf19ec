// The wizard's page machine without a window: a table of (page, inputs,
// set-up results) -> (next page, buttons, set-up calls).
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "TestEnv.h"
#include "core/MainStrings.h"
#include "setup/WizardFlow.h"

using namespace zsetup;

namespace {

// Set-up operations scripted by the case; every call is recorded.
struct ScriptedSteps : TWizardSteps {
  // Holds the set-up calls in order, with their arguments as text, so a table row can state them
  // literally. The stored-setting queries and SetStayOnTop are not recorded here.
  std::vector<std::string> calls;
  bool ok = true;          // result of the bool operations
  // A rate in Baud or kBit/s, or -1 for nothing found. Reach() sets it back to 0, so a test has to
  // assign it after Reach().
  int32_t detected = 0;    // result of the two detections
  int32_t inquiredId = 5;
  bool inquiredAuto = false;
  // Kept apart from ok so that the selective switch can succeed while the configuration after it
  // fails.
  bool configureOk = true;
  // Has its own list, so the call lists of the table need not mention the window changes.
  std::vector<bool> stayOnTop;
  // The second member is the preselected entry: 1 picks COM3. Its "(open)" suffix makes the flow
  // extract the port number from text with an addition, which the table expects as port 3.
  TPortList motionPorts{{"COM1", "COM3 (open)"}, 1};
  bool canNodes = false;

  void Call(const std::string& c) { calls.push_back(c); }
  bool ConfigureSerial(int32_t p, int32_t b) override { Call("ConfigureSerial(" + std::to_string(p) + "," + std::to_string(b) + ")"); return ok; }
  int32_t DetectSerialBaudrate() override { Call("DetectSerialBaudrate"); return detected; }
  bool ConfigureSpeedController(int32_t p, int32_t b) override { Call("ConfigureSpeedController(" + std::to_string(p) + "," + std::to_string(b) + ")"); return ok; }
  bool InitCanInterface(int32_t bd, int32_t k) override { Call("InitCanInterface(" + std::to_string(bd) + "," + std::to_string(k) + ")"); return ok; }
  int32_t DetectCanBitrate() override { Call("DetectCanBitrate"); return detected; }
  void SetCanBitrate(int32_t k) override { Call("SetCanBitrate(" + std::to_string(k) + ")"); }
  // Leaves both outputs untouched on failure, so a flow that used them anyway would work with its
  // own starting values.
  bool InquireNodeId(int32_t& id, bool& a) override {
    Call("InquireNodeId");
    if (!ok) return false;
    id = inquiredId;
    a = inquiredAuto;
    return true;
  }
  bool ConfigureNodeAndBitrate(int32_t id, int32_t k) override { Call("ConfigureNodeAndBitrate(" + std::to_string(id) + "," + std::to_string(k) + ")"); return configureOk; }
  bool SwitchModeSelective(uint32_t s, uint32_t p, uint32_t v) override { Call("SwitchModeSelective(" + std::to_string(s) + "," + std::to_string(p) + "," + std::to_string(v) + ")"); return ok; }
  bool ConfigureNodeSelective(int32_t id) override { Call("ConfigureNodeSelective(" + std::to_string(id) + ")"); return configureOk; }
  TPortList ListPorts(bool speed) override {
    Call(speed ? "ListPorts(speed)" : "ListPorts(motion)");
    return speed ? TPortList{{"USB", "COM1"}, 0} : motionPorts;
  }
  // This stored module name makes the flow preselect board 3, which is why the CAN rows of the
  // table expect InitCanInterface(3,250).
  std::string StoredCanInterface() override { return "\\CAN\\Harlocan.dll"; }
  // Position 3 in the list of CAN rates is 250.
  int32_t StoredCanBaudNo() override { return 3; }
  // COM3 differs from the other ports on purpose: 6 is 57600 in the list of serial rates, so the
  // expected ConfigureSerial(3,57600) shows that the preset came from the selected port.
  int32_t StoredComBaudNo(int32_t port) override { return port == 3 ? 6 : 1; }
  bool OpenCanFoundNodes() override { return canNodes; }
  void SetStayOnTop(bool on) override { stayOnTop.push_back(on); }
};

// One row of the table. The flow is first taken to `page`, then `given` changes inputs and
// scripted results, then one Next or Back is made and the remaining members are compared with what
// came of it.
struct Case {
  const char* name;
  WizardPage page;
  // Runs after Reach(), so it overrides the state a real path has left instead of being
  // overwritten by it.
  std::function<void(TWizardFlow&, ScriptedSteps&)> given;  // inputs and results
  bool forward;
  WizardPage next;
  bool back, nextOn;
  // Number of the string on the Next button: 59 on the working pages and 60 on the end pages in
  // this table.
  int caption;
  std::vector<std::string> calls;
  // Has a default, so rows that expect no message can leave it out.
  std::vector<int> boxes = {};  // string numbers of the boxes shown
};

// Puts the machine on `page` with the flags a real path there leaves.
void Reach(TWizardFlow& f, ScriptedSteps& s, WizardPage page) {
  // Starts from the first page whatever page the flow is on, so a test may call Reach() more than
  // once with the same flow.
  f.ShowFirstPage();
  s.calls.clear();
  using P = WizardPage;
  // Leaves the first page for the branch of the given kind: 0 is the serial motion controller, 1
  // CAN and 2 the speed controller.
  auto via = [&](int kind) {
    f.Model.kind = static_cast<ControllerKind>(kind);
    f.Next();
  };
  switch (page) {
    case P::Steuerung: break;
    case P::RS232: via(0); break;
    case P::SCBasic: via(2); break;
    case P::CANInterface: via(1); break;
    case P::RS232Ende: via(0); f.Next(); break;
    case P::SCBasicEnde: via(2); f.Next(); break;
    case P::CANGeraete: via(1); f.Model.autoCan = true; f.Next(); break;
    case P::CANGlobalConfig:
      // The detected 250 becomes the found rate offered on the global page, and the scripted
      // inquiry supplies node-ID 5. A row that changes nothing therefore configures (5,250).
      via(1); f.Model.autoCan = true; f.Next(); s.detected = 250; f.Next(); break;
    case P::CANSelectiveConfig:
      // With more than one device the flow skips search and inquiry and goes to the selective
      // page.
      via(1); f.Model.autoCan = true; f.Next(); f.Model.oneDevice = false; f.Next(); break;
    // Without autoCan the interface page leads directly to the end, so neither configuration flag
    // is set. The rows for Back from this page set the flag they need themselves.
    case P::CANEnde: via(1); f.Next(); break;
  }
  // A fatal assertion leaves just this function, so callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE to stop there as well.
  ASSERT_EQ(f.Page(), page);
  // The calls made on the way are dropped, so a row lists just those of its own step.
  s.calls.clear();
  s.detected = 0;
}

// A function-local static is built at the first call, so the table exists whenever its size is
// asked for. The returned reference stays valid for the whole run.
const std::vector<Case>& Cases() {
  using P = WizardPage;
  // Rows that leave the inputs alone rely on the presets. The speed page starts on entry 0, USB,
  // which is passed on as port 256, with 115200. Entry 1 is COM1 and rate position 0 is 9600,
  // giving (1,9600). On the serial page a failed connection does not prevent probing: ok is false,
  // 2400 is detected and the end page follows. With entry -1 the port is 0 and probing is left
  // out. Node numbers 0, 200, 255 and an empty text are refused before any set-up call, while 127
  // passes.
  static const std::vector<Case> cases = {
      {"kind 0 lists the motion ports and presets the port's stored rate", P::Steuerung, [](auto& f, auto&) { f.Model.kind = ControllerKind::MotionRs232; }, true,
       P::RS232, true, true, 59, {"ListPorts(motion)"}},
      {"kind 1 presets the CAN page", P::Steuerung, [](auto& f, auto&) { f.Model.kind = ControllerKind::MotionCan; }, true, P::CANInterface, true, true, 59, {}},
      {"kind 2 lists the speed ports", P::Steuerung, [](auto& f, auto&) { f.Model.kind = ControllerKind::SpeedController; }, true, P::SCBasic, true, true, 59,
       {"ListPorts(speed)"}},
      {"known rate: configure only", P::RS232, [](auto& f, auto&) { f.Model.baudMcIndex = 4; }, true, P::RS232Ende, true, true, 60,
       {"ConfigureSerial(3,19200)"}},
      {"known rate failing stays", P::RS232, [](auto&, auto& s) { s.ok = false; }, true, P::RS232, true, true, 59,
       {"ConfigureSerial(3,57600)"}},
      {"probing counts even after a failed connection", P::RS232,
       [](auto& f, auto& s) { f.Model.autoSerial = true; s.ok = false; s.detected = 2400; }, true, P::RS232Ende, true, true, 60,
       {"ConfigureSerial(3,57600)", "DetectSerialBaudrate"}},
      {"probing that finds nothing stays", P::RS232, [](auto& f, auto& s) { f.Model.autoSerial = true; s.detected = -1; }, true,
       P::RS232, true, true, 59, {"ConfigureSerial(3,57600)", "DetectSerialBaudrate"}},
      {"an unreadable port entry is port 0 and never probed", P::RS232,
       [](auto& f, auto& s) { f.Model.autoSerial = true; f.Model.comMcIndex = -1; s.ok = false; }, true, P::RS232, true, true, 59,
       {"ConfigureSerial(0,57600)"}},
      {"speed controller over USB", P::SCBasic, [](auto&, auto&) {}, true, P::SCBasicEnde, true, true, 60,
       {"ConfigureSpeedController(256,115200)"}},
      {"speed controller on COM1 at 9600", P::SCBasic, [](auto& f, auto&) { f.Model.comScIndex = 1; f.Model.baudScIndex = 0; }, true,
       P::SCBasicEnde, true, true, 60, {"ConfigureSpeedController(1,9600)"}},
      {"CAN known: end page", P::CANInterface, [](auto&, auto&) {}, true, P::CANEnde, true, true, 60, {"InitCanInterface(3,250)"}},
      {"CAN to configure: devices page", P::CANInterface, [](auto& f, auto&) { f.Model.autoCan = true; }, true, P::CANGeraete, true,
       true, 59, {"InitCanInterface(3,250)"}},
      {"CAN init failing stays", P::CANInterface, [](auto&, auto& s) { s.ok = false; }, true, P::CANInterface, true, true, 59,
       {"InitCanInterface(3,250)"}},
      {"one device: search, inquire, global page", P::CANGeraete, [](auto&, auto& s) { s.detected = 500; }, true, P::CANGlobalConfig,
       true, true, 59, {"DetectCanBitrate", "InquireNodeId"}},
      {"one device, no rate found: stays, no inquiry", P::CANGeraete, [](auto&, auto& s) { s.detected = -1; }, true, P::CANGeraete,
       true, true, 59, {"DetectCanBitrate"}},
      {"one device, inquiry failing stays", P::CANGeraete, [](auto&, auto& s) { s.detected = 500; s.ok = false; }, true,
       P::CANGeraete, true, true, 59, {"DetectCanBitrate", "InquireNodeId"}},
      {"several devices: switch the PC, selective page", P::CANGeraete,
       [](auto& f, auto&) { f.Model.oneDevice = false; f.Model.netBaudIndex = 5; }, true, P::CANSelectiveConfig, true, true, 59,
       {"SetCanBitrate(1000)"}},
      {"global with the found rate", P::CANGlobalConfig, [](auto& f, auto&) { f.Model.globalBaudIndex = 0; f.Model.nodeNo = "9"; },
       true, P::CANEnde, true, true, 60, {"ConfigureNodeAndBitrate(9,250)"}},
      {"global with Auto", P::CANGlobalConfig, [](auto& f, auto&) { f.Model.globalBaudIndex = 1; f.Model.nodeNo = "127"; }, true,
       P::CANEnde, true, true, 60, {"ConfigureNodeAndBitrate(127,-1)"}},
      {"global node 255 refused", P::CANGlobalConfig, [](auto& f, auto&) { f.Model.nodeNo = "255"; }, true, P::CANGlobalConfig, true,
       true, 59, {}, {63}},
      {"global node 0 refused", P::CANGlobalConfig, [](auto& f, auto&) { f.Model.nodeNo = "0"; }, true, P::CANGlobalConfig, true, true,
       59, {}, {63}},
      {"global empty node refused", P::CANGlobalConfig, [](auto& f, auto&) { f.Model.nodeNo = ""; }, true, P::CANGlobalConfig, true,
       true, 59, {}, {63}},
      {"global configuration failing stays", P::CANGlobalConfig, [](auto&, auto& s) { s.configureOk = false; }, true,
       P::CANGlobalConfig, true, true, 59, {"ConfigureNodeAndBitrate(5,250)"}},
      {"selective, no more drives", P::CANSelectiveConfig,
       [](auto& f, auto&) { f.Model.serial = "3000000000"; f.Model.node = "12"; }, true, P::CANEnde, true, true, 60,
       {"SwitchModeSelective(3000000000,256,421)", "ConfigureNodeSelective(12)"}, {64}},
      {"selective node 0 refused", P::CANSelectiveConfig, [](auto& f, auto&) { f.Model.serial = "7"; f.Model.node = "0"; },
       true, P::CANSelectiveConfig, true, true, 59, {}, {63}},
      {"selective node 200 refused", P::CANSelectiveConfig, [](auto& f, auto&) { f.Model.serial = "7"; f.Model.node = "200"; },
       true, P::CANSelectiveConfig, true, true, 59, {}, {63}},
      {"selective empty node refused", P::CANSelectiveConfig, [](auto& f, auto&) { f.Model.serial = "7"; f.Model.node = ""; },
       true, P::CANSelectiveConfig, true, true, 59, {}, {63}},
      {"selective without product code", P::CANSelectiveConfig, [](auto& f, auto&) { f.Model.product = ""; f.Model.serial = "7"; },
       true, P::CANSelectiveConfig, true, true, 59, {}, {70}},
      {"selective without serial number", P::CANSelectiveConfig, [](auto& f, auto&) { f.Model.serial = "0"; }, true,
       P::CANSelectiveConfig, true, true, 59, {}, {71}},
      {"selective switch failing stays", P::CANSelectiveConfig, [](auto& f, auto& s) { f.Model.serial = "7"; s.ok = false; }, true,
       P::CANSelectiveConfig, true, true, 59, {"SwitchModeSelective(7,256,421)"}},
      {"end pages close", P::RS232Ende, [](auto&, auto&) {}, true, P::RS232Ende, true, true, 60, {"close"}},
      {"back from RS232", P::RS232, [](auto&, auto&) {}, false, P::Steuerung, false, true, 59, {}},
      {"back from CAN interface", P::CANInterface, [](auto&, auto&) {}, false, P::Steuerung, false, true, 59, {}},
      {"back from speed page", P::SCBasic, [](auto&, auto&) {}, false, P::Steuerung, false, true, 59, {}},
      {"back from serial end", P::RS232Ende, [](auto&, auto&) {}, false, P::RS232, true, true, 59, {}},
      {"back from speed end", P::SCBasicEnde, [](auto&, auto&) {}, false, P::SCBasic, true, true, 59, {}},
      {"back from CAN end after the known rate", P::CANEnde, [](auto&, auto&) {}, false, P::CANInterface, true, true, 59, {}},
      {"back from CAN end after global", P::CANEnde, [](auto& f, auto&) { f.GlobalConfigUsed = true; }, false, P::CANGlobalConfig,
       true, true, 59, {}},
      {"back from CAN end after selective", P::CANEnde, [](auto& f, auto&) { f.SelectiveConfigUsed = true; }, false,
       P::CANSelectiveConfig, true, true, 59, {}},
      {"back from global", P::CANGlobalConfig, [](auto&, auto&) {}, false, P::CANGeraete, true, true, 59, {}},
      {"back from selective", P::CANSelectiveConfig, [](auto&, auto&) {}, false, P::CANGeraete, true, true, 59, {}},
      {"back from devices", P::CANGeraete, [](auto&, auto&) {}, false, P::CANInterface, true, true, 59, {}},
  };
  return cases;
}

// The parameter is a position in Cases(), and the test looks the row up itself. SCOPED_TRACE then
// adds the row's name to a failure, because the number alone says little.
class WizardFlowTable : public ::testing::TestWithParam<size_t> {};

TEST_P(WizardFlowTable, StepLeadsWhereTheTableSays) {
  const Case& c = Cases()[GetParam()];
  SCOPED_TRACE(c.name);
  ztest::TestEnv env;
  ScriptedSteps s;
  TWizardFlow f(s);
  // Closing goes into the same list as the set-up calls, so the row for the end page can expect
  // "close" like any other step.
  f.OnClose = [&] { s.calls.push_back("close"); };
  ASSERT_NO_FATAL_FAILURE(Reach(f, s, c.page));
  // Messages shown on the way to the page must not count as boxes of the step.
  zplat::ClearDialogLog();
  // This row alone gets as far as the question whether another drive follows, string 64, and needs
  // No as its answer. The row is found by its text, so a new name in the table has to be repeated
  // here.
  if (c.name == std::string("selective, no more drives")) env.QueueButton(zplat::IDNO);
  c.given(f, s);
  if (c.forward) f.Next();
  else f.Back();
  // Compares page names as strings, so a failure prints readable names and the text is compared
  // rather than a pointer.
  EXPECT_EQ(PageName(f.Page()), std::string(PageName(c.next)));
  EXPECT_EQ(f.Model.backEnabled, c.back);
  EXPECT_EQ(f.Model.nextEnabled, c.nextOn);
  EXPECT_EQ(f.Model.nextCaption, c.caption);
  EXPECT_EQ(s.calls, c.calls);
  std::vector<int> boxes;
  for (const auto& d : env.Dialogs())
    for (int n : {63, 64, 70, 71})
      if (d.request.text == zcore::LoadStr(n)) boxes.push_back(n);
  EXPECT_EQ(boxes, c.boxes);
}

// The end of the range is exclusive, giving positions 0 to size - 1; a row added to the table is
// picked up without a change here.
INSTANTIATE_TEST_SUITE_P(All, WizardFlowTable, ::testing::Range<size_t>(0, Cases().size()));

// Calls Next and Back from inside a running set-up step, as a click during a message loop would.
// The flow has to switch both buttons off for the step, ignore the nested calls and switch the
// buttons on again after a failure.
TEST(WizardFlow, ButtonsAreOffWhileAStepRunsAndTheMachineRefusesReentry) {
  ztest::TestEnv env;
  struct Reentering : ScriptedSteps {
    TWizardFlow* flow = nullptr;
    std::vector<std::pair<bool, bool>> seen;
    bool ConfigureSerial(int32_t p, int32_t b) override {
      // Sampled in the middle of the step, since both buttons are on again by the time the outer
      // Next() returns.
      seen.emplace_back(flow->Model.backEnabled, flow->Model.nextEnabled);
      flow->Next();  // a click that slipped through while the step pumps
      flow->Back();
      return ScriptedSteps::ConfigureSerial(p, b);
    }
  } s;
  TWizardFlow f(s);
  // Has to be set before Reach(): the steps object is built before the flow and cannot know it
  // earlier.
  s.flow = &f;
  int buttonUpdates = 0;
  f.OnButtons = [&] { ++buttonUpdates; };
  ASSERT_NO_FATAL_FAILURE(Reach(f, s, WizardPage::RS232));
  // A failing step keeps the page, so the buttons must come back without a page change to do it.
  s.ok = false;
  f.Next();
  EXPECT_EQ(s.seen, (std::vector<std::pair<bool, bool>>{{false, false}}));
  // If the nested Next() had been accepted, a second ConfigureSerial would stand here.
  EXPECT_EQ(s.calls, std::vector<std::string>{"ConfigureSerial(3,57600)"});
  // One update for off and one for on. The counter is installed before Reach(), so the way to the
  // page must not add any.
  EXPECT_EQ(buttonUpdates, 2);
  EXPECT_TRUE(f.Model.backEnabled && f.Model.nextEnabled) << "failure re-enables both";
  EXPECT_EQ(f.Page(), WizardPage::RS232);
}

TEST(WizardFlow, PagesFillFromTheStoredSettings) {
  ztest::TestEnv env;
  ScriptedSteps s;
  TWizardFlow f(s);
  f.Model.kind = ControllerKind::MotionRs232;
  f.Next();
  EXPECT_EQ(f.Model.comMc, (QStringList{"COM1", "COM3 (open)"}));
  EXPECT_EQ(f.Model.comMcIndex, 1);
  EXPECT_EQ(f.Model.baudMcIndex, 6) << "the rate of COM3's slot";
  f.Back();
  f.Model.kind = ControllerKind::MotionCan;
  // Tells the flow that drives are already found on the open CAN connection, which makes it carry
  // the rate chosen on the interface page over to the network rate.
  s.canNodes = true;
  f.Next();
  // Derived from the stored module name Harlocan.dll and not from a stored number.
  EXPECT_EQ(f.Model.canBoard, 3) << "Harlocan is HARLO";
  EXPECT_EQ(f.Model.canBaudIndex, 3);
  EXPECT_EQ(f.Model.netBaudIndex, 3);
  EXPECT_FALSE(f.Model.canRatesEnabled);
  // Drives found at the chosen rate: the fixed network rate is that one.
  f.Model.canBaudIndex = 4;
  f.Model.autoCan = true;
  f.Next();
  EXPECT_EQ(f.Page(), WizardPage::CANGeraete);
  EXPECT_EQ(f.Model.netBaudIndex, 4);
}

TEST(WizardFlow, EndTextsNameThePortAndTheFoundRate) {
  ztest::TestEnv env;
  ScriptedSteps s;
  TWizardFlow f(s);
  f.SerialEndText = "Design.";
  f.CanEndText = "CAN design.";
  ASSERT_NO_FATAL_FAILURE(Reach(f, s, WizardPage::RS232));
  f.Model.autoSerial = true;
  s.detected = 38400;
  f.Next();
  // The text names the detected 38400 and not the preset 57600, and the port without its "(open)"
  // suffix. The fixed text follows on a line of its own.
  EXPECT_EQ(f.Model.serialEnd, QString::fromUtf8("Die Übertragungsrate des PCs an COM3 ist jetzt auf 38400 Baud eingestellt!\nDesign."));
  // Goes back through the first page from the serial end page, with the same flow object.
  ASSERT_NO_FATAL_FAILURE(Reach(f, s, WizardPage::CANInterface));
  f.Model.canBoard = 4;
  f.Next();
  EXPECT_EQ(f.Model.canEnd,
            QString::fromUtf8("Die Übertragungsrate des PCs an CAN-Interface 'PEAK - Canpost-Basic' ist jetzt auf 250 kBit/s "
                              "eingestellt!\nCAN design."));
  // The whole test, with its serial and its CAN set-up, leaves a single pair of entries.
  EXPECT_EQ(s.stayOnTop, (std::vector<bool>{false, true})) << "off for the set-up, on again";
}

TEST(WizardFlow, UnconfiguredDriveShowsTwoFiftyFiveAndAuto) {
  ztest::TestEnv env;
  ScriptedSteps s;
  TWizardFlow f(s);
  ASSERT_NO_FATAL_FAILURE(Reach(f, s, WizardPage::CANGeraete));
  // Assigned after Reach(), which has just set it to 0.
  s.detected = 125;
  s.inquiredId = 255;
  f.Next();
  EXPECT_EQ(f.Model.globalBauds, (QStringList{"125", "Auto"}));
  // Entry 0 is the found rate and entry 1 is Auto. Auto is selected although inquiredAuto is
  // false, because 255 marks a drive without a node-ID.
  EXPECT_EQ(f.Model.globalBaudIndex, 1);
  EXPECT_EQ(f.Model.nodeNo, "255");
  EXPECT_TRUE(f.Model.unconfiguredMark);
  // A configured drive with automatic detection: its node-ID and "Auto".
  ASSERT_NO_FATAL_FAILURE(Reach(f, s, WizardPage::CANGeraete));
  s.detected = 125;
  s.inquiredId = 17;
  s.inquiredAuto = true;
  f.Next();
  EXPECT_EQ(f.Model.nodeNo, "17");
  EXPECT_EQ(f.Model.globalBaudIndex, 1);
  // Already set when the global page is reached, before anything is configured; Back on the end
  // page uses it to return to that page.
  EXPECT_TRUE(f.GlobalConfigUsed);
}

TEST(WizardFlow, YesAfterSelectiveKeepsThePageForTheNextDrive) {
  ztest::TestEnv env;
  ScriptedSteps s;
  TWizardFlow f(s);
  ASSERT_NO_FATAL_FAILURE(Reach(f, s, WizardPage::CANSelectiveConfig));
  // The presets match the 256 and 421 that the table expects in SwitchModeSelective when these
  // fields are left alone.
  EXPECT_EQ(f.Model.vendor, "421");
  EXPECT_EQ(f.Model.product, "256");
  EXPECT_TRUE(f.Model.serial.isEmpty());
  for (const char* node : {"4", "127"}) {
    // Differs from the preset, so 256 after the step proves that the field was filled again.
    f.Model.product = "99";
    f.Model.serial = "12";
    f.Model.node = node;
    // Queued before Next(), because the question is asked inside that call; one answer is used up
    // per pass.
    env.QueueButton(zplat::IDYES);
    f.Next();
    EXPECT_EQ(f.Page(), WizardPage::CANSelectiveConfig);
    EXPECT_EQ(f.Model.product, "256");
    EXPECT_TRUE(f.Model.serial.isEmpty());
  }
  // 127 is the highest CANopen node-ID, so the field stays there after the second pass instead of
  // moving beyond it.
  EXPECT_EQ(f.Model.node, "127") << "at most 127";
}

}  // namespace
