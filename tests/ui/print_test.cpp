// Printing: the page layout as a pure function, and the three windows
// printed to PDF through the print action, read back with pdftotext.
#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTabWidget>

#include "UiFixture.h"
#include "ui/Printing.h"

namespace {

using zprint::DrawText;
using zprint::Metrics;
using zprint::Page;

// Every character 10 pixels wide; a page of 1000 x 2000: margins 100, 100, 900, 1900.
Metrics FixedMetrics(int fh = 20) {
  Metrics m;
  m.pageWidth = 1000;
  m.pageHeight = 2000;
  m.fontHeight = fh;
  m.width = [](const QString& s) { return static_cast<int>(s.size()) * 10; };
  return m;
}

QString Footer(int n) { return QStringLiteral("Seite %1").arg(n); }

QStringList Numbered(int n) {
  QStringList lines;
  for (int i = 1; i <= n; ++i) lines << QStringLiteral("L%1").arg(i);
  return lines;
}

// The line texts of all pages, without titles and footers.
QStringList BodyTexts(const std::vector<Page>& pages, const QString& title) {
  QStringList out;
  for (const Page& p : pages)
    for (const DrawText& d : p)
      if (d.text != title && !d.text.startsWith(QLatin1String("Seite "))) out << d.text;
  return out;
}

TEST(PrintLayout, MarginsAndCentredTitleAndFooter) {
  const auto mg = zprint::MarginsOf(1001, 2019);
  EXPECT_EQ(mg.left, 100);
  EXPECT_EQ(mg.top, 100);
  EXPECT_EQ(mg.right, 901);
  EXPECT_EQ(mg.bottom, 1919);
  const auto pages = zprint::LayoutPages({}, QStringLiteral("Titel"), Footer, FixedMetrics());
  ASSERT_EQ(pages.size(), 1u);  // an empty window: one page with title and footer
  ASSERT_EQ(pages[0].size(), 2u);
  EXPECT_EQ(pages[0][0], (DrawText{100 + (800 - 50) / 2, 100, QStringLiteral("Titel")}));
  EXPECT_EQ(pages[0][1], (DrawText{100 + (800 - 70) / 2, 1900, QStringLiteral("Seite 1")}));
}

TEST(PrintLayout, LinePitchAndFirstLine) {
  const auto pages = zprint::LayoutPages({"a", "b"}, QString(), Footer, FixedMetrics());
  ASSERT_EQ(pages.size(), 1u);
  // The first line stands at top + 2 fh + 8, each further one fh + 8 lower.
  EXPECT_EQ(pages[0][1], (DrawText{100, 100 + 48, "a"}));
  EXPECT_EQ(pages[0][2], (DrawText{100, 100 + 76, "b"}));
}

TEST(PrintLayout, TabStops) {
  // The tab width is that of "999999999": 90 pixels.
  const struct {
    QString line;
    std::vector<std::pair<int, QString>> pieces;  // x offset from the left margin, text
  } cases[] = {
      {"\tX", {{90, "X"}}},
      {"123456789\tY", {{0, "123456789"}, {180, "Y"}}},  // exactly one tab wide: two tab widths on
      {"ab\tcd\t\tef", {{0, "ab"}, {90, "cd"}, {270, "ef"}}},
      {"no tabs", {{0, "no tabs"}}},
  };
  const Metrics m = FixedMetrics();
  for (const auto& c : cases) {
    Page out;
    zprint::LayoutTabbedLine(zprint::MarginsOf(1000, 2000), 40, c.line, m, out);
    ASSERT_EQ(out.size(), c.pieces.size()) << c.line.toStdString();
    for (std::size_t i = 0; i < out.size(); ++i) {
      EXPECT_EQ(out[i].x, 100 + c.pieces[i].first) << c.line.toStdString();
      EXPECT_EQ(out[i].y, 140);
      EXPECT_EQ(out[i].text, c.pieces[i].second);
    }
  }
}

TEST(PrintLayout, PageBreaksKeepEveryLineOnceAndEndWithAFooter) {
  // A break follows the line that ends below bottom - 3 fh: with fh 20 that
  // is the 62nd line of a page.
  const struct {
    int lines;
    std::size_t pages;
  } cases[] = {{1, 1}, {61, 1}, {62, 2}, {63, 2}, {124, 3}, {200, 4}};
  for (const auto& c : cases) {
    const QStringList lines = Numbered(c.lines);
    const auto pages = zprint::LayoutPages(lines, QStringLiteral("T"), Footer, FixedMetrics());
    ASSERT_EQ(pages.size(), c.pages) << c.lines;
    EXPECT_EQ(BodyTexts(pages, QStringLiteral("T")), lines) << c.lines;
    for (std::size_t i = 0; i < pages.size(); ++i) {
      EXPECT_EQ(pages[i].front().text, "T");
      EXPECT_EQ(pages[i].back().text, Footer(static_cast<int>(i) + 1)) << c.lines;
      EXPECT_EQ(pages[i].back().y, 1900);
      for (const DrawText& d : pages[i]) EXPECT_LE(d.y, 1900);
    }
  }
  // The last line breaking the page leaves one page with only title and footer.
  const auto pages = zprint::LayoutPages(Numbered(62), QStringLiteral("T"), Footer, FixedMetrics());
  EXPECT_EQ(pages.back().size(), 2u);
}

TEST(PrintLayout, TinyPagesStillEnd) {
  Metrics m = FixedMetrics(400);  // every line breaks the page
  const auto pages = zprint::LayoutPages(Numbered(3), QStringLiteral("T"), Footer, m);
  EXPECT_EQ(BodyTexts(pages, QStringLiteral("T")), Numbered(3));
  EXPECT_EQ(pages.back().back().text, Footer(static_cast<int>(pages.size())));
}

// ---- through the window --------------------------------------------------------

class PrintWindow : public UiTest {
 protected:
  QString Pdf(const char* name) { return QString::fromStdString(env->Path(name)); }
  QString PdfText(const QString& pdf) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    if (!p.waitForFinished(20000)) return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
  }
  int PdfPages(const QString& pdf) {
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {pdf});
    p.waitForFinished(20000);
    for (const QString& l : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n')))
      if (l.startsWith(QLatin1String("Pages:"))) return l.mid(6).trimmed().toInt();
    return -1;
  }
};

