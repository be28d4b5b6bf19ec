// The program debugger end to end: the main window with the real serial
// protocol plug-in, interface module and controller-type plug-in against
// the simulated controller, which runs its stored program line by line.
#include <gtest/gtest.h>

#include <QAction>
#include <QTextBlock>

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
    ASSERT_TRUE(ZorvanApp->Connected) << env.MessageTexts().join("|").toStdString();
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
  QColor LineColour(int line) const {
    return ui()->RichEdit2->document()->findBlockByNumber(line).begin().fragment().charFormat().foreground().color();
  }
  // The boxes shown, without the questions the tests answer.
  QStringList Reports() const {
    QStringList out;
    for (const auto& d : env.Dialogs())
      if (d.request.kind == zplat::DialogKind::Message && d.request.icon != zplat::MsgIcon::Question)
        out << d.request.text;
    return out;
  }
  bool Bold(int line) const {
    return ui()->RichEdit2->document()->findBlockByNumber(line).begin().fragment().charFormat().fontWeight() ==
           QFont::Bold;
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
  c.movePosition(QTextCursor::StartOfBlock);
  c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
  c.insertText(QStringLiteral("V 700"));
  EXPECT_EQ(form->Debugger().MarkedLine, -1);
  env.QueueButton(zplat::IDNO);  // "save the changes?" before the transfer
  env.QueueButton(zplat::IDYES);
  ui()->DebugRun->trigger();
  EXPECT_EQ(form->NeedsDownload, 0) << env.MessageTexts().join("|").toStdString();
  ui()->DebugStop->trigger();
}

TEST_F(DebuggerEndToEnd, AControllerThatStopsAnsweringEndsTheSession) {
  LoadProgram({"EN", "V 500", "DELAY 400", "DI"});
  ui()->EditProgrammdatei1->trigger();
  env.QueueButton(zplat::IDYES);
  ui()->DebugRun->trigger();
  ASSERT_EQ(form->NeedsDownload, 0);
  sim.SetSilent(true);
  ui()->DebugPause->trigger();
  EXPECT_EQ(Reports(), QStringList{"Motion Controller antwortet nicht!"});
  EXPECT_FALSE(ui()->RichEdit2->isReadOnly());
  EXPECT_TRUE(ui()->DebugRun->isEnabled());
  EXPECT_FALSE(ui()->DebugStop->isEnabled());
  EXPECT_EQ(form->NeedsDownload, 1);
}

}  // namespace
