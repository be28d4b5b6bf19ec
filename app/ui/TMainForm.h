#pragma once
// The main window of Zorvan4: command entry, history, file and upload
// windows, node explorer, wizard buttons and the six-panel status bar. It
// owns the application object and is the window that plug-ins and
// interface modules post their messages to.
#include <QMainWindow>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/FileTransfer.h"
#include "core/MainWindowPort.h"
#include "core/OpenResult.h"
#include "core/Records.h"
#include "platform/Messages.h"
#include "ui/CommandLine.h"
#include "ui/ProgSeqDebugger.h"
#include "ui/Language.h"

namespace Ui {
class TMainForm;
}
class QPrinter;
class QTimer;
class QTreeWidgetItem;
class TStatusLine;
class TZorvanApp;

class TMainForm : public QMainWindow, public TMainWindowPort, public TTransferWindow, public TReinitializable {
  Q_OBJECT
 public:
  // args: the command line without the program name.
  explicit TMainForm(const QStringList& args, QWidget* parent = nullptr);
  ~TMainForm() override;

  // The first showing: connection or node scan, placement, then visible.
  void ShowFirstTime();

  // TMainWindowPort
  ZHWND WindowHandle() const override;
  QObject* TimerOwner() override { return this; }
  void WriteHistory(const std::string& line, bool bold) override;
  void SetCommandText(const std::string& text) override;
  void ShowOnline() override;
  void ShowOffline(int32_t markPort) override;
  // The display after OpenConnection: online, offline, or offline with the
  // connection marked when it failed.
  void ShowOpened(TOpenResult r);
  void ScanNodes(bool initFlag) override;
  void RepaintNow() override;
  bool IsScriptRunning() const override { return ScriptRunning; }
  bool IsProgramEditMode() const override;
  QWidget* MainMenuBar() override;
  QWidget* ToolBar() override;
  QMenu* PopupBar() override;
  void SetFirmwareActionEnabled(bool on) override;
  void SetControllerFeature(int32_t feature, bool on) override;
  void SetWizardButtons(int32_t mask) override;
  // The wizard panel (TMainFormWizardPanel.cpp): folded, it is 24 pixels
  // wide; opened, it gets back WizardPanelWidth.
  void CategoryButtonsWizardsCategoryCollapase(bool collapsed);
  bool WizardCategoryCollapsed() const;
  void SetConnectionActionsLocked(bool on) override;

  void WriteHistory(const QString& line, bool bold);
  // History and command entry.
  void TimerReveiveDataTimer();
  void ButtonSendenClick();
  void SendComboCommand();
  void EditKeyUp(QObject* sender, int key, Qt::KeyboardModifiers shift);
  void RegisterChange();
  // Message handling.
  int32_t ZorvanWndProc(uint32_t msg, int32_t wParam, int32_t lParam);
  int32_t ClearConnectedNode(int32_t previous);
  int32_t RestoreConnectedNode(int32_t previous);
  // Start-up timer and connection actions.
  void TimerStartupTimer();
  void TerminalVerbindungTrennen1Execute();
  void TerminalKnotensuche1Execute();
  // Printing, options and help (TMainFormPrint.cpp, TMainFormHelp.cpp).
  bool FilePrint1Execute();
  void ExtrasOptionen1Execute();
  QPrinter& Printer();
  void ReinitializeTexts() override;
  // Program-editing mode and program debugger (TMainFormDebug.cpp).
  void EditProgrammdatei1Execute(bool on);
  void LeaveProgramEdit();
  void DebugRunExecute();
  void DebugPauseExecute();
  void DebugStopExecute();
  void DebugSingleStepExecute();
  void RichEdit2Change();
  TProgSeqDebugger& Debugger();
  // 1: the file window's program must be downloaded and checked before it runs.
  int NeedsDownload = 0;
  // Firmware-download starter (TMainFormFirmware.cpp).
  void ExtrasFirmoraExecute();
  // Script run (TMainFormScript.cpp).
  void TerminalScript1Execute();

  // Node explorer and connecting to a node (TMainFormNodes.cpp).
  void TreeView1DblClick();
  void ShowNodeInfo();
  void RefreshNodeTexts();
  void PopupActionBar1Popup();
  static QString NodeDescription(const ScanListTyp& node);
  bool DebuggerAvailable = false;

  // Node-explorer items in absolute (pre-order) order, and their state images.
  std::vector<QTreeWidgetItem*> TreeItems() const;
  static int StateIndex(const QTreeWidgetItem* item);
  static void SetStateIndex(QTreeWidgetItem* item, int index);

  // Switches the tab without it counting as the user's change.
  void SetActiveTab(QWidget* sheet);

