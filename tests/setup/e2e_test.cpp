// End to end through the main window: the connection settings dialog adds
// a second COM port bound to a device, with its own protocol plug-in and
// scan range, and the rescan finds the nodes on both; a controller chosen
// offline loads its plug-in without a connection; a port that does not
// open says why.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <algorithm>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "HostileFile.h"
#include "ModalAnswer.h"
#include "PortHolder.h"
#include "SetupTestSupport.h"
#include "SimulatedCom1.h"
#include "core/ZorvanApp.h"
#include "platform/SerialDevices.h"
#include "setup/ConnectionsForm.h"
#include "setup/FrameCOM.h"
#include "setup/OfflineController.h"
#include "setup/Setup.h"
#include "setup/StartupWizardForm.h"
#include "simserial/SerialController.h"
#include "ui/Language.h"
#include "ui/TMainForm.h"
#include "ui/TMainFormUi.h"
#include "ui_ConnectionsForm.h"
#include "ui_OfflineController.h"

namespace fs = std::filesystem;

// Every test here starts with the main window shown and its start-up scan done against a simulated
// controller on COM1 with nodes 1 and 2. The tests drive the window through its menu actions. A
// dialog runs inside the trigger() that opens it, so its answer is registered first, and the
// results are read once trigger() has returned.
class SetupEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProgramRecords();
    // A fatal failure inside a helper ends only the helper. The macro ends SetUp as well, so no
    // window is built without a controller to scan; TearDown still runs then, with form null.
    ASSERT_NO_FATAL_FAILURE(StartSimulatedCom1(env, sim, {1, 2}));
    ScanAtStart(1, 2);
    // The installation's firmware folder beside the shipped controller list.
    zplat::TRegistry m(zplat::RegRoot::LocalMachine);
    m.OpenKey(kSettingsKey, true);
    // The controller list is sought in Database beside the firmware folder, so <dist>/Firmware/
    // leads to <dist>/Database/MotionControllers.tab. ZORVAN_DIST must be set, since a std::string
    // can't be built from a null pointer.
    m.WriteString("FirmwareDir", std::string(std::getenv("ZORVAN_DIST")) + "/Firmware/");
    form = std::make_unique<TMainForm>(QStringList{});
    form->ShowFirstTime();
  }
  void TearDown() override {
    // The window goes first, while the controllers it talks to still run, and the global records
    // are reset only when no window uses them. The environment variable belongs to the whole
    // process and would otherwise reach the next test.
    form.reset();
    sim.Stop();
    sim2.Stop();
    unsetenv("ZORVAN_DEV_DIR");
    ResetProgramRecords();
  }
  Ui::TMainForm* ui() const { return form->Form(); }
  // Lists parents and children alike as one flat sequence, so a test names a row by its index.
  QStringList Tree() const {
    QStringList texts;
    for (QTreeWidgetItem* it : form->TreeItems()) texts << it->text(0);
    return texts;
  }
  ztest::TestEnv env;
  sim::SerialController sim, sim2;
  std::unique_ptr<TMainForm> form;
};

