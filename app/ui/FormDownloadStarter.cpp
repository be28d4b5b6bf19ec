#include "ui/FormDownloadStarter.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>

#include "core/AutomationServer.h"
#include "core/MainStrings.h"
#include "core/Records.h"
#include "firmora/FirmoraApi.h"
#include "platform/BusyCursor.h"
#include "platform/Dialogs.h"
#include "platform/FileRead.h"
#include "platform/Paths.h"
#include "platform/ScopeGuard.h"
#include "ui/Help.h"

namespace {
QString Title() { return QCoreApplication::translate("TFormDownloadStarter", "Firmware Update"); }

int Show(QWidget* parent, const QString& text, zplat::MsgIcon icon, zplat::MsgButtons buttons = zplat::MsgButtons::OK) {
  return zplat::MessageBox(text, icon, buttons, Title(), 0, parent);
}
}  // namespace

TFormDownloadStarter::TFormDownloadStarter(QWidget* owner, int nodeNr, bool isCan, bool fullDownloadAllowed)
    : QDialog(owner), nodeNr_(nodeNr) {
  setObjectName(QStringLiteral("FormDownloadStarter"));
  setWindowTitle(Title());
  setFixedSize(385, 232);
  setFont(QFont(QStringLiteral("Tahoma"), 8));
  setProperty("HelpContext", kHelpContext);
  auto make = [this](auto* w, const char* name, QRect r) {
    w->setObjectName(QString::fromLatin1(name));
    w->setGeometry(r);
    return w;
  };
  ButtonLoadFirmware = make(new QPushButton(tr("Firmware-Datei laden"), this), "ButtonLoadFirmware", {8, 8, 170, 30});
  CheckBoxFullDownload =
      make(new QCheckBox(tr("kompletter Firmware-Download"), this), "CheckBoxFullDownload", {200, 14, 180, 20});
  StaticText1 = make(new QLabel(tr("Firmware-Update für ausgewählten Knoten %d an %s mit"), this), "StaticText1",
                     {8, 46, 369, 44});
  StaticText2 = make(new QLabel(tr("Stellen Sie sicher, dass der Antrieb momentan keine Fahraufträge ausführt "
                                               "und die Stromversorgung von PC und Steuerung während des gesamten "
                                               "Update-Vorgangs eingeschaltet bleibt!"),
                                this),
                     "StaticText2", {8, 96, 369, 84});
  ButtonStart = make(new QPushButton(tr("Download starten"), this), "ButtonStart", {8, 194, 120, 28});
  ButtonCancel = make(new QPushButton(tr("Abbrechen"), this), "ButtonCancel", {160, 194, 100, 28});
  ButtonHelp = make(new QPushButton(tr("Hilfe"), this), "ButtonHelp", {272, 194, 100, 28});
  for (QLabel* l : {StaticText1, StaticText2}) {
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    l->setWordWrap(true);
  }
  StaticText2->setStyleSheet(QStringLiteral("color: red"));
  heading_ = StaticText1->text();
  heading_.replace(QStringLiteral("%d"), QString::number(nodeNr)).replace(QStringLiteral("%s"), isCan ? "CAN" : "COM");
  CheckBoxFullDownload->setVisible(fullDownloadAllowed);
  StaticText1->hide();
  StaticText2->hide();
  ButtonStart->setEnabled(false);
  ButtonCancel->setAutoDefault(false);
  connect(ButtonLoadFirmware, &QPushButton::clicked, this, [this] { ButtonLoadFirmwareClick(); });
  connect(ButtonStart, &QPushButton::clicked, this, [this] { ButtonStartClick(); });
  connect(ButtonCancel, &QPushButton::clicked, this, [this] { ButtonCancelClick(); });
  connect(ButtonHelp, &QPushButton::clicked, this, [this] { ButtonHelpClick(); });
}

void TFormDownloadStarter::ButtonLoadFirmwareClick() {
  const QString file = zplat::GetOpenFileName(tr("Firmware-Date laden"),
                                              tr("Firmware-Dateien (*.s)|*.s|Alle Dateien (*.*)|*.*"),
                                              QString(), QString(), this);
  if (file.isEmpty()) return;
  firmwareFile_ = QFileInfo(file).absoluteFilePath();
  StaticText1->setText(heading_ + "\n\"" + QFileInfo(file).fileName() + "\"");
  StaticText1->show();
  StaticText2->show();
  ButtonStart->setEnabled(true);
}

