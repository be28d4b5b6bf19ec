// Every window and dialog of the program in English mode, opened the way a
// person opens them: the main window with its menus, tool bar and status
// bar connected to a simulated drive, the controller-type plug-ins'
// menus and actions, the trace window and the tuning assistant, and every
// dialog and message box reached from them. The same walk runs in German
// first; a text that English mode still shows as the German run did, and
// that the English module does not give, is named as untranslated.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <array>
#include <cstdio>
#include <functional>
#include <memory>

#include "CanAtStart.h"
#include "LanguageProbe.h"
#include "SimulatedCom1.h"
#include "TestEnv.h"
#include "core/Records.h"
#include "core/ZorvanApp.h"
#include "platform/Dialogs.h"
#include "platform/Registry.h"
#include "platform/Timeouts.h"
#include "simcan/Bus.h"
#include "simcan/CanOpenNode.h"
#include "simserial/SerialController.h"
#include "ui/AboutForm.h"
#include "ui/Help.h"
#include "ui/Language.h"
#include "ui/TMainForm.h"
#include "ui/TMainFormUi.h"

namespace {

using langtest::Collector;

const QString kGerman = QStringLiteral("/DEU");  // back to German
const QString kEnglish = QStringLiteral("/ENG");

QWidget* TopLevel(const char* objectName) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == QLatin1String(objectName) && w->isVisible()) return w;
  return nullptr;
}

void Close(QWidget* w) {
  if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
  else w->close();
}

// An action the window offers in its menus, tool bars or popup, the
// plug-ins' included.
QAction* OfferedAction(TMainForm* form, const char* name) {
  std::function<QAction*(const QList<QAction*>&)> find = [&](const QList<QAction*>& actions) -> QAction* {
    for (QAction* a : actions) {
      if (a->objectName() == QLatin1String(name)) return a;
      if (a->menu())
        if (QAction* inner = find(a->menu()->actions())) return inner;
    }
    return nullptr;
  };
  for (QWidget* w : form->findChildren<QWidget*>())
    if (QAction* a = find(w->actions())) return a;
  return nullptr;
}

// Per-user settings below the program's key: section, name, value.
void UserSettings(std::initializer_list<std::array<const char*, 3>> values) {
  zplat::TRegistry u(zplat::RegRoot::CurrentUser);
  u.OpenKey(kSettingsKey, true);
  for (const auto& [section, name, value] : values) u.WriteString(section, name, value);
}

class LanguageWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProgramRecords();
    zplat::SetApplicationTitle(QStringLiteral("KESTROWAN Axiscope 4"));
    // Each start begins in the built-in German, as a fresh process does.
    zlang::LoadNewResourceModule(zlang::kGerman);
    zhelp::SetUrlOpener([](const QUrl&) { return true; });
  }
  void TearDown() override {
    form.reset();
    zhelp::SetUrlOpener({});
    zlang::LoadNewResourceModule(zlang::kGerman);
    zplat::ClearTimeouts();
    ResetProgramRecords();
  }
  // The program started with the language switch, up to the connected node.
  void Start(const QString& language) {
    c->StartBoxes();
    // The node explorer names what the drives answered; the offline
    // choice lists the controller list's names.
    c->SkipItems(QStringLiteral("TreeView1"));
    c->SkipItems(QStringLiteral("ComboBoxController"));
    SplashForm = new TSplashForm();
    SplashForm->SetStatus(QStringLiteral("Loading..."));
    form = std::make_unique<TMainForm>(language.isEmpty() ? QStringList{} : QStringList{language});
    c->Window(SplashForm, QStringLiteral("TSplashForm"));
    form->ShowFirstTime();
    ASSERT_TRUE(ztest::WaitFor([] { return ZorvanApp && ZorvanApp->Connected() && ZorvanApp->ControllerForm(); }))
        << env.MessageTexts().join("|").toStdString();
    c->Window(form.get(), QStringLiteral("TMainForm"));
  }
  void Stop() {
    c->Boxes();
    form.reset();
  }
  Ui::TMainForm* ui() const { return form->Form(); }
  // A modal dialog opened by the trigger, probed and closed.
  void Modal(const std::function<void()>& trigger) {
    langtest::WithModals(trigger, [this](QWidget* w) {
      c->Window(w);
      Close(w);
    });
  }

  // The main window's own windows and dialogs.
  void MainWindowDialogs() {
    // Find and replace.
    ui()->EditFind1->trigger();
    QWidget* find = TopLevel("FindDialog");
    ASSERT_NE(find, nullptr);
    c->Window(find);
    find->findChild<QLineEdit*>("FindText")->setText(QStringLiteral("no such text anywhere"));
    find->findChild<QPushButton*>("ButtonFind")->click();
    find->hide();
    ui()->EditReplace1->trigger();
    QWidget* replace = TopLevel("ReplaceDialog");
    ASSERT_NE(replace, nullptr);
    c->Window(replace);
    replace->hide();
    // The save question, the save-as and open dialogs (cancelled).
    form->SetActiveTab(ui()->SheetDatei);
    ui()->RichEdit2->setPlainText(QStringLiteral("VER\nGPOS\n"));
    ui()->RichEdit2->document()->setModified(true);
    ui()->FileNew1->trigger();
    ui()->FileOpen1->trigger();
    // Save as onto a file that is there: not replaced.
    const QString existing = QString::fromStdString(env.Path("there.mcl"));
    QFile(existing).open(QIODevice::WriteOnly);
    env.QueueText(existing);
    env.QueueButton(zplat::IDNO);
    env.QueueText(QString());
    ui()->FileSaveAs1->trigger();
    // A folder is no file to open.
    ui()->RichEdit2->document()->setModified(false);
    env.QueueText(QString::fromStdString(env.Root()));
    ui()->FileOpen1->trigger();
    // The script: without a procedure Main, then its start dialog, then a
    // script that runs longer than the time set there.
    ui()->RichEdit2->setPlainText(QStringLiteral("MsgBox 1\n"));
    ui()->TerminalScript1->trigger();
    ui()->RichEdit2->setPlainText(QStringLiteral("Sub Main\nEnd Sub\n"));
    ui()->RichEdit2->document()->setModified(false);
    Modal([&] { ui()->TerminalScript1->trigger(); });
    ui()->RichEdit2->setPlainText(QStringLiteral("Sub Main\nDo\nLoop\nEnd Sub\n"));
    ui()->RichEdit2->document()->setModified(false);
    env.QueueButton(zplat::IDYES);  // end it
    langtest::WithModals([&] { ui()->TerminalScript1->trigger(); },
                         [](QWidget* w) {
                           if (auto* time = w->findChild<QLineEdit*>("Edit_ScriptZeit")) time->setText("1");
                           if (auto* ok = w->findChild<QPushButton*>("OKBtn")) ok->click();
                         });
    // Printing into a file that cannot be written.
    form->SetActiveTab(ui()->SheetHistorie);
    env.QueueText(QString::fromStdString(env.Path("no-such-folder/history.pdf")));
    ui()->FilePrint1->trigger();
    // Options, about box, offline choice.
    Modal([&] { ui()->ExtrasOptionen1->trigger(); });
    c->SkipData(QStringLiteral("ListView1"));  // the files and their versions
    Modal([&] { ui()->HelpInfo1->trigger(); });
    Modal([&] { ui()->ExtrasOfflineModus->trigger(); });
    // The connection settings, with the binding of a port whose device is gone.
    langtest::WithModals([&] { ui()->TerminalVerbindungen1->trigger(); },
                         [this](QWidget* w) {
                           c->Window(w);
                           auto* list = w->findChild<QListWidget*>("CheckListBoxCom");
                           if (list && w->objectName() != "BindPortForm") {
                             for (int i = 0; i < list->count(); ++i)
                               if (list->item(i)->text().contains(" (not found)")) {
                                 emit list->itemDoubleClicked(list->item(i));
                                 break;
                               }
                             // OK without any kind of connection is refused.
                             for (const char* box : {"CheckBoxCom", "CheckBoxCAN", "CheckBoxUSB"})
                               w->findChild<QCheckBox*>(box)->setChecked(false);
                             w->findChild<QPushButton*>("ButtonOK")->click();
                           }
                           Close(w);
                         });
    // The wizard, its first page and the port page.
    ui()->HelpFirstSteps1->trigger();
    QWidget* wizard = TopLevel("StartupWizardForm");
    ASSERT_NE(wizard, nullptr);
    c->Window(wizard);
    auto* next = wizard->findChild<QPushButton*>("ButtonWeiter");
    next->click();
    c->Window(wizard);
    // COM1 at the known rate: the set-up reconnects and shows its end page.
    next->click();
    ASSERT_TRUE(ztest::WaitFor([&] { return wizard->findChild<QWidget*>("PanelRS232Ende")->isVisible(); }))
        << env.MessageTexts().join("|").toStdString();
    c->Window(wizard, QStringLiteral("StartupWizardForm (end)"));
    wizard->close();
    ASSERT_TRUE(ztest::WaitFor([] { return ZorvanApp->Connected(); }));
    // The disconnect action's other caption, the program-editing mode.
    ui()->TerminalVerbindungTrennen1->trigger();
    c->Window(form.get(), QStringLiteral("TMainForm (disconnected)"));
    ui()->TerminalVerbindungTrennen1->trigger();
    ASSERT_TRUE(ztest::WaitFor([] { return ZorvanApp->Connected(); }));
    ui()->EditProgrammdatei1->trigger();
    c->Window(form.get(), QStringLiteral("TMainForm (program editing)"));
    ui()->EditProgrammdatei1->trigger();
    TFileCopyAnim copy;
    c->Window(&copy);
  }

  // A transfer action of the plug-in (the transfer runs on the message it
  // posts), up to the box it ends with.
  void TransferUntilBox(const char* name) {
    QAction* a = OfferedAction(form.get(), name);
    ASSERT_NE(a, nullptr) << name;
    const std::size_t boxes = zplat::DialogLog().size();
    a->trigger();
    ASSERT_TRUE(ztest::WaitFor([&] { return zplat::DialogLog().size() > boxes; })) << name;
  }

  // The controller-type plug-in's windows and transfers.
  void PluginWindows() {
    if (QMenu* popup = form->findChild<QMenu*>("PopupActionBar1")) c->Window(popup);
    // Transfers with nothing to transfer, with a script in the file
    // window, and an upload.
    form->SetActiveTab(ui()->SheetHistorie);
    ui()->RichEdit2->clear();
    ASSERT_NO_FATAL_FAILURE(TransferUntilBox("ActionDownloadProgram"));
    ui()->RichEdit2->setPlainText(QStringLiteral("Sub Main\nEnd Sub\n"));
    ASSERT_NO_FATAL_FAILURE(TransferUntilBox("ActionCompareProgram"));
    ui()->RichEdit2->clear();
    ui()->RichEdit2->document()->setModified(false);
    ASSERT_NO_FATAL_FAILURE(TransferUntilBox("ActionUploadProgram"));
    OfferedAction(form.get(), "ActionNodeStatus")->trigger();
    c->Window(form.get(), QStringLiteral("TMainForm (after the transfers)"));
    // The trace window with the plug-in's curves and triggers.
    ASSERT_TRUE(ztest::WaitFor([&] { return OfferedAction(form.get(), "ActionTraceWindow") != nullptr; }));
    OfferedAction(form.get(), "ActionTraceWindow")->trigger();
    QWidget* trace = TopLevel("TraceForm");
    ASSERT_NE(trace, nullptr);
    c->Window(trace);
    Modal([&] { trace->findChild<QAction*>("acEinstellungen")->trigger(); });
    trace->close();
    // The tuning assistant; a sequence's start shows the safety notice
    // (cancelled), and the settings dialog.
    auto* tuning = ui()->CategoryButtonsWizards->findChild<QToolButton*>("ButtonActionTuning");
    ASSERT_NE(tuning, nullptr);
    bool assistant = false;
    langtest::WithModals([&] { tuning->click(); },
                         [&](QWidget* w) {
                           c->Window(w);
                           if (w->objectName() == "MessageDialogForm") {
                             w->findChild<QPushButton*>("ButtonAbbrechen")->click();
                             return;
                           }
                           if (w->objectName() == "GainAssistForm") {
                             assistant = true;
                             w->findChild<QAction*>("ActionEnable")->trigger();
                             w->findChild<QPushButton*>("ButtonStartSequenceV")->click();
                             w->findChild<QAction*>("ActionKonfig")->trigger();
                           }
                           Close(w);
                         });
    EXPECT_TRUE(assistant);
    // The configuration window.
    if (QAction* config = ui()->ActionConfig; config->isVisible() || config->isEnabled()) {
      config->trigger();
      if (QWidget* w = TopLevel("ConfigWindow")) {
        c->Window(w);
        w->close();
      }
    }
  }

  void Expect(Collector& german, Collector& english, Collector& germanAgain) {
    const langtest::EnglishModule module;
    ASSERT_GT(module.Size(), 100);
    ASSERT_GT(english.Texts().size(), 200u);
    const QStringList missing = langtest::Untranslated(english.Texts(), german.TextSet(), module);
    if (qEnvironmentVariableIsSet("LANGTEST_DUMP"))
      for (const langtest::Shown& s : english.Texts()) std::printf("%s = %s\n", qPrintable(s.where), qPrintable(s.text));
    EXPECT_TRUE(missing.isEmpty()) << missing.size() << " texts without an English translation:\n"
                                   << missing.join("\n").toStdString();
    // "/DEU" after English mode gives the built-in German, text for text.
    const QSet<QString> before = german.TextSet(), after = germanAgain.TextSet();
    ASSERT_GT(after.size(), 200);
    QStringList lost, gained;
    for (const QString& t : before)
      if (!after.contains(t)) lost << t;
    for (const QString& t : after)
      if (!before.contains(t)) gained << t;
    EXPECT_TRUE(lost.isEmpty() && gained.isEmpty()) << "German before English mode only:\n"
                                                    << lost.join("\n").toStdString()
                                                    << "\nGerman after English mode only:\n"
                                                    << gained.join("\n").toStdString();
  }

  ztest::TestEnv env;
  std::unique_ptr<TMainForm> form;
  Collector* c = nullptr;
};

