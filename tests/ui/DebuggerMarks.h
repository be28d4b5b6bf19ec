#pragma once
// What a debugger mark looks like in the file window: the format drawn
// over a line (its text's own format with the mark's laid over it), and
// the pixels of a colour in the line's row as the window draws it.
#include <QColor>
#include <QImage>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextLayout>

namespace debugtest {

inline QTextCharFormat MarkOf(const QPlainTextEdit& e, int line) {
  const QTextBlock b = e.document()->findBlockByNumber(line);
  QTextCharFormat f = b.begin().fragment().charFormat();
  for (const QTextLayout::FormatRange& r : b.layout()->formats())
    if (r.start == 0 && r.length > 0) f.merge(r.format);
  return f;
}

// Pixels close to the colour in the row of the line (the line shown).
inline int PixelsOf(QPlainTextEdit& e, int line, const QColor& colour) {
  const QRect row = e.cursorRect(QTextCursor(e.document()->findBlockByNumber(line)));
  const QImage shot = e.viewport()->grab().toImage();
  int n = 0;
  for (int y = std::max(0, row.top()); y <= std::min(shot.height() - 1, row.bottom()); ++y)
    for (int x = 0; x < shot.width(); ++x) {
      const QColor c = shot.pixelColor(x, y);
      if (std::abs(c.red() - colour.red()) < 40 && std::abs(c.green() - colour.green()) < 40 &&
          std::abs(c.blue() - colour.blue()) < 40)
        ++n;
    }
  return n;
}

}  // namespace debugtest
