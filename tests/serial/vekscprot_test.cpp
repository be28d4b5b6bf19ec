// Vekscprot (speed controllers) over Vexcom4 on a line that carries motion
// and speed controllers: each plug-in reports only its own kind.
#include <cstring>

#include "ProtocolSupport.h"

namespace {

class VekscprotTest : public serialtest::ProtocolFixture {
 protected:
  std::string PluginName() const override { return "Vekscprot"; }
  void ConfigureLine() override {
    line.SetNodes({2, 5}, sim::NodeKind::SpeedController);
    line.AddNode(1, sim::NodeKind::MotionController);
  }
};

TEST_F(VekscprotTest, ScanReportsOnlySpeedControllers) {
  ScanNodeRecord table[kScanTableSize];
  ASSERT_EQ(p.ScanMotionNode(0, 6, 2, table), 2);
  const int nodes[] = {2, 5};
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(table[k].NodeNr, nodes[k]);
    EXPECT_STREQ(table[k].Description1, "Ver SCD5004 V2.01");
    EXPECT_EQ(table[k].TypeId, 51);
    EXPECT_STREQ(table[k].PluginName, "CtrlKindSerialSC");
  }
}

TEST_F(VekscprotTest, SpeedControllersKnowNoProgramsButTheirParameters) {
  EXPECT_EQ(p.Ask("2PROGSEQ"), "Unknown command");
  EXPECT_EQ(p.Ask("2GPP"), "Unknown command");
  EXPECT_EQ(p.Ask("2AC800"), "OK");
  EXPECT_EQ(p.Ask("2GAC"), "800");
  EXPECT_EQ(line.Parameter(5, "AC"), 500);
}

TEST(SerialPlugins, MotionAndSpeedPluginsSplitOneLine) {
  ztest::TestEnv env;
  sim::SerialController line;
  line.SetNodes({1, 2}, sim::NodeKind::MotionController);
  line.AddNode(3, sim::NodeKind::SpeedController);
  ASSERT_TRUE(line.Open());
  env.LinkPort(7, line.SlavePath());
  line.Start();
  // One plug-in after the other on the same port, as the node scan runs
  // the plug-ins of one connection.
  for (auto [name, found, plugin] : {std::tuple{"Vekrsprot", 2, "CtrlKindSerialMC"},
                                     std::tuple{"Vekscprot", 1, "CtrlKindSerialSC"}}) {
    SCOPED_TRACE(name);
    serialtest::Plugin p;
    ASSERT_TRUE(p.Load(name));
    ASSERT_GT(p.InitInterface(serialtest::DistPath("Plugin/Interface/Serial/Vexcom4.so").c_str()), 0);
    ASSERT_EQ(p.InitMotionCom(7, 9600, 0), 1);
    ScanNodeRecord table[kScanTableSize];
    ASSERT_EQ(p.ScanMotionNode(1, 3, 1, table), found);
    for (int k = 0; k < found; ++k) EXPECT_STREQ(table[k].PluginName, plugin);
    p.CloseMotionCom();
    p.CloseInterface();
  }
}

}  // namespace
