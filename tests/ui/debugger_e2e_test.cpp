// The program debugger end to end: the main window with the real serial
// protocol plug-in, interface module and controller-type plug-in against
// the simulated controller, which runs its stored program line by line.
#include <gtest/gtest.h>

#include <QAction>
#include <QTest>
#include <QTextBlock>

#include "DebuggerMarks.h"
#include "SimulatedCom1.h"
#include "TestEnv.h"
#include "core/Records.h"
#include "core/ZorvanApp.h"
#include "simserial/SerialController.h"
#include "ui/TMainForm.h"
#include "ui/TMainFormUi.h"
#include "ui/TextWindow.h"

namespace {

class DebuggerEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProgramRecords();
    sim.SetCheckProgramLines(true);
    ASSERT_NO_FATAL_FAILURE(StartSimulatedCom1(env, sim, {1}));
    ScanAtStart(1, 1);
    form = std::make_unique<TMainForm>(QStringList{});
    form->ShowFirstTime();
    ASSERT_TRUE(ZorvanApp->Connected()) << env.MessageTexts().join("|").toStdString();
    ASSERT_TRUE(form->DebuggerAvailable);
  }
  void TearDown() override {
    form.reset();
    sim.Stop();
    ResetProgramRecords();
  }
  Ui::TMainForm* ui() const { return form->Form(); }
  void LoadProgram(const QStringList& lines) {
    ui()->RichEdit2->setPlainText(lines.join(QLatin1Char('\n')));
    ui()->RichEdit2->document()->setModified(false);
  }
  QColor LineColour(int line) const { return debugtest::MarkOf(*ui()->RichEdit2, line).foreground().color(); }
  // The boxes shown, without the questions the tests answer.
  QStringList Reports() const {
    QStringList out;
    for (const auto& d : env.Dialogs())
      if (d.request.kind == zplat::DialogKind::Message && d.request.icon != zplat::MsgIcon::Question)
        out << d.request.text;
    return out;
  }
  bool Bold(int line) const { return debugtest::MarkOf(*ui()->RichEdit2, line).fontWeight() == QFont::Bold; }
  // Ctrl+Z in the file window, as the person presses it there.
  void PressUndo() {
    ui()->RichEdit2->setFocus();
    QTest::keyClick(ui()->RichEdit2, Qt::Key_Z, Qt::ControlModifier);
  }
  ztest::TestEnv env;
  sim::SerialController sim;
  std::unique_ptr<TMainForm> form;
};

TEST_F(DebuggerEndToEnd, RunPauseStepStopWithTheCurrentLineMarked) {
  LoadProgram({"EN", "V 500", "DELAY 400", "V 1000", "DELAY 400", "V 0", "DELAY 400"});
  ui()->EditProgrammdatei1->trigger();
  ASSERT_FALSE(ui()->ToolBarDebug->isHidden());
  env.QueueButton(zplat::IDYES);  // "transfer the file?"
  ui()->DebugRun->trigger();
  ASSERT_EQ(form->NeedsDownload, 0) << env.MessageTexts().join("|").toStdString();
  EXPECT_TRUE(ui()->RichEdit2->isReadOnly());
  EXPECT_TRUE(ui()->DebugPause->isEnabled());
  // Paused once the program runs: past its first lines, in the first delay.
  ASSERT_TRUE(ztest::WaitFor([&] { return sim.ProgramCounter(1) >= 2; })) << sim.ProgramCounter(1);
  ui()->DebugPause->trigger();
  const int pc = sim.ProgramCounter(1);
  EXPECT_EQ(form->Debugger().MarkedLine, pc);
  EXPECT_EQ(LineColour(pc), QColor(0, 128, 0));
  EXPECT_TRUE(Bold(pc));
  EXPECT_TRUE(ui()->DebugRun->isEnabled());
  EXPECT_FALSE(ui()->DebugSingleStep->isEnabled());
  // The file keeps its state: a mark is no change.
  EXPECT_FALSE(ui()->RichEdit2->document()->isModified());

  ui()->DebugStop->trigger();
  EXPECT_FALSE(ui()->RichEdit2->isReadOnly());
  EXPECT_EQ(form->Debugger().MarkedLine, -1);
  // Single steps, without a new download: the controller holds the program.
  const int before = sim.ProgramCounter(1);
  ui()->DebugSingleStep->trigger();
  const int next = (before + 1) % 7;
  EXPECT_EQ(sim.ProgramCounter(1), next);
  EXPECT_EQ(form->Debugger().MarkedLine, next);
  EXPECT_EQ(LineColour(next), QColor(0, 128, 0));
  ui()->DebugSingleStep->trigger();
  EXPECT_EQ(form->Debugger().MarkedLine, (next + 1) % 7);
  EXPECT_FALSE(Bold(next));
  ui()->DebugStop->trigger();
  EXPECT_TRUE(Reports().isEmpty()) << Reports().join("|").toStdString();
}

