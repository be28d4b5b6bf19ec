// A USB connection chosen in the settings: the application object binds the
// USB protocol plug-in, which reaches the simulated speed controller on the
// simulated USB device through the download library.
#include <gtest/gtest.h>

#include <memory>

#include "FakeMainWindow.h"
#include "TestEnv.h"
#include "core/Records.h"
#include "core/ZorvanApp.h"
#include "UsbSupport.h"

namespace {

class HubtalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProgramRecords();
    boot = usbtest::StartSpeedController("SN0042");
    usbtest::StoreUsbConnection(2);
    app = MakeAppOn(window);
    app->ReadRegistry();
    app->BuildConnectionList();
  }
  void TearDown() override {
    DestroyApp(&window, app);
    usbsim_reset();
    ResetProgramRecords();
  }
  std::string Ask(const std::string& command) {
    std::string answer;
    if ((app->SendToController(command) & 0xFF) == 0) return "(not sent)";
    return app->WaitForAnswer(ztest::kWaitMs, 0, answer) == 1 ? answer : "(no answer)";
  }
  ztest::TestEnv env;
  FakeMainWindow window;
  std::unique_ptr<TZorvanApp> app;
  simboot::Bootloader* boot = nullptr;
};

TEST_F(HubtalkTest, ReachesTheSpeedControllerThroughTheDownloadLibrary) {
  ASSERT_EQ(NodeExplorer.InterfaceCount, 1);
  ASSERT_EQ(NodeExplorer.Interfaces[0].Name, "USB");
  EXPECT_EQ(NodeExplorer.Interfaces[0].BaudRate, 115200);
  EXPECT_EQ(NodeExplorer.Interfaces[0].PortNo, 256);
  ASSERT_EQ(app->OpenConnection(0, 0, false), TOpenResult::Connected);
  ASSERT_TRUE(app->Connected());
  EXPECT_EQ(boot->Rate(), 115200u) << "connected and switched to the stored rate";
  EXPECT_EQ((boot->LatchWrites()), (std::vector<uint8_t>{9, 6}));

  const int n = app->Protocol().ScanMotionNode(0, 0, Ini.NodeNr, app->ScanTable().data());
  ASSERT_EQ(n, 1);
  EXPECT_STREQ(app->ScanTable()[0].Description1, "Ver SC3006 V2.10");
  EXPECT_STREQ(app->ScanTable()[0].Description2, "SN SN0042");
  EXPECT_STREQ(app->ScanTable()[0].Description3, "USB");
  EXPECT_EQ(app->ScanTable()[0].TypeId, 51);
  EXPECT_STREQ(app->ScanTable()[0].PluginName, "CtrlKindSerialSC");

  EXPECT_EQ(Ask("VER"), "Ver SC3006 V2.10");
  EXPECT_EQ(Ask("ID"), "210");
  EXPECT_EQ(Ask("GET 7"), "86");
  EXPECT_EQ(Ask("SET 0x100 42"), "OK");
  EXPECT_EQ(boot->DataByte(0x100), 42);
  EXPECT_EQ(Ask("GET 256"), "42");
  EXPECT_EQ(Ask("SET 1 300"), "Keine Antwort") << "a value above 255 is refused, not cut";
  EXPECT_EQ(Ask("FOO"), "Unknown command");
  boot->SetSilent(true);
  EXPECT_EQ(Ask("GET 1"), "Keine Antwort");
  boot->SetSilent(false);

  DestroyApp(&window, app);
  EXPECT_TRUE(boot->LeftBootloader()) << "closing the connection leaves the bootloader";
  EXPECT_EQ(usbsim_is_open(0), 0);
}

TEST_F(HubtalkTest, WithoutADeviceTheConnectionDoesNotOpen) {
  usbsim_reset();
  EXPECT_NE(app->OpenConnection(0, 0, false), TOpenResult::Connected);
  EXPECT_FALSE(app->Connected());
}

}  // namespace
