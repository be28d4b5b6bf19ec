// Node explorer: scanning into the tree and choosing a node, with the
// protocol plug-in double and the controller-type package double.
#include <QMouseEvent>
#include <QTextCursor>
#include <QToolButton>
#include <QTreeWidget>
#include <cstring>

#include "UiFixture.h"
#include "platform/BusyCursor.h"
#include "platform/Registry.h"
#include "shared/Messages.h"
#include "ui/StatusLine.h"

namespace {
// Runs scans against scripted answers and checks the node tree, the chosen node and the plug-in
// calls that follow from it. A test first writes the connection settings and queues one answer for
// each expected scan, then makes the form and calls ScanNodes. The scan fills the tree and chooses
// a node, which updates Ini, NodeExplorer and the status line. Tree items are addressed by
// absolute index with parents before children: root, connection, then a node item and its
// description item for each node.
ScanNodeRecord Record(int32_t node, const char* d1, const char* d2, const char* d3, int32_t type = 31,
                      const char* plugin = "CtrlKindSerialMC") {
  // The record starts zeroed, and strncpy cuts at the field size. Texts passed in must be shorter
  // than their field to keep a terminating zero.
  ScanNodeRecord r{};
  r.NodeNr = node;
  std::strncpy(r.Description1, d1, sizeof r.Description1);
  std::strncpy(r.Description2, d2, sizeof r.Description2);
  std::strncpy(r.Description3, d3, sizeof r.Description3);
  r.TypeId = type;
  std::strncpy(r.PluginName, plugin, sizeof r.PluginName);
  return r;
}
// The section is relative to the settings key, for example Connection\\COM1. A failed assertion
// leaves only this helper; the calling test is marked as failed but runs on.
void WriteUser(const std::string& section, const std::string& name, const std::string& value) {
  zplat::TRegistry r(zplat::RegRoot::CurrentUser);
  ASSERT_TRUE(r.OpenKey(std::string(kSettingsKey) + "\\" + section, true));
  ASSERT_TRUE(r.WriteString(name, value));
}
}  // namespace

// Adds a controller-type package and a second serial protocol plug-in to the base fixture. The
// settings name plug-ins with .dll and the package is reported with .bpl, while the installed
// files end in .so.
class NodesTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    InstallPlugin(FAKECTL_PATH, "Plugin/Controller/CtrlKindSerialMC.so");
    InstallPlugin(FAKEPROT_PATH, "Plugin/Protocol/Serial/Second.so");
  }
  QStringList TreeTexts() const {
    QStringList out;
    for (QTreeWidgetItem* it : form->TreeItems()) out << it->text(0);
    return out;
  }
  // Entries line up with TreeTexts by index. In the expected lists 1 is the root, 4 a connection,
  // 5 a connection that failed to load, 2 the chosen node, 3 a no-node item and -1 no mark.
  std::vector<int> States() const {
    std::vector<int> out;
    for (QTreeWidgetItem* it : form->TreeItems()) out.push_back(TMainForm::StateIndex(it));
    return out;
  }
  // Fetches the item list anew on each call, so it also works after a rescan. The index must
  // exist, as there is no range check.
  QTreeWidgetItem* Item(int abs) const { return form->TreeItems()[static_cast<std::size_t>(abs)]; }
};

