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
  const bool empty = document()->isEmpty();
  if (!empty) c.insertBlock(QTextBlockFormat(), fmt);
  else c.setCharFormat(fmt);
  c.insertText(line, fmt);
}

int TTextWindow::LineCount() const {
  const QTextDocument* d = document();
  if (d->isEmpty()) return 0;
  int n = d->blockCount();
  if (d->lastBlock().length() <= 1 && n > 0) --n;  // a final empty line
  return n;
}

int TTextWindow::TextLength() const { return document()->characterCount() - 1; }

void TTextWindow::ScrollLineDown() { verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd); }

void TTextWindow::CaretToEnd() {
  QTextCursor c = textCursor();
  c.movePosition(QTextCursor::End);
  setTextCursor(c);
}

QStringList TTextWindow::Lines() const {
  QStringList out;
  if (document()->isEmpty()) return out;
  for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) out << b.text();
  if (!out.isEmpty() && out.back().isEmpty()) out.removeLast();
  return out;
}