void TFormDownloadStarter::ButtonCancelClick() { reject(); }

// Escape, the window's close button and ButtonCancelClick arrive here, so one check covers them.
// accept() does not pass through it.
void TFormDownloadStarter::reject() {
  // Closing the window while the library works would end the modal loop.
  if (!running_) QDialog::reject();
}

void TFormDownloadStarter::ButtonHelpClick() { zhelp::ShowContext(kHelpContext, this); }

// Returns the path of the bootloader with the greatest version text, or an empty string when the
// folder holds none; the start then goes on without one.
QString TFormDownloadStarter::NewestBootloader(const QString& firmwareDir) {
  const QString dir = QString::fromStdString(zplat::ResolveStoredPath("", firmwareDir.toStdString() + "\\BL"));
  const QStringList names =
      QDir(dir).entryList({QString::fromLatin1(kBootloaderPartNumber) + "*.s"}, QDir::Files, QDir::Name | QDir::IgnoreCase);
  // The version runs from character 12 to the next dash: with that dash at 16 it is characters 12
  // to 15. The offset is tied to the length of the part number and has to change with it. A name
  // without such a dash counts as having an empty version.
  auto versionOf = [](const QString& name) {
    const int dash = name.indexOf('-', 12);
    return dash < 0 ? QString() : name.mid(12, dash - 12);
  };
  QString best, bestVersion;
  for (const QString& n : names) {
    const QString v = versionOf(n);
    // The first name is taken whatever its version. Later ones must be greater, character by
    // character, so on a tie the first in name order stays.
    if (best.isEmpty() || v > bestVersion) {
      best = n;
      bestVersion = v;
    }
  }
  return best.isEmpty() ? QString() : QDir(dir).filePath(best);
}

bool TFormDownloadStarter::ReadAsCrLfText(const QString& path, std::vector<unsigned char>& out, QString& error) {
  QByteArray all;
  if (!zplat::ReadFileForUser(path, kBufferSize, all, error)) return false;
  out.clear();
  out.reserve(static_cast<size_t>(all.size()) + 1024);
  qsizetype i = 0;
  while (i < all.size()) {
    qsizetype e = i;
    while (e < all.size() && all[e] != '\r' && all[e] != '\n') ++e;
    out.insert(out.end(), all.begin() + i, all.begin() + e);
    out.push_back('\r');
    out.push_back('\n');
    if (e < all.size() && all[e] == '\r' && e + 1 < all.size() && all[e + 1] == '\n') ++e;
    i = e + 1;
  }
  return true;
}

// Codes 0 and 1 have texts of their own only after a download. Other codes give text 82 followed
// by a reason, or by the number itself when there is no text: -2 gives 82 and 85, -4 gives 82 and
// "-4". After a check, -1, -6 and -8 are also shown as numbers.
QString TFormDownloadStarter::ResultText(int code, bool fromCheck) {
  if (!fromCheck) {
    if (code == 0) return zcore::LoadStr(80);
    if (code == 1) return zcore::LoadStr(81);
  }
  int s = 0;
  switch (code) {
    case -1: s = fromCheck ? 0 : 84; break;
    case -2: s = 85; break;
    case -3: s = 86; break;
    case -5: s = 87; break;
    case -6: s = fromCheck ? 0 : 88; break;
    case -7: s = 89; break;
    case -8: s = fromCheck ? 0 : 90; break;
    default: break;
  }
  return zcore::LoadStr(82) + (s ? zcore::LoadStr(s) : QString::number(code));
}

bool TFormDownloadStarter::TooLarge(const QString& path, const std::vector<unsigned char>& text) {
  if (text.size() <= static_cast<size_t>(kBufferSize)) return false;
  Show(this,
       tr("Die Datei \"%1\" ist zu groß für den Download (%2 Bytes, höchstens %3)!")
           .arg(QFileInfo(path).fileName())
           .arg(text.size())
           .arg(kBufferSize),
       zplat::MsgIcon::Error);
  return true;
}

