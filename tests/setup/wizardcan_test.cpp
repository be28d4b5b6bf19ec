// TWizardCANopen against the real application object, the default CAN
// module and the CAN protocol plug-in from the program folder, with
// simulated CANopen nodes on the in-process bus.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "WizardHost.h"
#include "core/MainStrings.h"
#include "platform/Timeouts.h"
#include "setup/WizardCANopen.h"
#include "simcan/Bus.h"
#include "simcan/CanOpenNode.h"

namespace {

// Fixture that gives a test its own application host and wizard. The bus, its log, Ini and the
// timeouts are process-wide, so a test reads the wizard's results from Ini and from the frames
// logged on the bus, and TearDown has to undo the shared settings.
class WizardCan : public ::testing::Test {
 protected:
  void SetUp() override {
    // Short pauses, but answer times a loaded machine keeps to: a node that
    // is there must answer within them.
    for (auto [name, ms] : {std::pair{"LssAnswer", 500}, {"LssWakeUpPause", 30}, {"LssActivatePause", 20},
                            {"LssWaitingPause", 30}, {"LssStoreAnswer", 500}, {"LssSelectiveAnswer", 500},
                            {"CanScanProbe", 100}})
      zplat::SetTimeout(name, ms);
    host = std::make_unique<WizardHost>();
    // The wizard is built on the host's application object, so the host has to exist first;
    // TearDown releases the two in the opposite order.
    can = std::make_unique<TWizardCANopen>(*host->app);
    // The log outlives a single test. Frames left from an earlier one would be counted by Sent()
    // and NmtSent(), so it is emptied before recording starts.
    simcan::Bus::Local().ClearLog();
    simcan::Bus::Local().SetLogging(true);
  }
  void TearDown() override {
    simcan::Bus::Local().SetLogging(false);
    can.reset();
    host.reset();
    // The nodes go after the host, so the application is shut down while its bus partners still
    // exist.
    nodes.clear();
    zplat::ClearTimeouts();
  }
  simcan::CanOpenNode& AddNode(const simcan::NodeConfig& cfg) { return nodes.Add(cfg); }
  // Frames the PC sent with the given first data byte on 7E5.
  std::vector<simcan::Frame> Sent(uint8_t cs) const {
    std::vector<simcan::Frame> out;
    // The length test comes before data[0] is read, so an empty frame is skipped rather than
    // matched on a leftover byte.
    for (const auto& f : simcan::Bus::Local().Log())
      if (f.id == 0x7E5 && f.len > 0 && f.data[0] == cs) out.push_back(f);
    return out;
  }
  // NMT commands the PC sent (command, node).
  std::vector<std::vector<uint8_t>> NmtSent() const {
    std::vector<std::vector<uint8_t>> out;
    // Identifier 0 is the NMT master's in CANopen. Copying exactly f.len bytes makes the later
    // comparisons check the frame length as well as command and node.
    for (const auto& f : simcan::Bus::Local().Log())
      if (f.id == 0x000) out.push_back(std::vector<uint8_t>(f.data, f.data + f.len));
    return out;
  }
  QStringList Boxes() const { return host->env.MessageTexts(); }
  std::unique_ptr<WizardHost> host;
  SimNodes nodes;
  std::unique_ptr<TWizardCANopen> can;
};

TEST(WizardCanText, FieldsAndAnswerColumns) {
  // Four value bytes, lowest first, then three zero bytes: 258 is 0x00000102 and gives 02 01 00
  // 00. Together with the command byte that fills an eight-byte CAN frame. The second value,
  // 0xB2D05E00, lies above the signed 32-bit range.
  EXPECT_EQ(TWizardCANopen::Hex32(258), "02010000000000");
  EXPECT_EQ(TWizardCANopen::Hex32(3000000000u), "005ED0B2000000");
  int v = -1;
  // The index counts data bytes after the T= field from 0, so index 1 skips 4F and yields 2A.
  EXPECT_TRUE(TWizardCANopen::AnswerByte("RX ID=7E4 L=8 T=000012345 4F 2A 00", 1, v));
  EXPECT_EQ(v, 0x2A);
  EXPECT_FALSE(TWizardCANopen::AnswerByte("RX ID=7E4 L=8 T=000012345 11 ZZ 00", 1, v)) << "no number";
  // v still held 0x2A from the call before, so 0 shows that a failed parse overwrites the output.
  EXPECT_EQ(v, 0);
  // A byte that merely starts with a hex digit is refused too; 1G must not be read as 1.
  EXPECT_FALSE(TWizardCANopen::AnswerByte("RX ID=7E4 L=8 T=000012345 1G", 0, v));
  EXPECT_FALSE(TWizardCANopen::AnswerByte("RX ID=7E4 L=0 T=000012345 ", 0, v)) << "too short";
  // Rates map to LSS bit timing indices, which are not consecutive here: 1 and 5 do not occur. The
  // rate -1 stands for automatic detection and maps to 0xFF, while a result of -1 means the rate
  // is not supported, as for 800.
  const std::pair<int, int> timing[] = {{1000, 0}, {500, 2}, {250, 3}, {125, 4}, {50, 6}, {20, 7}, {-1, 0xFF}, {800, -1}};
  for (auto [k, i] : timing) EXPECT_EQ(TWizardCANopen::BitTimingIndex(k), i) << k;
}

TEST_F(WizardCan, InitWritesTheCanConnectionAndConnects) {
  // Non-zero values for the other connection kinds, so the zeros checked below prove that
  // selecting CAN switches them off.
  Ini.ComPorts = 5;
  Ini.USBPort = 1;
  ASSERT_TRUE(can->InitCanInterface(0, 250)) << Boxes().join("|").toStdString();
  EXPECT_EQ(Ini.ComPorts, 0);
  EXPECT_EQ(Ini.USBPort, 0);
  EXPECT_EQ(Ini.CANPort, 1);
  const ConnectionTyp& c = Ini.ConnectionSettings[kCanSlot];
  EXPECT_EQ(c.Interface, "\\CAN\\Canvoy3.dll");
  EXPECT_EQ(c.Protocol, "\\CAN\\Vekcanprot.dll");
  // BaudNo is a position in the list of rates, not the rate: 250 is 3, 500 is 4 and 1000 is 5.
  EXPECT_EQ(c.BaudNo, 3);
  EXPECT_EQ(c.ScanMin, 1);
  EXPECT_EQ(c.ScanMax, 10);
  EXPECT_EQ(host->window.events.back(), "scan1");
  EXPECT_FALSE(can->InitCanInterface(7, 250));
  EXPECT_EQ(Boxes().last(), "Unsupported selection: 7");
}

TEST_F(WizardCan, SearchStartsAtTheStoredRateAndStoresTheFoundOne) {
  simcan::NodeConfig cfg;
  cfg.kbit = 250;
  AddNode(cfg);
  ASSERT_TRUE(can->InitCanInterface(0, 1000));
  // Drops the traffic of the connection set-up, so the log holds the search alone.
  simcan::Bus::Local().ClearLog();
  EXPECT_EQ(can->DetectCanBitrate(), 250) << Boxes().join("|").toStdString();
  std::vector<int> rates;
  for (const auto& f : Sent(0x5A)) rates.push_back(f.rate);
  // The stored 1000 is tried first, then the list from its low end. The node answers at 250, so
  // 500 is not tried any more.
  EXPECT_EQ(rates, (std::vector<int>{1000, 20, 50, 125, 250}));
  EXPECT_EQ(Ini.ConnectionSettings[kCanSlot].BaudNo, 3);
  // Counts the wake-up frames sent at the first rate; the rate condition keeps those of the later
  // attempts out.
  int wake = 0;
  for (const auto& f : simcan::Bus::Local().Log())
    if (f.id == 0x700 && f.len == 4 && f.data[0] == 0x12 && f.data[3] == 0x78 && f.rate == 1000) ++wake;
  EXPECT_EQ(wake, 4);
  EXPECT_EQ(nodes[0].State(), simcan::CanOpenNode::LssState::Configuration) << "left in configuration";
}

TEST_F(WizardCan, SearchWithoutAnswerRestoresTheStoredRate) {
  ASSERT_TRUE(can->InitCanInterface(0, 1000));
  simcan::Bus::Local().ClearLog();
  EXPECT_EQ(can->DetectCanBitrate(), -1);
  std::vector<int> rates;
  for (const auto& f : Sent(0x5A)) rates.push_back(f.rate);
  // With no node on the bus the search runs to the end of the list: the stored 1000 comes first
  // and is not repeated, which makes six attempts.
  EXPECT_EQ(rates, (std::vector<int>{1000, 20, 50, 125, 250, 500}));
  // Both places must be back at the start rate, the running interface and the stored setting,
  // where 5 is 1000.
  EXPECT_EQ(NodeExplorer.Interfaces[0].BaudRate, 1000);
  EXPECT_EQ(Ini.ConnectionSettings[kCanSlot].BaudNo, 5);
  EXPECT_EQ(Boxes().last(), zcore::LoadStr(65));
}

TEST_F(WizardCan, InquiryReadsNodeIdAndAutomaticDetection) {
  struct Row {
    int id;
    bool autoBaud;
    int wantId;
    bool wantAuto;
    bool objectRead;
  };
  // The first drive reports 255, which means no node-ID, so there is no address to read an object
  // from and automatic detection stays false. The other two have one, and the object read tells 3
  // (automatic) from 4 (fixed).
  for (Row r : {Row{255, false, 255, false, false}, Row{3, true, 3, true, true}, Row{4, false, 4, false, true}}) {
    // The drive of the previous row would otherwise answer as well, since the bus is shared by the
    // rows.
    nodes.clear();
    simcan::NodeConfig cfg;
    cfg.nodeId = r.id;
    cfg.kbit = 125;
    cfg.autoBaud = r.autoBaud;
    AddNode(cfg);
    ASSERT_TRUE(can->InitCanInterface(0, 125));
    ASSERT_EQ(can->DetectCanBitrate(), 125);
    simcan::Bus::Local().ClearLog();
    int32_t id = 0;
    bool autoBaud = false;
    ASSERT_TRUE(can->InquireNodeId(id, autoBaud)) << Boxes().join("|").toStdString();
    EXPECT_EQ(id, r.wantId);
    EXPECT_EQ(autoBaud, r.wantAuto);
    bool read = false;
    // An SDO request goes to 0x600 plus the node-ID, so node 3 is read on 0x603.
    for (const auto& f : simcan::Bus::Local().Log()) read |= f.id == 0x600u + static_cast<uint32_t>(r.id);
    EXPECT_EQ(read, r.objectRead) << r.id;
    EXPECT_EQ(Sent(0x04).back().data[1], 0) << "back to waiting last";
  }
}

TEST_F(WizardCan, GlobalConfigurationChangesAndStoresNodeIdAndBitTiming) {
  simcan::NodeConfig cfg;
  cfg.nodeId = 255;
  cfg.kbit = 250;
  simcan::CanOpenNode& node = AddNode(cfg);
  ASSERT_TRUE(can->InitCanInterface(0, 250));
  simcan::Bus::Local().ClearLog();
  // The rate -1 asks for automatic detection and must show up as index 0xFF in the third byte of
  // the 0x13 frame.
  ASSERT_TRUE(can->ConfigureNodeAndBitrate(5, -1)) << Boxes().join("|").toStdString();
  const auto id = Sent(0x11), timing = Sent(0x13);
  ASSERT_EQ(id.size(), 1u);
  EXPECT_EQ(std::vector<uint8_t>(id[0].data, id[0].data + 8), (std::vector<uint8_t>{0x11, 5, 0, 0, 0, 0, 0, 0}));
  ASSERT_EQ(timing.size(), 1u);
  EXPECT_EQ(std::vector<uint8_t>(timing[0].data, timing[0].data + 8),
            (std::vector<uint8_t>{0x13, 0, 0xFF, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Sent(0x15).size(), 1u);
  EXPECT_EQ(Sent(0x17).size(), 1u);
  EXPECT_TRUE(NmtSent().empty()) << "a drive without node-ID resets itself";
  EXPECT_EQ(node.NodeId(), 5);
  EXPECT_EQ(node.StoredNodeId(), 5);
  EXPECT_EQ(node.StoredBitTiming(), 0xFF);
  EXPECT_TRUE(node.AutoBaud());
  // A restart over the bus (NMT reset node) keeps the stored node-ID.
  ASSERT_NE(host->app->SendToController("TRANSMIT 000 81 00"), 0);
  // The node handles the reset on its own time, so its state is polled instead of read at once.
  ASSERT_TRUE(ztest::WaitFor([&] { return node.FramesHeard() > 0 && node.State() == simcan::CanOpenNode::LssState::Waiting; }));
  EXPECT_EQ(node.NodeId(), 5) << "the stored node-ID survives a restart";
  EXPECT_TRUE(node.AutoBaud());
  EXPECT_EQ(host->window.events.back(), "scan0");

  // A drive with a node-ID takes the new one at the reset of its
  // communication, addressed to the node-ID it answered with.
  simcan::Bus::Local().ClearLog();
  ASSERT_TRUE(can->ConfigureNodeAndBitrate(10, 250));
  EXPECT_EQ(Sent(0x11).back().data[1], 0x0A);
  EXPECT_EQ(Sent(0x13).back().data[2], 0x03);
  // The reset goes to 5, not 10: the drive keeps its old node-ID until its communication restarts.
  EXPECT_EQ(NmtSent(), (std::vector<std::vector<uint8_t>>{{0x82, 5}}));
  EXPECT_TRUE(ztest::WaitFor([&] { return node.NodeId() == 10; }));
  EXPECT_EQ(node.StoredBitTiming(), 3);
  // Storing a fixed rate, index 3 for 250, ends the automatic detection set by the first call.
  EXPECT_FALSE(node.AutoBaud());

  EXPECT_FALSE(can->ConfigureNodeAndBitrate(10, 800));
  EXPECT_EQ(Boxes().last(), "Selected Baudrate not supported!");
}

TEST_F(WizardCan, RefusedStoreIsReportedAsFailure) {
  simcan::NodeConfig cfg;
  cfg.kbit = 250;
  cfg.storeError = 1;
  AddNode(cfg);
  ASSERT_TRUE(can->InitCanInterface(0, 250));
  EXPECT_FALSE(can->ConfigureNodeAndBitrate(7, 250));
  EXPECT_EQ(Boxes().last(), QString::fromUtf8("Unerwartete LSS-Antwort bei 'LSS Store Configuration'!"));
  // 1 is the node-ID the simulated drive began with; the 7 whose store was refused has not reached
  // its memory.
  EXPECT_EQ(nodes[0].StoredNodeId(), 1);
  // A node-ID the drive refuses ends the step before any bit timing.
  simcan::Bus::Local().ClearLog();
  EXPECT_FALSE(can->ConfigureNodeAndBitrate(0, 250));
  EXPECT_EQ(Boxes().last(), QString::fromUtf8("Unerwartete LSS-Antwort bei 'LSS Configure Node-ID'!"));
  EXPECT_TRUE(Sent(0x13).empty());
}

TEST_F(WizardCan, SilentDriveNamesTheStep) {
  simcan::NodeConfig cfg;
  cfg.kbit = 250;
  // The drive is on the bus at the right rate but ignores LSS, so the calls fail by timeout and
  // not by a refusal.
  cfg.answerLss = false;
  AddNode(cfg);
  ASSERT_TRUE(can->InitCanInterface(0, 250));
  int32_t id = 0;
  bool a = false;
  EXPECT_FALSE(can->InquireNodeId(id, a));
  EXPECT_EQ(Boxes().last(), QString::fromUtf8("Gerät antwortet nicht auf 'LSS Inquire Node-ID'!"));
  EXPECT_FALSE(can->ConfigureNodeAndBitrate(3, 250));
  EXPECT_EQ(Boxes().last(), QString::fromUtf8("Gerät antwortet nicht auf 'LSS Configure Node-ID'!"));
  EXPECT_FALSE(can->SwitchModeSelective(1, 256, 421));
  EXPECT_EQ(Boxes().last(), zcore::LoadStr(67));
}

TEST_F(WizardCan, SelectiveConfigurationChangesOnlyTheChosenDrive) {
  simcan::NodeConfig a, b;
  a.nodeId = 2;
  a.kbit = b.kbit = 500;
  a.serial = 258;
  b.nodeId = 3;
  // Above 2147483647, so a signed conversion on the way to the bus would show.
  b.serial = 3000000000u;
  simcan::CanOpenNode& na = AddNode(a);
  simcan::CanOpenNode& nb = AddNode(b);
  ASSERT_TRUE(can->InitCanInterface(0, 125));
  // The interface was opened at 125 while both drives run at 500; without this switch neither
  // would hear the selection.
  can->SetCanBitrate(500);
  EXPECT_EQ(Ini.ConnectionSettings[kCanSlot].BaudNo, 4);
  simcan::Bus::Local().ClearLog();
  ASSERT_TRUE(can->SwitchModeSelective(3000000000u, 0x100, 0x1A5)) << Boxes().join("|").toStdString();
  const auto serialLow = Sent(0x4A);
  ASSERT_EQ(serialLow.size(), 1u);
  EXPECT_EQ(std::vector<uint8_t>(serialLow[0].data, serialLow[0].data + 8),
            (std::vector<uint8_t>{0x4A, 0x00, 0x5E, 0xD0, 0xB2, 0, 0, 0}));
  // In CiA 305 the 0x49 frame carries the upper bound of the revision number; its lowest byte is
  // checked here.
  EXPECT_EQ(Sent(0x49)[0].data[1], 0xFF);
  ASSERT_TRUE(can->ConfigureNodeSelective(9));
  // 3 is the chosen drive's old node-ID, the one it still listens to when the reset is sent.
  EXPECT_EQ(NmtSent(), (std::vector<std::vector<uint8_t>>{{0x82, 3}})) << "only the chosen drive is reset";
  EXPECT_TRUE(ztest::WaitFor([&] { return nb.NodeId() == 9; }));
  EXPECT_EQ(nb.StoredNodeId(), 9);
  EXPECT_EQ(na.NodeId(), 2);
  EXPECT_EQ(na.StoredNodeId(), 2);
  EXPECT_EQ(nb.State(), simcan::CanOpenNode::LssState::Waiting);
  // Nobody with that serial number.
  EXPECT_FALSE(can->SwitchModeSelective(77, 0x100, 0x1A5));
  EXPECT_EQ(Boxes().last(), zcore::LoadStr(67));
}

}  // namespace