TEST_F(NodesTest, TwoPluginsOnOneConnection) {
  // Two plug-ins on one port are scanned in the order of this comma-separated list, so the first
  // queued answer belongs to Vekrsprot and the second to Second.
  WriteUser("Connection\\COM1", "Protocol", "\\Serial\\Vekrsprot.dll,\\Serial\\Second.dll");
  fakeprot::S().scans.push_back({2, {Record(1, "MCS", "3564K024B", "MCBL3006"), Record(2, "", "", "")}});
  fakeprot::S().scans.push_back({0, {}});
  MakeForm();
  form->ScanNodes(false);
  EXPECT_EQ(TreeTexts(), (QStringList{"Axiscope", "COM1", "Node 1", "MCS-Motor 3564K024B an MCBL3006", "Node 2",
                                      QString::fromUtf8("Unbekanntes Gerät"),
                                      "Kein Antriebsknoten gefunden! (\\Serial\\Second.dll)"}));
  EXPECT_EQ(NodeExplorer.Interfaces[0].FoundNodes, 2);
  EXPECT_EQ(NodeExplorer.NodesFound, 2);
  // The first node is chosen: the scan ended on the second plug-in, so the first is opened again.
  EXPECT_EQ(States(), (std::vector<int>{1, 4, 2, -1, -1, -1, 3}));
  // The stored selection is the description item under the node, while the mark sits on the node
  // item: here 3 and 2, for node 2 below 5 and 4.
  EXPECT_EQ(Ini.SelectedTreeNode, 3);
  EXPECT_EQ(Ini.NodePrefix, "1");
  // Index 0 is the first plug-in of the list, although the scan finished on index 1.
  EXPECT_EQ(NodeExplorer.CurrentProtocol, 0);
  EXPECT_EQ(NodeExplorer.ControllerTypeFile, "CtrlKindSerialMC.bpl");
  EXPECT_EQ(NodeExplorer.ControllerTypeId, 31);
  EXPECT_EQ(form->StatusLine()->PanelText(0), "Verbindung zu Knoten 1 an COM1");
  EXPECT_EQ(form->StatusLine()->PanelText(1), "Online");
  EXPECT_TRUE(ui()->TerminalKnotensuche1->isEnabled());
  EXPECT_TRUE(ui()->TreeView1->toolTip().startsWith("ausgewählter Knoten:\nID: 1\nSchnittstelle: COM1\n"
                                                     "Übertragungsrate: 9600 Baud\n"
                                                     "Protokoll Plug-in: \\Serial\\Vekrsprot.dll\n"));
  // The window hears its plug-ins again.
  EXPECT_EQ(zw_send_message(form->WindowHandle(), WM_ZV_STATUS, MakeStatusWParam(2, 1001), 0), 1);
  EXPECT_EQ(form->StatusLine()->PanelText(2), "Operational");

  // Choosing node 2 by its node item: same connection and plug-in, no reopen.
  fakeprot::S().log.clear();
  // Both logs are emptied so that the checks see only the calls caused by this choice.
  fakeprot::S().ctlLog.clear();
  ui()->TreeView1->setCurrentItem(Item(4));
  form->TreeView1DblClick();
  EXPECT_TRUE(fakeprot::CallsOf("kvInitMotionCom").empty());
  EXPECT_EQ(Ini.NodePrefix, "2");
  EXPECT_EQ(States(), (std::vector<int>{1, 4, -1, -1, 2, -1, 3}));
  EXPECT_EQ(Ini.SelectedTreeNode, 5);
  EXPECT_EQ(fakeprot::S().ctlLog.front(), "Init(31,CtrlKindSerialMC,2)") << "the loaded package again";

  // The no-node item: that plug-in opens, the controller-type plug-in goes.
  ui()->TreeView1->setCurrentItem(Item(6));
  form->TreeView1DblClick();
  EXPECT_EQ(NodeExplorer.CurrentProtocol, 1);
  EXPECT_EQ(NodeExplorer.ControllerTypeFile, "");
  EXPECT_EQ(Ini.NodePrefix, "");
  // Only the prefix is emptied. The node number keeps the value of the last chosen node.
  EXPECT_EQ(Ini.NodeNr, 2);
}

TEST_F(NodesTest, StoredSelectionIsChosenAgain) {
  // Has to be stored before the form is made. Index 5 is the description item of node 2, so its
  // parent, item 4, gets the mark.
  WriteUser("Connection", "SelectedTreeNode", "5");
  fakeprot::S().scans.push_back({2, {Record(1, "", "", ""), Record(2, "", "", "")}});
  MakeForm();
  form->ScanNodes(false);
  EXPECT_EQ(Ini.NodePrefix, "2");
  EXPECT_EQ(TMainForm::StateIndex(Item(4)), 2);
  // A stored index that names an item with children is not taken.
  Ini.SelectedTreeNode = 2;
  fakeprot::S().scans.push_back({2, {Record(1, "", "", ""), Record(2, "", "", "")}});
  form->ScanNodes(false);
  EXPECT_EQ(Ini.NodePrefix, "1");
}

