#include "ui/Printing.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QDateTime>
#include <QFontMetrics>
#include <QLocale>
#include <QPainter>
#include <QPrinter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <memory>

#include "core/MainStrings.h"

namespace zprint {

// A tenth of the width and a twentieth of the height on each side: 2000 x 3000 gives left 200, top
// 150, right 1800, bottom 2850.
Margins MarginsOf(int w, int h) { return {w / 10, h / 20, w - w / 10, h - h / 20}; }

namespace {
// A text wider than the area between the margins starts left of the left margin.
int Centred(const Margins& mg, const Metrics& m, const QString& text) {
  return mg.left + (mg.right - mg.left - m.width(text)) / 2;
}
}  // namespace

void LayoutTabbedLine(const Margins& mg, int y, const QString& line, const Metrics& m, Page& out) {
  // At least 1, as the stop width is a divisor below.
  const int tab = std::max(1, m.width(QStringLiteral("999999999")));
  int x = 0;
  QString rest = line;
  for (qsizetype t = rest.indexOf(QLatin1Char('\t')); t >= 0; t = rest.indexOf(QLatin1Char('\t'))) {
    const QString piece = rest.left(t);
    if (!piece.isEmpty()) out.push_back({mg.left + x, mg.top + y, piece});
    // Moves to the next stop strictly after the piece. With stops of 100, widths 0, 100 and 250
    // advance by 100, 200 and 300. x is a multiple of the stop width at each piece's start, so
    // measuring the piece alone is enough.
    x += (m.width(piece) / tab + 1) * tab;
    rest = rest.mid(t + 1);
  }
  if (!rest.isEmpty()) out.push_back({mg.left + x, mg.top + y, rest});
}

std::vector<Page> LayoutPages(const QStringList& lines, const QString& title,
                              const std::function<QString(int)>& footer, const Metrics& m) {
  const Margins mg = MarginsOf(m.pageWidth, m.pageHeight);
  const int fh = m.fontHeight;
  std::vector<Page> pages(1);
  pages.back().push_back({Centred(mg, m, title), mg.top, title});
  // y counts from the top margin and starts one font height down, beside the title; with a font
  // height of 20 the first line lands at 48.
  int y = fh;
  int page = 0;
  for (const QString& line : lines) {
    y += fh + 8;
    LayoutTabbedLine(mg, y, line, m, pages.back());
    if (mg.top + y > mg.bottom - 3 * fh) {
      ++page;
      const QString f = footer(page);
      pages.back().push_back({Centred(mg, m, f), mg.bottom, f});
      pages.emplace_back();
      pages.back().push_back({Centred(mg, m, title), mg.top, title});
      y = fh;
    }
  }
  // The last page always gets its footer, also when it holds no line; on a
  // page too small for that rule it goes at the bottom all the same.
  ++page;
  const QString f = footer(page);
  pages.back().push_back({Centred(mg, m, f), mg.bottom, f});
  return pages;
}

QString FooterText(int page, const QString& dateTime) {
  return zcore::LoadStr(39) + QLatin1Char(' ') + QString::number(page) + QStringLiteral("   ") + dateTime;
}

QString PrintDateTime() {
  const QDateTime now = QDateTime::currentDateTime();
  return QLocale::system().toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
         now.time().toString(QStringLiteral("HH:mm:ss"));
}

namespace {
int FontHeight(const QFont& font, QPrinter& printer) {
  // A point is 1/72 inch: 10 points at 600 dpi give 83 pixels. A font set in pixels has no point
  // size and is measured instead.
  if (font.pointSizeF() > 0) return qRound(font.pointSizeF() * printer.logicalDpiY() / 72.0);
  return QFontMetrics(font, &printer).height();
}

QString JobFailed() { return QCoreApplication::translate("TMainForm", "Der Druckauftrag ist fehlgeschlagen."); }

bool Fail(QString* error, const QString& text) {
  if (error) *error = text;
  return false;
}

QString CannotOpen(const QPrinter& printer) {
  if (printer.outputFormat() == QPrinter::PdfFormat)
    return QCoreApplication::translate("TMainForm", "Die Druckdatei \"%1\" kann nicht geschrieben werden.").arg(printer.outputFileName());
  return QCoreApplication::translate("TMainForm", "Der Drucker kann nicht geöffnet werden (kein Drucker eingerichtet?).");
}
}  // namespace

bool PrintLines(QPrinter& printer, const QFont& font, const QStringList& lines, const QString& title,
                QString* error) {
  printer.setDocName(title);
  QPainter p;
  if (!p.begin(&printer)) return Fail(error, CannotOpen(printer));
  p.setFont(font);
  const QFontMetrics fm(font, &printer);
  Metrics m;
  m.pageWidth = printer.width();
  m.pageHeight = printer.height();
  m.fontHeight = FontHeight(font, printer);
  m.width = [&fm](const QString& s) { return fm.horizontalAdvance(s); };
  const std::vector<Page> pages =
      LayoutPages(lines, title, [now = PrintDateTime()](int n) { return FooterText(n, now); }, m);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (i > 0 && !printer.newPage()) {
      printer.abort();
      return Fail(error, JobFailed());
    }
    for (const DrawText& d : pages[i])
      p.drawText(QRect(d.x, d.y, m.pageWidth * 4, m.fontHeight * 3), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                 d.text);
  }
  if (!p.end()) return Fail(error, JobFailed());
  return true;
}

bool PrintDocument(QPrinter& printer, const QTextDocument& document, const QString& title, const QString& jobTitle,
                   QString* error) {
  std::unique_ptr<QTextDocument> copy(document.clone());
  {
    QTextCursor c(copy.get());
    c.movePosition(QTextCursor::Start);
    QTextCharFormat plain;
    plain.setFont(copy->defaultFont());
    plain.setFontWeight(QFont::Normal);
    c.insertText(title, plain);
    c.insertBlock();
    c.insertBlock();
  }
  printer.setDocName(jobTitle);
  QPainter p;
  if (!p.begin(&printer)) return Fail(error, CannotOpen(printer));
  const Margins mg = MarginsOf(printer.width(), printer.height());
  copy->documentLayout()->setPaintDevice(&printer);
  copy->setDocumentMargin(0);
  const QSizeF page(mg.right - mg.left, mg.bottom - mg.top);
  copy->setPageSize(page);
  const int count = copy->pageCount();
  for (int i = 0; i < count; ++i) {
    if (i > 0 && !printer.newPage()) {
      printer.abort();
      return Fail(error, JobFailed());
    }
    p.save();
    p.translate(mg.left, mg.top - i * page.height());
    copy->drawContents(&p, QRectF(0, i * page.height(), page.width(), page.height()));
    p.restore();
  }
  if (!p.end()) return Fail(error, JobFailed());
  return true;
}

}  // namespace zprint