TEST_F(SetupEndToEnd, ASecondPortWithItsOwnProtocolAndRangeIsBoundAndScanned) {
  ASSERT_TRUE(ZorvanApp->Connected()) << env.MessageTexts().join("|").toStdString();
  // A speed controller behind a USB adapter that no COM port names yet.
  sim2.SetNodes({5, 6}, sim::NodeKind::SpeedController);
  ASSERT_TRUE(sim2.Open());
  sim2.Start();
  const std::string dev = env.Path("dev");
  fs::create_directories(dev);
  // The link gives the simulated terminal the name of a USB adapter. The dialog shows the device
  // as "link -> target", the text looked up below, while the binding keeps the link's name only.
  fs::create_symlink(sim2.SlavePath(), dev + "/ttyUSB0");
  setenv("ZORVAN_DEV_DIR", dev.c_str(), 1);

  // An ASSERT inside the answer leaves just the lambda, not the test. The flag carries to the test
  // body that the right dialog really came up.
  bool shown = false;
  auto dialog1 = setuptest::OnNextModal([&](QDialog* d) {
    auto* f = qobject_cast<TConnectionsForm*>(d);
    ASSERT_NE(f, nullptr);
    shown = true;
    EXPECT_EQ(ConnectionsForm, f);
    EXPECT_EQ(f->windowTitle(), "Verbindungen");
    f->Form()->ComboNewPort->setCurrentText("COM2");
    QTest::mouseClick(f->Form()->ButtonAddPort, Qt::LeftButton);
    // Frames count from 0, so the port added after COM1 is frame 1, as it is entry 1 in
    // Ini.ConnectionSettings and NodeExplorer.Interfaces.
    TFrameCOM* com2 = f->Frame(1);
    const int i = com2->ComboDevice()->findText(QString::fromStdString(dev + "/ttyUSB0 -> " + sim2.SlavePath()));
    // findText gives -1 for a device that is not listed; stopping here keeps that from becoming an
    // empty selection.
    ASSERT_GE(i, 0);
    com2->ComboDevice()->setCurrentIndex(i);
    // The new port starts from the other plug-in, so one is unchecked and the other checked; the
    // stored Protocol must then name Vekscprot.dll alone.
    setuptest::FindItem(com2->CheckListProtocol(), "Vekrsprot.dll")->setCheckState(Qt::Unchecked);
    setuptest::FindItem(com2->CheckListProtocol(), "Vekscprot.dll")->setCheckState(Qt::Checked);
    com2->ComboBaudRate()->setCurrentText("9600");
    com2->EditScanMin()->setText("5");
    com2->EditScanMax()->setText("6");
    QTest::mouseClick(f->Form()->ButtonOK, Qt::LeftButton);
  });
  // Returns after OK has been handled and the rescan has run, which is why the checks below need
  // no wait for the tree.
  ui()->TerminalVerbindungen1->trigger();
  ASSERT_TRUE(shown);
  EXPECT_EQ(ConnectionsForm, nullptr) << "freed after OK";
  EXPECT_TRUE(env.MessageTexts().isEmpty()) << env.MessageTexts().join("|").toStdString();
  EXPECT_EQ(zplat::ComPortBinding(2), dev + "/ttyUSB0");
  // A bit mask with bit n-1 for COMn: COM1 gives 1 and COM2 gives 2, together 3.
  EXPECT_EQ(Ini.ComPorts, 3);
  EXPECT_EQ(Ini.ConnectionSettings[1].Protocol, "\\Serial\\Vekscprot.dll");
  ASSERT_EQ(NodeExplorer.InterfaceCount, 2);
  const QStringList tree = Tree();
  // One row at the top, then for each of the two ports its own row and two nodes with one child
  // each: 1 + 2 * (1 + 2 * 2) = 11. COM2 therefore stands at 6, its nodes at 7 and 9, and the
  // version text of node 6 at 10.
  ASSERT_EQ(tree.size(), 11) << tree.join("|").toStdString();
  EXPECT_EQ(tree[1], "COM1");
  EXPECT_EQ(tree[2], "Node 1");
  EXPECT_EQ(tree[4], "Node 2");
  EXPECT_EQ(tree[6], "COM2");
  EXPECT_EQ(tree[7], "Node 5");
  EXPECT_EQ(tree[9], "Node 6");
  EXPECT_TRUE(tree[10].startsWith("Ver SCD")) << "a speed controller, found by its own protocol plug-in";
  EXPECT_EQ(NodeExplorer.Interfaces[1].FoundNodes, 2);
  EXPECT_TRUE(sim2.WaitForCommand("5VER", ztest::kWaitMs));
  // The number before a command is the node it addresses. The scan is over by now, so a short wait
  // is enough to show that node 7, just past the range 5 to 6, was not asked.
  EXPECT_FALSE(sim2.WaitForCommand("7VER", 100)) << "the scan keeps to COM2's range";
}

TEST_F(SetupEndToEnd, CancelChangesNothingAndStartsNoScan) {
  const IniTyp before = Ini;
  // The start-up scan has already asked node 1 for its type; without clearing, that 1GTYP would be
  // counted below.
  sim.ClearCommands();
  auto dialog2 = setuptest::OnNextModal([](QDialog* d) {
    auto* f = qobject_cast<TConnectionsForm*>(d);
    // An edit is made before the cancel, so a dialog that wrote its fields to Ini too early would
    // be noticed.
    f->Frame(0)->EditScanMax()->setText("99");
    QTest::mouseClick(f->Form()->ButtonCancel, Qt::LeftButton);
  });
  ui()->TerminalVerbindungen1->trigger();
  EXPECT_EQ(Ini.ConnectionSettings[0].ScanMax, before.ConnectionSettings[0].ScanMax);
  // What the cancel set going has run once a command sent after it has
  // reached the controller: nothing asked for the type before it.
  ztest::ProcessPending();
  ASSERT_GT(ZorvanApp->SendToController("1GSN") & 0xFF, 0);
  ASSERT_TRUE(sim.WaitForCommand("1GSN", ztest::kWaitMs));
  const std::vector<std::string> sent = sim.Commands();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "1GTYP"), 0) << "only a scan asks for the type";
}

