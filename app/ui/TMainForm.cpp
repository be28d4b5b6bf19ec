#include "ui/TMainForm.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QScreen>
#include <QStatusTipEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <exception>

#include "core/AutomationServer.h"
#include "core/MainStrings.h"
#include "core/SetupStep.h"
#include "core/ZorvanApp.h"
#include "platform/BusyCursor.h"
#include "platform/Codec1252.h"
#include "platform/Dialogs.h"
#include "platform/Guarded.h"
#include "platform/Operation.h"
#include "platform/Paths.h"
#include "platform/ScopeGuard.h"
#include "platform/Tick.h"
#include "shared/Messages.h"
#include "ui/AboutForm.h"
#include "ui/ActivityAnimation.h"
#include "ui/ErrorBox.h"
#include "ui/StatusLine.h"
#include "ui/TextWindow.h"
#include "ui_TMainForm.h"

TMainForm* MainForm = nullptr;

// The state pictures of the node explorer (TMainFormNodes.cpp).
QIcon NodeStateIcon(int index);

namespace {
// The item data role holding a node's state number. SetStateIndex derives the icon and the bold
// font from it, so the number should be changed only there.
constexpr int kStateRole = Qt::UserRole + 1;

// Keeps the window, in its normal state, as wide as its tool bar needs (up
// to the screen's width), so the actions the plug-ins add do not end up
// behind the tool bar's overflow.
class ToolBarFit : public QObject {
 public:
  ToolBarFit(QMainWindow* window, QToolBar* bar) : QObject(window), window_(window), bar_(bar) {
    bar->installEventFilter(this);
    window->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    const bool grew = watched == bar_ && (e->type() == QEvent::ActionAdded || e->type() == QEvent::ActionChanged);
    const bool shown = watched == window_ && (e->type() == QEvent::WindowStateChange || e->type() == QEvent::Show);
    if (grew || shown) QTimer::singleShot(0, this, [this] { Fit(); });  // once the bar has laid out its buttons
    return false;
  }

 private:
  void Fit() {
    if (window_->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)) return;
    const QMargins m = window_->layout() ? window_->layout()->contentsMargins() : QMargins();
    int needed = bar_->sizeHint().width() + m.left() + m.right() + 4;
    if (QScreen* screen = window_->screen()) needed = std::min(needed, screen->availableGeometry().width());
    if (window_->width() < needed) window_->resize(needed, window_->height());
  }
  QMainWindow* window_;
  QToolBar* bar_;
};

}  // namespace