void TFormDownloadStarter::ButtonStartClick() {
  if (running_ || firmwareFile_.isEmpty()) return;
  const InterfaceKnotenTyp* entry = CurrentEntry();
  if (!entry) return;
  const std::string protocolPluginPath =
      Ini.PluginProtocolDir + entry->Protocol[static_cast<size_t>(std::max(0, NodeExplorer.CurrentProtocol)) % kMaxProtocols];

  // Both images first: one the buffer cannot hold is refused before the
  // library is touched, and the dialog stays open for another choice.
  std::vector<unsigned char> boot, firmware;
  QString error;
  const QString bootFile = NewestBootloader(QString::fromStdString(Ini.FirmwareDir));
  for (const auto& [file, image] : {std::pair{bootFile, &boot}, std::pair{firmwareFile_, &firmware}}) {
    if (file.isEmpty()) continue;
    if (!ReadAsCrLfText(file, *image, error)) {
      Show(this, error, zplat::MsgIcon::Error);
      return;
    }
    if (TooLarge(file, *image)) return;
  }

  zplat::Library lib;
  if (!lib.Load(zplat::ProgramDir() + "Firmora.so")) {
    zplat::MessageBox(zcore::LoadStr(79), zplat::MsgIcon::None, zplat::MsgButtons::OK, QString(), 0, this);
    return;
  }
  auto DlInit = lib.Function<TDlInit>("DlInit");
  auto DlClose = lib.Function<TDlClose>("DlClose");
  auto DlBootloaderFile = lib.Function<TDlBootloaderFile>("DlBootloaderFile");
  auto DlFirmwareFile = lib.Function<TDlFirmwareFile>("DlFirmwareFile");
  auto DlCompatibilityCheck = lib.Function<TDlCompatibilityCheck>("DlCompatibilityCheck");
  auto DlDownloadFile = lib.Function<TDlDownloadFile>("DlDownloadFile");
  if (!DlInit || !DlClose || !DlBootloaderFile || !DlFirmwareFile || !DlCompatibilityCheck || !DlDownloadFile) {
    zplat::MessageBox(zcore::LoadStr(79), zplat::MsgIcon::None, zplat::MsgButtons::OK, QString(), 0, this);
    return;
  }

  running_ = true;
  {
    zplat::BusyCursorScope hourglass;
    // Automation calls wait until the download is over: they would talk to
    // the node in the middle of its transfer.
    zauto::TAutomationServer* automation = zauto::TAutomationServer::Instance();
    if (automation) automation->Hold(true);
    zplat::ScopeGuard release([automation] {
      if (automation && automation == zauto::TAutomationServer::Instance()) automation->Hold(false);
    });
    // Disabled, not hidden: hiding would end the modal loop and free the
    // main window while the library still processes events.
    setEnabled(false);
    if (DlInit(1, protocolPluginPath.c_str(), 1) == 0) {
      if (!boot.empty()) DlBootloaderFile(boot.data(), static_cast<int32_t>(boot.size()));
      const std::string name = QFileInfo(firmwareFile_).fileName().toStdString();
      int32_t r = DlFirmwareFile(name.c_str(), firmware.data(), static_cast<int32_t>(firmware.size()));
      bool cancelled = false;
      if (r == 0) {
        if (CheckBoxFullDownload->isVisible() && CheckBoxFullDownload->isChecked()) {
          if (Show(this, zcore::LoadStr(91), zplat::MsgIcon::Question, zplat::MsgButtons::YesNo) == zplat::IDYES)
            r = DlDownloadFile(nodeNr_, 1);
          else
            cancelled = true;
        } else {
          bool older = false;
          const int32_t check = DlCompatibilityCheck(nodeNr_, &older);
          if (check == 0) {
            if (older && Show(this, zcore::LoadStr(83), zplat::MsgIcon::Question, zplat::MsgButtons::YesNo) != zplat::IDYES)
              cancelled = true;
            if (!cancelled) r = DlDownloadFile(nodeNr_, 0);
          } else {
            Show(this, ResultText(check, true), zplat::MsgIcon::Error);
            cancelled = true;
          }
        }
      }
      if (!cancelled)
        Show(this, ResultText(r, false),
             r == 0 ? zplat::MsgIcon::Information : r == 1 ? zplat::MsgIcon::Warning : zplat::MsgIcon::Error);
      DlClose();
    }
    lib.Unload();
  }
  running_ = false;
  setEnabled(true);
  accept();
}