TEST_F(SetupEndToEnd, AControllerChosenOfflineLoadsItsPluginWithoutAConnection) {
  // The same menu item disconnects when connected and connects when not, so its effect depends on
  // the state before the call.
  ui()->TerminalVerbindungTrennen1->trigger();
  ASSERT_FALSE(ZorvanApp->Connected());
  QStringList offered;
  auto dialog3 = setuptest::OnNextModal([&](QDialog* d) {
    auto* f = qobject_cast<TFormOfflineController*>(d);
    ASSERT_NE(f, nullptr);
    for (int i = 0; i < f->Form()->ComboBoxController->count(); ++i) offered << f->Form()->ComboBoxController->itemText(i);
    f->Form()->ComboBoxController->setCurrentText("Speed Controller (RS232)");
    QTest::mouseClick(f->Form()->ButtonOk, Qt::LeftButton);
  });
  ui()->ExtrasOfflineModus->trigger();
  // The shipped list has a third controller, type 402, which is left out because the current
  // connection is a serial one.
  EXPECT_EQ(offered, (QStringList{"Motion Controller (RS232)", "Speed Controller (RS232)"}));
  EXPECT_TRUE(env.MessageTexts().isEmpty()) << env.MessageTexts().join("|").toStdString();
  EXPECT_EQ(NodeExplorer.ControllerTypeFile, "CtrlKindSerialSC.bpl");
  EXPECT_EQ(NodeExplorer.ControllerTypeId, 51);
  EXPECT_NE(ZorvanApp->ControllerForm(), nullptr);
  EXPECT_FALSE(ZorvanApp->Connected());
  EXPECT_TRUE(ui()->TreeView1->toolTip().contains("ControllerTyp: 51")) << ui()->TreeView1->toolTip().toStdString();

  // Cancel keeps the plug-in; with no connection current nothing opens.
  auto dialog4 = setuptest::OnNextModal([](QDialog* d) { d->reject(); });
  ui()->ExtrasOfflineModus->trigger();
  EXPECT_EQ(NodeExplorer.ControllerTypeFile, "CtrlKindSerialSC.bpl");
  NodeExplorer.CurrentInterface = -1;
  ui()->ExtrasOfflineModus->trigger();  // would block on a dialog if one opened
  EXPECT_EQ(NodeExplorer.ControllerTypeId, 51);
}

// "Offline-Modus..." on a controller list that is no small regular file:
// the window is not held up, one box says which file and why, and the
// dialog opens with an empty list.
TEST_F(SetupEndToEnd, AControllerListThatIsNoSmallRegularFileIsRefusedWithoutHoldingTheWindow) {
  // Moves the lookup from the shipped list to the test's own folder: fw/ is dropped and
  // Database/MotionControllers.tab put in its place, which is the path in tab.
  Ini.FirmwareDir = env.Path("fw/");
  const std::string tab = env.Path("Database/MotionControllers.tab");
  const struct {
    ztest::Hostile kind;
    const char* says;
  } cases[] = {
      {ztest::Hostile::Fifo, "keine gewöhnliche Datei"},
      {ztest::Hostile::DevZero, "keine gewöhnliche Datei"},
      {ztest::Hostile::Folder, "Verzeichnis"},
      {ztest::Hostile::TooLarge, "zu groß"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ztest::HostileName(c.kind));
    // Many valid lines: read whole, they would fill the list for seconds.
    ASSERT_TRUE(ztest::MakeHostileFile(tab, c.kind, 4 * kMaxMotionControllersBytes, "Drive,31,CtrlKindSerialMC,1,2,-\n"));
    // Each round expects exactly one box, so those of the round before must go.
    zplat::ClearDialogLog();
    // Starts at -1 so that a dialog that never appeared is not taken for one with an empty list,
    // which gives 0.
    int listed = -1;
    {
      // Opening a FIFO for reading blocks until a writer comes, and here none does. The watchdog
      // limits such a hang to 30 seconds and tells of it through Fired(). The block ends its life,
      // and that of the answer, before the next kind is made at the same path.
      ztest::FifoWatchdog watchdog(tab, 30000);
      QString title;
      auto answer = ztest::ModalAnswer::For<TFormOfflineController>(
          "the offline controller choice", [&](TFormOfflineController* f) {
            title = f->windowTitle();
            listed = f->Form()->ComboBoxController->count();
            f->reject();
          });
      ui()->ExtrasOfflineModus->trigger();
      EXPECT_FALSE(watchdog.Fired()) << "reading the list held up the window";
      EXPECT_TRUE(answer.Wait()) << "the dialog was shown and closed";
      EXPECT_EQ(title, "Offline-Controllerauswahl");
    }
    EXPECT_EQ(listed, 0);
    ASSERT_EQ(env.MessageTexts().size(), 1) << env.MessageTexts().join("|").toStdString();
    const QString box = env.MessageTexts()[0];
    EXPECT_TRUE(box.contains(QString::fromStdString(tab))) << box.toStdString();
    EXPECT_TRUE(box.contains(QString::fromUtf8(c.says))) << box.toStdString();
    EXPECT_EQ(env.Dialogs()[0].request.icon, zplat::MsgIcon::Error);
  }
}