TEST_F(DebuggerEndToEnd, ALineTheControllerRejectsIsMarkedRed) {
  LoadProgram({"EN", "V 500", "FLY 3", "DI"});
  ui()->EditProgrammdatei1->trigger();
  env.QueueButton(zplat::IDYES);
  ui()->DebugRun->trigger();
  EXPECT_EQ(Reports(), QStringList{"Line 3: Syntax Error"});
  EXPECT_EQ(form->Debugger().MarkedLine, 2);
  EXPECT_EQ(LineColour(2), QColor(255, 0, 0));
  EXPECT_EQ(form->NeedsDownload, 1);
  EXPECT_TRUE(ui()->DebugRun->isEnabled());
  EXPECT_FALSE(ui()->RichEdit2->isReadOnly());
  // The user mends the line: the mark goes, and the next run downloads again.
  QTextCursor c(ui()->RichEdit2->document()->findBlockByNumber(2));
  c.select(QTextCursor::BlockUnderCursor);
  // Moving to the start drops the block selection, which would take a line break with it.
  // Selecting from there to the end of the block covers just the text, so the replacement keeps
  // the number of lines.
  c.movePosition(QTextCursor::StartOfBlock);
  c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
  c.insertText(QStringLiteral("V 700"));
  EXPECT_EQ(form->Debugger().MarkedLine, -1);
  // The edit left the document modified, so the question about saving comes before the one about
  // the transfer, and the answers are queued in that order.
  env.QueueButton(zplat::IDNO);  // "save the changes?" before the transfer
  env.QueueButton(zplat::IDYES);
  ui()->DebugRun->trigger();
  EXPECT_EQ(form->NeedsDownload, 0) << env.MessageTexts().join("|").toStdString();
  ui()->DebugStop->trigger();
}

// The controller leaves out the last line (it does not know XYZ5): its
// listing ends a line early, and that line is the rejected one.
TEST_F(DebuggerEndToEnd, ARejectedLastLineIsMarkedRedAndTheProgramDoesNotRun) {
  LoadProgram({"EN", "V 100", "DELAY 10", "DI", "XYZ5"});
  ui()->EditProgrammdatei1->trigger();
  env.QueueButton(zplat::IDYES);  // "transfer the file?"
  sim.ClearCommands();
  ui()->DebugRun->trigger();
  EXPECT_EQ(sim.Program(1), (std::vector<std::string>{"EN", "V100", "DELAY10", "DI"})) << "XYZ5 left out";
  EXPECT_EQ(Reports(), QStringList{"Line 5: Syntax Error"});
  EXPECT_EQ(form->Debugger().MarkedLine, 4);
  EXPECT_EQ(LineColour(4), QColor(255, 0, 0));
  EXPECT_TRUE(Bold(4));
  EXPECT_GT(debugtest::PixelsOf(*ui()->RichEdit2, 4, QColor(255, 0, 0)), 0) << "the window shows the mark";
  EXPECT_EQ(debugtest::PixelsOf(*ui()->RichEdit2, 3, QColor(255, 0, 0)), 0);
  for (const std::string& c : sim.Commands()) EXPECT_EQ(c.find("ENPROG"), std::string::npos) << "the program was started";
  EXPECT_EQ(form->NeedsDownload, 1);
  EXPECT_TRUE(ui()->DebugRun->isEnabled());
  EXPECT_FALSE(ui()->DebugStop->isEnabled());
  EXPECT_FALSE(ui()->RichEdit2->isReadOnly());
  // Ctrl+Z has no edit to undo: the mark stays and the file is unchanged.
  PressUndo();
  EXPECT_EQ(LineColour(4), QColor(255, 0, 0));
  EXPECT_EQ(form->Debugger().MarkedLine, 4);
  EXPECT_FALSE(ui()->RichEdit2->document()->isModified());
}

// The marks of a run are no edits: Ctrl+Z afterwards leaves the file as
// loaded, and the next run starts without a download.
TEST_F(DebuggerEndToEnd, CtrlZAfterTheMarksOfARunChangesNothing) {
  LoadProgram({"EN", "V 500", "DELAY 400", "V 0", "DELAY 400"});
  ui()->EditProgrammdatei1->trigger();
  env.QueueButton(zplat::IDYES);
  ui()->DebugRun->trigger();
  ASSERT_EQ(form->NeedsDownload, 0) << Reports().join("|").toStdString();
  ui()->DebugPause->trigger();
  ASSERT_GE(form->Debugger().MarkedLine, 0);
  ui()->DebugStop->trigger();  // unmarks; the window is writable again
  ASSERT_FALSE(ui()->RichEdit2->isReadOnly());
  PressUndo();
  EXPECT_FALSE(ui()->RichEdit2->document()->isModified()) << "closing would ask to save";
  EXPECT_EQ(form->NeedsDownload, 0);
  const std::size_t boxes = env.Dialogs().size();
  ui()->DebugRun->trigger();
  EXPECT_EQ(env.Dialogs().size(), boxes) << "no transfer question, no message";
  EXPECT_TRUE(ui()->DebugStop->isEnabled());
  ui()->DebugStop->trigger();
}

TEST_F(DebuggerEndToEnd, AControllerThatStopsAnsweringEndsTheSession) {
  LoadProgram({"EN", "V 500", "DELAY 400", "DI"});
  ui()->EditProgrammdatei1->trigger();
  env.QueueButton(zplat::IDYES);
  ui()->DebugRun->trigger();
  ASSERT_EQ(form->NeedsDownload, 0);
  // The controller falls silent only after a successful start, so the pause is the first command
  // to go unanswered.
  sim.SetSilent(true);
  ui()->DebugPause->trigger();
  EXPECT_EQ(Reports(), QStringList{"Motion Controller antwortet nicht!"});
  EXPECT_FALSE(ui()->RichEdit2->isReadOnly());
  EXPECT_TRUE(ui()->DebugRun->isEnabled());
  EXPECT_FALSE(ui()->DebugStop->isEnabled());
  // After a lost session the next run has to transfer the program again, although the text has not
  // changed.
  EXPECT_EQ(form->NeedsDownload, 1);
}

}  // namespace
