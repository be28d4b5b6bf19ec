#include "ui/ProgSeqDebugger.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

#include "core/MainStrings.h"
#include "platform/BusyCursor.h"
#include "platform/Codec1252.h"
#include "platform/Dialogs.h"

namespace {
void PlainBox(const QString& text, QWidget* parent) {
  zplat::MessageBox(text, zplat::MsgIcon::None, zplat::MsgButtons::OK, QString(), 0, parent);
}

// Formatting is no edit: no change event, no change of the modified flag.
class QuietFormat {
 public:
  explicit QuietFormat(QPlainTextEdit* e)
      : editor_(e), document_(e->document()), modified_(e->document()->isModified()) {}
  // Runs while both blockers are still alive, so putting the flag back sends no signal either.
  ~QuietFormat() { editor_->document()->setModified(modified_); }

 private:
  QPlainTextEdit* editor_;
  QSignalBlocker editor_blocker_{editor_};
  QSignalBlocker document_;
  bool modified_;
};
}  // namespace

// One entry per text block, so an index here is also the block number used for marking. Only one
// empty line is dropped at the end: "a" with two line breaks gives "a" and "".
std::vector<std::string> TProgSeqDebugger::Lines(const QPlainTextEdit* editor) {
  std::vector<std::string> out;
  if (!editor || editor->document()->isEmpty()) return out;
  for (QTextBlock b = editor->document()->begin(); b.isValid(); b = b.next()) out.push_back(zplat::ToAnsi(b.text()));
  // A closing line break gives no line of its own.
  if (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

int TProgSeqDebugger::LineStart(int line) const {
  const QTextBlock b = Editor ? Editor->document()->findBlockByNumber(line) : QTextBlock();
  return b.isValid() ? b.position() : -1;
}

int TProgSeqDebugger::LineEnd(int line) const {
  if (!Editor) return -1;
  if (line >= Editor->document()->blockCount() - 1) return Editor->document()->characterCount() - 1;
  return LineStart(line + 1) - 1;
}

void TProgSeqDebugger::Format(int line, const QColor* colour) {
  if (!Editor) return;
  QTextBlock b = Editor->document()->findBlockByNumber(line);
  if (!b.isValid() || !b.layout()) return;
  QList<QTextLayout::FormatRange> ranges;
  if (colour) {
    QTextLayout::FormatRange r;
    r.start = LineStart(line) - b.position();
    r.length = LineEnd(line) - LineStart(line);
    r.format.setForeground(*colour);
    r.format.setFontWeight(QFont::Bold);
    ranges << r;
  } else if (b.layout()->formats().isEmpty()) {
    return;
  }
  b.layout()->setFormats(ranges);
  Editor->document()->markContentsDirty(b.position(), b.length());
}

void TProgSeqDebugger::MarkLine(int line, const QColor& colour) {
  if (!Editor) return;
  QuietFormat quiet(Editor);
  Format(line, &colour);
  QTextCursor caret(Editor->document());
  caret.setPosition(std::max(0, LineStart(line)));
  Editor->setTextCursor(caret);
  // The marked line shows as the third visible line.
  Editor->verticalScrollBar()->setValue(0);
  Editor->verticalScrollBar()->setValue(std::max(0, MarkedLine - 2));
  Editor->viewport()->update();
}

void TProgSeqDebugger::UnmarkLine() {
  if (!Editor || MarkedLine <= -1) return;
  QuietFormat quiet(Editor);
  Format(MarkedLine, nullptr);
  MarkedLine = -1;
  Editor->viewport()->update();
}

void TProgSeqDebugger::ClearAllMarks() {
  if (!Editor || MarkedLine <= -1) return;
  QuietFormat quiet(Editor);
  for (int line = 0; line < Editor->document()->blockCount(); ++line) Format(line, nullptr);
  MarkedLine = -1;
  Editor->viewport()->update();
}

bool TProgSeqDebugger::LoadAndCheck(QPlainTextEdit* editor) {
  Editor = editor;
  UnmarkLine();
  const std::vector<std::string> lines = Lines(editor);
  host_->SendProgramFile(lines);
  int32_t unlisted = 0;
  int32_t r = host_->CompareWithController(lines, 0, &unlisted);
  // A line the controller did not store is a rejected line, also after the
  // last line it lists.
  if (r == 0 && unlisted > 0) r = unlisted;
  if (r > 0) {
    MarkedLine = r - 1;
    MarkLine(r - 1, Rejected());
    PlainBox(QStringLiteral("Line ") + QString::number(r) + QStringLiteral(": ") + zcore::LoadStr(77), editor);
    return false;
  }
  if (r == -1) {
    PlainBox(zcore::LoadStr(12), editor);
    return false;
  }
  if (r == -2) {
    PlainBox(zcore::LoadStr(53), editor);
    return false;
  }
  return true;
}

void TProgSeqDebugger::RunProgram() {
  // The mark goes first, as a running program soon leaves the marked line.
  UnmarkLine();
  host_->CtrlTypeQuery(kQueryRun);
}

void TProgSeqDebugger::StopProgram() {
  UnmarkLine();
  host_->CtrlTypeQuery(kQueryStop);
}

bool TProgSeqDebugger::MarkProgramCounter() {
  zplat::BusyCursorScope busy;
  const int32_t r = host_->CompareWithController(Lines(Editor), 1, nullptr);
  if (r > 0) {
    MarkedLine = r - 1;
    MarkLine(r - 1, Current());
  }
  // A controller that stopped answering ends the session; any other
  // failed comparison just marks nothing.
  if (r == -1) {
    PlainBox(zcore::LoadStr(12), Editor);
    return false;
  }
  return true;
}

bool TProgSeqDebugger::PauseProgram(QPlainTextEdit* editor) {
  Editor = editor;
  // Sent before the text is looked at: the controller pauses even when the editor is empty and
  // there is nothing to mark.
  host_->CtrlTypeQuery(kQueryPause);
  if (Lines(editor).empty()) return true;
  return MarkProgramCounter();
}

bool TProgSeqDebugger::StepProgram(QPlainTextEdit* editor) {
  Editor = editor;
  UnmarkLine();
  // Unlike a pause, a step is not sent at all when the editor is empty.
  if (Lines(editor).empty()) return true;
  {
    zplat::BusyCursorScope busy;
    host_->CtrlTypeQuery(kQueryStep);
  }
  return MarkProgramCounter();
}