TMainForm::TMainForm(const QStringList& args, QWidget* parent) : QMainWindow(parent), ui_(new Ui::TMainForm) {
  // The form and its components.
  ui_->setupUi(this);
  new ToolBarFit(this, ui_->ActionToolBar1);
  statusLine_ = new TStatusLine(this);
  statusLine_->setObjectName(QStringLiteral("StatusLine"));
  setStatusBar(statusLine_);
  timerStartup_ = new QTimer(this);
  timerStartup_->setObjectName(QStringLiteral("TimerStartup"));
  timerStartup_->setInterval(500);
  timerStartup_->setSingleShot(true);
  connect(timerStartup_, &QTimer::timeout, this,
          [this] { zplat::Guarded("main window", [this] { TimerStartupTimer(); }, zui::ShowErrorBox); });
  timerReveiveData_ = new QTimer(this);
  timerReveiveData_->setObjectName(QStringLiteral("TimerReveiveData"));
  timerReveiveData_->setInterval(100);
  connect(timerReveiveData_, &QTimer::timeout, this, [this] { TimerReveiveDataTimer(); });

  QComboBox* combo = ui_->ComboBoxKommando;
  combo->setCompleter(nullptr);
  combo->setInsertPolicy(QComboBox::NoInsert);
  QFont history(QStringLiteral("Arial"), 8);
  ui_->RichEdit1->setFont(history);
  ui_->RichEdit1->setUndoRedoEnabled(false);
  ui_->RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  ui_->RichEdit2->setFont(QFont(QStringLiteral("Arial"), 10));
  ui_->RichEdit2->setTabChangesFocus(false);
  ui_->RichEdit3->setFont(QFont(QStringLiteral("Arial"), 10));
  ui_->TreeView1->setColumnCount(1);
  SetupNodeExplorer();
  ui_->ButtonVerbindung->setDefaultAction(ui_->ActionVerbindung);
  ui_->TerminalKnotensuche1->setIconText(tr("Scan"));
  ui_->TerminalScript1->setIconText(tr("Script"));
  ui_->Splitter1->setSizes({272, 347, 130});
  for (QObject* w : {static_cast<QObject*>(combo->lineEdit()), static_cast<QObject*>(ui_->RichEdit1),
                     static_cast<QObject*>(ui_->RichEdit2), static_cast<QObject*>(ui_->RichEdit3),
                     static_cast<QObject*>(ui_->TreeView1)})
    w->installEventFilter(this);

  // Nothing of a file or a command line yet.
  FileName.clear();
  CommandText.clear();
  LanguageSwitch.clear();
  StartFile.clear();
  // The application object and the settings.
  app_ = std::make_unique<TZorvanApp>(this);
  ZorvanApp = app_.get();
  app_->ReadRegistry();
  // The history in front; no node lost, not passive.
  SetActiveTab(ui_->SheetHistorie);
  LostNodeIndex = 0;
  PassiveMode = false;
  ReceivedLines.clear();
  // The command line.
  const TCommandLine cl = ParseProgramArguments(args, [](const QString& p) { return QFileInfo(p).isFile(); });
  LanguageSwitch = cl.LanguageSwitch;
  StartFile = cl.StartFile;
  RunScript = cl.RunScript;
  ExitSwitch = cl.ExitSwitch;
  OpenStartFile = cl.OpenStartFile;
  StartHidden = cl.StartHidden;
  ExitAfterScript = RunScript && ExitSwitch;
  // The language, then the splash screen shows.
  SwitchLanguage();
  if (SplashForm) {
    SplashForm->show();
    SplashForm->repaint();
  }
  // Recent files.
  QAction* recent[kRecentCount] = {ui_->Recent1, ui_->Recent2, ui_->Recent3, ui_->Recent4, ui_->Recent5};
  for (int i = 0; i < kRecentCount; ++i) {
    const QString& path = Ini.Recent[static_cast<std::size_t>(i)];
    recent[i]->setText(QFileInfo(path).fileName());
    recent[i]->setToolTip(path);
    recent[i]->setVisible(!recent[i]->text().isEmpty());
  }
  SetupFileActions();
  SetupDebugActions();
  SetupPrintActions();
  // Help file and support link.
  setProperty("HelpFile", zplat::FromAnsi(Ini.ProgramDir) + zcore::LoadStr(50));
  if (zcore::LoadStr(48).isEmpty()) ui_->HelpSupport1->setVisible(false);
  SetupHelpActions();
  // The wizard panel and the vendor mode.
  WizardPanelWidth = ui_->CategoryButtonsWizards->maximumWidth();
  SetupWizardPanel();
  if (Ini.VekMode != 0) statusLine_->SetPanelText(5, QStringLiteral("VEKMode"));
  // From now on plug-ins and interface modules reach this window.
  window_ = std::make_unique<zplat::MessageWindow>(
      [this](uint32_t msg, int32_t w, int32_t l) { return ZorvanWndProc(msg, w, l); });
  // The first showing scans; the receive timer runs.
  FirstShow = true;
  timerReveiveData_->start();
  MainForm = this;
  SetupWizardHooks();
}

TMainForm::~TMainForm() {
  // No message reaches the dispatcher any more.
  if (window_) window_->SetHandling(false);
  timerReveiveData_->stop();
  timerStartup_->stop();
  // The queued lines and the application object go.
  ReceivedLines.clear();
  // Message handling is off and both timers are stopped by now, so neither a message nor a tick
  // can reach app_ while it is being destroyed. The message window itself lives on until
  // window_.reset().
  app_.reset();
  if (ZorvanApp) ZorvanApp = nullptr;
  window_.reset();
  if (MainForm == this) MainForm = nullptr;
  delete ui_;
}

