/*
 * Runs the updater's window: the constructor gathers settings from the registry and the
 * environment and hands them to the TUpdater, which does the network and setup work. A click on
 * the check button then leads through connection, version check, download and start, while the
 * silent check stops after the version check and leaves its result in the registry. Both paths
 * copy the updater's log into the memo before saving it, because the log files are written from
 * the memo alone. The clean-up of old files works apart from these flows and shares only the log
 * and the program folder.
 */
#include "TMainForm.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextCursor>
#include <QTime>
#include <cstdlib>

#include "engine/ProcessList.h"
#include "engine/WindowClose.h"
#include "platform/BusyCursor.h"
#include "platform/Codec1252.h"
#include "platform/Dialogs.h"
#include "platform/Registry.h"
#include "ui_TMainForm.h"

namespace patchwell {
namespace {

// Registry text is held in the ANSI code page while the form works in UTF-8, so values are
// converted on reading here and back again in WriteUserValue.
std::string Utf8(const std::string& ansi) { return zplat::FromAnsi(ansi).toStdString(); }
std::string Ansi(const std::string& utf8) { return zplat::ToAnsi(QString::fromStdString(utf8)); }

// A missing value and an empty one both come back as empty text, and callers treat the two alike.
std::string ReadText(const zplat::TRegistry& reg, const char* name) {
  const auto v = reg.ReadString(name);
  return v ? Utf8(*v) : std::string();
}

bool EndsWithSep(const std::string& s) { return !s.empty() && (s.back() == '/' || s.back() == '\\'); }

// A settings file that is there but cannot be read; a missing one is no
// fault (the key simply does not exist, as Internet settings on Linux).
bool SettingsFileUnreadable(zplat::RegRoot root) {
  const std::string path = zplat::TRegistry::FilePath(root);
  struct stat st{};
  // Only ENOENT means the file is missing; another error, such as a folder without access, counts
  // as unreadable.
  if (stat(path.c_str(), &st) != 0) return errno != ENOENT;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;
  char c;
  // One byte is read as a trial, since an open that succeeds does not prove that reading works. An
  // empty file gives 0 bytes and counts as readable.
  const bool unreadable = !S_ISREG(st.st_mode) || read(fd, &c, 1) < 0;
  close(fd);
  return unreadable;
}

// The folder above FirmwareDir, ending with a separator (or empty).
std::string ParentFolder(std::string dir) {
  // The closing separator goes first, or the loop would stop at once: "/data/Firmware/" becomes
  // "/data/Firmware" and then "/data/". A name without any separator ends up empty.
  if (EndsWithSep(dir)) dir.pop_back();
  while (!dir.empty() && !EndsWithSep(dir)) dir.pop_back();
  return dir;
}

}  // namespace

std::string ProxyFromUrl(const std::string& url) {
  std::string s = url;
  const std::size_t scheme = s.find("://");
  if (scheme != std::string::npos) s = s.substr(scheme + 3);
  // The path is cut before the search for '@', so an '@' in the path is not taken for the end of
  // the credentials.
  s = s.substr(0, s.find('/'));
  // Credentials are never used, logged or stored.
  const std::size_t at = s.rfind('@');
  if (at != std::string::npos) s = s.substr(at + 1);
  if (s.empty()) return {};
  // An IPv6 address has colons of its own, so for a bracketed host only a colon right after ']'
  // marks a port: "[::1]" becomes "[::1]:80".
  const bool bracketed = s[0] == '[';
  const std::size_t close = bracketed ? s.find(']') : std::string::npos;
  const bool hasPort = bracketed ? (close != std::string::npos && close + 1 < s.size() && s[close + 1] == ':')
                                 : s.find(':') != std::string::npos;
  return hasPort ? s : s + ":80";
}

TMainForm::TMainForm(QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::TMainForm>()), updater_(std::make_unique<TUpdater>()) {
  // The widgets exist only after setupUi, so it has to come before anything that uses ui_,
  // including AddLog.
  ui_->setupUi(this);
  ui_->MemoDebug->clear();
  ui_->ButtonClose->setShortcut(Qt::Key_Escape);
  // Step 2: own version.
  AddLog("Patchwell Logfile from: " + QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")).toStdString());
  AddLog("Patchwell Version = " +
         TUpdater::GetFileVersionString(QCoreApplication::applicationFilePath().toStdString()));

  // Step 3: per-user settings. A value missing from the key keeps its
  // default; otherwise the first silent check, which creates the key,
  // would blank the host name for good.
  hostname_ = kDefaultHostname;
  pathToUpdateFiles_ = kDefaultPathToUpdateFiles;
  {
    zplat::TRegistry reg(zplat::RegRoot::CurrentUser);
    if (reg.OpenKeyReadOnly(kUserUpdateKey)) {
      debugMode_ = QString::fromStdString(ReadText(reg, "Debug")).compare(QLatin1String("1"), Qt::CaseInsensitive) == 0;
      if (!debugMode_) {
        ui_->MemoDebug->hide();
        resize(375, height());
      }
      if (std::string h = ReadText(reg, "Hostname"); !h.empty()) hostname_ = h;
      if (std::string p = ReadText(reg, "PathToUpdateFiles"); !p.empty()) pathToUpdateFiles_ = p;
      proxyServer_ = ReadText(reg, "ProxyServer");
    }
  }
  // Step 4: normalise.
  if (hostname_.find(':') == std::string::npos) hostname_ += ":80";
  // The closing slash is added first, so an empty path becomes "/" and already meets the next
  // test; "updates" becomes "/updates/".
  if (pathToUpdateFiles_.empty() || pathToUpdateFiles_.back() != '/') pathToUpdateFiles_ += "/";
  if (pathToUpdateFiles_.find('/') != 0) pathToUpdateFiles_ = "/" + pathToUpdateFiles_;

  // Step 5: the system proxy; the environment's http_proxy where the setting is empty.
  {
    zplat::TRegistry reg(zplat::RegRoot::CurrentUser);
    // A key that cannot be opened is logged only if the settings file exists and cannot be read.
    if (reg.OpenKeyReadOnly(kInternetSettingsKey))
      windowsProxy_ = ReadText(reg, "ProxyServer");
    else if (SettingsFileUnreadable(zplat::RegRoot::CurrentUser))
      AddLog("Startup::Can't open registry");
    if (windowsProxy_.empty()) {
      const char* env = std::getenv("http_proxy");
      if (!env || !*env) env = std::getenv("HTTP_PROXY");
      if (env && *env) windowsProxy_ = ProxyFromUrl(env);
    }
  }

  // Step 6: per-machine folders.
  std::string firmwareDir, appData;
  {
    zplat::TRegistry reg(zplat::RegRoot::LocalMachine);
    if (reg.OpenKeyReadOnly(kMachineKey)) {
      firmwareDir = ReadText(reg, "FirmwareDir");
      installDir_ = ReadText(reg, "InstallDir");
      updater_->SetPublicKeyHex(ReadText(reg, kPublicKeyValue));
      appData = ParentFolder(firmwareDir);
      updatePath_ = appData + "Update/";
      const QString dir = QString::fromStdString(updatePath_);
      // The mode is set only on a folder created here; one that already exists keeps its own.
      if (!QFileInfo(dir).isDir() && QDir().mkpath(dir)) chmod(updatePath_.c_str(), 0700);
    } else {
      AddLog("Startup::Error reading registry directories");
    }
  }
  // Step 7.
  AddLog("Data from local Registry:");
  AddLog("  Hostname: " + hostname_);
  AddLog("  PathToUpdateFiles: " + pathToUpdateFiles_);
  AddLog("  ProxyServer: " + proxyServer_);
  AddLog("  AppDataPath: " + appData);
  AddLog("  UpdatePath: " + updatePath_);
  AddLog("  ProgramPath: " + installDir_);
  AddLog("  FirmwarePath: " + firmwareDir);
  // Step 8.
  updater_->SetServer(hostname_, pathToUpdateFiles_);
  updater_->SetUpdatePath(updatePath_);
  // The updater reports progress to this form; the form owns the updater, so the pointer stays
  // valid for as long as the updater lives.
  updater_->SetObserver(this);
}

// Defined here because unique_ptr needs the complete Ui::TMainForm to delete it, and the header
// only declares that type.
TMainForm::~TMainForm() = default;

void TMainForm::SetProgress(int percent) {
  ui_->ProgressBar1Step3->setValue(percent);
  // repaint draws at once instead of queueing an update for the event loop; the click handler that
  // started the download has not returned yet.
  ui_->ProgressBar1Step3->repaint();
}

void TMainForm::AppendMemo(const QString& line) {
  // memo_ keeps the lines independently of the widget, and WriteMemo saves from it.
  memo_ << line;
  QPlainTextEdit* memo = ui_->MemoDebug;
  memo->appendPlainText(line);
  // The cursor at the start of the newest line: the memo follows the log
  // and shows the time stamps, however long the line (it would otherwise
  // stay at the line's end and scroll sideways).
  QTextCursor c = memo->textCursor();
  c.movePosition(QTextCursor::End);
  c.movePosition(QTextCursor::StartOfBlock);
  memo->setTextCursor(c);
  memo->horizontalScrollBar()->setValue(0);
}

void TMainForm::AddLog(const std::string& text) {
  const QString line = QLatin1Char('[') + QTime::currentTime().toString(QStringLiteral("hh:mm:ss")) +
                       QLatin1String("] ") + QString::fromStdString(text);
  // Each line of a longer text becomes its own memo line, with the time stamp only on the first.
  // "\r\n" stands first in the pattern so that it counts as one break and not two.
  for (const QString& l : line.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")))) AppendMemo(l);
}

// Fetching the lines also empties the updater's log, so a second call after a failed start adds
// only what is new.
void TMainForm::CopyLog() {
  std::vector<std::string> lines;
  updater_->CopyLog(lines);
  static const QRegularExpression breaks(QStringLiteral("\r\n|\n|\r"));
  for (const std::string& l : lines)
    for (const QString& part : QString::fromStdString(l).split(breaks)) AppendMemo(part);
}

void TMainForm::WriteMemo(const std::string& fileName) {
  QFile f(QString::fromStdString(updatePath_ + fileName));
  // Truncate makes each save replace the file with the whole memo, so a second save on the same
  // day overwrites the daily log with the current session.
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;  // a log that cannot be written is skipped
  f.write((memo_.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
}

void TMainForm::SaveLog() { WriteMemo("Log_Update.txt"); }
void TMainForm::SaveErrorLog() { WriteMemo("Log_UpdateError.txt"); }
void TMainForm::SaveDailyLog() {
  WriteMemo("Log_" + QDate::currentDate().toString(QStringLiteral("yyyyMMdd")).toStdString() + ".txt");
}

void TMainForm::WriteUserValue(const char* name, const std::string& value) {
  zplat::TRegistry reg(zplat::RegRoot::CurrentUser);
  if (reg.OpenKey(kUserUpdateKey, true)) reg.WriteString(name, Ansi(value));
}

// Tries the stored proxy first and the system proxy second. The second try works on a copy that is
// taken over only on success, so a failure leaves both members as they were.
bool TMainForm::FindConnection() {
  if (updater_->GetInetParams(proxyServer_) >= 1) return true;
  std::string proxy = windowsProxy_;
  if (updater_->GetInetParamsFromWindows(proxy) == 1) {
    proxyServer_ = proxy;
    return true;
  }
  return false;
}

void TMainForm::RunSilentCheck() {
  // The flag is cleared before anything can fail, so a check without a connection or with an error
  // leaves "0" and not the result of an earlier run.
  WriteUserValue("UpdateAvailable", "0");
  const bool connected = FindConnection();
  if (connected) {
    // Saving the proxy that worked lets the next start try it first.
    WriteUserValue("ProxyServer", proxyServer_);
    if (updater_->CheckForUpdate() == 1) WriteUserValue("UpdateAvailable", "1");
  }
  CopyLog();
  if (connected)
    SaveLog();
  else
    SaveErrorLog();
}

void TMainForm::ShowMessage(int id) { zplat::MessageBox(LoadStr(id), zplat::MsgIcon::None, zplat::MsgButtons::OK, {}, 0, this); }

// Shows each step on the progress panel and collects the outcome in two flags: failed picks the
// log file, downloadDone_ decides whether the installation is offered. Declining the download sets
// neither, so the normal log is written and the flow ends.
void TMainForm::ButtonCheckUpdatesClick() {
  // Step 1.
  ui_->PanelStartup->hide();
  ui_->PanelManualProxySettings->hide();
  ui_->PanelUpdateProgress->show();
  ui_->LabelStep1->show();
  for (QWidget* w : {static_cast<QWidget*>(ui_->LabelStep1Ok), static_cast<QWidget*>(ui_->LabelStep2),
                     static_cast<QWidget*>(ui_->LabelStep2Ok), static_cast<QWidget*>(ui_->LabelStep3),
                     static_cast<QWidget*>(ui_->LabelStep3Ok), static_cast<QWidget*>(ui_->ProgressBar1Step3)})
    w->hide();
  ui_->ButtonCheckUpdates->setEnabled(false);
  downloadDone_ = false;
  bool failed = false;
  {
    // The scope restores the cursor on every way out, including the early return, and ends before
    // the installation dialogs.
    zplat::BusyCursorScope busy;
    // Step 2.
    if (!FindConnection()) {
      ui_->PanelUpdateProgress->hide();
      ui_->PanelManualProxySettings->show();
      // The check button stays disabled here; the OK and Cancel handlers of the proxy panel enable
      // it again.
      return;
    }
    // Step 3.
    WriteUserValue("ProxyServer", proxyServer_);
    ui_->LabelStep1Ok->show();
    ui_->LabelStep2->show();
    // Step 4.
    switch (updater_->CheckForUpdate()) {
      case 0: ShowMessage(10); break;
      case -1: ShowMessage(14); failed = true; break;
      case -2: ShowMessage(15); failed = true; break;
      case 1: {
        ui_->LabelStep2Ok->show();
        std::string size;
        const int s = updater_->GetSetupFileSize(size);
        if (s == -1) {
          ShowMessage(14);
          failed = true;
        } else if (s == -2) {
          ShowMessage(15);
          failed = true;
        } else if (s == 1) {
          QString text = LoadStr(11) + QStringLiteral("\n\n  ");
          if (!size.empty()) text += QStringLiteral("Size = ") + QString::fromStdString(size);
          if (zplat::MessageBox(text, zplat::MsgIcon::Question, zplat::MsgButtons::YesNo, windowTitle(), 0, this) ==
              zplat::IDYES) {
            ui_->LabelStep3->show();
            ui_->ProgressBar1Step3->setValue(0);
            ui_->ProgressBar1Step3->show();
            switch (updater_->DownloadSetup()) {
              case 1:
                ui_->LabelStep3Ok->show();
                downloadDone_ = true;
                // Takes back the flag that a silent check may have set, as the update is now on
                // disk.
                WriteUserValue("UpdateAvailable", "0");
                break;
              case -1: ShowMessage(14); failed = true; break;
              case -2: ShowMessage(15); failed = true; break;
              // Covers 0, which DownloadSetup gives for an empty setup.
              default: ShowMessage(16); failed = true; break;
            }
          }
        }
        break;
      }
      default: break;
    }
    // Step 5.
    ui_->LabelStep2Ok->show();
  }
  ui_->ButtonCheckUpdates->setEnabled(true);
  // The log is saved before the user is asked about the installation, so it is on disk whatever
  // follows.
  CopyLog();
  if (failed)
    SaveErrorLog();
  else
    SaveLog();
  // Step 6.
  if (!downloadDone_) return;
  SaveDailyLog();
  if (zplat::MessageBox(LoadStr(18), zplat::MsgIcon::Question, zplat::MsgButtons::YesNo, windowTitle(), 0, this) !=
      zplat::IDYES)
    return;
  if (IsProcessRunning("Zorvan4.exe")) {
    zplat::MessageBox(LoadStr(17), zplat::MsgIcon::Information, zplat::MsgButtons::OK, {}, 0, this);
    // Returns once the main window has handled the close; not found: the setup starts all the same.
    CloseWindow(QStringLiteral("TMainForm"), QStringLiteral("KESTROWAN Axiscope 4"));
  }
  if (updater_->InstallUpdate()) {
    close();
  } else {
    zplat::MessageBox(LoadStr(19), zplat::MsgIcon::Warning, zplat::MsgButtons::OK, {}, 0, this);
    // Brings in the lines InstallUpdate has just added, such as a failed signature check; without
    // this the error log would lack the reason.
    CopyLog();
    SaveErrorLog();
  }
}

void TMainForm::ButtonCloseClick() { close(); }

void TMainForm::ButtonProxyOkClick() {
  {
    zplat::BusyCursorScope busy;
    // The entry is kept even if it does not work, and the next check tries it first. The panel
    // stays open then, so the user can correct it.
    proxyServer_ = ui_->LabeledEditAddress->text().toStdString() + ":" + ui_->LabeledEditPort->text().toStdString();
    if (updater_->GetInetParams(proxyServer_) == 1) {
      ui_->PanelStartup->show();
      ui_->PanelManualProxySettings->hide();
    }
    ui_->ButtonCheckUpdates->setEnabled(true);
  }
}

void TMainForm::ButtonProxyCancelClick() {
  ui_->PanelStartup->show();
  ui_->PanelManualProxySettings->hide();
  ui_->ButtonCheckUpdates->setEnabled(true);
}

// Deletes files ending in "._updold" in the folder and all folders below it; an empty argument
// means the program folder. Returns 0, or -1 if a folder cannot be opened.
int TMainForm::CleanUpOldFiles(const std::string& folderIn) {
  std::string folder = folderIn.empty() ? installDir_ : folderIn;
  struct stat st{};
  // Never through a symbolic link: the clean-up stays inside the program folder.
  std::string probe = folder;
  while (probe.size() > 1 && EndsWithSep(probe)) probe.pop_back();
  // lstat follows a link when the path ends with a slash, so the separators are removed
  // beforehand; the root "/" keeps its own.
  if (probe.empty() || lstat(probe.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    AddLog("CleanUpOldFiles::Can't find directory " + folder);
    return -1;
  }
  if (!EndsWithSep(folder)) folder += "/";
  DIR* d = opendir(folder.c_str());
  if (!d) {
    AddLog("CleanUpOldFiles::Can't find directory " + folder);
    return -1;
  }
  int result = 0;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string full = folder + name;
    if (lstat(full.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      // A failure below ends the loop with break rather than return, so closedir still runs; each
      // level above then logs and passes on -1.
      if (CleanUpOldFiles(full + "/") != 0) {
        AddLog("CleanUpOldFiles::Error deleting old files in " + folder);
        result = -1;
        break;
      }
      continue;
    }
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) continue;
    // Only the part from the last dot counts, in any case: "a.dll._UPDOLD" matches,
    // "a._updold.txt" does not.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos ||
        QString::fromStdString(name.substr(dot)).compare(QLatin1String("._updold"), Qt::CaseInsensitive) != 0)
      continue;
    AddLog("DeleteOldFiles::Deleting file: " + name);
    // unlink removes a link itself and not its target. A file that cannot be deleted is logged but
    // does not change the result.
    if (unlink(full.c_str()) != 0) AddLog("CleanUpOldFiles::Couldn't delete file " + name);
  }
  closedir(d);
  return result;
}

bool TMainForm::IsProcessRunning(const std::string& fileName) { return IsProgramRunning(fileName); }

// Nothing escapes a slot.
void TMainForm::on_ButtonCheckUpdates_clicked() {
  try {
    ButtonCheckUpdatesClick();
  } catch (const std::exception& e) {
    AddLog(std::string("Error: ") + e.what());
  }
}
void TMainForm::on_ButtonClose_clicked() { ButtonCloseClick(); }
void TMainForm::on_ButtonProxyOk_clicked() {
  try {
    ButtonProxyOkClick();
  } catch (const std::exception& e) {
    AddLog(std::string("Error: ") + e.what());
  }
}
void TMainForm::on_ButtonProxyCancel_clicked() { ButtonProxyCancelClick(); }

}  // namespace patchwell
