// End to end: Zorvan4's main window with the real serial protocol plug-in
// and interface module from the program folder, against the simulated
// controller on a pseudo-terminal at COM1 (the default settings, but for
// a scan range of just the simulated nodes).
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTreeWidget>

#include "SimulatedCom1.h"
#include "TestEnv.h"
#include "core/Records.h"
#include "core/ZorvanApp.h"
#include "simserial/SerialController.h"
#include "ui/StatusLine.h"
#include "ui/TMainForm.h"
#include "ui/TMainFormUi.h"
#include "ui/TextWindow.h"

// Runs the whole path for each test: a command goes from the input box through the plug-in to the
// simulated controller, and its answer comes back into the history.
class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProgramRecords();
    // The controller has to be answering before the window is shown, because ShowFirstTime
    // connects and scans. The macro is needed since a fatal failure inside the helper would only
    // leave the helper, not this SetUp.
    ASSERT_NO_FATAL_FAILURE(StartSimulatedCom1(env, sim, {1, 2, 3}));
    ScanAtStart(1, 3);  // only the simulated nodes
    form = std::make_unique<TMainForm>(QStringList{});
    form->ShowFirstTime();
  }
  void TearDown() override {
    // The window goes first, while the controller it talks to still runs. The records are global,
    // so they are reset for the next test as well.
    form.reset();
    sim.Stop();
    ResetProgramRecords();
  }
  Ui::TMainForm* ui() const { return form->Form(); }
  void Send(const QString& command) {
    ui()->ComboBoxKommando->setEditText(command);
    QTest::mouseClick(ui()->ButtonSenden, Qt::LeftButton);
  }
  // Waits for a history line and tells whether it is bold.
  std::optional<bool> WaitForLine(const QString& text, int timeoutMs = ztest::kWaitMs) {
    // Stays empty if the line never appears, which keeps a missing line apart from one that is
    // there but not bold.
    std::optional<bool> bold;
    ztest::WaitFor(
        [&] {
          const QTextDocument* d = ui()->RichEdit1->document();
          // Searches from the top each time, so the first line with this text decides, also when
          // it was already there before the call.
          for (QTextBlock b = d->begin(); b.isValid(); b = b.next())
            if (b.text() == text) {
              bold = b.begin().fragment().charFormat().fontWeight() == QFont::Bold;
              return true;
            }
          return false;
        },
        timeoutMs);
    return bold;
  }
  ztest::TestEnv env;
  sim::SerialController sim;
  std::unique_ptr<TMainForm> form;
};

TEST_F(EndToEnd, DefaultSettingsConnectToComOneAndAnswersAppearInBold) {
  ASSERT_TRUE(ZorvanApp->Connected()) << env.MessageTexts().join("|").toStdString();
  EXPECT_EQ(form->StatusLine()->PanelText(1), "Online");
  EXPECT_EQ(form->StatusLine()->PanelText(0), "Verbindung zu Knoten 1 an COM1");
  EXPECT_EQ(sim.HostBaud(), 9600);
  Send("1VER");
  // Seeing the command at the controller first separates a send that failed from an answer that
  // was not shown.
  ASSERT_TRUE(sim.WaitForCommand("1VER", ztest::kWaitMs));
  EXPECT_EQ(WaitForLine("1VER"), std::optional<bool>(false)) << "the command, normal";
  EXPECT_EQ(WaitForLine("Ver MCS3006 V3.12"), std::optional<bool>(true)) << "the answer, bold";
  EXPECT_EQ(ui()->ComboBoxKommando->itemText(0), "1VER");

  // The leading digit addresses the node, and the serial number that comes back ends in the same
  // digit, so the answer shows which node replied.
  Send("2GSN");
  EXPECT_EQ(WaitForLine("100002"), std::optional<bool>(true)) << ui()->RichEdit1->toPlainText().toStdString();
  Send("3xyz");
  EXPECT_EQ(WaitForLine("Unknown command"), std::optional<bool>(true));
  EXPECT_TRUE(env.MessageTexts().isEmpty()) << env.MessageTexts().join("|").toStdString();
}