class SerialLanguage : public LanguageWindows {
 protected:
  void SetUp() override {
    LanguageWindows::SetUp();
    // Every node the wizard's rescan of COM1 (0-10) asks for is there but
    // node 0, so only that one waits out the scan's time for an answer.
    ASSERT_NO_FATAL_FAILURE(StartSimulatedCom1(env, sim, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    ScanAtStart(1, 1);
    // COM2 is configured, but its device is gone.
    UserSettings({{"Connection", "ComPorts", "3"}, {"Connection\\COM2", "ScanMin", "1"}, {"Connection\\COM2", "ScanMax", "1"}});
  }
  void TearDown() override {
    LanguageWindows::TearDown();
    sim.Stop();
  }
  void Run(const QString& language, Collector& collector) {
    c = &collector;
    ASSERT_NO_FATAL_FAILURE(Start(language));
    ASSERT_NO_FATAL_FAILURE(PluginWindows());
    ASSERT_NO_FATAL_FAILURE(MainWindowDialogs());
    Stop();
  }
  sim::SerialController sim;
};

TEST_F(SerialLanguage, EveryWindowOfTheSerialDriveSpeaksEnglish) {
  Collector german, english, germanAgain;
  ASSERT_NO_FATAL_FAILURE(Run(QString(), german));  // the installation's German
  ASSERT_NO_FATAL_FAILURE(Run(kEnglish, english));
  ASSERT_NO_FATAL_FAILURE(Run(kGerman, germanAgain));
  Expect(german, english, germanAgain);
}

class CanLanguage : public LanguageWindows {
 protected:
  void SetUp() override {
    LanguageWindows::SetUp();
    // The scans ask only node 1, which is there.
    StartOnCan(1, 1);
    simcan::NodeConfig cfg;
    cfg.nodeId = 1;
    cfg.kbit = 250;
    cfg.driveProfile = true;
    node = std::make_unique<simcan::CanOpenNode>(cfg);
    node->Start(simcan::Bus::Local().Open("node"));
    zplat::TRegistry m(zplat::RegRoot::LocalMachine);
    m.OpenKey(kSettingsKey, true);
    m.WriteString("FirmwareDir", env.Path("fw"));
    QDir().mkpath(QString::fromStdString(env.Path("fw/BL")));
  }
  void TearDown() override {
    LanguageWindows::TearDown();
    node.reset();
  }
  void Run(const QString& language, Collector& collector) {
    c = &collector;
    ASSERT_NO_FATAL_FAILURE(Start(language));
    ASSERT_NO_FATAL_FAILURE(PluginWindows());
    // The firmware-download starter, with an image chosen.
    const QString image = QString::fromStdString(env.Path("fw/Drive.s"));
    QFile f(image);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("S00600004844521B\r\nS9030000FC\r\n");
    f.close();
    env.QueueText(image);
    // The offline choice for the CAN connection.
    Modal([&] { ui()->ExtrasOfflineModus->trigger(); });
    langtest::WithModals([&] { ui()->ExtrasFirmora->trigger(); },
                         [this](QWidget* w) {
                           c->Window(w);
                           if (auto* load = w->findChild<QPushButton*>("ButtonLoadFirmware")) {
                             load->click();
                             c->Window(w, w->objectName() + " (image chosen)");
                           }
                           Close(w);
                         });
    Stop();
  }
  std::unique_ptr<simcan::CanOpenNode> node;
};

TEST_F(CanLanguage, EveryWindowOfTheCanDriveSpeaksEnglish) {
  Collector german, english, germanAgain;
  ASSERT_NO_FATAL_FAILURE(Run(QString(), german));  // the installation's German
  ASSERT_NO_FATAL_FAILURE(Run(kEnglish, english));
  ASSERT_NO_FATAL_FAILURE(Run(kGerman, germanAgain));
  Expect(german, english, germanAgain);
}

}  // namespace
