// The connection settings dialog on its own: port list and tabs, the
// checks on OK, the write-back, stored values the lists do not hold, and
// binding a port to a device.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "PtyPair.h"
#include "SetupTestSupport.h"
#include "platform/Paths.h"
#include "platform/SerialDevices.h"
#include "setup/ConnectionsForm.h"
#include "setup/FrameCOM.h"
#include "setup/Setup.h"
#include "ui_ConnectionsForm.h"

namespace fs = std::filesystem;
using setuptest::FindItem;

// Drives the connection settings dialog without a main window and compares the global Ini and the
// port links before and after OK or Cancel. SetUp builds a plug-in folder and default settings and
// gives COM1 a pseudo-terminal. The dialog takes its state from Ini and the folders when it is
// built, so a test changes those first, then calls Open, works the widgets and clicks a button.
// Three numberings meet here: COMn has frame n-1 and tab page n, while its place in
// ConnectionSettings comes from SlotOfCom.
class ConnectionsDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProgramRecords();
    // The trailing slash matters: DefaultSettings and the file list below append their relative
    // paths to this string directly.
    dist = env.Root() + "/dist/";
    // The files carry .so while the settings and lists name the same modules .dll. The set has two
    // serial interfaces and two serial protocols so that order and choice can be seen, a
    // readme.txt that must stay out of the protocol list, and Flashlink directly in the Interface
    // folder rather than in a subfolder.
    for (const char* f : {"Plugin/Interface/Serial/Vexcom4.so", "Plugin/Interface/Serial/Altcom.so",
                          "Plugin/Protocol/Serial/Vekrsprot.so", "Plugin/Protocol/Serial/Vekscprot.so",
                          "Plugin/Protocol/Serial/readme.txt", "Plugin/Interface/CAN/Canvoy3.so",
                          "Plugin/Interface/CAN/Canvoy2.so", "Plugin/Protocol/CAN/Vekcanprot.so",
                          "Plugin/Protocol/USB/Hubtalk.so", "Plugin/Interface/Flashlink.so"})
      setuptest::Touch(dist + f);
    setuptest::DefaultSettings(dist);
    env.LinkPort(1, com1.DevicePath());
  }
  void TearDown() override { ResetProgramRecords(); }
  std::unique_ptr<TConnectionsForm> Open() { return std::make_unique<TConnectionsForm>(nullptr); }
  // The dialog is never run modally here, so acceptance is read from result(). A refused OK leaves
  // it at the value of a new dialog, which is not Accepted.
  static bool Ok(TConnectionsForm& f) {
    QTest::mouseClick(f.Form()->ButtonOK, Qt::LeftButton);
    return f.result() == QDialog::Accepted;
  }
  // Joins text and check mark into one string, such as "COM2 (open)[ ]", so that a single
  // comparison covers order, port state and selection.
  static QStringList Entries(TConnectionsForm& f) {
    QStringList out;
    for (int i = 0; i < f.Form()->CheckListBoxCom->count(); ++i) {
      const QListWidgetItem* it = f.Form()->CheckListBoxCom->item(i);
      out << it->text() + (it->checkState() == Qt::Checked ? "[x]" : "[ ]");
    }
    return out;
  }
  static QStringList Items(const QListWidget* l) {
    QStringList out;
    for (int i = 0; i < l->count(); ++i) out << l->item(i)->text();
    return out;
  }
  ztest::TestEnv env;
  ztest::PtyPair com1, com2;
  std::string dist;
};

