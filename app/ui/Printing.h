#pragma once
// Printing of the history, file and upload windows. The page layout of the
// file and upload windows is a pure function of the lines and the printer's
// metrics, so it is tested without a printer.
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class QFont;
class QPrinter;
class QTextDocument;

namespace zprint {

// Printer pixels.
struct Metrics {
  int pageWidth = 0;
  int pageHeight = 0;
  int fontHeight = 0;
  std::function<int(const QString&)> width;
};

struct Margins {
  int left = 0, top = 0, right = 0, bottom = 0;
};
Margins MarginsOf(int pageWidth, int pageHeight);

// One text drawn with its top left corner at (x, y).
struct DrawText {
  int x = 0;
  int y = 0;
  QString text;
  bool operator==(const DrawText&) const = default;
};
using Page = std::vector<DrawText>;

// footer(n) gives the footer text of page n (from 1).
std::vector<Page> LayoutPages(const QStringList& lines, const QString& title,
                              const std::function<QString(int)>& footer, const Metrics& m);
// One line at y below the top margin, its tabs expanded to stops of the
// width of "999999999".
void LayoutTabbedLine(const Margins& margins, int y, const QString& line, const Metrics& m, Page& out);

// "Seite n   date time".
QString FooterText(int page, const QString& dateTime);
// The local short date and the time with seconds.
QString PrintDateTime();

// Prints the lines with the layout above in the font given; false with the
// reason when the printer cannot be opened or the job fails.
bool PrintLines(QPrinter& printer, const QFont& font, const QStringList& lines, const QString& title,
                QString* error);
// Prints a copy of the document with the title line and an empty line in
// front; the document itself is never changed.
bool PrintDocument(QPrinter& printer, const QTextDocument& document, const QString& title, const QString& jobTitle,
                   QString* error);

}  // namespace zprint