TEST_F(SetupEndToEnd, APortThatDoesNotOpenSaysWhy) {
  // The program must let go of COM1 first, or the holder below could not take the port.
  ui()->TerminalVerbindungTrennen1->trigger();
  ASSERT_FALSE(ZorvanApp->Connected());
  // Held by another program: with a lock, or in the terminal's exclusive
  // mode (as pyserial's exclusive=True holds it).
  for (const auto mode : {ztest::PortHolder::Mode::Flock, ztest::PortHolder::Mode::Exclusive}) {
    SCOPED_TRACE(mode == ztest::PortHolder::Mode::Flock ? "flock" : "TIOCEXCL");
    ztest::PortHolder holder(sim.SlavePath(), "minicom", mode);
    ASSERT_TRUE(holder.Ok());
    zplat::ClearDialogLog();
    {
      // A terminal in exclusive mode can still be opened by a process with CAP_SYS_ADMIN. Without
      // that capability the attempt fails for a test run as root too.
      ztest::NoAdminCapability asAUser;
      ui()->TerminalVerbindungTrennen1->trigger();
    }
    // Taken while the holder still has the port; the message that must name this PID is checked
    // after the release.
    const pid_t pid = holder.Pid();
    holder.Release();
    EXPECT_FALSE(ZorvanApp->Connected());
    ASSERT_EQ(env.MessageTexts().size(), 1);
    const QStringList lines = env.MessageTexts()[0].split('\n');
    ASSERT_EQ(lines.size(), 2) << env.MessageTexts()[0].toStdString();
    EXPECT_TRUE(lines[0].startsWith("Fehler beim Öffnen der Schnittstelle COM1 ! (Code ")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains("belegt von \"minicom\" (PID " + QString::number(pid) + ")")) << lines[1].toStdString();
  }

  // Free again: it connects.
  ui()->TerminalVerbindungTrennen1->trigger();
  EXPECT_TRUE(ZorvanApp->Connected()) << env.MessageTexts().join("|").toStdString();
  // Disconnects again, so that the next trigger is a fresh attempt to open the port.
  ui()->TerminalVerbindungTrennen1->trigger();

  // The device is gone.
  sim.Stop();
  sim.Vanish();
  zplat::ClearDialogLog();
  ui()->TerminalVerbindungTrennen1->trigger();
  ASSERT_EQ(env.MessageTexts().size(), 1);
  const QStringList lines = env.MessageTexts()[0].split('\n');
  ASSERT_EQ(lines.size(), 2) << env.MessageTexts()[0].toStdString();
  EXPECT_TRUE(lines[1].contains("nicht vorhanden")) << lines[1].toStdString();
}

TEST_F(SetupEndToEnd, TheDialogsSpeakTheLanguageModule) {
  zlang::SetProgramFileForTests(QString::fromLocal8Bit(qgetenv("ZORVAN_DIST")) + "/Zorvan4");
  // Must succeed before any dialog opens, since the German texts would otherwise be collected and
  // compared.
  ASSERT_NE(zlang::LoadNewResourceModule(zlang::kEnglish), 0);
  QStringList texts;
  auto dialog5 = setuptest::OnNextModal([&](QDialog* d) {
    auto* f = qobject_cast<TConnectionsForm*>(d);
    texts << f->windowTitle() << f->Form()->CheckBoxCom->text() << f->Form()->ButtonCancel->text()
          << f->Frame(0)->findChild<QLabel*>("LabelBaud")->text();
    d->reject();
  });
  ui()->TerminalVerbindungen1->trigger();
  auto dialog6 = setuptest::OnNextModal([&](QDialog* d) {
    texts << d->windowTitle();
    d->reject();
  });
  ui()->ExtrasOfflineModus->trigger();
  // The language holds for the whole process and other tests expect German texts. It is set back
  // before the comparison, which works on the texts collected earlier.
  zlang::LoadNewResourceModule(zlang::kGerman);
  EXPECT_EQ(texts, (QStringList{"Connections", "Serial port", "Cancel", "Bit rate:", "Offline controller choice"}));
}

