#include "ui/ScriptDialog.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QUrl>
#include <limits>

#include "core/MainStrings.h"
#include "core/Records.h"
#include "platform/Codec1252.h"
#include "platform/Dialogs.h"
#include "platform/Guarded.h"
#include "ui_ScriptDialog.h"

TScriptDialog* ScriptDialog = nullptr;

TScriptDialog::TScriptDialog(QWidget* owner) : QDialog(owner), ui_(new Ui::TScriptDialog) {
  ui_->setupUi(this);
  setWindowFlags((windowFlags() | Qt::MSWindowsFixedSizeDialogHint) & ~Qt::WindowContextHelpButtonHint);
  setProperty("HelpContext", kHelpContext);
  ui_->Edit_ScriptZeit->setText(QString::number(Ini.ScriptTimeout));
  // Pasted text too: the key filter alone only sees typed keys.
  ui_->Edit_ScriptZeit->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), ui_->Edit_ScriptZeit));
  ui_->Edit_ScriptZeit->installEventFilter(this);
  ScriptDialog = this;
}

TScriptDialog::~TScriptDialog() {
  // A later instance may have taken over the global pointer, so it is cleared only while it still
  // points here.
  if (ScriptDialog == this) ScriptDialog = nullptr;
  delete ui_;
}

QLineEdit* TScriptDialog::Edit_ScriptZeit() const { return ui_->Edit_ScriptZeit; }
QPushButton* TScriptDialog::OKBtn() const { return ui_->OKBtn; }
QPushButton* TScriptDialog::CancelBtn() const { return ui_->CancelBtn; }
QPushButton* TScriptDialog::HelpBtn() const { return ui_->HelpBtn; }

void TScriptDialog::on_OKBtn_clicked() { accept(); }
void TScriptDialog::on_CancelBtn_clicked() { reject(); }

void TScriptDialog::on_HelpBtn_clicked() {
  zplat::Guarded("script dialog help", [this] { HelpBtnClick(ui_->HelpBtn); });
}

void TScriptDialog::done(int r) {
  zplat::Guarded("script dialog close", [&] { CloseForm(this, r); });
  QDialog::done(r);
}

void TScriptDialog::CloseForm(QObject*, int modalResult) {
  if (modalResult != QDialog::Accepted) return;
  bool ok = false;
  // An empty text gives ok = false. Reading 64 bits lets the range be checked before narrowing:
  // 2147483647 is taken, 2147483648 leaves the old time-out, and 0 is accepted.
  const qlonglong seconds = ui_->Edit_ScriptZeit->text().trimmed().toLongLong(&ok);
  if (ok && seconds >= 0 && seconds <= std::numeric_limits<int32_t>::max()) Ini.ScriptTimeout = static_cast<int32_t>(seconds);
}

void TScriptDialog::EditKeyPress(QObject*, QChar& key) {
  if (!(key >= QLatin1Char('0') && key <= QLatin1Char('9')) && key != QChar(8)) key = QChar(0);
}

bool TScriptDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui_->Edit_ScriptZeit && event->type() == QEvent::KeyPress) {
    const auto* ke = static_cast<QKeyEvent*>(event);
    const QString text = ke->text();
    // Enter, Escape and Tab are the dialog's keys, never the edit's.
    const int k = ke->key();
    const bool dialogKey = k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Escape || k == Qt::Key_Tab ||
                           k == Qt::Key_Backtab;
    if (!text.isEmpty() && !dialogKey) {
      // EditKeyPress answers through the reference: a nulled character means the key is eaten
      // here. Keys without text, such as the arrows, do not get this far.
      QChar key = text.at(0);
      EditKeyPress(watched, key);
      if (key.isNull()) return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TScriptDialog::HelpBtnClick(QObject*) {
  // The program's help file; the viewers here open it at its start, not
  // at the dialog's context.
  const QString file = zplat::FromAnsi(Ini.ProgramDir) + zcore::LoadStr(50);
  if (QFileInfo(file).isFile()) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(file));
    return;
  }
  zplat::MessageBox(zcore::LoadStr(72).replace(QStringLiteral("%s"), file), zplat::MsgIcon::Warning,
                    zplat::MsgButtons::OK, QString(), 0, this);
}