TEST_F(EndToEnd, TheScanShowsTheNodesAndAChoiceAddressesOne) {
  QStringList texts;
  for (QTreeWidgetItem* it : form->TreeItems()) texts << it->text(0);
  // One item for the program, one for the port and two for each node: 2 + 3 * 2 = 8. Node n
  // therefore stands at index 2n, which is why node 3 is item 6 below.
  ASSERT_EQ(texts.size(), 8) << texts.join("|").toStdString();
  EXPECT_EQ(texts[0], "Axiscope");
  EXPECT_EQ(texts[1], "COM1");
  EXPECT_EQ(texts[2], "Node 1");
  EXPECT_EQ(texts[4], "Node 2");
  EXPECT_EQ(texts[6], "Node 3");
  EXPECT_EQ(NodeExplorer.NodesFound, 3);
  EXPECT_EQ(Ini.NodePrefix, "1");
  EXPECT_FALSE(NodeExplorer.ControllerTypeFile.empty()) << "the node's controller-type plug-in";
  EXPECT_NE(ZorvanApp->ControllerForm(), nullptr);
  // Node 3 by a double click on its item.
  QTreeWidgetItem* node3 = form->TreeItems()[6];
  // The double click handler takes no item, so the node has to be made the current one first.
  ui()->TreeView1->setCurrentItem(node3);
  form->TreeView1DblClick();
  EXPECT_EQ(Ini.NodePrefix, "3");
  EXPECT_EQ(TMainForm::StateIndex(node3), 2);
  EXPECT_EQ(form->StatusLine()->PanelText(1), "Online");
  sim.ClearCommands();
  // Sent without a digit: only the prefix chosen by the double click can lead it to node 3, whose
  // serial number is 100003.
  Send("GSN");
  EXPECT_EQ(WaitForLine("100003"), std::optional<bool>(true)) << ui()->RichEdit1->toPlainText().toStdString();
}

TEST_F(EndToEnd, UnsolicitedLinesReachTheHistory) {
  ASSERT_TRUE(ZorvanApp->Connected());
  NodeExplorer.NodesFound = 1;  // no re-scan
  sim.FloodLines(500, "FLOOD");
  // Waits for at least 500 lines and then demands exactly 500, so lost lines and extra ones both
  // fail. Comparing the numbers FLOOD0 to FLOOD499 one by one also catches swapped lines.
  ASSERT_TRUE(ztest::WaitFor([&] { return ui()->RichEdit1->LineCount() >= 500; }));
  const QStringList lines = ui()->RichEdit1->Lines();
  ASSERT_EQ(lines.size(), 500);
  for (int i = 0; i < 500; ++i) EXPECT_EQ(lines[i], QStringLiteral("FLOOD%1").arg(i)) << "in order";
}

TEST_F(EndToEnd, DisconnectAndReconnect) {
  ASSERT_TRUE(ZorvanApp->Connected());
  // One action does both: it disconnects while online and connects again when triggered a second
  // time.
  ui()->TerminalVerbindungTrennen1->trigger();
  EXPECT_FALSE(ZorvanApp->Connected());
  Send("1VER");
  ztest::ProcessPending();
  // A timeout of 0 looks at the history as it is now. That alone cannot rule out a late line, so
  // the check is repeated at the end.
  EXPECT_FALSE(WaitForLine("1VER", 0).has_value()) << "a refused send writes nothing";
  ui()->TerminalVerbindungTrennen1->trigger();
  ASSERT_TRUE(ZorvanApp->Connected());
  Send("1GTYP");
  // This full round trip also gives a stray 1VER time to show up before the last check.
  EXPECT_EQ(WaitForLine("31"), std::optional<bool>(true));
  // Anything the refused send had let out would have landed by now.
  EXPECT_FALSE(WaitForLine("1VER", 0).has_value()) << "a refused send writes nothing";
}