  // File and upload windows (TMainFormFiles.cpp).
  bool PrepareUpload(TUploadKind kind) override;
  void WriteUpload(const std::string& line) override;
  bool GetTransferLines(std::vector<std::string>& lines, bool forDownload) override;
  // false = the user cancelled, or chose to save and the save failed.
  bool AskSaveChanges();
  void SetFileCaption(const QString& name);
  QString FileCaption() const { return fileCaption_; }
  void AddRecentFile(const QString& name);
  void UpdateRecentActions();
  void FileNew1Execute();
  void FileOpen1BeforeExecute();
  void FileOpen1Accept(const QString& path);
  // true when the text was written.
  bool FileSave1Execute();
  void FileSaveAs1BeforeExecute();
  bool FileSaveAs1Accept(const QString& path);
  void RecentExecute(QObject* sender);
  void FindDialogFind(QObject* sender);
  class TFindReplaceDialog* SearchDialog(bool replace);
  // The save-as dialog's default extension and filter index (1-based).
  QString SaveDefaultExt = QStringLiteral("mcl");
  int SaveFilterIndex = 1;
  // The file window's text came from a UTF-8 file (with its mark) and is
  // saved that way again.
  bool FileIsUtf8 = false;

  Ui::TMainForm* Form() const { return ui_; }
  TStatusLine* StatusLine() const { return statusLine_; }
  QTimer* TimerStartup() const { return timerStartup_; }
  QTimer* TimerReveiveData() const { return timerReveiveData_; }

  // Fields of the window.
  QString FileName;
  QString CommandText;
  QString LanguageSwitch;
  QString StartFile;
  bool RunScript = false;
  bool ExitSwitch = false;
  bool ExitAfterScript = false;
  bool OpenStartFile = false;
  bool StartHidden = false;
  bool FirstShow = false;
  int32_t LostNodeIndex = 0;
  bool PassiveMode = false;
  bool Online = false;
  bool ScriptRunning = false;
  int WizardPanelWidth = 0;
  std::vector<std::string> ReceivedLines;
  uint32_t LastRescanTick = 0;

  // Limits of the receive timer.
  static constexpr int kHistoryLimit = 600000;
  static constexpr int kLinesPerTick = 10000;
  static constexpr int kPumpIntervalMs = 10;

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool event(QEvent* e) override;

 private slots:
  void on_ButtonSenden_clicked();
  void on_PageControl1_currentChanged(int index);
  void on_TerminalKnotensuche1_triggered();
  void on_TerminalVerbindungTrennen1_triggered();
  void on_FileExit1_triggered();
  void on_TerminalScript1_triggered();
  void on_ExtrasFirmora_triggered();

 private:
  // Seams for the windows and dialogs that come with later work.
  bool AskSaveChanges(QWidget* sheet);
  void LoadFileIntoFileWindow(const QString& path);
  // Reads the whole file into the file window; on failure tells the user and
  // leaves text, name and caption as they were.
  bool ReadIntoFileWindow(const QString& path);
  void SplashStatus(const QString& text);
  void SwitchLanguage();
  void StartUpdater();
  bool CloseAllowedByAutomation();
  // A close while a script runs stops the script and waits for its end.
  bool DeferCloseForScript();
  void DestroyScriptModul();
  bool scriptActive_ = false;
  bool closeAfterScript_ = false;

  Ui::TMainForm* ui_;
  TStatusLine* statusLine_;
  QTimer* timerStartup_;
  QTimer* timerReveiveData_;
  std::unique_ptr<TZorvanApp> app_;
  std::unique_ptr<zplat::MessageWindow> window_;
  bool programmaticTab_ = false;
  bool rescanTickValid_ = false;
  bool closing_ = false;
  // Node explorer.
  void SetupNodeExplorer();
  void SetupWizardPanel();
  // The connection wizard's callers (TMainFormSetup.cpp).
  void SetupWizardHooks();
  void ScanStatus(const QString& text);
  QMenu* popup_ = nullptr;
  // File and upload windows.
  void SetupFileActions();
  void SetupDebugActions();
  bool PrepareDebugRun();
  void SetDebugActions(bool run, bool pause, bool stop, bool step);
  void SetFileWindowWritable(bool writable);
  void EndDebugSession();
  std::unique_ptr<TProgSeqHost> debuggerHost_;
  std::unique_ptr<TProgSeqDebugger> debugger_;
  QString savedPanel0_;
  bool debugBusy_ = false;
  void SetupPrintActions();
  void SetupHelpActions();
  bool SaveActiveTab(const QString& path);
  void ReplaceInSearch(QObject* sender, bool all);
  QString fileCaption_;
  class TFindReplaceDialog* findDialog_ = nullptr;
  class TFindReplaceDialog* replaceDialog_ = nullptr;
};

extern TMainForm* MainForm;
