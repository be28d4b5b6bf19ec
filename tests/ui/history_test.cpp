// History window, receive timer and command entry.
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QTextBlock>
#include <QTimer>

#include "UiFixture.h"
#include "platform/Tick.h"
#include "shared/Messages.h"
#include "ui/StatusLine.h"

// Pushes commands, received lines and key presses straight into the form's handlers and checks
// what reaches the history, the command list and the protocol double. A test calls the receive
// tick itself after queueing lines on ZorvanApp, so nothing depends on timer intervals. SetUp
// scans once to get a connection and then empties the double's call log, which means call counts
// in a test start from zero. Accepted commands go three ways: to the plug-in, into the history and
// to the top of the combo box list.
class HistoryTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    MakeForm();
    form->TimerReveiveData()->stop();  // ticks are driven by the test
    // The scan is what opens the port. Commands typed in the tests need that connection, and the
    // assertion ends SetUp if it is not there.
    form->ScanNodes(false);
    ASSERT_TRUE(ZorvanApp->Connected());
    fakeprot::S().log.clear();
  }
  // Line numbers count from 0. The weight is read from the first fragment of the block, so the
  // line asked about must hold some text.
  bool BoldAt(int line) const {
    const QTextBlock b = ui()->RichEdit1->document()->findBlockByNumber(line);
    return b.begin().fragment().charFormat().fontWeight() == QFont::Bold;
  }
  // Calls the send handler directly, without a click or key event. An empty text is passed on like
  // any other.
  void Type(const QString& text) {
    ui()->ComboBoxKommando->setEditText(text);
    form->ButtonSendenClick();
  }
  // Items come from top to bottom, which the tests below expect to be newest first.
  QStringList ComboItems() const {
    QStringList out;
    for (int i = 0; i < ui()->ComboBoxKommando->count(); ++i) out << ui()->ComboBoxKommando->itemText(i);
    return out;
  }
};

TEST_F(HistoryTest, ReceivedLinesAreBoldOthersNormal) {
  form->WriteHistory(QStringLiteral("note"), false);
  ZorvanApp->QueueReceivedLines({"ans 1", "ans 2"});
  // One tick takes both queued lines. They land between two normal lines, so the checks cover the
  // change to bold and the change back.
  form->TimerReveiveDataTimer();
  form->WriteHistory(QStringLiteral("after"), false);
  EXPECT_EQ(ui()->RichEdit1->Lines(), (QStringList{"note", "ans 1", "ans 2", "after"}));
  EXPECT_FALSE(BoldAt(0));
  EXPECT_TRUE(BoldAt(1));
  EXPECT_TRUE(BoldAt(2));
  EXPECT_FALSE(BoldAt(3)) << "bold must not carry over";
  // SetUp stopped this timer, so it cannot simply still be running from the start of the form.
  EXPECT_TRUE(form->TimerReveiveData()->isActive()) << "the tick restarts its timer";
  EXPECT_TRUE(form->ReceivedLines.empty());
}

TEST_F(HistoryTest, OverflowLimits) {
  // 300 lines of 1996 characters: 598,800 + 299 line breaks + 600.
  const QString big(1996, QLatin1Char('x'));
  for (int i = 0; i < 300; ++i) ui()->RichEdit1->AppendLine(big, false);
  // The estimate charges two extra characters per line on top of the text length: 599,099 + 2 *
  // 300 = 599,699.
  const long long before = ui()->RichEdit1->TextLength() + 2LL * ui()->RichEdit1->LineCount();
  ASSERT_LE(before, TMainForm::kHistoryLimit);
  // What is left up to the limit. The next line may use room - 4 characters, because its own
  // estimate adds 4 and so fills the history exactly.
  const int room = static_cast<int>(TMainForm::kHistoryLimit - before);
  // Exactly at the limit: kept. One length estimate (line + 2 + 2) per line.
  ZorvanApp->QueueReceivedLines({std::string(static_cast<std::size_t>(room - 4), 'y')});
  form->TimerReveiveDataTimer();
  EXPECT_EQ(ui()->RichEdit1->LineCount(), 301);
  // Anything more clears first, then writes the tick's lines.
  ZorvanApp->QueueReceivedLines({"a", "b"});
  form->TimerReveiveDataTimer();
  EXPECT_EQ(ui()->RichEdit1->Lines(), (QStringList{"*** History overflow - old data cleared! ***", "a", "b"}));
  EXPECT_FALSE(BoldAt(0));
  EXPECT_TRUE(BoldAt(1));

  ui()->RichEdit1->clear();
  // 10001 queued lines are one too many: the whole batch is replaced by a single notice. 10000
  // lines, tried next, are all written.
  ZorvanApp->QueueReceivedLines(std::vector<std::string>(10001, "z"));
  form->TimerReveiveDataTimer();
  EXPECT_EQ(ui()->RichEdit1->Lines(), QStringList{"*** Receive buffer overflow! ***"});
  ui()->RichEdit1->clear();
  ZorvanApp->QueueReceivedLines(std::vector<std::string>(10000, "z"));
  form->TimerReveiveDataTimer();
  EXPECT_EQ(ui()->RichEdit1->LineCount(), 10000);
}