TEST_F(NodesTest, WideRangeIsAskedAbout) {
  WriteUser("Connection\\COM1", "ScanMax", "11");
  // The answer is queued ahead because the question comes up inside ScanNodes.
  env->QueueButton(zplat::IDNO);
  MakeForm();
  form->ScanNodes(false);
  ASSERT_EQ(env->MessageTexts().size(), 1);
  EXPECT_TRUE(env->MessageTexts()[0].startsWith(
      "Sie haben einen Scan-Bereich von 11 eingestellt, was einer Scan-Zeit von ca. 8 Sec. entspricht!"));
  EXPECT_EQ(env->Dialogs()[0].request.buttons, zplat::MsgButtons::YesNo);
  // Answering No does not cancel the scan; it goes ahead with 10 as the upper bound in place of
  // the stored 11.
  EXPECT_EQ(fakeprot::CallsOf("kvScanMotionNode"), std::vector<std::string>{"kvScanMotionNode(0,10,0)"});
}

// Node 0 as the only node is a valid choice, but its commands carry no prefix, not even a 0.
TEST_F(NodesTest, NodeZeroAloneGoesOutWithoutPrefix) {
  fakeprot::S().scans.push_back({1, {Record(0, "", "", "")}});
  MakeForm();
  form->ScanNodes(false);
  EXPECT_EQ(Ini.NodeNr, 0);
  EXPECT_EQ(Ini.NodePrefix, "");
}

TEST_F(NodesTest, UnloadableConnectionIsMarkedAndTheNextOneChosen) {
  // The value is a bit mask of ports: 3 = 1 + 2 switches on COM1 and COM2.
  WriteUser("Connection", "ComPorts", "3");
  WriteUser("Connection\\COM1", "Protocol", "\\Serial\\Missing.dll");
  MakeForm();
  form->ScanNodes(false);
  EXPECT_EQ(TreeTexts(), (QStringList{"Axiscope", "COM1", "COM2", "Kein Antriebsknoten gefunden! (\\Serial\\Vekrsprot.dll)"}));
  // COM1 gets the failure mark and no child item. COM2 takes over as the connection in use, with
  // its no-node item below.
  EXPECT_EQ(States(), (std::vector<int>{1, 5, 4, 3}));
  EXPECT_EQ(NodeExplorer.NodesFound, 0);
  EXPECT_EQ(ui()->TreeView1->currentItem(), Item(2));
  EXPECT_EQ(env->MessageTexts().size(), 1);
  EXPECT_EQ(zw_send_message(form->WindowHandle(), WM_ZV_LOCK, 1, 0), 1) << "handling is on again";
}

TEST_F(NodesTest, NoConnectionConfigured) {
  // No bit set means no port, so the tree keeps just its root and the plug-in is not called at
  // all.
  WriteUser("Connection", "ComPorts", "0");
  MakeForm();
  form->ScanNodes(false);
  EXPECT_EQ(TreeTexts(), QStringList{"Axiscope"});
  EXPECT_TRUE(fakeprot::Calls().empty());
  EXPECT_EQ(zw_send_message(form->WindowHandle(), WM_ZV_LOCK, 2, 0), 1);
}

TEST_F(NodesTest, MoreNodesThanTheTableHolds) {
  std::vector<ScanNodeRecord> records;
  for (int i = 0; i < 255; ++i) records.push_back(Record(i + 1, "", "", ""));
  fakeprot::S().scans.push_back({255, records});
  MakeForm();
  form->ScanNodes(false);
  EXPECT_EQ(NodeExplorer.NodesFound, 255);
  // Root and connection make 2 items and each node adds 2, which gives 512. Node n therefore sits
  // at index 2 + 2 * (n - 1).
  EXPECT_EQ(static_cast<int>(form->TreeItems().size()), 2 + 2 * 255);
  EXPECT_EQ(Ini.NodePrefix, "1");
  // An item past the record table keeps its record: choosing it connects
  // to that node, and the tree marks it, not the one before.
  ui()->TreeView1->setCurrentItem(form->TreeItems().back());
  form->TreeView1DblClick();
  EXPECT_EQ(Ini.NodePrefix, "255");
  EXPECT_EQ(Ini.NodeNr, 255);
  EXPECT_EQ(NodeExplorer.ControllerTypeId, 31);
  EXPECT_EQ(NodeExplorer.ControllerTypeFile, "CtrlKindSerialMC.bpl");
  const auto items = form->TreeItems();
  EXPECT_EQ(TMainForm::StateIndex(items[2]), -1) << "node 1 is no longer marked";
  EXPECT_EQ(TMainForm::StateIndex(items[items.size() - 2]), 2);
  EXPECT_EQ(Ini.SelectedTreeNode, static_cast<int>(items.size()) - 1);
  // Back to node 1 (inside the table) and on to node 200 by its node item.
  ui()->TreeView1->setCurrentItem(items[2]);
  form->TreeView1DblClick();
  EXPECT_EQ(Ini.NodePrefix, "1");
  // Node 200 is at 2 + 2 * 199 = 400. This time the node item itself is chosen, not its
  // description.
  ui()->TreeView1->setCurrentItem(items[2 + 2 * 199]);
  form->TreeView1DblClick();
  EXPECT_EQ(Ini.NodePrefix, "200");
  EXPECT_EQ(TMainForm::StateIndex(items[2 + 2 * 199]), 2);
  // After all these choices the busy cursor must be released and the window must answer messages
  // again.
  EXPECT_FALSE(zplat::IsBusyCursor());
  EXPECT_EQ(zw_send_message(form->WindowHandle(), WM_ZV_LOCK, 2, 0), 1);
}