TEST_F(ConnectionsDialog, ListsPresentHeldAndConfiguredPortsAndShowsTheirTabs) {
  env.LinkPort(2, com2.DevicePath());
  // The exclusive lock stays with this descriptor until close(held) at the end. An flock belongs
  // to the open file description, so a second open of the device conflicts with it even inside the
  // same process, and COM2 can be listed as open.
  const int held = open(com2.DevicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  // Bit n-1 stands for COMn: 1 is COM1, 4 is COM3 and 1 << 9 is COM10. COM2 has no bit and is
  // listed only because its device exists.
  Ini.ComPorts = 1 | 4 | (1 << 9);  // COM1, COM3 and COM10; COM3 and COM10 have no device
  auto f = Open();
  EXPECT_EQ(Entries(*f), (QStringList{"COM1[x]", "COM2 (open)[ ]", "COM3 (not found)[x]", "COM10 (not found)[x]"}));
  QTabWidget* pages = f->Form()->PageControl1;
  // One general page, 32 COM pages, CAN and USB make 35. Pages of unselected ports exist too and
  // are merely hidden, so the page numbers stay fixed.
  ASSERT_EQ(pages->count(), 35);
  EXPECT_EQ(pages->tabText(0), "Verbindungen");
  EXPECT_EQ(pages->tabText(1), "COM1");
  EXPECT_EQ(pages->widget(1)->objectName(), "TabCOM0");
  EXPECT_EQ(pages->tabText(33), "CAN");
  EXPECT_EQ(pages->tabText(34), "USB");
  EXPECT_TRUE(f->TabShown(0) && f->TabShown(2) && f->TabShown(9));
  EXPECT_FALSE(f->TabShown(1));
  EXPECT_FALSE(pages->isTabVisible(33)) << "CAN off";
  EXPECT_EQ(pages->currentIndex(), 0);
  // Only the text before the first blank names the tab.
  EXPECT_EQ(f->ItemPortName(1), "COM2");
  FindItem(f->Form()->CheckListBoxCom, "COM2 (open)")->setCheckState(Qt::Checked);
  EXPECT_TRUE(f->TabShown(1));
  // Unchecking the serial box hides every COM tab and disables the list.
  f->Form()->CheckBoxCom->setChecked(false);
  for (int k = 0; k < 32; ++k) EXPECT_FALSE(f->TabShown(k)) << k;
  EXPECT_FALSE(f->Form()->CheckListBoxCom->isEnabled());
  f->Form()->CheckBoxCom->setChecked(true);
  // The check marks survive the time the box was off, so COM1 and COM2 get their tabs back without
  // being selected again.
  EXPECT_TRUE(f->TabShown(0) && f->TabShown(1));
  f->Form()->CheckBoxCAN->setChecked(true);
  EXPECT_TRUE(pages->isTabVisible(33));
  close(held);
}

TEST_F(ConnectionsDialog, FramesShowTheStoredSettingsAndListPluginsByName) {
  // The interface path differs in case from the file on disk, and the two protocols are stored in
  // the opposite order to the list. Both must still be found. Rate number 7 is shown as 115200,
  // and 2 and 20 are the scan range.
  Ini.ConnectionSettings[0] = {"\\serial\\VEXCOM4.DLL", "\\Serial\\Vekscprot.dll,\\Serial\\Vekrsprot.dll", 7, 2, 20};
  auto f = Open();
  TFrameCOM* fr = f->Frame(0);
  EXPECT_EQ(fr->ComboInterface()->count(), 2);
  EXPECT_EQ(fr->ComboInterface()->itemText(0), "Altcom.dll");
  EXPECT_EQ(fr->ComboInterface()->currentText(), "Vexcom4.dll") << "stored paths compare without case";
  EXPECT_EQ(Items(fr->CheckListProtocol()), (QStringList{"Vekrsprot.dll", "Vekscprot.dll"}));
  EXPECT_EQ(fr->CheckListProtocol()->item(0)->checkState(), Qt::Checked);
  EXPECT_EQ(fr->CheckListProtocol()->item(1)->checkState(), Qt::Checked);
  EXPECT_EQ(fr->ComboBaudRate()->currentText(), "115200");
  EXPECT_EQ(fr->EditScanMin()->text(), "2");
  EXPECT_EQ(fr->EditScanMax()->text(), "20");
  std::string protocols;
  // The protocols are rebuilt from the checked items into one comma-separated string, so a stored
  // order different from the list's is not kept.
  ASSERT_TRUE(fr->GetProtocols(protocols));
  EXPECT_EQ(protocols, "\\Serial\\Vekrsprot.dll,\\Serial\\Vekscprot.dll") << "in list order";
  // The USB slot holds an empty interface path, yet the box shows the one module lying directly in
  // the Interface folder. It is disabled because USB is off.
  EXPECT_EQ(f->Form()->ComboInterfaceUSB->currentText(), "Flashlink.dll");
  EXPECT_FALSE(f->Form()->ComboInterfaceUSB->isEnabled());
  EXPECT_EQ(f->Form()->ComboBaudCAN->currentText(), "250");
}

// Each case changes the dialog; OK is then refused with the string and page.
TEST_F(ConnectionsDialog, OkIsRefusedInOrderWithTheFirstFailure) {
  // One wrong input with the single message it must raise and the page the dialog must then show.
  // Page 1 is COM1's tab and 33 is CAN.
  struct Case {
    const char* name;
    std::function<void(TConnectionsForm&)> change;
    QString text;
    int page;  // -1: the page stays as it was
  };
  const std::vector<Case> cases = {
      {"no kind", [](TConnectionsForm& f) { f.Form()->CheckBoxCom->setChecked(false); }, "Keine Verbindungsart ausgewählt!", 0},
      {"no port", [](TConnectionsForm& f) { f.Form()->CheckListBoxCom->item(0)->setCheckState(Qt::Unchecked); },
       "Kein COM-Port ausgewählt!", 0},
      {"no protocol", [](TConnectionsForm& f) { f.Frame(0)->CheckListProtocol()->item(0)->setCheckState(Qt::Unchecked); },
       "Kein Protokoll Plug-in ausgewählt!", 1},
      {"speed controller at 19200",
       [](TConnectionsForm& f) {
         // Item 1 is Vekscprot.dll. Item 0 stays checked as well, so one protocol that does not
         // allow 19200 is enough for the refusal.
         f.Frame(0)->CheckListProtocol()->item(1)->setCheckState(Qt::Checked);
         f.Frame(0)->ComboBaudRate()->setCurrentText("19200");
       },
       "Ungültige Baudrate für ausgewähltes Protokoll!", 1},
      {"serial min > max", [](TConnectionsForm& f) { f.Frame(0)->EditScanMin()->setText("11"); },
       "Scan-Bereich Min. > Scan-Bereich Max.!", 1},
      {"CAN without protocol",
       [](TConnectionsForm& f) {
         f.Form()->CheckBoxCAN->setChecked(true);
         f.Form()->CheckListCAN->item(0)->setCheckState(Qt::Unchecked);
       },
       "Kein Protokoll Plug-in ausgewählt!", 33},
      {"CAN range 0-10", [](TConnectionsForm& f) {
         // The default range is 1 to 10, so this makes it 0 to 10. The lower end breaks the limit
         // of 1 while min and max are still in order.
         f.Form()->CheckBoxCAN->setChecked(true);
         f.Form()->EditScanMinCAN->setText("0");
       }, "Eingegebener Scan-Bereich außerhalb der gültigen Werte von 1-127!", -1},
      {"CAN range empty", [](TConnectionsForm& f) {
         f.Form()->CheckBoxCAN->setChecked(true);
         f.Form()->EditScanMaxCAN->setText("");
       }, "Eingegebener Scan-Bereich außerhalb der gültigen Werte von 1-127!", -1},
      {"CAN 20-10", [](TConnectionsForm& f) {
         f.Form()->CheckBoxCAN->setChecked(true);
         // 20 lies within 1-127, so the range check passes and the comparison with the default
         // maximum of 10 refuses.
         f.Form()->EditScanMinCAN->setText("20");
       }, "Scan-Bereich Min. > Scan-Bereich Max.!", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts again from the defaults, and the copy taken next is what Ini must still
    // equal after the refusal.
    setuptest::DefaultSettings(dist);
    const IniTyp before = Ini;
    auto f = Open();
    c.change(*f);
    // The page is put back to 0 after the change, so a page other than 0 can only come from the
    // refused OK. For the cases marked -1 it must still be 0.
    f->Form()->PageControl1->setCurrentIndex(0);
    zplat::ClearDialogLog();
    EXPECT_FALSE(Ok(*f));
    // Exactly one message proves that the checks stop at the first failure. The log was cleared
    // just before the click, so messages of earlier cases do not count.
    ASSERT_EQ(env.MessageTexts(), QStringList{c.text});
    EXPECT_EQ(env.Dialogs().back().request.icon, zplat::MsgIcon::Error);
    EXPECT_EQ(f->Form()->PageControl1->currentIndex(), c.page < 0 ? 0 : c.page);
    // Ports, CAN switch and protocol are compared because a refused OK must write nothing, not
    // even the values that passed their checks.
    EXPECT_EQ(Ini.ComPorts, before.ComPorts);
    EXPECT_EQ(Ini.CANPort, before.CANPort);
    EXPECT_EQ(Ini.ConnectionSettings[0].Protocol, before.ConnectionSettings[0].Protocol);
  }
  // The speed-controller protocol passes at 9600, 57600 and 115200.
  for (const char* rate : {"9600", "57600", "115200"}) {
    setuptest::DefaultSettings(dist);
    auto f = Open();
    f->Frame(0)->CheckListProtocol()->item(1)->setCheckState(Qt::Checked);
    f->Frame(0)->ComboBaudRate()->setCurrentText(rate);
    EXPECT_TRUE(Ok(*f)) << rate;
  }
}

TEST_F(ConnectionsDialog, OkWritesTheCheckedPortsAndCancelNothing) {
  env.LinkPort(9, com2.DevicePath());
  // Values unlike the defaults, with modules that are not on disk. COM2 is not selected, so an OK
  // that rewrote every slot would show here.
  Ini.ConnectionSettings[SlotOfCom(2)] = {"\\Serial\\Keep.dll", "\\Serial\\Keep.dll", 5, 4, 6};
  {
    auto f = Open();
    FindItem(f->Form()->CheckListBoxCom, "COM9")->setCheckState(Qt::Checked);
    f->Frame(8)->ComboBaudRate()->setCurrentText("57600");
    f->Frame(8)->CheckListProtocol()->item(0)->setCheckState(Qt::Unchecked);
    f->Frame(8)->CheckListProtocol()->item(1)->setCheckState(Qt::Checked);
    // The same edits are made twice, first with Cancel and then with OK, so the difference in Ini
    // comes from the button alone.
    QTest::mouseClick(f->Form()->ButtonCancel, Qt::LeftButton);
    EXPECT_EQ(f->result(), QDialog::Rejected);
  }
  EXPECT_EQ(Ini.ComPorts, 1) << "Cancel changes nothing";
  EXPECT_EQ(Ini.ConnectionSettings[SlotOfCom(9)].BaudNo, 3);

  auto f = Open();
  FindItem(f->Form()->CheckListBoxCom, "COM9")->setCheckState(Qt::Checked);
  f->Frame(8)->ComboBaudRate()->setCurrentText("57600");
  f->Frame(8)->CheckListProtocol()->item(0)->setCheckState(Qt::Unchecked);
  f->Frame(8)->CheckListProtocol()->item(1)->setCheckState(Qt::Checked);
  f->Frame(8)->EditScanMin()->setText("5");
  f->Frame(8)->EditScanMax()->setText("6");
  f->Form()->CheckBoxCAN->setChecked(true);
  f->Form()->ComboInterfaceCAN->setCurrentText("Canvoy2.dll");
  f->Form()->ComboBaudCAN->setCurrentText("500");
  ASSERT_TRUE(Ok(*f)) << env.MessageTexts().join("|").toStdString();
  // COM9 sets bit 8, which gives 1 + 256 = 257 together with COM1.
  EXPECT_EQ(Ini.ComPorts, 1 | (1 << 8));
  // COM9's settings are in slot 10, although its frame and its bit are number 8. Code that indexes
  // the slots must go through SlotOfCom.
  const ConnectionTyp& c9 = Ini.ConnectionSettings[10];
  EXPECT_EQ(c9.Interface, "\\Serial\\Vexcom4.dll");
  EXPECT_EQ(c9.Protocol, "\\Serial\\Vekscprot.dll");
  EXPECT_EQ(c9.BaudNo, 6);
  EXPECT_EQ(c9.ScanMin, 5);
  EXPECT_EQ(c9.ScanMax, 6);
  EXPECT_EQ(Ini.ConnectionSettings[SlotOfCom(2)].Interface, "\\Serial\\Keep.dll") << "ports not selected keep their values";
  EXPECT_EQ(Ini.CANPort, 1);
  EXPECT_EQ(Ini.ConnectionSettings[kCanSlot].Interface, "\\CAN\\Canvoy2.dll");
  EXPECT_EQ(Ini.ConnectionSettings[kCanSlot].Protocol, "\\CAN\\Vekcanprot.dll");
  // CAN has its own rate table: 250 is number 3 and 500 is number 4, while number 3 in the serial
  // table is 9600.
  EXPECT_EQ(Ini.ConnectionSettings[kCanSlot].BaudNo, 4);
  EXPECT_EQ(Ini.USBPort, 0);
}

// With the serial box off, ComPorts becomes 0 and no COM port is checked. Unlike a COM port or CAN
// without a protocol, USB without one is accepted, and the path keeps its folder with an empty
// file name. The interface path has a single backslash because its module has no subfolder.
TEST_F(ConnectionsDialog, OnlyUsbWithoutItsPluginStoresTheBareFolder) {
  fs::remove(dist + "Plugin/Protocol/USB/Hubtalk.so");
  auto f = Open();
  f->Form()->CheckBoxCom->setChecked(false);
  f->Form()->CheckBoxUSB->setChecked(true);
  f->Form()->ComboBaudUSB->setCurrentText("115200");
  ASSERT_TRUE(Ok(*f));
  EXPECT_EQ(Ini.ComPorts, 0);
  EXPECT_EQ(Ini.USBPort, 1);
  EXPECT_EQ(Ini.ConnectionSettings[kUsbSlot].Protocol, "\\USB\\");
  EXPECT_EQ(Ini.ConnectionSettings[kUsbSlot].Interface, "\\Flashlink.dll");
  EXPECT_EQ(Ini.ConnectionSettings[kUsbSlot].BaudNo, 2);
}

// Stored rate numbers outside their tables and plug-in paths that name no
// file: nothing is selected, no index -1 is ever stored, and OK says what
// is missing.
TEST_F(ConnectionsDialog, StoredValuesTheListsDoNotHold) {
  // Three different rate numbers lie outside their tables: 12 for serial, 9 for CAN and -5 for
  // USB. All three connection kinds are switched on so that OK looks at each of them.
  Ini.ConnectionSettings[0] = {"\\Serial\\Gone.dll", "\\Serial\\Gone.dll", 12, 0, 10};
  Ini.ConnectionSettings[kCanSlot].BaudNo = 9;
  Ini.ConnectionSettings[kUsbSlot].BaudNo = -5;
  Ini.CANPort = 1;
  Ini.USBPort = 1;
  auto f = Open();
  EXPECT_EQ(f->Frame(0)->ComboInterface()->currentText(), "Altcom.dll") << "entry 0 when the stored module is missing";
  EXPECT_EQ(f->Frame(0)->ComboBaudRate()->currentIndex(), -1);
  EXPECT_EQ(f->Form()->ComboBaudCAN->currentIndex(), -1);
  EXPECT_EQ(f->Form()->ComboBaudUSB->currentIndex(), -1);
  // The missing protocol is reported first. Only when one is checked does the next OK get as far
  // as the serial rate that is not selected.
  EXPECT_FALSE(Ok(*f));
  EXPECT_EQ(env.MessageTexts().last(), "Kein Protokoll Plug-in ausgewählt!");
  f->Frame(0)->CheckListProtocol()->item(0)->setCheckState(Qt::Checked);
  EXPECT_FALSE(Ok(*f));
  EXPECT_EQ(env.MessageTexts().last(), "Ungültige Baudrate für ausgewähltes Protokoll!") << "no serial rate selected";
  f->Frame(0)->ComboBaudRate()->setCurrentText("9600");
  ASSERT_TRUE(Ok(*f));
  EXPECT_EQ(Ini.ConnectionSettings[0].BaudNo, 3);
  // An unselected rate stops a serial port but not CAN or USB. Their boxes have index -1, and
  // writing that would lose the stored number, so the old values 9 and -5 must remain.
  EXPECT_EQ(Ini.ConnectionSettings[kCanSlot].BaudNo, 9) << "no rate chosen: the stored index stays, never -1";
  EXPECT_EQ(Ini.ConnectionSettings[kUsbSlot].BaudNo, -5);
  EXPECT_EQ(CanRateOf(9), 250) << "and the connection list reads the default for it";

  // A missing plug-in folder gives empty lists; the CAN check then refuses.
  fs::remove_all(dist + "Plugin/Protocol/CAN");
  auto g = Open();
  EXPECT_EQ(g->Form()->CheckListCAN->count(), 0);
  // The OK above stored valid settings for COM1, so the serial checks pass this time and the
  // refusal comes from CAN, whose list is empty.
  EXPECT_FALSE(Ok(*g));
  EXPECT_EQ(env.MessageTexts().last(), "Kein Protokoll Plug-in ausgewählt!");
  EXPECT_EQ(g->Form()->PageControl1->currentWidget(), g->Form()->TabSheetCAN);
}

TEST_F(ConnectionsDialog, APortIsBoundToADeviceOnOkOnly) {
  // Devices as the system lists them, here links to pseudo-terminals.
  const std::string dev = env.Path("dev");
  fs::create_directories(dev + "/serial/by-id");
  // The by-id link leads to ttyUSB0, which leads to the pseudo-terminal, so one adapter appears
  // under two names with the same final device.
  fs::create_symlink(com2.DevicePath(), dev + "/ttyUSB0");
  fs::create_symlink(dev + "/ttyUSB0", dev + "/serial/by-id/usb-Kestrowan_Adapter_42-if00");
  setenv("ZORVAN_DEV_DIR", dev.c_str(), 1);
  const std::string byId = dev + "/serial/by-id/usb-Kestrowan_Adapter_42-if00";

  auto f = Open();
  QComboBox* devices = f->Frame(0)->ComboDevice();
  ASSERT_EQ(devices->count(), 4) << "the port's device, the two names of the adapter, the removal";
  EXPECT_EQ(devices->itemText(0).toStdString(), com1.DevicePath());
  EXPECT_EQ(devices->itemText(1).toStdString(), byId + " -> " + com2.DevicePath()) << "stable names first";
  EXPECT_EQ(devices->itemText(2).toStdString(), dev + "/ttyUSB0 -> " + com2.DevicePath());
  EXPECT_EQ(devices->itemText(3), "Zuordnung entfernen");
  // The choice lives only in this dialog's box. It is left pending while a second dialog is opened
  // and cancelled, and the OK below then applies it.
  devices->setCurrentIndex(1);
  EXPECT_EQ(zplat::ResolveComPort(1), com1.DevicePath()) << "nothing changes before OK";
  {
    // Cancel drops the choice.
    auto g = Open();
    g->Frame(0)->ComboDevice()->setCurrentIndex(1);
    QTest::mouseClick(g->Form()->ButtonCancel, Qt::LeftButton);
  }
  EXPECT_EQ(zplat::ResolveComPort(1), com1.DevicePath());
  ASSERT_TRUE(Ok(*f));
  // The link holds the chosen by-id name and not the device it leads to, so the port goes on
  // following that name.
  EXPECT_EQ(zplat::ComPortBinding(1), byId);
  EXPECT_EQ(zplat::ProbeComPort(1), zplat::PortState::Present);

  // Rebind: the next dialog shows the bound name and offers the other devices.
  auto g = Open();
  devices = g->Frame(0)->ComboDevice();
  // The bound name comes first, without an arrow, and is not offered a second time. Entry 1 is
  // therefore the adapter's other name, ttyUSB0.
  EXPECT_EQ(devices->itemText(0).toStdString(), byId);
  EXPECT_EQ(devices->itemText(devices->count() - 1), "Zuordnung entfernen");
  devices->setCurrentIndex(1);
  ASSERT_TRUE(Ok(*g));
  EXPECT_EQ(zplat::ComPortBinding(1), dev + "/ttyUSB0");

  // A device unplugged while the dialog is open: OK says so and binds nothing.
  env.LinkPort(2, com1.DevicePath());
  // 3 selects COM1 and COM2. COM1's binding is to be removed and COM2 is to get a new one, so one
  // OK carries two changes.
  Ini.ComPorts = 3;
  auto h = Open();
  h->Frame(1)->ComboDevice()->setCurrentIndex(h->Frame(1)->ComboDevice()->findText(
      QString::fromStdString(dev + "/ttyUSB0 -> " + com2.DevicePath())));
  h->Frame(0)->ComboDevice()->setCurrentIndex(h->Frame(0)->ComboDevice()->count() - 1);  // remove COM1's binding
  // Removed after the list was filled, so COM2's chosen entry names a device that is no longer
  // there when OK is clicked.
  fs::remove(dev + "/ttyUSB0");
  EXPECT_FALSE(Ok(*h));
  EXPECT_TRUE(env.MessageTexts().last().startsWith("COM2: ")) << env.MessageTexts().last().toStdString();
  EXPECT_EQ(h->Form()->PageControl1->currentIndex(), 2);
  // COM1's removal could have been done by itself. That its link is still in place shows that the
  // bindings are checked for all ports before one is changed.
  EXPECT_EQ(zplat::ComPortBinding(1), dev + "/ttyUSB0") << "the other port's change waits too";
  EXPECT_EQ(zplat::ComPortBinding(2), com1.DevicePath());
  unsetenv("ZORVAN_DEV_DIR");
}

TEST_F(ConnectionsDialog, AnUnlistedPortIsAddedAndBoundAndAVanishedOneSaysSo) {
  const std::string dev = env.Path("dev");
  fs::create_directories(dev);
  fs::create_symlink(com2.DevicePath(), dev + "/ttyACM0");
  setenv("ZORVAN_DEV_DIR", dev.c_str(), 1);
  // The link exists but its target does not, which is the case of an unplugged adapter. COM2 has
  // no link at all, and the two must be told apart.
  env.LinkPort(3, env.Path("unplugged"));
  Ini.ComPorts = 1 | 4;
  auto f = Open();
  EXPECT_EQ(Entries(*f), (QStringList{"COM1[x]", "COM3 (not found)[x]"}));
  EXPECT_TRUE(f->Frame(2)->findChild<QLabel*>("LabelDeviceState")->text().contains("nicht vorhanden"))
      << f->Frame(2)->findChild<QLabel*>("LabelDeviceState")->text().toStdString();
  // The vanished device of COM3 is bound anew; its entry follows at once.
  f->Frame(2)->ComboDevice()->setCurrentIndex(1);
  EXPECT_EQ(Entries(*f), (QStringList{"COM1[x]", "COM3[x]"}));
  // COM2 is neither present nor configured: added here, then bound.
  f->Form()->ComboNewPort->setCurrentText("COM2");
  // Adding a port inserts it in number order, checks it and turns to its tab, which is page 2 for
  // COM2.
  QTest::mouseClick(f->Form()->ButtonAddPort, Qt::LeftButton);
  EXPECT_EQ(Entries(*f), (QStringList{"COM1[x]", "COM2 (not found)[x]", "COM3[x]"}));
  EXPECT_EQ(f->Form()->PageControl1->currentIndex(), 2);
  // COM2 was given no device: it is configured and keeps none.
  ASSERT_TRUE(Ok(*f)) << env.MessageTexts().join("|").toStdString();
  EXPECT_EQ(Ini.ComPorts, 1 | 2 | 4);
  EXPECT_EQ(zplat::ComPortBinding(3), dev + "/ttyACM0");
  EXPECT_EQ(zplat::ComPortBinding(2), "") << "COM2 kept its (missing) device";
  unsetenv("ZORVAN_DEV_DIR");
}

TEST_F(ConnectionsDialog, CanAndUsbRangesTakeDigitsOnlyAndHelpOpensItsContext) {
  Ini.CANPort = 1;
  auto f = Open();
  f->Form()->EditScanMinCAN->clear();
  // The letter, the minus sign and the blank are dropped one by one as they are typed, so "1a-2 7"
  // leaves 127.
  QTest::keyClicks(f->Form()->EditScanMinCAN, "1a-2 7");
  EXPECT_EQ(f->Form()->EditScanMinCAN->text(), "127");
  f->Frame(0)->EditScanMin()->clear();
  QTest::keyClicks(f->Frame(0)->EditScanMin(), "-3");
  EXPECT_EQ(f->Frame(0)->EditScanMin()->text(), "-3") << "the serial ranges have no filter";
  EXPECT_EQ(f->property("HelpContext").toInt(), 10);
  int shown = 0;
  // The handler stands in for the real help and returns true to report that it dealt with the
  // call. It captures local variables by reference.
  zsetup::SetHelpHandler([&](int context, QWidget* parent) {
    EXPECT_EQ(parent, f.get());
    shown = context;
    return true;
  });
  QTest::mouseClick(f->Form()->ButtonHelp, Qt::LeftButton);
  EXPECT_EQ(shown, 10);
  // The handler must be cleared before the test returns, since shown and f end with it and a later
  // help click would reach them.
  zsetup::SetHelpHandler({});
}

TEST_F(ConnectionsDialog, ADoubleClickOnANotFoundPortOffersToBindIt) {
  const std::string dev = env.Path("dev");
  fs::create_directories(dev);
  fs::create_symlink(com2.DevicePath(), dev + "/ttyUSB3");
  setenv("ZORVAN_DEV_DIR", dev.c_str(), 1);
  Ini.ComPorts = 1 | 4;
  auto f = Open();
  QListWidget* list = f->Form()->CheckListBoxCom;
  QListWidgetItem* com3 = FindItem(list, "COM3 (not found)");
  ASSERT_NE(com3, nullptr);
  // A present port offers nothing: no dialog opens.
  emit list->itemDoubleClicked(FindItem(list, "COM1"));
  auto dialog1 = setuptest::OnNextModal([](QDialog* d) { d->accept(); });  // "Zuordnen" with the one device listed
  emit list->itemDoubleClicked(com3);
  EXPECT_EQ(zplat::ComPortBinding(3), dev + "/ttyUSB3") << "bound at once, as the person asked";
  EXPECT_EQ(Entries(*f), (QStringList{"COM1[x]", "COM3[x]"}));
  EXPECT_EQ(f->Frame(2)->ComboDevice()->itemText(0).toStdString(), dev + "/ttyUSB3");
  unsetenv("ZORVAN_DEV_DIR");
}
