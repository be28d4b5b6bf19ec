// The program debugger's marks and checks against a recording host, and
// the program-editing mode with its enable table through the main window.
#include <QAction>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <deque>

#include "DebuggerMarks.h"
#include "UiFixture.h"
#include "ui/ProgSeqDebugger.h"
#include "ui/StatusLine.h"

namespace {

// Takes the place of the main window and the controller: it notes what the debugger asks for and
// plays back comparison results that the test queued beforehand.
class RecordingHost : public TProgSeqHost {
 public:
  void SendProgramFile(const std::vector<std::string>& lines) override { sent.push_back(lines); }
  // Each call uses up one queued result, and an empty queue answers 0. The value of unlisted is
  // not used up: it is handed out on every call until the test changes it.
  int32_t CompareWithController(const std::vector<std::string>&, int32_t mode, int32_t* unlistedLine) override {
    modes.push_back(mode);
    if (unlistedLine) *unlistedLine = unlisted;
    if (results.empty()) return 0;
    const int32_t r = results.front();
    results.pop_front();
    return r;
  }
  int32_t CtrlTypeQuery(int32_t code) override {
    queries.push_back(code);
    return 1;
  }
  std::vector<std::vector<std::string>> sent;
  std::vector<int32_t> modes, queries;
  std::deque<int32_t> results;
  int32_t unlisted = 0;  // the first file line left over after the listing
};

QTextCharFormat FormatAt(const QPlainTextEdit& e, int line) { return debugtest::MarkOf(e, line); }

// Forty lines, V 10 to V 400, in an editor too low to show them all, so that marking a line can
// really scroll. No main window is involved.
class DebuggerMarks : public ::testing::Test {
 protected:
  void SetUp() override {
    QStringList lines;
    for (int i = 1; i <= 40; ++i) lines << QStringLiteral("V %1").arg(i * 10);
    editor.setPlainText(lines.join(QLatin1Char('\n')));
    editor.resize(300, 120);
    // Starting with the flag set lets a test see that marking does not clear it; tests for the
    // opposite case clear it themselves.
    editor.document()->setModified(true);
    debugger.Editor = &editor;
  }
  ztest::TestEnv env;
  QPlainTextEdit editor;
  RecordingHost host;
  // Declared after the editor and the host it points to, so it is destroyed before them.
  TProgSeqDebugger debugger{&host};
};

TEST_F(DebuggerMarks, LineBounds) {
  EXPECT_EQ(debugger.LineStart(0), 0);
  // V 10 takes positions 0 to 3 and the line break position 4, so the next line starts at 5.
  EXPECT_EQ(debugger.LineEnd(0), 4);  // one before the next line's start
  EXPECT_EQ(debugger.LineStart(1), 5);
  const int last = editor.document()->blockCount() - 1;
  EXPECT_EQ(debugger.LineEnd(last), editor.toPlainText().size());  // the last line ends with the text
}

TEST_F(DebuggerMarks, MarkingIsNoEdit) {
  // Counts every text change signal from here on; the count must still be 0 after all the marking
  // and unmarking below.
  QSignalSpy changed(&editor, &QPlainTextEdit::textChanged);
  // The tests set MarkedLine by hand before calling MarkLine. UnmarkLine relies on no argument and
  // leaves MarkedLine at -1, the value for no mark.
  debugger.MarkedLine = 7;
  debugger.MarkLine(7, TProgSeqDebugger::Current());
  EXPECT_EQ(FormatAt(editor, 7).foreground().color(), QColor(0, 128, 0));
  EXPECT_EQ(FormatAt(editor, 7).fontWeight(), QFont::Bold);
  EXPECT_NE(FormatAt(editor, 6).fontWeight(), QFont::Bold);
  EXPECT_EQ(editor.textCursor().position(), debugger.LineStart(7));
  EXPECT_EQ(editor.verticalScrollBar()->value(), 5);  // the third visible line
  debugger.UnmarkLine();
  EXPECT_EQ(debugger.MarkedLine, -1);
  EXPECT_NE(FormatAt(editor, 7).fontWeight(), QFont::Bold);
  debugger.MarkedLine = 1;
  debugger.MarkLine(1, TProgSeqDebugger::Rejected());
  EXPECT_EQ(editor.verticalScrollBar()->value(), 0);  // a line above the third scrolls to the top
  debugger.ClearAllMarks();
  EXPECT_NE(FormatAt(editor, 1).fontWeight(), QFont::Bold);
  EXPECT_EQ(changed.count(), 0);
  EXPECT_TRUE(editor.document()->isModified());
  // Now the other direction: with the flag cleared, a mark must not set it.
  editor.document()->setModified(false);
  debugger.MarkedLine = 3;
  debugger.MarkLine(3, TProgSeqDebugger::Current());
  EXPECT_FALSE(editor.document()->isModified());
}

// Ctrl+Z undoes what the user typed, never a mark.
TEST_F(DebuggerMarks, MarksStayOutOfTheUndoHistory) {
  editor.document()->setModified(false);
  ASSERT_FALSE(editor.document()->isUndoAvailable());
  debugger.MarkedLine = 4;
  debugger.MarkLine(4, TProgSeqDebugger::Rejected());
  EXPECT_FALSE(editor.document()->isUndoAvailable());
  // With an empty undo history the key has nothing to take back, so the red mark has to survive
  // it.
  QTest::keyClick(&editor, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(FormatAt(editor, 4).foreground().color(), QColor(255, 0, 0));
  EXPECT_FALSE(editor.document()->isModified());
  debugger.UnmarkLine();
  debugger.MarkedLine = 6;
  debugger.MarkLine(6, TProgSeqDebugger::Current());
  debugger.ClearAllMarks();
  EXPECT_FALSE(editor.document()->isUndoAvailable());
  EXPECT_FALSE(editor.document()->isModified());
  // A typed line is undone as before, the mark on another line untouched.
  debugger.MarkedLine = 6;
  debugger.MarkLine(6, TProgSeqDebugger::Current());
  QTextCursor c(editor.document()->findBlockByNumber(1));
  // This is the only real edit in the test. One undo must bring back V 20 and empty the history
  // again, which shows that the mark set just before added no step of its own.
  c.insertText(QStringLiteral("typed "));
  ASSERT_TRUE(editor.document()->isUndoAvailable());
  editor.undo();
  EXPECT_EQ(editor.document()->findBlockByNumber(1).text(), "V 20");
  EXPECT_FALSE(editor.document()->isUndoAvailable());
  EXPECT_EQ(FormatAt(editor, 6).foreground().color(), QColor(0, 128, 0));
}

// Each row is one answer of the comparison. A positive result is the number of the rejected line
// counted from 1, 0 means no difference, and the negative ones mean no answer and no stored
// program. With result 0, a nonzero unlisted still makes the check fail.
TEST_F(DebuggerMarks, LoadAndCheckOutcomes) {
  const struct {
    int32_t result;
    int32_t unlisted;
    bool ok;
    const char* message;  // "" = none
  } cases[] = {
      {0, 0, true, ""},
      {3, 0, false, "Line 3: Syntax Error"},
      // The controller lists fewer lines than the file has: the first one
      // it left out was rejected.
      {0, 40, false, "Line 40: Syntax Error"},
      {-1, 0, false, "Motion Controller antwortet nicht!"},
      {-2, 0, false, "Ausgewählter Motion Controller enthält kein Ablaufprogramm!"},
  };
  for (const auto& c : cases) {
    // Empties the log for each row, so that the box count below belongs to this row alone.
    zplat::ClearDialogLog();
    host.results = {c.result};
    host.unlisted = c.unlisted;
    EXPECT_EQ(debugger.LoadAndCheck(&editor), c.ok) << c.result;
    // The file is sent again for every row, all forty lines, and compared in mode 0. Pausing and
    // stepping compare in mode 1 instead.
    ASSERT_EQ(host.sent.back().size(), 40u);
    EXPECT_EQ(host.sent.back().front(), "V 10");
    EXPECT_EQ(host.modes.back(), 0);
    const QStringList boxes = env.MessageTexts();
    if (*c.message) {
      ASSERT_EQ(boxes.size(), 1) << c.result;
      EXPECT_EQ(boxes.front(), QString::fromUtf8(c.message));
      EXPECT_EQ(env.Dialogs().back().request.icon, zplat::MsgIcon::None);
    } else {
      EXPECT_TRUE(boxes.isEmpty());
    }
  }
  // The rejected line stays marked red until the next check.
  host.unlisted = 0;
  host.results = {3};
  debugger.LoadAndCheck(&editor);
  EXPECT_EQ(debugger.MarkedLine, 2);
  EXPECT_EQ(FormatAt(editor, 2).foreground().color(), QColor(255, 0, 0));
  // A check without errors has to remove the red mark left by the one before.
  host.results = {0};
  debugger.LoadAndCheck(&editor);
  EXPECT_EQ(debugger.MarkedLine, -1);
  EXPECT_NE(FormatAt(editor, 2).fontWeight(), QFont::Bold);
}

TEST_F(DebuggerMarks, PauseAndStepMarkTheProgramCounter) {
  host.results = {5};
  EXPECT_TRUE(debugger.PauseProgram(&editor));
  EXPECT_EQ(host.queries.back(), TProgSeqDebugger::kQueryPause);
  EXPECT_EQ(host.modes.back(), 1);
  EXPECT_EQ(debugger.MarkedLine, 4);
  host.results = {6};
  EXPECT_TRUE(debugger.StepProgram(&editor));
  EXPECT_EQ(host.queries.back(), TProgSeqDebugger::kQueryStep);
  EXPECT_EQ(debugger.MarkedLine, 5);
  EXPECT_NE(FormatAt(editor, 4).fontWeight(), QFont::Bold);
  // A failed comparison marks nothing and says nothing; no answer ends the session.
  host.results = {0};
  // Returning true means the session goes on, even though no line is known and the old mark is
  // gone. Only the missing answer below returns false.
  EXPECT_TRUE(debugger.StepProgram(&editor));
  EXPECT_EQ(debugger.MarkedLine, -1);
  EXPECT_TRUE(env.MessageTexts().isEmpty());
  host.results = {-1};
  EXPECT_FALSE(debugger.PauseProgram(&editor));
  EXPECT_EQ(env.MessageTexts(), QStringList{"Motion Controller antwortet nicht!"});
  // An empty editor sends no step.
  editor.clear();
  // The count is taken after the earlier queries, so an equal count afterwards proves that the
  // step asked the controller nothing.
  const std::size_t queries = host.queries.size();
  EXPECT_TRUE(debugger.StepProgram(&editor));
  EXPECT_EQ(host.queries.size(), queries);
}

// ---- the program-editing mode in the main window ----------------------------------

class EditMode : public UiTest {
 protected:
  // The four debugger buttons and the write protection of the file window as one value, so that a
  // test can compare a whole row of the enable table at once. The order of the fields matters for
  // the braced lists in the tests.
  struct Enabled {
    bool run, pause, stop, step, readOnly;
    bool operator==(const Enabled&) const = default;
  };
  Enabled State() const {
    return {ui()->DebugRun->isEnabled(), ui()->DebugPause->isEnabled(), ui()->DebugStop->isEnabled(),
            ui()->DebugSingleStep->isEnabled(), ui()->RichEdit2->isReadOnly()};
  }
};

TEST_F(EditMode, ModeSwitchesTheSendButtonStatusAndBar) {
  MakeForm();
  // Gives the status line a known text, so that the test can tell that leaving the mode brings
  // back what stood there before.
  form->StatusLine()->SetPanelText(0, QStringLiteral("Verbindung zu Knoten 1 an COM1"));
  // Set by hand, as MakeForm only constructs the window.
  form->DebuggerAvailable = true;
  ui()->EditProgrammdatei1->trigger();
  EXPECT_TRUE(ui()->EditProgrammdatei1->isChecked());
  EXPECT_EQ(ui()->ButtonSenden->text(), QString::fromUtf8("Übernehmen"));
  EXPECT_EQ(form->StatusLine()->PanelText(0), "Programmbearbeitung");
  EXPECT_EQ(ui()->PageControl1->currentWidget(), ui()->SheetDatei);
  EXPECT_FALSE(ui()->ToolBarDebug->isHidden());
  // On entry the program can be run or stepped, but there is nothing to pause or stop yet, and the
  // file is writable.
  EXPECT_EQ(State(), (Enabled{true, false, false, true, false}));
  EXPECT_EQ(form->NeedsDownload, 1);
  // Off by its own action: the bar stays; on again: nothing is reset.
  form->NeedsDownload = 0;
  // NeedsDownload and this button now both differ from what the first entry set. If switching the
  // mode on again reset anything, the checks after the third trigger would see it.
  ui()->DebugPause->setEnabled(true);
  ui()->EditProgrammdatei1->trigger();
  EXPECT_EQ(ui()->ButtonSenden->text(), "Senden");
  EXPECT_EQ(form->StatusLine()->PanelText(0), "Verbindung zu Knoten 1 an COM1");
  EXPECT_EQ(ui()->PageControl1->currentWidget(), ui()->SheetHistorie);
  EXPECT_FALSE(ui()->ToolBarDebug->isHidden());
  ui()->EditProgrammdatei1->trigger();
  EXPECT_EQ(form->NeedsDownload, 0);
  EXPECT_TRUE(ui()->DebugPause->isEnabled());
  // Leaving the mode for good hides the bar and makes the window writable.
  ui()->RichEdit2->setReadOnly(true);
  // Does more than switching the action off, which left the bar visible above: it also hides the
  // bar and lifts the write protection.
  form->LeaveProgramEdit();
  EXPECT_FALSE(ui()->EditProgrammdatei1->isChecked());
  EXPECT_TRUE(ui()->ToolBarDebug->isHidden());
  EXPECT_FALSE(ui()->RichEdit2->isReadOnly());
}

TEST_F(EditMode, AnEditWhileWritableAsksForADownloadAndClearsMarks) {
  MakeForm();
  ui()->RichEdit2->setPlainText(QStringLiteral("EN\nV 100"));
  // Cleared only after the text is in place, since filling the writable window is itself an edit
  // that asks for a download.
  form->NeedsDownload = 0;
  form->Debugger().MarkedLine = 1;
  form->Debugger().MarkLine(1, TProgSeqDebugger::Current());
  EXPECT_EQ(form->NeedsDownload, 0);  // a mark is no change
  EXPECT_EQ(form->Debugger().MarkedLine, 1);
  // A real edit, in contrast to the mark: it makes the controller's copy outdated and the marked
  // line meaningless, so both are reset together.
  ui()->RichEdit2->insertPlainText(QStringLiteral("x"));
  EXPECT_EQ(form->NeedsDownload, 1);
  EXPECT_EQ(form->Debugger().MarkedLine, -1);
  // Read-only (while the program runs) an edit changes nothing.
  form->NeedsDownload = 0;
  ui()->RichEdit2->setReadOnly(true);
  // Read-only stops the user's typing but not a change made through the document, so the text
  // really does change here. The write protection is what keeps NeedsDownload at 0.
  ui()->RichEdit2->document()->setPlainText(QStringLiteral("changed by the program"));
  EXPECT_EQ(form->NeedsDownload, 0);
}

TEST_F(EditMode, RunWithAnEmptyFileWindowSaysSo) {
  MakeForm();
  form->DebuggerAvailable = true;
  ui()->EditProgrammdatei1->trigger();
  ui()->DebugRun->trigger();
  EXPECT_EQ(env->MessageTexts(), QStringList{"Keine Datei geladen!"});
  // The refused run must leave the buttons as they were on entry, with the window still writable.
  EXPECT_EQ(State(), (Enabled{true, false, false, true, false}));
}

}  // namespace