TEST_F(HistoryTest, AnEmptyTickWritesNothing) {
  form->TimerReveiveDataTimer();
  EXPECT_EQ(ui()->RichEdit1->LineCount(), 0);
}

// Eleven different commands go in, so V100 and C0 drop off the end and C9 to C1 stay. Repeating C5
// moves it to the front without changing the size.
TEST_F(HistoryTest, CommandListKeepsNineNewestWithoutDuplicates) {
  Type("V100");
  Type("V100");
  EXPECT_EQ(ComboItems(), QStringList{"V100"});
  EXPECT_EQ(ui()->ComboBoxKommando->currentText(), "");
  for (int i = 0; i < 10; ++i) Type(QStringLiteral("C%1").arg(i));
  EXPECT_EQ(ComboItems(), (QStringList{"C9", "C8", "C7", "C6", "C5", "C4", "C3", "C2", "C1"}));
  Type("C5");
  EXPECT_EQ(ComboItems().front(), "C5");
  EXPECT_EQ(ComboItems().size(), 9);
  // The list drops duplicates, but sending and history do not: 2 times V100, 10 C commands and C5
  // again make 13.
  EXPECT_EQ(fakeprot::CallsOf("kvSendMotionCommand").size(), 13u);
  EXPECT_EQ(ui()->RichEdit1->Lines().front(), "V100");
  EXPECT_EQ(ui()->RichEdit1->LineCount(), 13);
}

TEST_F(HistoryTest, RefusedCommandIsClearedAndNotListed) {
  // With a send result of 0 the command leaves no trace in list or history, yet the box is emptied
  // as after a success.
  fakeprot::S().sendResult = 0;
  Type("V100");
  EXPECT_EQ(ui()->ComboBoxKommando->currentText(), "");
  EXPECT_TRUE(ComboItems().isEmpty());
  EXPECT_EQ(ui()->RichEdit1->LineCount(), 0);
}

TEST_F(HistoryTest, NodePrefixIsShownInTheHistoryNotInTheList) {
  struct Prefixing : TControllerTypBasisForm {
    // With this filter result the prefix is put before the command, so GPOS goes out as 3GPOS.
    int32_t FilterCommand(CommandTyp) override { return 2; }
  };
  ZorvanApp->AttachControllerForm(new Prefixing);
  Ini.NodePrefix = "3";
  Type("GPOS");
  EXPECT_EQ(fakeprot::CallsOf("kvSendMotionCommand"), std::vector<std::string>{"kvSendMotionCommand(3GPOS)"});
  EXPECT_EQ(ui()->RichEdit1->Lines(), QStringList{"3GPOS"});
  EXPECT_EQ(ComboItems(), QStringList{"GPOS"});
}

TEST_F(HistoryTest, EmptyCommandIsWrittenButNotListed) {
  Type("");
  Type("EN");
  EXPECT_EQ(ComboItems(), QStringList{"EN"});
  EXPECT_EQ(ui()->RichEdit1->Lines(), (QStringList{"", "EN"}));
}

TEST_F(HistoryTest, ProgramEditModeInsertsIntoTheFileWindow) {
  // While this action is checked, typed commands become lines of the file window and nothing is
  // sent.
  ui()->EditProgrammdatei1->setChecked(true);
  Type("V100");
  EXPECT_TRUE(fakeprot::CallsOf("kvSendMotionCommand").empty());
  EXPECT_EQ(ui()->RichEdit2->toPlainText(), "V100\n");
  EXPECT_EQ(ui()->PageControl1->currentWidget(), ui()->SheetDatei);
  EXPECT_EQ(ui()->ComboBoxKommando->currentText(), "");
  // A read-only file window cannot take the line, so the text is kept for the user instead of
  // being lost.
  ui()->RichEdit2->setReadOnly(true);
  Type("V200");
  EXPECT_EQ(ui()->RichEdit2->toPlainText(), "V100\n");
  EXPECT_EQ(ui()->ComboBoxKommando->currentText(), "V200") << "stays in the box";
  // Going back to the history tab by hand ends the mode.
  ui()->PageControl1->setCurrentWidget(ui()->SheetHistorie);
  EXPECT_FALSE(ui()->EditProgrammdatei1->isChecked());
}

