// Start-up, the start-up timer and shut-down of the main window.
#include <QFile>
#include <QSignalSpy>
#include <QTimer>
#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "UiFixture.h"
#include "platform/Registry.h"
#include "platform/SerialDevices.h"
#include "ui/StatusLine.h"

namespace {
// An ASSERT that fails in here leaves only this helper, not the calling test, which goes on
// without the value.
void WriteUser(const std::string& section, const std::string& name, const std::string& value) {
  zplat::TRegistry r(zplat::RegRoot::CurrentUser);
  ASSERT_TRUE(r.OpenKey(std::string(kSettingsKey) + "\\" + section, true));
  ASSERT_TRUE(r.WriteString(name, value));
}
}  // namespace

class StartupTest : public UiTest {
 protected:
  // A stand-in updater that records its arguments.
  void InstallUpdater() {
    const std::string path = programDir + "Patchwell";
    std::ofstream f(path);
    f << "#!/bin/sh\necho \"$@\" > \"" << env->Path("updater.log") << "\"\n";
    f.close();
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }
  std::string UpdaterArgs() {
    // A started program may take a while on a loaded machine; the file is
    // read once it holds its line, and the stand-in has ended.
    EXPECT_TRUE(ztest::WaitFor([&] {
      std::error_code ec;
      return std::filesystem::file_size(env->Path("updater.log"), ec) > 0 && !ec;
    }));
    EXPECT_TRUE(ztest::WaitFor([&] { return !ztest::ProcessRunning(programDir + "Patchwell"); }));
    std::ifstream f(env->Path("updater.log"));
    std::string s;
    std::getline(f, s);
    return s;
  }
  // A started stand-in still runs, or has written its line: the program is
  // started by the time the start returns.
  bool UpdaterStarted() {
    if (ztest::ProcessRunning(programDir + "Patchwell")) return true;
    return std::filesystem::exists(env->Path("updater.log"));
  }
  void CloseForm() {
    form->close();
    DestroyForm();
  }
};

TEST_F(StartupTest, FirstShowConnectsAndCloseWritesSettingsThatSurviveARestart) {
  MakeForm();
  form->ShowFirstTime();
  EXPECT_TRUE(ZorvanApp->Connected());
  EXPECT_EQ(form->StatusLine()->PanelText(1), "Online");
  EXPECT_TRUE(form->TimerStartup()->isActive());
  form->showNormal();
  form->setGeometry(40, 50, 900, 600);
  CloseForm();
  EXPECT_EQ(Ini.MainWinWidth, 900);
  const std::string first = RegistryText();
  ASSERT_NE(first.find("\"MainWinWidth\"=\"900\""), std::string::npos);
  for (int run = 0; run < 2; ++run) {
    ResetProgramRecords();
    MakeForm();
    form->ShowFirstTime();
    EXPECT_EQ(form->width(), 900);
    CloseForm();
    EXPECT_EQ(RegistryText(), first) << "run " << run;
  }
}

// -999 marks "no placement". It is stored instead of the maximised size, so a later start does not
// take that size for a normal one.
TEST_F(StartupTest, MaximisedWindowStoresNoPlacement) {
  MakeForm();
  form->ShowFirstTime();
  EXPECT_TRUE(form->isMaximized()) << "no placement stored: maximised";
  CloseForm();
  EXPECT_EQ(Ini.MainWinLeft, -999);
  EXPECT_EQ(Ini.MainWinHeight, -999);
}

TEST_F(StartupTest, UpdaterByStoredState) {
  struct Case {
    const char* available;
    const char* args;  // nullptr: not started
  };
  for (const Case c : {Case{"0", "-check"}, Case{"1", "-update"}, Case{"2", nullptr}}) {
    std::filesystem::remove(env->Path("updater.log"));
    InstallUpdater();
    WriteUser("Preset", "CheckForUpdates", "1");
    WriteUser("Update", "UpdateAvailable", c.available);
    ResetProgramRecords();
    MakeForm();
    QSignalSpy wizard(ui()->HelpFirstSteps1, &QAction::triggered);
    form->TimerStartupTimer();
    EXPECT_EQ(wizard.count(), 1) << "no node found and first steps on";
    if (c.args) {
      EXPECT_EQ(UpdaterArgs(), c.args);
    } else {
      EXPECT_FALSE(UpdaterStarted());
    }
    DestroyForm();
  }
}

TEST_F(StartupTest, AFileOnTheCommandLineIsOpenedInsteadOfWizardAndUpdater) {
  InstallUpdater();
  WriteUser("Preset", "CheckForUpdates", "1");
  const std::string file = env->Path("job.mcl");
  {
    std::ofstream f(file, std::ios::binary);
    f << "V100\r\nGV \xB5\r\n";
  }
  MakeForm({QString::fromStdString(file)});
  EXPECT_TRUE(form->OpenStartFile);
  EXPECT_FALSE(form->StartHidden) << "an absolute path is not /H";
  QSignalSpy wizard(ui()->HelpFirstSteps1, &QAction::triggered);
  form->TimerStartupTimer();
  EXPECT_EQ(wizard.count(), 0);
  EXPECT_EQ(ui()->PageControl1->currentWidget(), ui()->SheetDatei);
  EXPECT_EQ(ui()->RichEdit2->Lines(), (QStringList{"V100", QString::fromUtf8("GV µ")}));
  EXPECT_FALSE(UpdaterStarted());
}

