/*
 * Declares the window that ties the update engine to the user interface. The form owns the
 * TUpdater, calls it from its button handlers and receives download progress from it as its
 * observer. The settings read at construction stay in members that the later steps share, and the
 * proxy among them changes once a connection is found or the user enters one.
 */
#pragma once
// The updater's only window: three panels (start, manual proxy, progress),
// the debug memo, and the flows behind its buttons and switches.
#include <QStringList>
#include <QWidget>
#include <memory>
#include <string>

#include "engine/Updater.h"

namespace Ui {
class TMainForm;
}

namespace patchwell {

inline constexpr const char* kUserUpdateKey = "Software\\Kestrowan\\Axiscope\\4.0\\Update";
inline constexpr const char* kInternetSettingsKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
inline constexpr const char* kDefaultHostname = "update.kestrowan.com:80";
inline constexpr const char* kDefaultPathToUpdateFiles = "/OnlineUpdates/Zorvan4/";

// QWidget has to stay the first base, as Qt's moc requires for a class with Q_OBJECT.
class TMainForm : public QWidget, public TObserverProgress {
  Q_OBJECT
 public:
  explicit TMainForm(QWidget* parent = nullptr);
  ~TMainForm() override;

  void SetProgress(int percent) override;

  void AddLog(const std::string& text);
  void SaveLog();
  void SaveErrorLog();
  void SaveDailyLog();
  void RunSilentCheck();
  int CleanUpOldFiles(const std::string& folder);
  static bool IsProcessRunning(const std::string& fileName);

  void ButtonCheckUpdatesClick();
  void ButtonCloseClick();
  void ButtonProxyOkClick();
  void ButtonProxyCancelClick();

  // For tests and the log.
  TUpdater& Updater() { return *updater_; }
  const QStringList& LogLines() const { return memo_; }
  bool DebugMode() const { return debugMode_; }
  const std::string& ProxyServer() const { return proxyServer_; }
  const std::string& WindowsProxy() const { return windowsProxy_; }
  const std::string& UpdatePath() const { return updatePath_; }
  const std::string& InstallDir() const { return installDir_; }
  // Reset at the start of each check, so it tells about the latest click only.
  bool DownloadDone() const { return downloadDone_; }
  Ui::TMainForm* ui() const { return ui_.get(); }

 private slots:
  // setupUi connects these slots by their names, on_<object>_<signal>; renaming a slot or its
  // widget cuts the connection without a compile error.
  void on_ButtonCheckUpdates_clicked();
  void on_ButtonClose_clicked();
  void on_ButtonProxyOk_clicked();
  void on_ButtonProxyCancel_clicked();

 private:
  bool FindConnection();
  void CopyLog();
  void AppendMemo(const QString& line);
  void WriteMemo(const std::string& fileName);
  void WriteUserValue(const char* name, const std::string& value);
  void ShowMessage(int id);

  // Members are destroyed in reverse order, so the updater goes before the widgets its progress
  // reports would reach.
  std::unique_ptr<Ui::TMainForm> ui_;
  std::unique_ptr<TUpdater> updater_;
  QStringList memo_;
  bool debugMode_ = false;
  bool downloadDone_ = false;
  std::string hostname_;
  std::string pathToUpdateFiles_;
  std::string proxyServer_;
  std::string windowsProxy_;
  std::string updatePath_;
  std::string installDir_;
};

// The strings 10 to 19 of the updater.
QString LoadStr(int id);
// A proxy given as an http_proxy URL, as "host:port" (no user, no path).
std::string ProxyFromUrl(const std::string& url);

}  // namespace patchwell