TEST_F(PrintWindow, FileWindowPagesTitlesAndFooters) {
  MakeForm();
  QStringList lines = Numbered(150);
  lines[0] = QStringLiteral("A\tB");
  ui()->RichEdit2->setPlainText(lines.join(QLatin1Char('\n')));
  form->FileName = QStringLiteral("/somewhere/achse1.mcl");
  ui()->PageControl1->setCurrentWidget(ui()->SheetDatei);
  const QString pdf = Pdf("file.pdf");
  env->QueueText(pdf);
  ui()->FilePrint1->trigger();
  ASSERT_TRUE(QFileInfo(pdf).size() > 0);
  const QString text = PdfText(pdf);
  const int pages = PdfPages(pdf);
  ASSERT_GE(pages, 2);
  EXPECT_EQ(text.count(QStringLiteral("KESTROWAN Axiscope - achse1.mcl")), pages);
  for (int n = 1; n <= pages; ++n) EXPECT_TRUE(text.contains(QStringLiteral("Seite %1 ").arg(n))) << n;
  EXPECT_TRUE(text.contains(QStringLiteral("L150")));
  EXPECT_TRUE(text.contains(QStringLiteral("L75")));
  EXPECT_TRUE(env->MessageTexts().isEmpty());
}

TEST_F(PrintWindow, UploadWindowAndHistoryUntouched) {
  MakeForm();
  ui()->RichEdit3->setPlainText(QStringLiteral("upload line"));
  ui()->PageControl1->setCurrentWidget(ui()->SheetUpload);
  const QString upload = Pdf("upload.pdf");
  env->QueueText(upload);
  ui()->FilePrint1->trigger();
  EXPECT_TRUE(PdfText(upload).contains(QStringLiteral("KESTROWAN Axiscope - Upload")));

  form->WriteHistory(QStringLiteral("history line"), true);
  ui()->RichEdit1->document()->setModified(false);
  const QString before = ui()->RichEdit1->toPlainText();
  ui()->PageControl1->setCurrentWidget(ui()->SheetHistorie);
  const QString history = Pdf("history.pdf");
  env->QueueText(history);
  ui()->FilePrint1->trigger();
  const QString text = PdfText(history);
  EXPECT_TRUE(text.contains(QStringLiteral("KESTROWAN Axiscope - History")));
  EXPECT_TRUE(text.contains(QStringLiteral("history line")));
  // Printing works on a copy: the history keeps its text and state.
  EXPECT_EQ(ui()->RichEdit1->toPlainText(), before);
  EXPECT_FALSE(ui()->RichEdit1->document()->isModified());
}

TEST_F(PrintWindow, CancelPrintsNothingAndAFailedJobIsReported) {
  MakeForm();
  ui()->PageControl1->setCurrentWidget(ui()->SheetDatei);
  env->QueueCancel();
  EXPECT_FALSE(form->FilePrint1Execute());
  EXPECT_TRUE(env->MessageTexts().isEmpty());
  // A print file that cannot be written is an error, never a silent success.
  env->QueueText(Pdf("no-such-folder/out.pdf"));
  EXPECT_FALSE(form->FilePrint1Execute());
  ASSERT_EQ(env->MessageTexts().size(), 1);
  EXPECT_TRUE(env->MessageTexts().front().contains(QStringLiteral("no-such-folder")));
}

}  // namespace