TEST_F(StartupTest, ScriptStartOpensTheFirstConnectionWithoutScan) {
  const std::string script = env->Path("run.vbs");
  {
    std::ofstream f(script);
    f << "SUB MAIN\nEND SUB\n";
  }
  // The result code of the port must turn up in the error text as "(Code 5)".
  fakeprot::S().initComResult = 5;
  MakeForm({QStringLiteral("/RUN:") + QString::fromStdString(script), QStringLiteral("/E")});
  EXPECT_TRUE(form->RunScript);
  EXPECT_TRUE(form->ExitAfterScript);
  form->ShowFirstTime();
  EXPECT_EQ(env->MessageTexts(), QStringList{QString("Fehler beim Öffnen der Schnittstelle COM1 ! (Code 5)\n") + zplat::DiagnoseComPort(1).text});
  EXPECT_EQ(form->StatusLine()->PanelText(1), "Offline");
  EXPECT_FALSE(ui()->TerminalKnotensuche1->isEnabled());
  QSignalSpy run(ui()->TerminalScript1, &QAction::triggered);
  // The failed port does not hold up the script: the timer still loads it into RichEdit2 and
  // triggers the script action once. The final line feed of the file adds no third line.
  form->TimerStartupTimer();
  EXPECT_EQ(run.count(), 1);
  EXPECT_EQ(ui()->RichEdit2->Lines(), (QStringList{"SUB MAIN", "END SUB"}));
}

// The setting is written before the form is made, and panel 5 shows the mode without
// ShowFirstTime.
TEST_F(StartupTest, VendorModeAndCaption) {
  WriteUser("Preset", "VekMode", "1");
  MakeForm();
  EXPECT_EQ(form->StatusLine()->PanelText(5), "VEKMode");
  EXPECT_EQ(form->windowTitle(), "KESTROWAN Axiscope 4");
  EXPECT_EQ(form->objectName(), "TMainForm");
  EXPECT_EQ(form->WizardPanelWidth, 130);
}

TEST_F(StartupTest, DisconnectAndReconnectAction) {
  MakeForm();
  form->ShowFirstTime();
  ASSERT_TRUE(form->Online);
  ui()->TerminalVerbindungTrennen1->trigger();
  EXPECT_FALSE(ZorvanApp->Connected());
  EXPECT_EQ(form->StatusLine()->PanelText(1), "Offline");
  EXPECT_EQ(ui()->TerminalVerbindungTrennen1->text(), "&Verbindung wieder herstellen");
  ui()->TerminalVerbindungTrennen1->trigger();
  EXPECT_TRUE(ZorvanApp->Connected());
  EXPECT_EQ(ui()->TerminalVerbindungTrennen1->text(), "&Verbindung trennen");
}

// Settings that cannot be written at close are not lost without a word: a
// box says that they were not saved and why, and the file keeps the old
// settings. (Before, a full disk left a line on stderr, a folder in place
// of the file nothing at all.)
TEST_F(StartupTest, SettingsThatCannotBeWrittenAtCloseAreReported) {
  const std::string file = zplat::TRegistry::FilePath(zplat::RegRoot::CurrentUser);
  struct Row {
    const char* name;
    std::function<void()> spoil, mend;
    const char* reason;  // nullptr: written, no box
    bool fileStays;      // the old file is there to be kept
  };
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const Row rows[] = {
      {"written", [] {}, [] {}, nullptr, true},
      {"the disk full",
       [&] {
         // Writes stop after a few bytes, as on a full disk.
         std::signal(SIGXFSZ, SIG_IGN);
         rlimit small = saved;
         small.rlim_cur = 64;
         setrlimit(RLIMIT_FSIZE, &small);
       },
       [&] { setrlimit(RLIMIT_FSIZE, &saved); }, std::strerror(EFBIG), true},
      {"a folder in place of the file",
       [&] {
         std::filesystem::remove(file);
         std::filesystem::create_directory(file);
       },
       [&] { std::filesystem::remove(file); }, std::strerror(EISDIR), false},
  };
  int changed = 20;
  for (const Row& r : rows) {
    ResetProgramRecords();
    MakeForm();
    form->ShowFirstTime();
    Ini.ScriptTimeout = ++changed;  // something of this run to save
    const std::string before = RegistryText();
    zplat::ClearDialogLog();
    r.spoil();
    ui()->FileExit1->trigger();
    const bool closed = ztest::WaitFor([&] { return !form->isVisible(); });
    r.mend();
    ASSERT_TRUE(closed) << r.name;
    if (!r.reason) {
      EXPECT_TRUE(env->MessageTexts().isEmpty()) << r.name;
    } else {
      ASSERT_EQ(env->MessageTexts().size(), 1) << r.name;
      const QString box = env->MessageTexts().front();
      EXPECT_TRUE(box.startsWith("Die Einstellungen konnten nicht gespeichert werden.")) << box.toStdString();
      EXPECT_TRUE(box.contains(QString::fromStdString(file))) << box.toStdString();
      EXPECT_TRUE(box.contains(QString::fromLocal8Bit(r.reason))) << box.toStdString();
      EXPECT_EQ(env->Dialogs().back().request.icon, zplat::MsgIcon::Error);
      if (r.fileStays) {
        EXPECT_EQ(RegistryText(), before) << r.name << ": the old settings are kept";
      }
    }
    DestroyForm();
  }
}
