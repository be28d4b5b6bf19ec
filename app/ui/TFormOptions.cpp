#include "ui/TFormOptions.h"

#include <QCoreApplication>

#include <QEvent>
#include <QMetaObject>
#include <QMouseEvent>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "core/Records.h"
#include "platform/Dialogs.h"
#include "platform/Paths.h"
#include "ui/Help.h"
#include "ui_TFormOptions.h"

TFormOptions* FormOptions = nullptr;

TFormOptions::TFormOptions(QWidget* owner) : QDialog(owner), ui_(new Ui::TFormOptions) {
  ui_->setupUi(this);
  setFixedSize(359, 214);
  ui_->CancelBtn->setAutoDefault(false);
  ui_->HelpBtn->setAutoDefault(false);
  ui_->ButtonStartPatchwell->setAutoDefault(false);
  connect(ui_->OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui_->CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  connect(ui_->HelpBtn, &QPushButton::clicked, this, [this] { HelpBtnClick(); });
  connect(ui_->ButtonStartPatchwell, &QPushButton::clicked, this, [this] { ButtonStartPatchwellClick(); });
  // The word-wrapped text stands beside its check box and toggles it.
  ui_->LabelPassiveMode->installEventFilter(this);
  FormOptions = this;
}

TFormOptions::~TFormOptions() {
  if (FormOptions == this) FormOptions = nullptr;
  delete ui_;
}

void TFormOptions::SetUpdateCheck(bool on) { ui_->CheckBoxUpdates->setChecked(on); }
bool TFormOptions::GetUpdateCheck() const { return ui_->CheckBoxUpdates->isChecked(); }
void TFormOptions::SetPassiveCheck(bool on) { ui_->CheckBoxPassiveMode->setChecked(on); }
bool TFormOptions::GetPassiveCheck() const { return ui_->CheckBoxPassiveMode->isChecked(); }

namespace {
// Why the updater could not be started, as StartProgram checks it.
QString WhyNotStarted(const std::string& program, const std::string& folder) {
  struct stat st{};
  const QString path = QString::fromLocal8Bit(program.c_str());
  if (stat(program.c_str(), &st) != 0) return path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return path + QCoreApplication::translate("TFormOptions", ": keine gewöhnliche Datei");
  if (access(program.c_str(), X_OK) != 0) return path + QCoreApplication::translate("TFormOptions", ": nicht ausführbar");
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return QString::fromLocal8Bit(folder.c_str()) + QCoreApplication::translate("TFormOptions", ": kein Ordner");
  return path + QCoreApplication::translate("TFormOptions", ": der Start ist fehlgeschlagen");
}
}  // namespace

void TFormOptions::ButtonStartPatchwellClick() {
  // The dialog closes as cancelled once this click is handled, so the check
  // boxes are not taken over.
  QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
  // By absolute path from the program folder, never through a search path.
  const std::string program = zplat::ResolveStoredPath(Ini.ProgramDir, "Patchwell.exe");
  if (zplat::StartProgram(program, {}, Ini.ProgramDir, false)) return;
  zplat::MessageBox(tr("Patchwell konnte nicht gestartet werden:") + QStringLiteral("\n") +
                        WhyNotStarted(program, Ini.ProgramDir),
                    zplat::MsgIcon::Error, zplat::MsgButtons::OK, QString(), 0, parentWidget());
}

void TFormOptions::HelpBtnClick() { zhelp::ShowContext(5, this); }

bool TFormOptions::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui_->LabelPassiveMode && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    ui_->CheckBoxPassiveMode->toggle();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}