// The handle of the message window, not of the visible one. It is 0 before step 17 of the
// constructor and after the destructor has released the window.
ZHWND TMainForm::WindowHandle() const { return window_ ? window_->Handle() : 0; }

bool TMainForm::IsProgramEditMode() const { return ui_->EditProgrammdatei1->isChecked(); }

// ---- start-up ---------------------------------------------------------------

void TMainForm::ShowFirstTime() {
  if (!FirstShow) {
    show();
    return;
  }
  if (RunScript) {
    zplat::Guarded("start-up connection", [this] {
      const std::string first = NodeExplorer.InterfaceCount > 0 ? NodeExplorer.Interfaces[0].Protocol[0] : std::string();
      SplashStatus(QStringLiteral(" Init Interface ") + zplat::FromAnsi(first) + QStringLiteral("..."));
      zplat::BusyCursorScope busy;
      if (NodeExplorer.InterfaceCount > 0) {
        ShowOpened(app_->OpenConnection(0, 0, false));
      } else {
        ShowOffline(0);
      }
    });
    zplat::SetBusyCursor(false);
    ui_->TerminalKnotensuche1->setEnabled(false);
  } else {
    ui_->TerminalKnotensuche1->trigger();
  }
  delete SplashForm;
  SplashForm = nullptr;
  if (Ini.MainWinLeft > -999) {
    move(Ini.MainWinLeft, Ini.MainWinTop);
    resize(Ini.MainWinWidth, Ini.MainWinHeight);
    if (StartHidden) showMinimized();
    else show();
  } else {
    showMaximized();
    if (StartHidden) showMinimized();
  }
  FirstShow = false;
  timerStartup_->start();
}

void TMainForm::TimerStartupTimer() {
  timerStartup_->stop();
  if (StartHidden) {
    showNormal();
    showMinimized();
  }
  if (RunScript) {
    // A script that could not be read (its box says why) does not run.
    if (!ReadIntoFileWindow(StartFile)) return;
    AddRecentFile(StartFile);
    ui_->TerminalScript1->trigger();
    return;
  }
  if (OpenStartFile) {
    LoadFileIntoFileWindow(StartFile);
    SetActiveTab(ui_->SheetDatei);
    return;
  }
  if ((NodeExplorer.NodesFound == 0 || NodeExplorer.ControllerTypeId == 201) && Ini.FirstSteps != 0)
    ui_->HelpFirstSteps1->trigger();
  StartUpdater();
}

void TMainForm::StartUpdater() {
  if (Ini.CheckForUpdates != 1) return;
  const std::string program = zplat::ResolveStoredPath(Ini.ProgramDir, "Patchwell.exe");
  // With 0 the updater is started to check, with 1 to update; another value of UpdateAvailable
  // starts nothing.
  if (Ini.UpdateAvailable == 0) zplat::StartProgram(program, {QStringLiteral("-check")}, Ini.ProgramDir, true);
  else if (Ini.UpdateAvailable == 1) zplat::StartProgram(program, {QStringLiteral("-update")}, Ini.ProgramDir, false);
}

// LoadFileIntoFileWindow is with the file windows in TMainFormFiles.cpp.

void TMainForm::SwitchLanguage() { zlang::SwitchLanguage(LanguageSwitch, zplat::FromAnsi(Ini.Language)); }

void TMainForm::ReinitializeTexts() {
  ui_->retranslateUi(this);
  ui_->TerminalKnotensuche1->setIconText(tr("Scan"));
  ui_->TerminalScript1->setIconText(tr("Script"));
}

// The pointer is null once ShowFirstTime has deleted the splash form; later calls then do nothing.
void TMainForm::SplashStatus(const QString& text) {
  if (SplashForm) SplashForm->SetStatus(text);
}
// While outside programs hold automation objects the user decides.
bool TMainForm::CloseAllowedByAutomation() {
  zauto::TAutomationServer* server = zauto::TAutomationServer::Instance();
  return !server || server->CloseAllowed();
}

