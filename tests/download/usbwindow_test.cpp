// The main window on a USB connection: the settings name the download
// library and the USB protocol plug-in; commands typed in the command box
// reach the simulated speed controller on the simulated USB device.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTreeWidget>
#include <memory>
#include <optional>

#include "TestEnv.h"
#include "core/Records.h"
#include "core/ZorvanApp.h"
#include "platform/Registry.h"
#include "UsbSupport.h"
#include "ui/TMainForm.h"
#include "ui/TMainFormUi.h"
#include "ui/TextWindow.h"

namespace {

class UsbWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProgramRecords();
    usbtest::StartSpeedController("SN0007");
    zplat::TRegistry m(zplat::RegRoot::LocalMachine);
    m.OpenKey(kSettingsKey, true);
    m.WriteString("Language", "DE");
    usbtest::StoreUsbConnection(1);
    form = std::make_unique<TMainForm>(QStringList{});
    form->ShowFirstTime();
  }
  void TearDown() override {
    form.reset();
    usbsim_reset();
    ResetProgramRecords();
  }
  Ui::TMainForm* ui() const { return form->Form(); }
  void Send(const QString& command) {
    ui()->ComboBoxKommando->setEditText(command);
    QTest::mouseClick(ui()->ButtonSenden, Qt::LeftButton);
  }
  bool WaitForLine(const QString& text) {
    return ztest::WaitFor(
        [&] {
          const QTextDocument* d = ui()->RichEdit1->document();
          for (QTextBlock b = d->begin(); b.isValid(); b = b.next())
            if (b.text() == text) return true;
          return false;
        });
  }
  ztest::TestEnv env;
  std::unique_ptr<TMainForm> form;
};

TEST_F(UsbWindowTest, CommandsReachTheSpeedControllerThroughTheDownloadLibrary) {
  ASSERT_TRUE(ZorvanApp->Connected()) << env.MessageTexts().join("|").toStdString();
  EXPECT_EQ(usbsim_bootloader(0)->Rate(), 57600u) << "the stored USB rate";
  QStringList items;
  for (QTreeWidgetItem* it : form->TreeItems()) items << it->text(0);
  EXPECT_TRUE(items.contains("USB")) << items.join("|").toStdString();
  Send("VER");
  EXPECT_TRUE(WaitForLine("Ver SC3006 V2.10")) << ui()->RichEdit1->toPlainText().toStdString();
  Send("SET 0x200 17");
  EXPECT_TRUE(WaitForLine("OK"));
  EXPECT_EQ(usbsim_bootloader(0)->DataByte(0x200), 17);
  Send("GET 0x200");
  EXPECT_TRUE(WaitForLine("17")) << ui()->RichEdit1->toPlainText().toStdString();
}

}  // namespace
