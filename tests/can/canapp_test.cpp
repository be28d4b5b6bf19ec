// The program's application object on a CAN connection: the default
// module and the CAN protocol plug-in from the program folder, simulated
// CANopen nodes on the bus.
#include <memory>

#include "CanModule.h"
#include "FakeMainWindow.h"
#include "TestEnv.h"
#include "core/Records.h"
#include "core/ZorvanApp.h"
#include "platform/Timeouts.h"
#include "simcan/CanOpenNode.h"

using namespace cantest;

namespace {

using Window = FakeMainWindow;

class CanAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zplat::SetTimeout("CanScanProbe", 100);  // a node that is there answers within it
    for (int id : {1, 2}) {
      simcan::NodeConfig cfg;
      cfg.nodeId = id;
      cfg.kbit = 250;
      cfg.serial = 500 + static_cast<uint32_t>(id);
      nodes.push_back(std::make_unique<simcan::CanOpenNode>(cfg));
      nodes.back()->Start(simcan::Bus::Local().Open("node"));
    }
    app = MakeAppOn(window);
  }
  void TearDown() override {
    DestroyApp(&window, app);
    nodes.clear();
    zplat::ClearTimeouts();
  }
  ztest::TestEnv env;
  Window window;
  std::unique_ptr<TZorvanApp> app;
  std::vector<std::unique_ptr<simcan::CanOpenNode>> nodes;
};

TEST_F(CanAppTest, DefaultCanConnectionScansNodesAndCarriesTransmit) {
  app->ReadRegistry();
  // The stored defaults name the default module and the CAN plug-in.
  ASSERT_EQ(Ini.ConnectionSettings[8].Interface, "\\CAN\\Canvoy3.dll");
  ASSERT_EQ(Ini.ConnectionSettings[8].Protocol, "\\CAN\\Vekcanprot.dll");
  Ini.ComPorts = 0;
  Ini.CANPort = 1;
  app->BuildConnectionList();
  ASSERT_EQ(NodeExplorer.InterfaceCount, 1);
  ASSERT_EQ(NodeExplorer.Interfaces[0].Name, "CAN");
  ASSERT_EQ(NodeExplorer.Interfaces[0].BaudRate, 250);
  ASSERT_EQ(app->OpenConnection(0, 0, false), TOpenResult::Connected);
  ASSERT_TRUE(app->Connected());

  const int n = app->Protocol().ScanMotionNode(NodeExplorer.Interfaces[0].ScanMin, NodeExplorer.Interfaces[0].ScanMax,
                                               Ini.NodeNr, app->ScanTable().data());
  ASSERT_EQ(n, 2);
  EXPECT_EQ(app->ScanTable()[0].NodeNr, 1);
  EXPECT_STREQ(app->ScanTable()[1].Description3, "Serial 502");
  EXPECT_STREQ(app->ScanTable()[1].PluginName, "CtrlKindCANopen");

  EXPECT_NE(app->SendToController("TRANSMIT 7E5 04 01 00 00 00 00 00 00") & 0xFF, 0);
  EXPECT_NE(app->SendToController("TRANSMIT 7E5 5E 00 00 00 00 00 00 00") & 0xFF, 0);
  std::string answer;
  ASSERT_EQ(app->WaitForAnswer(ztest::kWaitMs, 0, answer), 1);
  ASSERT_GE(answer.size(), 31u) << answer;
  EXPECT_EQ(answer.substr(26, 2), "5E");
  const std::string id = answer.substr(29, 2);
  EXPECT_TRUE(id == "01" || id == "02") << answer;
  app->SendToController("TRANSMIT 7E5 04 00 00 00 00 00 00 00");

  // A frame nobody waits for arrives as a line through the window message.
  auto peer = simcan::Bus::Local().Open("peer", 250);
  peer->Send(MakeFrame(0x181, {0x12, 0x34}));
  ASSERT_TRUE(ztest::WaitFor([&] {
    for (const auto& l : app->QueuedLines())
      if (l.rfind("RX ID=181", 0) == 0) return true;
    for (const auto& l : window.history)
      if (l.find("RX ID=181") != std::string::npos) return true;
    return false;
  }));
}

}  // namespace
