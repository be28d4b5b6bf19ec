/*
 * Appends lines to a plain text window and counts them. Qt keeps one empty block even in an empty
 * document, so text alone cannot tell an empty window from one written empty line. AppendLine
 * therefore marks the block it wrote with a user state, and LineCount reads that mark. Lines takes
 * its length from LineCount, so both agree.
 */
#include "ui/TextWindow.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

TTextWindow::TTextWindow(QWidget* parent) : QPlainTextEdit(parent) { setLineWrapMode(QPlainTextEdit::NoWrap); }

void TTextWindow::AppendLine(const QString& line, bool bold) {
  QTextCharFormat fmt;
  fmt.setFontWeight(bold ? QFont::Bold : QFont::Normal);
  QTextCursor c(document());
  c.movePosition(QTextCursor::End);
  // An empty window has one empty block: the first line goes into it.
  const bool fresh = document()->isEmpty() && document()->firstBlock().userState() != kWritten;
  if (!fresh) c.insertBlock(QTextBlockFormat(), fmt);
  else c.setCharFormat(fmt);
  c.insertText(line, fmt);
  // After insertText the cursor stands in the last block, so a text with line breaks gets the mark
  // only there.
  c.block().setUserState(kWritten);
}

int TTextWindow::LineCount() const {
  const QTextDocument* d = document();
  if (d->isEmpty() && d->firstBlock().userState() != kWritten) return 0;
  // A loaded "a\n" has two blocks and counts as 1; "a" and then "" through AppendLine counts as 2.
  int n = d->blockCount();
  // A final empty line that nobody wrote (the one after a line break) is not counted.
  if (n > 0 && d->lastBlock().length() <= 1 && d->lastBlock().userState() != kWritten) --n;
  return n;
}

// characterCount includes the final block's own separator, so an empty window gives 0.
int TTextWindow::TextLength() const { return document()->characterCount() - 1; }

void TTextWindow::ScrollLineDown() { verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd); }

void TTextWindow::CaretToEnd() {
  QTextCursor c = textCursor();
  c.movePosition(QTextCursor::End);
  setTextCursor(c);
}

QStringList TTextWindow::Lines() const {
  QStringList out;
  const int n = LineCount();
  QTextBlock b = document()->begin();
  for (int i = 0; i < n && b.isValid(); ++i, b = b.next()) out << b.text();
  return out;
}