TEST_F(SetupEndToEnd, TheReasonSpeaksTheLanguageModuleToo) {
  zlang::SetProgramFileForTests(QString::fromLocal8Bit(qgetenv("ZORVAN_DIST")) + "/Zorvan4");
  ASSERT_NE(zlang::LoadNewResourceModule(zlang::kEnglish), 0);
  // COM7 is bound nowhere in this test. The text is fetched while English is loaded and checked
  // after the switch back.
  const QString text = zplat::DiagnoseComPort(7).text;
  zlang::LoadNewResourceModule(zlang::kGerman);
  EXPECT_TRUE(text.startsWith("COM7 is bound to no device")) << text.toStdString();
}

// The wizard's serial port list: the device of the selected port beside
// it, and the binding offered for a port that is not found.
TEST_F(SetupEndToEnd, TheWizardShowsThePortsDeviceAndBindsAPortNotFound) {
  sim2.SetNodes({1});
  // Opened but not started: the device only has to exist to be listed and bound, and no node needs
  // to answer.
  ASSERT_TRUE(sim2.Open());
  const std::string dev = env.Path("dev");
  fs::create_directories(dev);
  fs::create_symlink(sim2.SlavePath(), dev + "/ttyUSB0");
  setenv("ZORVAN_DEV_DIR", dev.c_str(), 1);
  Ini.ComPorts = 1 | 8;  // COM4 is configured and has no device
  // Returns with the wizard still open, unlike the dialogs above, so the test finds it as a child
  // of the window and clicks through it directly.
  ASSERT_TRUE(zsetup::ShowStartupWizard(form.get()));
  auto* wizard = form->findChild<zsetup::TStartupWizardForm*>();
  ASSERT_NE(wizard, nullptr);
  wizard->findChild<QComboBox*>("ComboBoxSteuerung")->setCurrentIndex(0);
  QTest::mouseClick(wizard->findChild<QPushButton*>("ButtonWeiter"), Qt::LeftButton);
  auto* ports = wizard->findChild<QComboBox*>("ComboBoxComMC");
  auto* label = wizard->findChild<QLabel*>("LabelComDeviceMC");
  auto* bind = wizard->findChild<QPushButton*>("ButtonBindMC");
  ASSERT_TRUE(ports && label && bind);
  QStringList entries;
  for (int i = 0; i < ports->count(); ++i) entries << ports->itemText(i);
  // COM1 is held by the main window's own connection, hence "open"; COM4 has its bit set in the
  // mask but no binding.
  ASSERT_EQ(entries, (QStringList{"COM1 (open)", "COM4 (not found)"}));
  ports->setCurrentIndex(0);
  EXPECT_TRUE(label->text().startsWith(QString::fromStdString(sim.SlavePath()))) << label->text().toStdString();
  EXPECT_FALSE(bind->isEnabled());
  ports->setCurrentIndex(1);
  EXPECT_TRUE(label->text().contains("COM4")) << label->text().toStdString();
  ASSERT_TRUE(bind->isEnabled());
  // Accepts the dialog as it comes up; ttyUSB0 is the one device in the folder and must be the
  // preset choice.
  auto dialog7 = setuptest::OnNextModal([](QDialog* d) { d->accept(); });
  QTest::mouseClick(bind, Qt::LeftButton);
  EXPECT_EQ(zplat::ComPortBinding(4), dev + "/ttyUSB0");
  entries.clear();
  for (int i = 0; i < ports->count(); ++i) entries << ports->itemText(i);
  EXPECT_EQ(entries, (QStringList{"COM1 (open)", "COM4"}));
  // The entries were renewed by the binding, so the port is selected again before its label is
  // read.
  ports->setCurrentIndex(1);
  EXPECT_TRUE(label->text().startsWith(QString::fromStdString(dev + "/ttyUSB0 -> " + sim2.SlavePath())))
      << label->text().toStdString();
  wizard->close();
}