TEST_F(HistoryTest, EnterInTheCommandBoxSends) {
  form->show();
  ui()->ComboBoxKommando->setEditText("EN");
  QTest::keyClick(ui()->ComboBoxKommando->lineEdit(), Qt::Key_Return);
  EXPECT_EQ(fakeprot::CallsOf("kvSendMotionCommand"), std::vector<std::string>{"kvSendMotionCommand(EN)"});
  EXPECT_EQ(ComboItems(), QStringList{"EN"}) << "the box itself inserts nothing";
}

TEST_F(HistoryTest, KeysOfTheKeyUpHandler) {
  // A function key goes to the controller as its name in angle brackets and leaves no history
  // line. The Ctrl keys after it only switch tabs.
  form->EditKeyUp(ui()->TreeView1, Qt::Key_F5, Qt::NoModifier);
  EXPECT_EQ(fakeprot::CallsOf("kvSendMotionCommand"), std::vector<std::string>{"kvSendMotionCommand(<F5>)"});
  EXPECT_EQ(ui()->RichEdit1->LineCount(), 0);
  form->EditKeyUp(ui()->RichEdit1, Qt::Key_U, Qt::ControlModifier);
  EXPECT_EQ(ui()->PageControl1->currentWidget(), ui()->SheetUpload);
  form->EditKeyUp(ui()->RichEdit1, Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(ui()->PageControl1->currentWidget(), ui()->SheetUpload) << "Ctrl+Shift+H does nothing";
  form->EditKeyUp(ui()->RichEdit1, Qt::Key_D, Qt::ControlModifier);
  EXPECT_EQ(ui()->PageControl1->currentWidget(), ui()->SheetDatei);
}

TEST_F(HistoryTest, RescanOnlyAfterAQuietSecondWhileNoNodeIsKnown) {
  int scans = 0;
  // The scan attempt shows as a port opening of the double.
  ZorvanApp->ClosePort();
  fakeprot::S().initComResult = 2;
  // Each call queues one line, so every tick counts as traffic. Clearing the log first makes the
  // added count that of this tick alone.
  auto tick = [&] {
    fakeprot::S().log.clear();
    ZorvanApp->QueueReceivedLines({"x"});
    form->TimerReveiveDataTimer();
    scans += static_cast<int>(fakeprot::CallsOf("kvInitMotionCom").size());
  };
  // Just before the 32-bit tick wraps; the quiet seconds pass on the tick
  // counter, not on the clock.
  zplat::SetTickOffset(0);
  // Puts the counter about 300 ms before its 32-bit maximum. The offset is set to 0 first so that
  // GetTickCount gives the plain value to subtract from.
  uint32_t offset = 0xFFFFFFFFu - 300u - zplat::GetTickCount();
  zplat::SetTickOffset(offset);
  tick();
  EXPECT_EQ(scans, 1);
  tick();
  EXPECT_EQ(scans, 1) << "lines keep coming: no second scan, even next to the wrap";
  // 1100 ms more carries the counter over the wrap to roughly 800. The elapsed time still has to
  // come out as more than a second.
  zplat::SetTickOffset(offset += 1100);
  tick();
  EXPECT_EQ(scans, 2) << "after a quiet second, across the wrap";
  tick();
  EXPECT_EQ(scans, 2);
  NodeExplorer.NodesFound = 1;
  zplat::SetTickOffset(offset += 1100);
  tick();
  EXPECT_EQ(scans, 2) << "a known node: no scan";
  // The offset lives outside the fixture, so it is put back for the tests that follow.
  zplat::SetTickOffset(0);
}

TEST_F(HistoryTest, CommandTextFromAPluginGoesIntoTheFocusedCommandBox) {
  form->show();
  form->activateWindow();
  // A widget reports focus only in an active window, so the test waits for activation before
  // moving the focus away and checking that it comes back.
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get(), ztest::kWaitMs));
  ui()->RichEdit1->setFocus();
  form->SetCommandText("3GPOS");
  EXPECT_EQ(ui()->ComboBoxKommando->currentText(), QStringLiteral("3GPOS"));
  EXPECT_TRUE(ui()->ComboBoxKommando->hasFocus());
}
