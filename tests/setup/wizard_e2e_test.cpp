// The connection wizard through the real program: the main window with the
// protocol plug-ins and interface modules of the program folder, the
// simulated controller on a pseudo-terminal and simulated CANopen nodes on
// the in-process bus. The wizard is reached as a user reaches it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <fstream>
#include <memory>
#include <sstream>
#include <utility>

#include "SetupSupport.h"
#include "TestEnv.h"
#include "core/MainStrings.h"
#include "core/Records.h"
#include "core/SetupStep.h"
#include "core/ZorvanApp.h"
#include "platform/Registry.h"
#include "platform/Timeouts.h"
#include "setup/StartupWizardForm.h"
#include "shared/Messages.h"
#include "simcan/Bus.h"
#include "simcan/CanOpenNode.h"
#include "simserial/SerialController.h"
#include "core/VexcomClass.h"
#include "ui/AutomationWindow.h"
#include "ui/Language.h"
#include "ui/TMainForm.h"
#include "ui/TMainFormUi.h"

namespace {

// Each test builds its simulated hardware first, then calls Start, then drives the wizard by
// clicks and reads the result from the pages, the tree, the message boxes, Ini and the registry
// file. Ini and the bus outlive a single test, so SetUp and TearDown both put the records back.
// Helpers that contain ASSERT only leave themselves on failure; ASSERT_NO_FATAL_FAILURE around the
// call is what ends the test as well.
class WizardEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // Short pauses, but answer times a loaded machine keeps to: a node that
    // is there must answer within them.
    for (auto [name, ms] : {std::pair{"WizardVerAnswer", 300}, {"SerialScanAnswer", 200}, {"CloseDelay", 10},
                            {"LssWakeUpPause", 300}, {"LssActivatePause", 50}, {"LssWaitingPause", 100},
                            {"LssAnswer", 500}, {"CanScanProbe", 100}})
      zplat::SetTimeout(name, ms);
    ResetProgramRecords();
    env = std::make_unique<ztest::TestEnv>();
    WriteInstallationFacts();
  }
  void TearDown() override {
    // The program goes first, while the port, the nodes and the environment it works with still
    // exist. The wizard pointer is stale from here until the next Start.
    form.reset();
    sim.Stop();
    nodes.clear();
    ResetProgramRecords();
    env.reset();
    zplat::ClearTimeouts();
  }
  // The simulated controller, answering only at `baud`, behind COM `com`.
  void Controller(int com, int baud, sim::NodeKind kind) {
    // The slave path is asked for only after Open has succeeded, and the COM link is in place
    // before the controller starts to answer. Call this before Start, so that the port is there
    // when the program first looks.
    sim.SetNodes({1}, kind);
    sim.SetBaud(baud);
    ASSERT_TRUE(sim.Open());
    env->LinkPort(com, sim.SlavePath());
    sim.Start();
  }
  // f runs once, from the events the next step lets through while it runs.
  void DuringStep(std::function<void()> f) {
    // Call this before the click that starts the step: the click returns only when the step is
    // over. The timer polls every millisecond and does nothing until a step runs. It is stopped
    // before f is called, so events that f itself processes cannot run f a second time. What f
    // captures by reference must live until the step has ended.
    auto* t = new QTimer(form.get());
    t->setInterval(1);
    QObject::connect(t, &QTimer::timeout, [t, f] {
      if (!zcore::TSetupStep::Running()) return;
      t->stop();
      t->deleteLater();
      f();
    });
    t->start();
  }
  // Starts the program; with no node found the start-up timer shows the wizard.
  void Start(const QStringList& args = {}) {
    form = std::make_unique<TMainForm>(args);
    form->ShowFirstTime();
    // The wizard is a child object of the main form, which therefore owns it. It exists before it
    // is visible, hence the separate wait for the start-up timer.
    wizard = form->findChild<zsetup::TStartupWizardForm*>();
    ASSERT_NE(wizard, nullptr);
    ASSERT_TRUE(ztest::WaitFor([&] { return wizard->isVisible(); }));
  }
  template <typename T>
  T* W(const char* name) const {
    // EXPECT rather than ASSERT, because gtest's fatal assertions need a function that returns
    // void. The name in the message tells which widget was missing.
    T* w = wizard->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  // Tests name a page by its object name, so they do not depend on its index in the stack.
  QString PageName() const { return W<QStackedWidget>("Pages")->currentWidget()->objectName(); }
  // The click is delivered synchronously: a search or configuration it starts has finished when
  // Next returns, so tests can check the page and the nodes on the following line.
  void Next() { QTest::mouseClick(W<QPushButton>("ButtonWeiter"), Qt::LeftButton); }
  void Back() { QTest::mouseClick(W<QPushButton>("ButtonZurueck"), Qt::LeftButton); }
  void Choose(const char* combo, const QString& text) {
    QComboBox* c = W<QComboBox>(combo);
    // findText matches the whole text by default, so "COM3" does not pick "COM3 (open)" or "COM3
    // (not found)".
    const int i = c->findText(text);
    ASSERT_GE(i, 0) << combo << " " << text.toStdString();
    c->setCurrentIndex(i);
  }
  QStringList Items(const char* combo) const {
    QStringList l;
    QComboBox* c = W<QComboBox>(combo);
    for (int i = 0; i < c->count(); ++i) l << c->itemText(i);
    return l;
  }
  bool TreeHas(const QString& text) const {
    for (QTreeWidgetItem* it : form->TreeItems())
      if (it->text(0) == text) return true;
    return false;
  }
  // Reads the file behind the current user's registry root as raw text. A missing file gives an
  // empty string, so searches in it fail and print nothing. Tests read it after form->close(),
  // when the settings have been written.
  std::string RegistryText() const {
    std::ifstream f(zplat::TRegistry::FilePath(zplat::RegRoot::CurrentUser), std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  simcan::CanOpenNode& AddNode(const simcan::NodeConfig& cfg) { return nodes.Add(cfg); }
  // Two drives at 500 kbit/s on nodes 1 and 2, told apart by their serial
  // numbers (11 and one beyond the signed range).
  std::pair<simcan::CanOpenNode&, simcan::CanOpenNode&> AddTwoDrives() {
    // The first reference is still used after the second Add, so SimNodes must not move nodes it
    // already holds. Both drives share one rate, so a single search sees both; the serial
    // 3000000000 is above 2147483647 and fails in any step that takes it as a signed 32-bit
    // number.
    simcan::NodeConfig a, b;
    a.nodeId = 1;
    b.nodeId = 2;
    a.kbit = b.kbit = 500;
    a.serial = 11;
    b.serial = 3000000000u;
    simcan::CanOpenNode& na = AddNode(a);
    return {na, AddNode(b)};
  }
  QStringList Boxes() const { return env->MessageTexts(); }
  // The last box shown with this text, nothing when there was none.
  const zplat::DialogRecord* LastBox(const QString& text) const {
    // Searches from the newest box backwards, so an older box with the same text does not hide the
    // latest. The pointer leads into the environment's own list; read it before the wizard can
    // show another box.
    const auto& all = env->Dialogs();
    for (auto it = all.rbegin(); it != all.rend(); ++it)
      if (it->request.text == text) return &*it;
    return nullptr;
  }
  // From the first page to the CAN devices page at `kbit`, to configure.
  void ToCanDevices(const char* kbit) {
    // The wizard must stand on its first page. With "RBAutoCANConfig" set, Next opens the CAN
    // connection and goes on to the devices page even when no node answers at this rate; the boxes
    // in the message tell why if it did not.
    Choose("ComboBoxSteuerung", "Motion Controller mit CAN-Schnittstelle");
    Next();
    ASSERT_EQ(PageName(), "PanelCANInterface");
    Choose("ComboBoxCANBaud", kbit);
    W<QRadioButton>("RBAutoCANConfig")->setChecked(true);
    Next();
    ASSERT_EQ(PageName(), "PanelCANGeraete") << Boxes().join("|").toStdString();
  }
  // Frames the PC sent on the LSS identifier since the log was cleared.
  static int LssFramesSent() {
    int n = 0;
    // The comparison adds 1 for a match and 0 otherwise. The log fills only while logging is
    // switched on, so a count of 0 means something only after SetLogging(true).
    for (const auto& f : simcan::Bus::Local().Log()) n += f.id == 0x7E5;
    return n;
  }
  // Replaces a field's text as a person does: select all, then type or paste.
  static void Retype(QLineEdit* e, const QString& text, bool paste = false) {
    // Real mouse and key events go through the field's own input handling, which is what the digit
    // filter tests need. Ctrl+A selects the old text so that the first key or the paste replaces
    // it.
    QTest::mouseClick(e, Qt::LeftButton);
    QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
    if (paste) {
      QGuiApplication::clipboard()->setText(text);
      QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier);
    } else if (text.isEmpty()) {
      // Typing an empty string would send no key and leave the old text selected but present, so
      // Delete removes it.
      QTest::keyClick(e, Qt::Key_Delete);
    } else {
      QTest::keyClicks(e, text);
    }
  }

  // Members are destroyed in reverse order, so the form goes before the nodes, the controller and
  // the environment here too, as in TearDown.
  std::unique_ptr<ztest::TestEnv> env;
  sim::SerialController sim;
  SimNodes nodes;
  std::unique_ptr<TMainForm> form;
  zsetup::TStartupWizardForm* wizard = nullptr;
};

TEST_F(WizardEndToEnd, FirstStartWithoutNodeShowsTheWizardUntilTheUserTurnsItOff) {
  ASSERT_NO_FATAL_FAILURE(Start());
  EXPECT_EQ(wizard->windowTitle(), "Assistent zum Einrichten der Verbindung");
  EXPECT_TRUE(wizard->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_FALSE(wizard->isModal());
  EXPECT_EQ(PageName(), "PanelSteuerung");
  EXPECT_FALSE(W<QPushButton>("ButtonZurueck")->isEnabled());
  EXPECT_EQ(W<QPushButton>("ButtonWeiter")->text(), zcore::LoadStr(59));
  // A ticked box means that the wizard stays away: it stores FirstSteps 0, while a finished run
  // with the box unticked stores 1.
  W<QCheckBox>("CBAutostart")->setChecked(true);
  QTest::mouseClick(W<QPushButton>("ButtonAbbrechen"), Qt::LeftButton);
  EXPECT_FALSE(wizard->isVisible());
  EXPECT_EQ(Ini.FirstSteps, 0);
  form->close();
  EXPECT_NE(RegistryText().find("\"FirstSteps\"=\"0\""), std::string::npos) << RegistryText();
  // The next start does not show it.
  form.reset();
  // With the records back at their defaults, the 0 can reach the second start only through the
  // registry file, which the kept environment still holds.
  ResetProgramRecords();
  form = std::make_unique<TMainForm>(QStringList{});
  form->ShowFirstTime();
  // The start-up timer's turn, taken at once.
  ASSERT_TRUE(form->TimerStartup()->isActive());
  // Calling the handler directly lets the test prove that nothing appears without waiting for some
  // arbitrary time. The timer is stopped first so that it does not fire as well.
  form->TimerStartup()->stop();
  form->TimerStartupTimer();
  auto* again = form->findChild<zsetup::TStartupWizardForm*>();
  // The form still creates the wizard; it is merely not shown, and its check box reflects the
  // stored setting.
  ASSERT_NE(again, nullptr);
  EXPECT_FALSE(again->isVisible());
  EXPECT_TRUE(again->findChild<QCheckBox*>("CBAutostart")->isChecked());
}

TEST_F(WizardEndToEnd, EnglishModuleGivesTheWizardItsTexts) {
  ASSERT_NO_FATAL_FAILURE(Start({"/ENG"}));
  EXPECT_EQ(wizard->windowTitle(), "Connection set-up assistant");
  EXPECT_EQ(W<QPushButton>("ButtonWeiter")->text(), "&Next >");
  EXPECT_EQ(W<QPushButton>("ButtonZurueck")->text(), "< &Back");
  EXPECT_EQ(W<QComboBox>("ComboBoxSteuerung")->itemText(1), "Motion controller with CAN interface");
  // The language module belongs to the process, not to the form. German is loaded again for the
  // tests that follow, which compare German texts, and only after the English form is gone.
  form.reset();
  zlang::LoadNewResourceModule(zlang::kGerman);
}

TEST_F(WizardEndToEnd, SerialProbeFindsTheControllerAtAnotherRateAndStoresIt) {
  // The controller answers at 19200 while the page starts at 9600, so only a search through the
  // rates can find it.
  ASSERT_NO_FATAL_FAILURE(Controller(3, 19200, sim::NodeKind::MotionController));
  ASSERT_NO_FATAL_FAILURE(Start());
  Choose("ComboBoxSteuerung", "Motion Controller mit RS232-Schnittstelle");
  Next();
  ASSERT_EQ(PageName(), "PanelRS232");
  EXPECT_EQ(Items("ComboBoxComMC"), (QStringList{"COM1 (not found)", "COM3"})) << "COM1 is the default connection";
  EXPECT_EQ(W<QComboBox>("ComboBoxComMC")->currentText(), "COM1 (not found)");
  EXPECT_EQ(W<QComboBox>("ComboBoxBaudMC")->currentText(), "9600");
  Choose("ComboBoxComMC", "COM3");
  W<QRadioButton>("RBAutoSerialConfig")->setChecked(true);
  Next();
  ASSERT_EQ(PageName(), "PanelRS232Ende") << Boxes().join("|").toStdString();
  EXPECT_TRUE(W<QLabel>("StaticSerialEnde")
                  ->text()
                  .startsWith(QString::fromUtf8("Die Übertragungsrate des PCs an COM3 ist jetzt auf 19200 Baud eingestellt!\n")))
      << W<QLabel>("StaticSerialEnde")->text().toStdString();
  EXPECT_EQ(W<QPushButton>("ButtonWeiter")->text(), zcore::LoadStr(60));
  EXPECT_TRUE(W<QPushButton>("ButtonZurueck")->isEnabled());
  // 4 is the bit of COM3 alone (1 shifted by 2), so the default COM1 has been dropped. The
  // settings array counts from 0: index 2 is COM3.
  EXPECT_EQ(Ini.ComPorts, 4);
  EXPECT_EQ(Ini.ConnectionSettings[2].BaudNo, 4);
  EXPECT_TRUE(TreeHas("Node 1"));
  EXPECT_TRUE(form->Online);
  // "Fertig" closes; the next call starts at the first page with the
  // choices kept, and COM3 is now held by the program.
  Next();
  EXPECT_FALSE(wizard->isVisible());
  EXPECT_EQ(Ini.FirstSteps, 1);
  form->Form()->ActionVerbindung->trigger();
  ASSERT_TRUE(wizard->isVisible());
  EXPECT_EQ(PageName(), "PanelSteuerung");
  EXPECT_EQ(W<QPushButton>("ButtonWeiter")->text(), zcore::LoadStr(59));
  Next();
  // COM1 is no longer configured, so its "(not found)" entry is gone and COM3 is the only one
  // left.
  EXPECT_EQ(Items("ComboBoxComMC"), (QStringList{"COM3 (open)"}));
  EXPECT_EQ(W<QComboBox>("ComboBoxBaudMC")->currentText(), "19200");
  EXPECT_TRUE(W<QRadioButton>("RBAutoSerialConfig")->isChecked());
  wizard->close();  // the window's close box
  EXPECT_FALSE(wizard->isVisible());
  form->close();
  const std::string reg = RegistryText();
  const size_t com3 = reg.find("\\Connection\\COM3]");
  ASSERT_NE(com3, std::string::npos) << reg;
  // Both searches start at the COM3 heading. If the first BaudNo there had another value, a "4"
  // from a later section would be found further on and the positions would differ.
  EXPECT_EQ(reg.find("\"BaudNo\"=\"4\"", com3), reg.find("\"BaudNo\"", com3)) << reg;
  EXPECT_NE(reg.find("\"ComPorts\"=\"4\""), std::string::npos);
  EXPECT_NE(reg.find("\"FirstSteps\"=\"1\""), std::string::npos);
}

TEST_F(WizardEndToEnd, SpeedControllerOnAComPort) {
  ASSERT_NO_FATAL_FAILURE(Controller(2, 115200, sim::NodeKind::SpeedController));
  ASSERT_NO_FATAL_FAILURE(Start());
  Choose("ComboBoxSteuerung", "Speed Controller ohne Befehlsschnittstelle");
  Next();
  ASSERT_EQ(PageName(), "PanelSCBasic");
  // COM1 is configured by default but absent; this list leaves it out, whereas the motion
  // controller's list shows it as not found.
  EXPECT_EQ(Items("ComboBoxComSC"), (QStringList{"USB", "COM2"})) << "no (not found) entries";
  EXPECT_EQ(W<QComboBox>("ComboBoxComSC")->currentText(), "USB");
  EXPECT_EQ(W<QComboBox>("ComboBoxBaudSC")->currentText(), "115200");
  Choose("ComboBoxComSC", "COM2");
  Next();
  ASSERT_EQ(PageName(), "PanelSCBasicEnde") << Boxes().join("|").toStdString();
  // COM2 is bit 1, so the mask is 2 and its settings are at index 1.
  EXPECT_EQ(Ini.ComPorts, 2);
  EXPECT_EQ(Ini.ConnectionSettings[1].Protocol, "\\Serial\\Vekscprot.dll");
  EXPECT_EQ(Ini.ConnectionSettings[1].BaudNo, 7);
  EXPECT_TRUE(TreeHas("Node 1"));
  Back();
  EXPECT_EQ(PageName(), "PanelSCBasic");
}

TEST_F(WizardEndToEnd, CanSingleDriveGetsItsNodeIdAndBitTimingAndIsFoundUnderIt) {
  simcan::NodeConfig cfg;
  // 255 is the node-ID of an unconfigured CANopen device. Such a drive does not appear as an
  // ordinary node, so the wizard has to reach it through LSS.
  cfg.nodeId = 255;
  cfg.kbit = 250;
  simcan::CanOpenNode& node = AddNode(cfg);
  ASSERT_NO_FATAL_FAILURE(Start());
  QTest::mouseClick(W<QPushButton>("ButtonAbbrechen"), Qt::LeftButton);
  form->Form()->HelpFirstSteps1->trigger();
  ASSERT_TRUE(wizard->isVisible());
  Choose("ComboBoxSteuerung", "Motion Controller mit CAN-Schnittstelle");
  Next();
  ASSERT_EQ(PageName(), "PanelCANInterface");
  EXPECT_EQ(W<QComboBox>("ComboBoxCANBoard")->currentText(), "IXXAT - VCI3");
  EXPECT_EQ(W<QComboBox>("ComboBoxCANBaud")->currentText(), "250") << "the stored CAN rate";
  // The PC is deliberately set to 125 while the drive works at 250, so opening the connection
  // finds nothing and the search has to try other rates.
  Choose("ComboBoxCANBaud", "125");
  W<QRadioButton>("RBAutoCANConfig")->setChecked(true);
  Next();
  ASSERT_EQ(PageName(), "PanelCANGeraete") << Boxes().join("|").toStdString();
  EXPECT_TRUE(W<QComboBox>("ComboBoxCANBaud")->isEnabled()) << "no node found yet";

  // While the search runs, the window's node search, disconnect and
  // connection settings are locked, outside clients cannot scan, choose a
  // connection or close the port, and a second call of the wizard only
  // brings it to the front.
  TMainFormAutomation automationWindow(form.get());
  // The outside object is created while the automation window is registered, and both are in place
  // before the step starts, so its calls arrive in the middle of the search.
  SetProgramAutomationWindow(&automationWindow);
  auto outside = CreateProgramVexcomObject();
  std::vector<bool> lockedSeen;
  DuringStep([&] {
    Ui::TMainForm* u = form->Form();
    // The states are only recorded here and compared after the step, together with the page the
    // search reached.
    lockedSeen = {u->TerminalKnotensuche1->isEnabled(), u->TerminalVerbindungTrennen1->isEnabled(),
                  u->TerminalVerbindungen1->isEnabled(), W<QPushButton>("ButtonWeiter")->isEnabled()};
    // Triggering a disabled action does nothing, so these calls cover the menu. The window
    // messages below do not pass through the actions and check that the handlers refuse the work
    // themselves.
    u->TerminalKnotensuche1->trigger();
    u->TerminalVerbindungTrennen1->trigger();
    zw_send_message(form->WindowHandle(), WM_ZV_SCAN_ALL, 0, 0);
    zw_send_message(form->WindowHandle(), WM_ZV_DISCONNECT, 0, 0);
    u->HelpFirstSteps1->trigger();
    outside->NodeScan();
    outside->CloseCom();
    EXPECT_EQ(outside->SelectInterface("CAN", 0), 0);
    EXPECT_EQ(outside->OpenCom(), 0);
  });
  Next();
  // The client is released first, then the registration. automationWindow is a local object, so
  // its pointer must be withdrawn before a failed ASSERT further down can leave the test.
  outside.reset();
  SetProgramAutomationWindow(nullptr);
  EXPECT_EQ(lockedSeen, (std::vector<bool>{false, false, false, false}));
  EXPECT_TRUE(form->Form()->TerminalKnotensuche1->isEnabled()) << "unlocked after the step";
  EXPECT_TRUE(wizard->isVisible());
  EXPECT_TRUE(wizard->windowFlags() & Qt::WindowStaysOnTopHint);
  ASSERT_EQ(PageName(), "PanelCANGlobalConfig") << Boxes().join("|").toStdString();
  // The list holds only the rate the drive was found at and "Auto".
  EXPECT_EQ(Items("ComboCANBaudGlobal"), (QStringList{"250", "Auto"}));
  EXPECT_EQ(W<QComboBox>("ComboCANBaudGlobal")->currentText(), "Auto");
  EXPECT_EQ(W<QLineEdit>("EditNodeNo")->text(), "255");
  // The PC's stored rate has followed the drive from the chosen 125 to 250, whose number is 3.
  EXPECT_EQ(Ini.ConnectionSettings[kCanSlot].BaudNo, 3);

  // The field still shows 255, which is outside 1-127, so Next stays on the page with text 63 and
  // the drive keeps its ID.
  Next();
  EXPECT_EQ(PageName(), "PanelCANGlobalConfig");
  EXPECT_EQ(Boxes().last(), zcore::LoadStr(63));
  EXPECT_EQ(node.NodeId(), 255) << "nothing sent";

  QLineEdit* nodeNo = W<QLineEdit>("EditNodeNo");
  nodeNo->clear();
  QTest::keyClicks(nodeNo, "4x");
  EXPECT_EQ(nodeNo->text(), "4") << "digits only";
  // One click on the up button turns 4 into 5, the ID that the drive is expected to hold below.
  QTest::mouseClick(W<QToolButton>("UDNodeNoUp"), Qt::LeftButton);
  EXPECT_EQ(nodeNo->text(), "5");
  Choose("ComboCANBaudGlobal", "250");
  Next();
  ASSERT_EQ(PageName(), "PanelCANEnde") << Boxes().join("|").toStdString();
  EXPECT_TRUE(W<QLabel>("StaticCANEnde")
                  ->text()
                  .startsWith(QString::fromUtf8(
                      "Die Übertragungsrate des PCs an CAN-Interface 'IXXAT - VCI3' ist jetzt auf 250 kBit/s eingestellt!\n")));
  EXPECT_EQ(node.NodeId(), 5);
  // NodeId is the value in use and StoredNodeId the one kept for the next start; checking both
  // shows that the configuration was activated as well as stored. Bit timing 3 stands for the 250
  // chosen above.
  EXPECT_EQ(node.StoredNodeId(), 5);
  EXPECT_EQ(node.StoredBitTiming(), 3);
  EXPECT_TRUE(TreeHas("Node 5")) << "the rescan finds the new node-ID";
  // The restart makes the drive work from its stored values, and the manual search shows that they
  // match the PC's setting.
  node.PowerCycle();
  form->Form()->TerminalKnotensuche1->trigger();
  EXPECT_TRUE(TreeHas("Node 5")) << "after a restart of the drive";
  Back();
  EXPECT_EQ(PageName(), "PanelCANGlobalConfig");
  // With the Back above, these retrace the way to the first page, so that Next enters the
  // interface page anew. Its rate box is now locked, unlike on the first visit, when no node had
  // been found.
  Back();
  Back();
  Back();
  Next();
  EXPECT_FALSE(W<QComboBox>("ComboBoxCANBaud")->isEnabled()) << "the open CAN connection found a node";
  form->close();
  const std::string reg = RegistryText();
  const size_t canKey = reg.find("\\Connection\\CAN]");
  ASSERT_NE(canKey, std::string::npos) << reg;
  EXPECT_EQ(reg.find("\"BaudNo\"=\"3\"", canKey), reg.find("\"BaudNo\"", canKey)) << reg;
  // The registry file doubles each backslash and the C++ literal doubles it again, so the four
  // here stand for one in the path.
  EXPECT_NE(reg.find("\"Interface\"=\"\\\\CAN\\\\Canvoy3.dll\"", canKey), std::string::npos) << reg;
  EXPECT_NE(reg.find("\"CANPort\"=\"1\""), std::string::npos);
  // Choosing CAN has also removed the default COM1 from the mask.
  EXPECT_NE(reg.find("\"ComPorts\"=\"0\""), std::string::npos);
}

TEST_F(WizardEndToEnd, CanSelectiveConfigurationOfOneOfSeveralDrives) {
  auto [na, nb] = AddTwoDrives();
  ASSERT_NO_FATAL_FAILURE(Start());
  QTest::mouseClick(W<QPushButton>("ButtonAbbrechen"), Qt::LeftButton);
  QTest::mouseClick(form->Form()->ButtonVerbindung, Qt::LeftButton);
  ASSERT_TRUE(wizard->isVisible());
  ASSERT_NO_FATAL_FAILURE(ToCanDevices("500"));
  // Both drives already work at 500, so opening the connection is enough to bring them into the
  // tree.
  EXPECT_TRUE(TreeHas("Node 1") && TreeHas("Node 2"));
  EXPECT_FALSE(W<QComboBox>("ComboCANBaudNet")->isEnabled());
  EXPECT_EQ(W<QComboBox>("ComboCANBaudNet")->currentText(), "500") << "the rate the drives were found at";
  W<QRadioButton>("RBMehrereCANGeraete")->setChecked(true);
  Next();
  ASSERT_EQ(PageName(), "PanelCANSelectiveConfig");
  EXPECT_EQ(W<QLineEdit>("EditVendorId")->text(), "421");
  EXPECT_EQ(W<QLineEdit>("EditProductCode")->text(), "256");
  EXPECT_TRUE(W<QLineEdit>("EditVendorId")->isReadOnly());
  // The serial number is still empty, which is refused with text 71 before anything else is tried.
  Next();
  EXPECT_EQ(Boxes().last(), zcore::LoadStr(71));
  // This serial belongs to nb, at node 2. The vendor and product fields are read-only and equal
  // for both drives, so the serial alone decides which one is addressed.
  W<QLineEdit>("EditSerialNumber")->setText("3000000000");
  W<QLineEdit>("Edit_Node")->setText("7");
  // The answer to the coming question box has to be queued before Next, because the click does not
  // return until the box has been answered.
  env->QueueButton(zplat::IDNO);
  simcan::Bus::Local().ClearLog();
  simcan::Bus::Local().SetLogging(true);
  Next();
  std::string frames;
  // The frames are collected as text only for the failure message: identifier, rate and the first
  // five data bytes of each.
  for (const auto& f : simcan::Bus::Local().Log()) {
    char b[80];
    std::snprintf(b, sizeof b, "%03X/%d:%02X%02X%02X%02X%02X ", f.id, f.rate, f.data[0], f.data[1], f.data[2], f.data[3], f.data[4]);
    frames += b;
  }
  simcan::Bus::Local().SetLogging(false);
  ASSERT_EQ(PageName(), "PanelCANEnde") << Boxes().join("|").toStdString() << frames;
  EXPECT_EQ(Boxes().last(), zcore::LoadStr(64));
  EXPECT_EQ(nb.NodeId(), 7);
  EXPECT_EQ(nb.StoredNodeId(), 7);
  // The other drive keeps node 1, which shows that only the drive with the given serial took the
  // new ID.
  EXPECT_EQ(na.NodeId(), 1);
  EXPECT_TRUE(TreeHas("Node 1") && TreeHas("Node 7") && !TreeHas("Node 2"));
  Back();
  EXPECT_EQ(PageName(), "PanelCANSelectiveConfig");

  // Closing the main window while a step runs waits for the step.
  W<QLineEdit>("EditSerialNumber")->setText("11");
  W<QLineEdit>("Edit_Node")->setText("8");
  env->QueueButton(zplat::IDNO);
  bool openDuringStep = false;
  DuringStep([&] {
    form->close();
    openDuringStep = form->isVisible();
  });
  Next();
  EXPECT_TRUE(openDuringStep);
  EXPECT_EQ(PageName(), "PanelCANEnde") << Boxes().join("|").toStdString();
  EXPECT_EQ(na.NodeId(), 8);
  // The close request was put off to the end of the step and is carried out from the event loop,
  // so the window may still be visible when Next returns.
  EXPECT_TRUE(ztest::WaitFor([&] { return !form->isVisible(); })) << "closed after the step";
}

// A drive that already has a node-ID takes a new one only at a reset
// (CiA 305): the wizard resets it, so the end page and the tree agree.
TEST_F(WizardEndToEnd, CanSingleDriveWithANodeIdIsFoundUnderTheNewOne) {
  simcan::NodeConfig cfg;
  cfg.nodeId = 3;
  cfg.kbit = 250;
  simcan::CanOpenNode& node = AddNode(cfg);
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(ToCanDevices("250"));
  // Unlike a drive at 255, this one is a normal node and shows up as soon as the connection opens
  // at its rate.
  EXPECT_TRUE(TreeHas("Node 3"));
  Next();
  ASSERT_EQ(PageName(), "PanelCANGlobalConfig") << Boxes().join("|").toStdString();
  EXPECT_EQ(W<QLineEdit>("EditNodeNo")->text(), "3");
  Retype(W<QLineEdit>("EditNodeNo"), "6");
  Choose("ComboCANBaudGlobal", "250");
  Next();
  ASSERT_EQ(PageName(), "PanelCANEnde") << Boxes().join("|").toStdString();
  EXPECT_TRUE(TreeHas("Node 6") && !TreeHas("Node 3")) << "the tree shows the drive as it works now";
  EXPECT_EQ(node.StoredNodeId(), 6);
}

// The selective page sends only node-IDs 1-127, and its fields take what a
// person selects, types or pastes, keeping the digits.
TEST_F(WizardEndToEnd, CanSelectivePageRefusesNodeIdsOutsideTheRangeAndTakesPastedNumbers) {
  simcan::CanOpenNode& nb = AddTwoDrives().second;
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(ToCanDevices("500"));
  W<QRadioButton>("RBMehrereCANGeraete")->setChecked(true);
  Next();
  ASSERT_EQ(PageName(), "PanelCANSelectiveConfig");
  QLineEdit* serial = W<QLineEdit>("EditSerialNumber");
  QLineEdit* node = W<QLineEdit>("Edit_Node");
  // Letters, punctuation, blanks and the line break are dropped and the ten digits close up to
  // 3000000000, which is the serial of the second drive.
  Retype(serial, QStringLiteral("Serien-Nr.: 3 000 000 000\n"), true);
  EXPECT_EQ(serial->text(), "3000000000");
  simcan::Bus::Local().ClearLog();
  simcan::Bus::Local().SetLogging(true);
  // 0 lies just below the range, 200 above it although it has the usual three digits, and the
  // empty text has no number at all.
  for (const char* refused : {"0", "200", ""}) {
    SCOPED_TRACE(refused);
    Retype(node, QString::fromLatin1(refused));
    // Confirms that the field really accepted the text, so the refusal below comes from Next and
    // not from the input filter.
    ASSERT_EQ(node->text(), refused);
    Next();
    EXPECT_EQ(PageName(), "PanelCANSelectiveConfig");
    ASSERT_FALSE(Boxes().isEmpty());
    EXPECT_EQ(Boxes().last(), zcore::LoadStr(63));
    // The log was cleared once before the loop, so the count covers the earlier rounds too.
    EXPECT_EQ(LssFramesSent(), 0) << "nothing reaches the bus";
    // The focus goes back to the field at fault, and Next stays usable for another try.
    EXPECT_EQ(wizard->focusWidget(), node);
    EXPECT_TRUE(W<QPushButton>("ButtonWeiter")->isEnabled());
  }
  EXPECT_EQ(LastBox(zcore::LoadStr(63))->request.title, zplat::ApplicationTitle()) << "this box keeps its title";
  Retype(node, "7x");
  EXPECT_EQ(node->text(), "7");
  env->QueueButton(zplat::IDNO);
  Next();
  // Logging ends before the ASSERT that may leave the test, so the shared bus does not go on
  // recording in later tests.
  simcan::Bus::Local().SetLogging(false);
  ASSERT_EQ(PageName(), "PanelCANEnde") << Boxes().join("|").toStdString();
  EXPECT_EQ(nb.StoredNodeId(), 7);
  EXPECT_TRUE(TreeHas("Node 7") && !TreeHas("Node 2"));
}

// The wizard's two stop boxes have no title; the set-up's other boxes keep
// the program's.
TEST_F(WizardEndToEnd, StopBoxesOfTheSearchesHaveNoTitle) {
  // The controller is set to 9600, the rate the page starts with, so silence is the only reason
  // why it is not found.
  sim.SetSilent(true);
  ASSERT_NO_FATAL_FAILURE(Controller(3, 9600, sim::NodeKind::MotionController));
  ASSERT_NO_FATAL_FAILURE(Start());
  Choose("ComboBoxSteuerung", "Motion Controller mit RS232-Schnittstelle");
  Next();
  Choose("ComboBoxComMC", "COM3");
  W<QRadioButton>("RBAutoSerialConfig")->setChecked(true);
  Next();
  EXPECT_EQ(PageName(), "PanelRS232");
  const zplat::DialogRecord* serialBox = LastBox(zcore::LoadStr(57));
  ASSERT_NE(serialBox, nullptr) << Boxes().join("|").toStdString();
  EXPECT_EQ(serialBox->request.title, QString());
  EXPECT_EQ(serialBox->request.icon, zplat::MsgIcon::Error);

  // Leads back to the first page, where ToCanDevices has to begin. The bus has no nodes in this
  // test, so the CAN search fails as well.
  Back();
  ASSERT_NO_FATAL_FAILURE(ToCanDevices("125"));
  Next();
  EXPECT_EQ(PageName(), "PanelCANGeraete");
  const zplat::DialogRecord* canBox = LastBox(zcore::LoadStr(65));
  ASSERT_NE(canBox, nullptr) << Boxes().join("|").toStdString();
  EXPECT_EQ(canBox->request.title, QString());
  EXPECT_EQ(canBox->request.icon, zplat::MsgIcon::Error);
  W<QRadioButton>("RBMehrereCANGeraete")->setChecked(true);
  // The first Next opens the selective page; the second is refused there because the serial number
  // is empty.
  Next();
  Next();
  const zplat::DialogRecord* serialMissing = LastBox(zcore::LoadStr(71));
  ASSERT_NE(serialMissing, nullptr);
  EXPECT_EQ(serialMissing->request.title, zplat::ApplicationTitle());
}

}  // namespace