TEST_F(NodesTest, AssistantButtonsAskThePlugin) {
  fakeprot::S().scans.push_back({1, {Record(1, "", "", "")}});
  MakeForm();
  form->ScanNodes(false);
  fakeprot::S().ctlLog.clear();
  ui()->ActionConfig->trigger();
  ui()->ActionTuning->trigger();
  EXPECT_EQ(fakeprot::S().ctlLog, (std::vector<std::string>{"Query(17)", "Query(16)"}));
  // The motor button triggers another scan, so its answer has to be waiting before the trigger.
  fakeprot::S().scans.push_back({1, {Record(1, "New", "", "")}});
  ui()->ActionMotor->trigger();
  EXPECT_EQ(Item(3)->text(0), "New-Motor ") << "the description is read again";
  // This scan covers node 1 alone, from 1 to 1, and passes 1 as the third argument where a full
  // scan passes 0.
  EXPECT_EQ(fakeprot::CallsOf("kvScanMotionNode").back(), "kvScanMotionNode(1,1,1)");
}

TEST_F(NodesTest, MessagesDeliveredDuringTheScanAreDropped) {
  // The plug-in posts a status text while it scans COM1; the scan then
  // switches to COM2, and the switch lets pending messages through: while
  // the scan runs, they reach nothing.
  WriteUser("Connection", "ComPorts", "3");
  // Makes the double post this message while it scans, which is the moment the window has to
  // ignore it.
  fakeprot::S().scanPostMsg = WM_ZV_STATUS;
  fakeprot::S().scanPostW = MakeStatusWParam(2, 1001);
  MakeForm();
  form->ScanNodes(false);
  fakeprot::S().scanPostMsg = 0;
  // Delivers whatever is still pending. Without this step an empty panel could just mean that the
  // message had not arrived yet.
  ztest::ProcessPending();
  EXPECT_EQ(form->StatusLine()->PanelText(2), "") << "dropped, not queued";
  zw_post_message(form->WindowHandle(), WM_ZV_STATUS, MakeStatusWParam(2, 1001), 0);
  ztest::ProcessPending();
  EXPECT_EQ(form->StatusLine()->PanelText(2), "Operational") << "heard again after the scan";
}

TEST_F(NodesTest, FileWindowShowsTheCaretThenTheConnectionState) {
  MakeForm();
  form->ScanNodes(false);
  form->show();
  ui()->RichEdit2->setPlainText("V100\nLA2000");
  QTextCursor c = ui()->RichEdit2->textCursor();
  // The first line takes 5 positions with its line break, so position 7 is offset 2 in the second
  // line, shown as column 3.
  c.setPosition(7);  // line 2, column 3
  ui()->RichEdit2->setTextCursor(c);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  // Mouse events of a text edit arrive at its viewport, whereas the focus event below goes to the
  // editor itself. Both end up in panel 1, which caret position and connection state share.
  QCoreApplication::sendEvent(ui()->RichEdit2->viewport(), &release);
  EXPECT_EQ(form->StatusLine()->PanelText(1), "2:3");
  QFocusEvent out(QEvent::FocusOut);
  QCoreApplication::sendEvent(ui()->RichEdit2, &out);
  EXPECT_EQ(form->StatusLine()->PanelText(1), "Online");
}

