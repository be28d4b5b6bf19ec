// Printing of the three text windows, and the printer set-up.
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <exception>

#include "platform/BusyCursor.h"
#include "platform/Dialogs.h"
#include "ui/Printing.h"
#include "ui/TMainForm.h"
#include "ui/TMainFormUi.h"

namespace {
// One printer for the whole run, so the set-up dialog's choice holds for
// the next print.
class PrinterHolder : public QObject {
 public:
  using QObject::QObject;
  QPrinter printer{QPrinter::HighResolution};
};

// A PDF path answered by a script or test prints into that file; "OK"
// keeps the printer chosen in the real dialog.
void ApplyAnswer(QPrinter& printer, const QString& answer) {
  // The comparison ignores case, so "ok" counts as well; other text is taken as a file name.
  if (answer.compare(QLatin1String("OK"), Qt::CaseInsensitive) == 0) return;
  // Format and file name stay set on the shared printer, so they also hold for the next print
  // until a dialog or another answer changes them.
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(answer);
}

void ShowPrintError(const QString& text) { zplat::MessageBox(text, zplat::MsgIcon::Error, zplat::MsgButtons::OK); }
}  // namespace

// The holder is made on the first call as a child of the window, so Qt deletes it with the window
// and the returned reference must not outlive that.
QPrinter& TMainForm::Printer() {
  // PrinterHolder has no Q_OBJECT, so the type alone would match other QObject children; the
  // object name picks the right one.
  auto* holder = findChild<PrinterHolder*>(QStringLiteral("PrinterHolder"), Qt::FindDirectChildrenOnly);
  if (!holder) {
    holder = new PrinterHolder(this);
    // Without the name the next call would not find the holder and would make a new printer with
    // default settings.
    holder->setObjectName(QStringLiteral("PrinterHolder"));
  }
  return holder->printer;
}

void TMainForm::SetupPrintActions() {
  ui_->FilePrint1->setToolTip(tr("Drucken"));
  ui_->FilePrint1->setStatusTip(tr("Aktuelle Datei drucken"));
  connect(ui_->FilePrint1, &QAction::triggered, this, [this] { FilePrint1Execute(); });
  connect(ui_->FilePrintSetup1, &QAction::triggered, this, [this] {
    QPrinter& printer = Printer();
    std::optional<QString> answer = zplat::CallerDialog(
        zplat::DialogKind::Print, tr("Druckereinstellungen"),
        [&printer](QWidget* parent) -> std::optional<QString> {
          QPageSetupDialog dialog(&printer, parent);
          if (dialog.exec() != QDialog::Accepted) return std::nullopt;
          return QStringLiteral("OK");
        },
        this);
    if (answer) ApplyAnswer(printer, *answer);
  });
}

bool TMainForm::FilePrint1Execute() {
  QPrinter& printer = Printer();
  std::optional<QString> answer = zplat::CallerDialog(
      zplat::DialogKind::Print, tr("Drucken"),
      [&printer](QWidget* parent) -> std::optional<QString> {
        QPrintDialog dialog(&printer, parent);
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        return QStringLiteral("OK");
      },
      this);
  if (!answer) return false;
  ApplyAnswer(printer, *answer);
  QString error;
  bool ok = false;
  try {
    zplat::BusyCursorScope busy;
    QWidget* sheet = ui_->PageControl1->currentWidget();
    if (sheet == ui_->SheetHistorie) {
      const QString title = QStringLiteral("KESTROWAN Axiscope - History");
      ok = zprint::PrintDocument(printer, *ui_->RichEdit1->document(),
                                 title + QStringLiteral("   ") + zprint::PrintDateTime(), title, &error);
    } else {
      const bool file = sheet == ui_->SheetDatei;
      QPlainTextEdit* edit = file ? static_cast<QPlainTextEdit*>(ui_->RichEdit2) : static_cast<QPlainTextEdit*>(ui_->RichEdit3);
      QStringList lines;
      for (QTextBlock b = edit->document()->begin(); b.isValid(); b = b.next()) lines << b.text();
      if (lines.size() == 1 && lines.front().isEmpty()) lines.clear();
      const QString title = file ? QStringLiteral("KESTROWAN Axiscope - ") + QFileInfo(FileName).fileName()
                                 : QStringLiteral("KESTROWAN Axiscope - Upload");
      ok = zprint::PrintLines(printer, edit->font(), lines, title, &error);
    }
  } catch (const std::exception& e) {
    error = QString::fromLocal8Bit(e.what());
  }
  if (!ok) ShowPrintError(error.isEmpty() ? tr("Der Druckauftrag ist fehlgeschlagen.") : error);
  return ok;
}