void TMainForm::closeEvent(QCloseEvent* event) {
  // A set-up step of the wizard still uses the connection: close after it.
  if (zcore::TSetupStep::Running()) {
    zcore::TSetupStep::AtEnd([this] { close(); });
    event->ignore();
    return;
  }
  if (DeferCloseForScript()) {
    event->ignore();
    return;
  }
  bool accept = true;
  zplat::Guarded("main window", [&] {
    if (ui_->RichEdit2->LineCount() > 1) {
      SetActiveTab(ui_->SheetDatei);
      if (!AskSaveChanges(ui_->SheetDatei)) {
        accept = false;
        return;
      }
    }
    if (ui_->RichEdit3->LineCount() > 1) {
      SetActiveTab(ui_->SheetUpload);
      if (!AskSaveChanges(ui_->SheetUpload)) {
        accept = false;
        return;
      }
    }
    DestroyScriptModul();
    const bool normal = !(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
    if (normal) {
      Ini.MainWinLeft = x();
      Ini.MainWinTop = y();
      Ini.MainWinWidth = width();
      Ini.MainWinHeight = height();
    } else {
      Ini.MainWinLeft = Ini.MainWinTop = Ini.MainWinWidth = Ini.MainWinHeight = -999;
    }
    std::string why;
    // The file keeps the old settings; the person learns that this run's
    // are lost, and why.
    if (!app_->WriteRegistry(&why))
      zplat::MessageBox(QCoreApplication::translate("TMainForm", "Die Einstellungen konnten nicht gespeichert werden.") +
                            (why.empty() ? QString() : QStringLiteral("\n") + QString::fromLocal8Bit(why.c_str())),
                        zplat::MsgIcon::Error, zplat::MsgButtons::OK, windowTitle(), 0, this);
    ReceivedLines.clear();
    if (!CloseAllowedByAutomation()) accept = false;
  }, zui::ShowErrorBox);
  if (!accept) {
    event->ignore();
    return;
  }
  event->accept();
  // Other top-level windows (wizard, plug-in windows) must not keep the program alive.
  if (property("QuitOnClose").toBool()) QCoreApplication::quit();
}

// ---- history and command entry --------------------------------------------

void TMainForm::WriteHistory(const std::string& line, bool bold) { WriteHistory(zplat::FromAnsi(line), bold); }

void TMainForm::WriteHistory(const QString& line, bool bold) {
  TTextWindow* h = ui_->RichEdit1;
  h->AppendLine(line, bold);
  h->ScrollLineDown();
  h->CaretToEnd();
}

void TMainForm::TimerReveiveDataTimer() {
  timerReveiveData_->stop();
  zplat::ScopeGuard restart([this] {
    ReceivedLines.clear();
    timerReveiveData_->start();
  });
  if (!app_) return;
  app_->TakeReceivedLines(ReceivedLines);
  TTextWindow* h = ui_->RichEdit1;
  std::unique_ptr<QTextCursor> batch;
  try {
    long long estimate = 0;
    for (const auto& l : ReceivedLines) estimate += static_cast<long long>(l.size()) + 2;
    estimate += h->TextLength() + 2LL * h->LineCount() + 2LL * static_cast<long long>(ReceivedLines.size());
    if (estimate > kHistoryLimit) {
      h->clear();
      WriteHistory(QStringLiteral("*** History overflow - old data cleared! ***"), false);
    }
    if (ReceivedLines.size() > static_cast<std::size_t>(kLinesPerTick)) {
      WriteHistory(QStringLiteral("*** Receive buffer overflow! ***"), false);
      return;
    }
    const bool arrived = !ReceivedLines.empty();
    // Pending messages are processed between the lines, so the window stays
    // usable during a burst; every few milliseconds rather than after each
    // line, and the lines in between go in as one edit, because each turn
    // of the loop and each scroll lays out and repaints the history.
    // By index: a close request handled in between empties the list.
    QElapsedTimer sincePump;
    sincePump.start();
    batch = std::make_unique<QTextCursor>(h->document());
    batch->beginEditBlock();
    auto flush = [&] {
      batch->endEditBlock();
      batch.reset();
      h->ScrollLineDown();
      h->CaretToEnd();
    };
    for (std::size_t i = 0; i < ReceivedLines.size(); ++i) {
      h->AppendLine(zplat::FromAnsi(ReceivedLines[i]), true);
      if (sincePump.elapsed() >= kPumpIntervalMs) {
        flush();
        // Nothing from outside runs inside this pump.
        zplat::OperationScope pumping;
        QCoreApplication::processEvents();
        sincePump.restart();
        batch = std::make_unique<QTextCursor>(h->document());
        batch->beginEditBlock();
      }
    }
    flush();
    // Not inside another operation's pump (this timer runs in them too); the
    // outside calls that wait run first and may have found a node.
    if (arrived && NodeExplorer.NodesFound == 0 && zplat::MayStartOperation() && NodeExplorer.NodesFound == 0) {
      const uint32_t now = zplat::GetTickCount();
      // Wrap-safe: the 32-bit tick may have wrapped since the last look.
      if (!rescanTickValid_ || zplat::TickDiff(now, LastRescanTick) > 1000) ScanNodes(false);
      LastRescanTick = now;
      rescanTickValid_ = true;
    }
  } catch (...) {
    if (batch) batch->endEditBlock();
    batch.reset();
    h->clear();
    WriteHistory(QStringLiteral("*** Memory overflow - old history cleared! ***"), false);
  }
}

void TMainForm::on_ButtonSenden_clicked() {
  zplat::Guarded("main window", [this] { ButtonSendenClick(); }, zui::ShowErrorBox);
}

void TMainForm::ButtonSendenClick() {
  CommandText = ui_->ComboBoxKommando->currentText();
  // In program edit mode the command becomes a line of the file window instead of going to the
  // controller. If that window is read-only, the text stays in the box.
  if (ui_->EditProgrammdatei1->isChecked()) {
    TTextWindow* file = ui_->RichEdit2;
    if (file->isReadOnly()) return;
    SetActiveTab(ui_->SheetDatei);
    file->setFocus();
    QTextCursor c = file->textCursor();
    // Replaces selected text in the file window, if there is some. The new block after it puts the
    // next command on a line of its own.
    c.insertText(CommandText);
    c.insertBlock();
    // textCursor() gave a copy, so the visible caret moves behind the inserted line only when the
    // copy is set back.
    file->setTextCursor(c);
    ui_->ComboBoxKommando->clearEditText();
    ui_->ComboBoxKommando->setFocus();
    CommandText.clear();
    return;
  }
  SendComboCommand();
}

void TMainForm::SendComboCommand() {
  QComboBox* combo = ui_->ComboBoxKommando;
  // Results above 0 count as sent, and 2 means that the history line gets the node prefix.
  // Otherwise the command is dropped without an entry in the list or the history.
  const int32_t r = app_->SendToController(zplat::ToAnsi(CommandText));
  if (r > 0) {
    combo->clearEditText();
    // An earlier copy is removed first, so a repeated command moves to the top instead of standing
    // there twice. Commands that differ in case are separate entries.
    const int idx = combo->findText(CommandText, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (idx >= 0) combo->removeItem(idx);
    if (!CommandText.isEmpty()) combo->insertItem(0, CommandText);
    const int dropDown = combo->maxVisibleItems();
    // Keeps the list one shorter than the drop-down: with 10 visible items, the entry at index 9
    // goes as soon as there are 10, which leaves 9.
    if (combo->count() >= dropDown) combo->removeItem(dropDown - 1);
    // Inserting into an empty list makes Qt select the new entry and show its text, hence the
    // second clearing.
    combo->clearEditText();
    // Added only after the list has its entry, so the list keeps the bare command for sending
    // again, perhaps to another node.
    if (r == 2) CommandText = zplat::FromAnsi(Ini.NodePrefix) + CommandText;
    SetActiveTab(ui_->SheetHistorie);
    ui_->RichEdit1->AppendLine(CommandText, false);
    ui_->RichEdit1->setFocus();
    ui_->RichEdit1->CaretToEnd();
    combo->setFocus();
    CommandText.clear();
  } else {
    combo->clearEditText();
    CommandText.clear();
  }
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
    auto* ke = static_cast<QKeyEvent*>(event);
    // Enter in the command box presses "Senden" (the line edit would pass
    // the key on to the box, which hands it back: taken here, once).
    if (watched == ui_->ComboBoxKommando->lineEdit() && event->type() == QEvent::KeyPress &&
        (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter)) {
      zplat::Guarded("main window", [this] { ButtonSendenClick(); }, zui::ShowErrorBox);
      return true;
    }
    const bool ctrl = ke->modifiers() == Qt::ControlModifier;
    const int key = ke->key();
    const bool ours = ctrl && (key == Qt::Key_H || key == Qt::Key_D || key == Qt::Key_U || key == Qt::Key_K);
    if (event->type() == QEvent::KeyRelease && !ke->isAutoRepeat()) {
      zplat::Guarded("main window", [&] { EditKeyUp(watched, key, ke->modifiers()); }, zui::ShowErrorBox);
      if (ours) return true;
    } else if (ours) {
      return true;  // the text widgets' own bindings for these keys would act first
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void TMainForm::EditKeyUp(QObject*, int key, Qt::KeyboardModifiers shift) {
  if (key == Qt::Key_F5) app_->SendToController("<F5>");
  if (shift == Qt::ControlModifier) {
    if (key == Qt::Key_H) {
      SetActiveTab(ui_->SheetHistorie);
      ui_->RichEdit1->setFocus();
    } else if (key == Qt::Key_D) {
      SetActiveTab(ui_->SheetDatei);
      ui_->RichEdit2->setFocus();
    } else if (key == Qt::Key_U) {
      SetActiveTab(ui_->SheetUpload);
      ui_->RichEdit3->setFocus();
    } else if (key == Qt::Key_K) {
      ui_->ComboBoxKommando->setFocus();
    }
  }
  if (shift == Qt::AltModifier && key == Qt::Key_O) ui_->ComboBoxKommando->setFocus();
  if (ui_->RichEdit2->hasFocus()) {
    // Qt counts blocks and positions from 0, so the start of the first line is shown as 1:1. The
    // text goes into panel 1, which ShowOnline and ShowOffline write as well.
    const QTextCursor c = ui_->RichEdit2->textCursor();
    statusLine_->SetPanelText(1, QString::number(c.blockNumber() + 1) + ":" + QString::number(c.positionInBlock() + 1));
  }
}

void TMainForm::SetActiveTab(QWidget* sheet) {
  // setCurrentWidget emits currentChanged before it returns. The flag tells the slot that the
  // program changed the tab, so that RegisterChange runs only for changes made by the user.
  programmaticTab_ = true;
  ui_->PageControl1->setCurrentWidget(sheet);
  programmaticTab_ = false;
}

void TMainForm::on_PageControl1_currentChanged(int) {
  if (programmaticTab_) return;
  zplat::Guarded("main window", [this] { RegisterChange(); }, zui::ShowErrorBox);
}

// Turning to the history by hand ends program edit mode; commands then go to the controller again.
// trigger() is used so that the action's own handler runs too.
void TMainForm::RegisterChange() {
  if (ui_->PageControl1->currentWidget() == ui_->SheetHistorie && ui_->EditProgrammdatei1->isChecked())
    ui_->EditProgrammdatei1->trigger();
}

void TMainForm::SetCommandText(const std::string& text) {
  // The user sends it from there, so the box takes the focus.
  ui_->ComboBoxKommando->setFocus(Qt::OtherFocusReason);
  ui_->ComboBoxKommando->setEditText(zplat::FromAnsi(text));
}

// ---- message handling -------------------------------------------------------

int32_t TMainForm::ZorvanWndProc(uint32_t msg, int32_t wParam, int32_t lParam) {
  int32_t result = 0;
  zplat::Guarded("main window", [&] {
    if (msg == WM_ZV_STATUS) {
      const uint32_t w = static_cast<uint32_t>(wParam);
      const int panel = static_cast<int>(w >> 16);
      const int number = static_cast<int>(w & 0xFFFF);
      if (panel == 3) LostNodeIndex = number == 999 ? ClearConnectedNode(LostNodeIndex) : RestoreConnectedNode(LostNodeIndex);
      result = 1;
      if (panel > 4) return;
      QString text = zcore::LoadStr(number);
      if (lParam != 0) {
        if (text.endsWith(QLatin1String("0x")))
          text += QString::number(static_cast<uint32_t>(lParam), 16).toUpper().rightJustified(2, QLatin1Char('0'));
        else
          text += QLatin1Char(' ') + QString::number(lParam);
      }
      if (text != statusLine_->PanelText(panel)) {
        statusLine_->SetPanelText(panel, text);
        if (number == 1011 || number == 1023 || number == 1024) ui_->Animate1->Start();
        else if (number == 1010 || number == 1021 || number == 1022 || number == 1025 || number == 1026)
          ui_->Animate1->Stop();
      }
      return;
    }
    if (msg == WM_ZV_LOCK) {
      const bool unlock = wParam != 1;
      ui_->TerminalKnotensuche1->setEnabled(unlock);
      ui_->TerminalVerbindungTrennen1->setEnabled(unlock);
      ui_->TerminalVerbindungen1->setEnabled(unlock);
      result = 1;
      return;
    }
    if (app_ && app_->HandleMessage(msg, wParam, lParam)) {
      result = 1;
      return;
    }
    // The window's own handling.
    if (msg == WM_CLOSE) QMetaObject::invokeMethod(this, "close", Qt::QueuedConnection);
  }, zui::ShowErrorBox);
  return result;
}

// Lists the tree from top to bottom, parents before their children. The stack hands out the last
// item pushed, so siblings are pushed in reverse: A with children B and C, followed by D, gives A,
// B, C, D. The position in this list is the node number that LostNodeIndex and the two functions
// below work with.
std::vector<QTreeWidgetItem*> TMainForm::TreeItems() const {
  std::vector<QTreeWidgetItem*> out;
  std::vector<QTreeWidgetItem*> stack;
  QTreeWidget* t = ui_->TreeView1;
  for (int i = t->topLevelItemCount() - 1; i >= 0; --i) stack.push_back(t->topLevelItem(i));
  while (!stack.empty()) {
    QTreeWidgetItem* it = stack.back();
    stack.pop_back();
    out.push_back(it);
    for (int i = it->childCount() - 1; i >= 0; --i) stack.push_back(it->child(i));
  }
  return out;
}

int TMainForm::StateIndex(const QTreeWidgetItem* item) {
  const QVariant v = item->data(0, kStateRole);
  // An item that has not been given a state reads as -1, which matches none of the states compared
  // here.
  return v.isValid() ? v.toInt() : -1;
}

void TMainForm::SetStateIndex(QTreeWidgetItem* item, int index) {
  item->setData(0, kStateRole, index);
  item->setIcon(0, NodeStateIcon(index));
  QFont f = item->font(0);
  // State 2 is the connected node, the one ClearConnectedNode looks for.
  f.setBold(index == 2);
  item->setFont(0, f);
}

int32_t TMainForm::ClearConnectedNode(int32_t previous) {
  const auto items = TreeItems();
  // Starts at 1 because an index of 0 stands for no lost node.
  for (std::size_t i = 1; i < items.size(); ++i) {
    if (StateIndex(items[i]) == 2) {
      SetStateIndex(items[i], 3);
      // Counted down only if no node was lost before, so NodesFound does not drop twice for one
      // loss. RestoreConnectedNode adds the one back.
      if (previous == 0) --NodeExplorer.NodesFound;
      return static_cast<int32_t>(i);
    }
  }
  return previous;
}

int32_t TMainForm::RestoreConnectedNode(int32_t previous) {
  const auto items = TreeItems();
  // SelectedTreeNode counts from 1, so a node lost at index 3 is restored only while the setting
  // is 4. The size check covers a tree rebuilt with fewer items since. On failure the index is
  // kept, and a later message can try again.
  if (previous == Ini.SelectedTreeNode - 1 && previous > 0 && previous < static_cast<int32_t>(items.size()) &&
      StateIndex(items[static_cast<std::size_t>(previous)]) == 3) {
    SetStateIndex(items[static_cast<std::size_t>(previous)], 2);
    ++NodeExplorer.NodesFound;
    return 0;
  }
  return previous;
}

bool TMainForm::event(QEvent* e) {
  if (e->type() == QEvent::StatusTip) {
    // Qt sends an empty tip when the mouse leaves an item, and that brings the panels back.
    // Returning true keeps the main window from showing the tip a second time in its own way.
    const QString tip = static_cast<QStatusTipEvent*>(e)->tip();
    statusLine_->SetSimpleText(tip);
    statusLine_->SetSimplePanel(!tip.isEmpty());
    return true;
  }
  return QMainWindow::event(e);
}

// ---- connection display and actions ----------------------------------------

void TMainForm::ShowOnline() {
  // Without a current interface nothing changes, not even Online.
  const InterfaceKnotenTyp* entry = CurrentEntry();
  if (!entry) return;
  Online = true;
  ui_->TerminalVerbindungTrennen1->setText(zcore::LoadStr(23));
  const QString name = zplat::FromAnsi(entry->Name);
  for (QTreeWidgetItem* it : TreeItems()) {
    if (it->text(0) == name) {
      SetStateIndex(it, 4);
      break;
    }
  }
  ui_->TreeView1->repaint();
  if (entry->FoundNodes > 0)
    statusLine_->SetPanelText(0, zcore::LoadStr(33).replace(QStringLiteral("%s"), zplat::FromAnsi(Ini.NodePrefix)) +
                                     QLatin1Char(' ') + name);
  else
    statusLine_->SetPanelText(0, name);
  statusLine_->SetPanelText(1, QStringLiteral("Online"));
  statusLine_->update();
}

void TMainForm::ShowOffline(int32_t markPort) {
  Online = false;
  ui_->Animate1->Stop();
  for (int p : {2, 3, 4}) statusLine_->SetPanelText(p, QString());
  // Unlike in ShowOnline, a missing entry does not stop the change: Online is already false and
  // panel 0 is emptied. Only marking the port needs the entry.
  const InterfaceKnotenTyp* entry = CurrentEntry();
  statusLine_->SetPanelText(0, entry ? zplat::FromAnsi(entry->Name) : QString());
  statusLine_->SetPanelText(1, QStringLiteral("Offline"));
  statusLine_->update();
  ui_->TerminalVerbindungTrennen1->setText(zcore::LoadStr(24));
  if (markPort == 1 && entry) {
    const QString name = zplat::FromAnsi(entry->Name);
    for (QTreeWidgetItem* it : TreeItems()) {
      if (it->text(0) == name) {
        SetStateIndex(it, 5);
        ui_->TreeView1->repaint();
        break;
      }
    }
  }
}

// ScanNodes is with the node explorer in TMainFormNodes.cpp.

void TMainForm::RepaintNow() { repaint(); }

void TMainForm::on_TerminalKnotensuche1_triggered() {
  // F2 inside another long operation's pump would scan under it; the
  // outside calls that wait for the last one run before this one.
  if (!zplat::MayStartOperation()) return;
  zplat::Guarded("main window", [this] { TerminalKnotensuche1Execute(); }, zui::ShowErrorBox);
}

void TMainForm::TerminalKnotensuche1Execute() { ScanNodes(false); }

void TMainForm::on_TerminalVerbindungTrennen1_triggered() {
  if (!zplat::MayStartOperation()) return;
  zplat::Guarded("main window", [this] { TerminalVerbindungTrennen1Execute(); }, zui::ShowErrorBox);
}

void TMainForm::TerminalVerbindungTrennen1Execute() {
  if (zcore::TSetupStep::Running()) return;
  // While this scope lives, the scan and connection slots return at once and the receive timer
  // starts no rescan.
  zplat::OperationScope running;
  zplat::BusyCursorScope busy;
  if (Online) {
    // Background work is suspended while the port is still open, and resumed only after OpenPort
    // has returned 1, so it does not run against a closed port.
    app_->SuspendBackground();
    app_->ClosePort();
    ShowOffline(1);
  } else {
    const int32_t r = app_->OpenPort();
    if (r == 1) {
      ShowOnline();
      app_->ResumeBackground();
    } else if (r == 2) {
      ShowOffline(0);
    } else {
      ShowOffline(1);
    }
  }
}

// Queued, so that close() runs after the menu action has been handled and not inside it.
void TMainForm::on_FileExit1_triggered() { QMetaObject::invokeMethod(this, "close", Qt::QueuedConnection); }