TEST_F(NodesTest, DescriptionTexts) {
  struct Row {
    const char *d1, *d2, *d3, *text;
  };
  // The rows fix how empty parts behave: a first text adds a hyphen before Motor, a third text
  // adds the word an, and a third text alone stands without Motor. The trailing space after Motor
  // or the second text is part of the result.
  const Row rows[] = {{"A", "B", "C", "A-Motor B an C"}, {"", "B", "", "Motor B "},
                      {"", "", "C", "C"},                {"A", "", "", "A-Motor "},
                      {"", "", "", "Unbekanntes Gerät"}};
  for (const auto& r : rows) {
    ScanListTyp s;
    s.Description1 = r.d1;
    s.Description2 = r.d2;
    s.Description3 = r.d3;
    EXPECT_EQ(TMainForm::NodeDescription(s), QString::fromUtf8(r.text));
  }
}

TEST_F(NodesTest, WizardButtonsInFixedOrder) {
  MakeForm();
  // Collects all tool buttons that are children at this moment. Buttons of an earlier
  // SetWizardButtons call must already be gone when the next one returns, or they would show up
  // here.
  auto names = [&] {
    QStringList out;
    for (QToolButton* b : ui()->CategoryButtonsWizards->findChildren<QToolButton*>()) out << b->text();
    return out;
  };
  // The argument is a bit mask: 4 adds Regler-Tuning, 7 adds all three optional buttons.
  // Verbindung needs no bit and stays even with 0.
  form->SetWizardButtons(7);
  EXPECT_EQ(names(), (QStringList{"Verbindung", "Motorauswahl", "Konfiguration", "Regler-Tuning"}));
  form->SetWizardButtons(4);
  EXPECT_EQ(names(), (QStringList{"Verbindung", "Regler-Tuning"}));
  form->SetWizardButtons(0);
  EXPECT_EQ(names(), QStringList{"Verbindung"});
}

// The opens of the start-up scan (F2 at the first showing) when no node is
// found: each connection once, then the choice of the first connection's
// "no node" item, which reopens that connection when the scan ended on
// another one (the node choice after a scan that found nothing).
TEST_F(NodesTest, OpensOfAScanThatFindsNoNode) {
  InstallPlugin(FAKEPROT_PATH, "Plugin/Protocol/CAN/Vekcanprot.so");
  InstallPlugin(FAKEPROT_PATH, "Plugin/Protocol/USB/Hubtalk.so");
  struct Row {
    const char* name;
    const char* comPorts;
    bool can, usb, usbLoadable;
    std::vector<std::string> opens;
  };
  // 261 = 256 + 4 + 1 selects COM1, COM3 and COM9, followed by CAN and USB. Five opens end on USB,
  // so COM1 is opened a sixth time. With a single connection the scan already ends on the right
  // one and nothing is reopened. If USB cannot be loaded, four opens are expected and no
  // reopening.
  const Row rows[] = {
      {"five connections",
       "261",
       true,
       true,
       true,
       {"kvInitMotionCom(1,9600,0)", "kvInitMotionCom(3,9600,0)", "kvInitMotionCom(9,9600,0)",
        "kvInitMotionCom(0,250,0)", "kvInitMotionCom(256,115200,0)", "kvInitMotionCom(1,9600,0)"}},
      {"one connection", "1", false, false, false, {"kvInitMotionCom(1,9600,0)"}},
      {"the last one not loadable",
       "261",
       true,
       true,
       false,
       {"kvInitMotionCom(1,9600,0)", "kvInitMotionCom(3,9600,0)", "kvInitMotionCom(9,9600,0)",
        "kvInitMotionCom(0,250,0)"}},
  };
  for (const Row& r : rows) {
    // Every row writes all its settings, because values from the row before remain in the
    // registry.
    WriteUser("Connection", "ComPorts", r.comPorts);
    WriteUser("Connection", "CANPort", r.can ? "1" : "0");
    WriteUser("Connection", "USBPort", r.usb ? "1" : "0");
    WriteUser("Connection\\USB", "Protocol", r.usbLoadable ? "\\USB\\Hubtalk.dll" : "\\USB\\Fehlt.dll");
    WriteUser("Connection\\USB", "Interface", "\\USB\\Flashlink.dll");
    // Clears the program's records and the double's log before the new form, so that each row
    // counts its own opens.
    ResetProgramRecords();
    fakeprot::Reset();
    MakeForm();
    form->ShowFirstTime();
    EXPECT_EQ(fakeprot::CallsOf("kvInitMotionCom("), r.opens) << r.name;
    // The form goes before the next row changes the settings and resets the records.
    DestroyForm();
  }
}
