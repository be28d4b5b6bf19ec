// Binding a port that is " (not found)" from a port list, and the list
// entry that shows the device a port is bound to.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "PtyPair.h"
#include "SetupTestSupport.h"
#include "platform/Paths.h"
#include "setup/BindPortForm.h"
#include "ui_BindPortForm.h"

namespace fs = std::filesystem;

// Checks that a COM port whose link leads nowhere can be tied to a listed device through a modal
// dialog, and that a refusal or an empty device list leaves the binding as it was. SetUp gives
// each test an empty device folder, named by ZORVAN_DEV_DIR, and links COM3 to a path that does
// not exist. A test arms its script before calling OfferPortBinding, because that call returns
// only once the dialog is closed.
class BindPort : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(adapter.Ok());
    dev = env.Path("dev");
    fs::create_directories(dev);
    setenv("ZORVAN_DEV_DIR", dev.c_str(), 1);
    env.LinkPort(3, env.Path("unplugged"));
  }
  void TearDown() override { unsetenv("ZORVAN_DEV_DIR"); }
  ztest::TestEnv env;
  ztest::PtyPair adapter;
  std::string dev;
};

TEST_F(BindPort, ANotFoundPortIsBoundAndItsEntryShowsTheDevice) {
  fs::create_symlink(adapter.DevicePath(), dev + "/ttyUSB0");
  EXPECT_EQ(zsetup::PortListEntry(3, zplat::PortState::Absent).toStdString(),
            "COM3 (not found) [" + env.Path("unplugged") + "]");
  EXPECT_EQ(zsetup::PortListEntry(4, zplat::PortState::Absent), "COM4 (not found)") << "no link: nothing beside";

  QString said;
  auto dialog1 = setuptest::OnNextModal([&](QDialog* d) {
    auto* f = qobject_cast<TBindPortForm*>(d);
    said = f->Form()->LabelPort->text();
    ASSERT_EQ(f->Form()->ComboDevice->count(), 1);
    QTest::mouseClick(f->Form()->ButtonBind, Qt::LeftButton);
  });
  ASSERT_TRUE(zsetup::OfferPortBinding(3, nullptr));
  EXPECT_TRUE(said.contains("nicht vorhanden")) << "the dialog says why the port is not found";
  EXPECT_EQ(zplat::ComPortBinding(3), dev + "/ttyUSB0");
  EXPECT_EQ(zplat::ProbeComPort(3), zplat::PortState::Present);
  EXPECT_EQ(zsetup::PortListEntry(3, zplat::PortState::Present).toStdString(), "COM3 [" + dev + "/ttyUSB0]");

  auto dialog2 = setuptest::OnNextModal([](QDialog* d) { d->reject(); });
  EXPECT_FALSE(zsetup::OfferPortBinding(5, nullptr));
  EXPECT_EQ(zplat::ComPortBinding(5), "");
}

TEST_F(BindPort, WithoutDevicesNothingCanBeBound) {
  bool enabled = true;
  auto dialog3 = setuptest::OnNextModal([&](QDialog* d) {
    enabled = qobject_cast<TBindPortForm*>(d)->Form()->ButtonBind->isEnabled();
    d->reject();
  });
  EXPECT_FALSE(zsetup::OfferPortBinding(3, nullptr));
  EXPECT_FALSE(enabled);
  EXPECT_EQ(zplat::ComPortBinding(3), env.Path("unplugged"));
}
