// The options dialog, the help actions, the about box, the splash screen
// and the language switch, driven through the main window's actions.
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>

#include "ModalAnswer.h"
#include "UiFixture.h"
#include "core/MainStrings.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "platform/VersionMarker.h"
#include "platform/StringTable.h"
#include "ui/AboutForm.h"
#include "ui/Help.h"
#include "ui/JpegImage.h"
#include "ui/Language.h"
#include "ui/StatusLine.h"
#include "ui/TFormOptions.h"
#include "ui/TFormOptionsUi.h"

namespace fs = std::filesystem;

namespace {
// Uses the main form's actions to open the options dialog and the help, builds the about box and
// the splash screen, and switches the program's language. The options dialog blocks the action
// that opens it, so a test first arms WhenOptionsShown, then triggers the action, and checks the
// settings after the dialog has closed. What comes out is read from Ini, the form, the registry
// and the log of the controller-type double. The URL opener, the program file and the program
// language are shared by the whole process, so TearDown resets them after each fixture test.
ScanNodeRecord Record(int32_t node) {
  ScanNodeRecord r{};
  r.NodeNr = node;
  std::strncpy(r.Description1, "MCS", sizeof r.Description1);
  r.TypeId = 31;
  std::strncpy(r.PluginName, "CtrlKindSerialMC", sizeof r.PluginName);
  return r;
}

// Creates missing folders first, as ofstream does not. Binary mode keeps zero bytes and line ends
// as given, and the file is closed when the statement ends.
void WriteFile(const std::string& path, const std::string& content) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// Runs f on the options dialog once it is shown, and keeps looking until
// it is gone.
[[nodiscard]] ztest::ModalAnswer WhenOptionsShown(std::function<void(TFormOptions*)> f) {
  return ztest::ModalAnswer::For<TFormOptions>("the options dialog", std::move(f));
}
}  // namespace

class OptionsTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    InstallPlugin(FAKECTL_PATH, "Plugin/Controller/CtrlKindSerialMC.so");
    // Records the address and reports success, so that no browser or mail program starts during
    // the tests.
    zhelp::SetUrlOpener([this](const QUrl& u) {
      opened << u.toString();
      return true;
    });
  }
  void TearDown() override {
    // The opener holds a pointer to this fixture, so it must be replaced before the fixture goes
    // away.
    zhelp::SetUrlOpener({});
    zlang::SetProgramFileForTests(QString());
    // A test may have switched to English, and later tests compare German texts.
    zplat::ResetProgramLanguage();
    UiTest::TearDown();
  }
  // A form connected to node 1 with the controller-type double loaded.
  void MakeConnectedForm() {
    fakeprot::S().scans.push_back({1, {Record(1)}});
    MakeForm();
    form->ScanNodes(false);
    // Leaves only this helper on failure, so a caller goes on with an unconnected form.
    ASSERT_TRUE(form->Online);
  }
  // Returns a copy made under the double's lock, so the result stays usable while further calls
  // are logged.
  std::vector<std::string> CtlLog() {
    std::lock_guard<std::mutex> g(fakeprot::S().m);
    return fakeprot::S().ctlLog;
  }
  QStringList opened;
};

TEST_F(OptionsTest, OkTakesOverBothSettings) {
  MakeConnectedForm();
  Ini.CheckForUpdates = 0;
  form->StatusLine()->SetPanelText(3, QStringLiteral("Operational"));
  auto options = WhenOptionsShown([](TFormOptions* d) {
    EXPECT_FALSE(d->GetUpdateCheck());
    EXPECT_FALSE(d->GetPassiveCheck());
    d->Form()->CheckBoxUpdates->click();
    // The word-wrapped text toggles its check box.
    QMouseEvent press(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(d->Form()->LabelPassiveMode, &press);
    EXPECT_TRUE(d->GetPassiveCheck());
    d->Form()->OKBtn->click();
  });
  ui()->ExtrasOptionen1->trigger();
  EXPECT_EQ(Ini.CheckForUpdates, 1);
  EXPECT_TRUE(form->PassiveMode);
  EXPECT_EQ(CtlLog().back(), "SetPassiveMode(1)");
  // Passive mode empties the controller-state panels at once.
  EXPECT_TRUE(form->StatusLine()->PanelText(3).isEmpty());
}

TEST_F(OptionsTest, CancelKeepsSettingsButTellsThePluginAgain) {
  MakeConnectedForm();
  Ini.CheckForUpdates = 1;
  form->PassiveMode = false;
  auto options = WhenOptionsShown([](TFormOptions* d) {
    d->Form()->CheckBoxUpdates->click();
    d->Form()->CheckBoxPassiveMode->click();
    d->Form()->CancelBtn->click();
  });
  ui()->ExtrasOptionen1->trigger();
  EXPECT_EQ(Ini.CheckForUpdates, 1);
  EXPECT_FALSE(form->PassiveMode);
  EXPECT_EQ(CtlLog().back(), "SetPassiveMode(0)");
}

TEST_F(OptionsTest, StartingTheUpdaterDiscardsTheDialogsChanges) {
  // A stand-in updater records how it was started.
  const std::string record = env->Path("patchwell.args");
  WriteFile(programDir + "Patchwell", "#!/bin/sh\necho \"$# $(pwd)\" > " + record + "\n");
  fs::permissions(programDir + "Patchwell", fs::perms::owner_all);
  MakeForm();
  Ini.CheckForUpdates = 0;
  auto options = WhenOptionsShown([](TFormOptions* d) {
    d->Form()->CheckBoxUpdates->click();
    d->Form()->ButtonStartPatchwell->click();
  });
  ui()->ExtrasOptionen1->trigger();
  EXPECT_EQ(Ini.CheckForUpdates, 0);
  ASSERT_TRUE(ztest::WaitFor([&] { return fs::exists(record) && fs::file_size(record) > 0; }));
  std::ifstream f(record);
  std::string line;
  std::getline(f, line);
  // No arguments, started in the program folder.
  EXPECT_EQ(line, "0 " + fs::canonical(programDir).string());
}

// "Patchwell manuell starten" with no updater that can start: a box says
// so and why, and the dialog closes as it does after a start. (Before,
// nothing was said.)
TEST_F(OptionsTest, UpdaterThatCannotStartIsReported) {
  const std::string updater = programDir + "Patchwell";
  struct Row {
    const char* name;
    std::function<void()> make;
    QString reason;
  };
  const Row rows[] = {
      {"missing", [] {}, QString::fromLocal8Bit(std::strerror(ENOENT))},
      {"not executable", [&] { WriteFile(updater, "#!/bin/sh\n"); }, QString::fromUtf8("nicht ausführbar")},
      {"a folder", [&] { fs::create_directories(updater); }, QString::fromUtf8("keine gewöhnliche Datei")},
  };
  MakeForm();
  for (const Row& r : rows) {
    fs::remove_all(updater);
    r.make();
    zplat::ClearDialogLog();
    // The dialog closes by itself after the click (one left open fails
    // the answer, naming it).
    auto answer = WhenOptionsShown([&](TFormOptions* d) { d->Form()->ButtonStartPatchwell->click(); });
    ui()->ExtrasOptionen1->trigger();
    EXPECT_TRUE(answer.Wait()) << "the dialog closed: " << r.name;
    ASSERT_EQ(env->MessageTexts().size(), 1) << r.name;
    const QString box = env->MessageTexts().front();
    EXPECT_TRUE(box.startsWith("Patchwell konnte nicht gestartet werden:\n" + QString::fromStdString(updater)))
        << box.toStdString();
    EXPECT_TRUE(box.endsWith(r.reason)) << r.name << ": " << box.toStdString();
    EXPECT_EQ(env->Dialogs().back().request.icon, zplat::MsgIcon::Error);
  }
}

TEST_F(OptionsTest, HelpActionsOpenTheShippedFilesOrSayTheyAreMissing) {
  MakeForm();
  ui()->HelpVBScript1->trigger();  // nothing installed yet
  ASSERT_EQ(env->MessageTexts().size(), 1);
  // The message names the .chm file, although what is opened further down is vbs55.html.
  EXPECT_EQ(env->MessageTexts().front(), "Datei 'vbs55.chm' nicht gefunden!");
  WriteFile(programDir + "Zorvan4.html", "<html></html>");
  WriteFile(programDir + "vbs55.html", "<html></html>");
  ui()->HelpContents1->trigger();
  ui()->HelpVBScript1->trigger();
  ui()->HelpHomepage1->trigger();
  ui()->HelpSupport1->trigger();
  // Four, not five: the first try with the file missing opened nothing.
  ASSERT_EQ(opened.size(), 4);
  EXPECT_TRUE(opened[0].endsWith("/Zorvan4.html"));
  EXPECT_TRUE(opened[1].endsWith("/vbs55.html"));
  EXPECT_TRUE(opened[2].startsWith("https://"));
  EXPECT_TRUE(opened[3].startsWith("mailto:"));
  // The options dialog's help opens the program's help at its context.
  TFormOptions options(form.get());
  options.Form()->HelpBtn->click();
  EXPECT_TRUE(opened.back().endsWith("/Zorvan4.html#context-5"));
}

TEST_F(OptionsTest, AboutBoxListsComponentsWithTheirVersions) {
  // A plug-in with a version marker, one without, the firmware images.
  WriteFile(programDir + "Plugin/Controller/CtrlKindX.so", std::string("junk\0ZVERSIONINFO:1.2.3.4\0", 27));
  WriteFile(programDir + "Plugin/Protocol/Serial/Plain.so", "no marker");
  const std::string fw = env->Path("fw") + "/";
  WriteFile(fw + "KSTRW-FW-40-V2.1-EK-1.bin", "");
  WriteFile(fw + "KSTRW-FW-40-V10.0-EK-1.bin", "");
  zplat::TRegistry m(zplat::RegRoot::LocalMachine);
  m.OpenKey(kSettingsKey, true);
  // Must be stored before the about box is built, which takes the firmware folder and the version
  // from here.
  m.WriteString("FirmwareDir", fw);
  m.WriteString("Version", "4.0.7");
  MakeForm();
  TAboutForm about(form.get());
  EXPECT_EQ(about.windowTitle(), QString::fromUtf8("Info über Axiscope"));
  EXPECT_EQ(about.VersionText(), "Version 4.0.7");
  QStringList names, versions;
  for (int i = 0; i < about.List()->topLevelItemCount(); ++i) {
    names << about.List()->topLevelItem(i)->text(0);
    versions << about.List()->topLevelItem(i)->text(1);
  }
  // At least the first entry, the five fixed names, the two plug-ins written above and one
  // firmware image.
  ASSERT_GE(names.size(), 9);
  EXPECT_EQ(names.mid(1, 5), (QStringList{"Firmora.dll", "Flashlink.dll", "Scopelane.bpl", "Spinpilot.bpl",
                                          "Gainpilot.bpl"}));
  const qsizetype x = names.indexOf("CtrlKindX.so");
  ASSERT_GE(x, 0);
  EXPECT_EQ(versions[x], "1.2.3.4");
  EXPECT_EQ(versions[names.indexOf("Plain.so")], "");
  // Plain character comparison: "V2.1" beats "V10.0".
  EXPECT_EQ(names.back(), "KSTRW-FW-40-V2.1-EK-1.bin");
  // With no image found the version part stays empty, which leaves two dashes in a row.
  EXPECT_EQ(TAboutForm::NewestFirmwareName(QString::fromStdString(env->Path("empty"))), "KSTRW-FW-40--EK-1.bin");
}

TEST_F(OptionsTest, AboutBoxReadsTheBuildsStamps) {
  // The real program folder: every component carries the version the build stamped.
  const QString dist = QString::fromLocal8Bit(qgetenv("ZORVAN_DIST"));
  ASSERT_FALSE(dist.isEmpty());
  const QStringList entries = TAboutForm::Components(dist + "/Zorvan4", dist + "/", QString());
  int stamped = 0;
  for (const QString& e : entries) {
    const std::string file = zplat::ResolveStoredPath("/", e.toStdString());
    // The list also names components that are not in the folder. They are skipped here, and the
    // count at the end keeps the test from passing with everything skipped.
    if (!fs::exists(file)) continue;
    auto v = zplat::ReadFileVersion(file);
    ASSERT_TRUE(v) << file;
    ++stamped;
  }
  EXPECT_GE(stamped, 8);  // program, protocol plug-ins, interface modules, controller plug-ins
}

TEST(Splash, PictureStatusAndABadPicture) {
  TSplashForm splash;
  EXPECT_TRUE(splash.HasPicture());
  EXPECT_EQ(splash.size(), QSize(467, 300));
  EXPECT_EQ(splash.Status(), "Loading...");
  splash.show();
  splash.SetStatus(QStringLiteral(" Scan Interface COM1..."));
  const QImage shot = splash.grab().toImage();
  EXPECT_EQ(shot.size(), QSize(467, 300));
  EXPECT_NE(shot.pixel(100, 100), shot.pixel(460, 250));  // the picture is there, not a blank form
  EXPECT_EQ(splash.findChild<QLabel*>("Label1")->text(), " Scan Interface COM1...");
  EXPECT_TRUE(zui::DecodeJpeg(QByteArray("not a jpeg")).isNull());
  QFile real(QStringLiteral(":/zorvan/splash.jpg"));
  ASSERT_TRUE(real.open(QIODevice::ReadOnly));
  const QByteArray jpeg = real.readAll();
  EXPECT_FALSE(zui::DecodeJpeg(jpeg).isNull());
  EXPECT_TRUE(zui::DecodeJpeg(QByteArrayLiteral("\xFF\xD8\xFF\xE0garbage")).isNull());
}

TEST_F(OptionsTest, SplashShowsTheStartupScanAndIsGoneAfterIt) {
  fakeprot::S().scans.push_back({1, {Record(1)}});
  fakeprot::S().scans.push_back({1, {Record(1)}});
  // Has to be set before the form is made, since making the form shows it. The test does not
  // delete it, as ShowFirstTime ends its use and leaves the pointer null.
  SplashForm = new TSplashForm();
  MakeForm();
  EXPECT_TRUE(SplashForm->isVisible());
  form->ScanNodes(false);
  // The progress went to the splash screen, not to the status bar.
  EXPECT_EQ(SplashForm->Status(), " Scan Interface COM1...");
  form->ShowFirstTime();
  EXPECT_EQ(SplashForm, nullptr);
}

// ---- language ------------------------------------------------------------------

TEST(LanguageChoice, Table) {
  using zlang::Choice;
  // A given switch beats the language column, and the result is empty when the wanted code equals
  // the current one. ENG with current EN gives nothing to do, with current DE it gives a change to
  // EN. An unknown code such as FR is kept as text but gets the German number.
  const struct {
    const char* sw;
    const char* language;
    const char* current;
    Choice expected;
  } cases[] = {
      {"", "DE", "DE", {}},
      {"ENG", "DE", "DE", {true, "EN", zlang::kEnglish}},
      {"ENG", "EN", "EN", {}},
      {"ENG", "EN", "DE", {true, "EN", zlang::kEnglish}},
      {"DEU", "EN", "EN", {true, "DE", zlang::kGerman}},
      {"DEU", "DE", "EN", {true, "DE", zlang::kGerman}},
      {"", "DE", "EN", {true, "DE", zlang::kGerman}},
      {"", "EN", "", {true, "EN", zlang::kEnglish}},
      {"", "FR", "DE", {true, "FR", zlang::kGerman}},
      {"", "DE", "de", {true, "DE", zlang::kGerman}},  // the comparison is exact
  };
  for (const auto& c : cases)
    EXPECT_EQ(zlang::ChooseLanguage(c.sw, c.language, c.current), c.expected) << c.sw << c.language << c.current;
}

TEST(LanguageChoice, ModulePaths) {
  EXPECT_EQ(zlang::ModulePath("/opt/axiscope/Zorvan4", "ENU"), "/opt/axiscope/Zorvan4.ENU");
  // Only a dot in the file name counts as the start of an ending. Cutting at the last dot of the
  // whole path would give /opt/inst.EN.
  EXPECT_EQ(zlang::ModulePath("/opt/inst.d/Zorvan4", "EN"), "/opt/inst.d/Zorvan4.EN");  // never into another folder
  EXPECT_EQ(zlang::ModulePath("/opt/x/Zorvan4.exe", "EN"), "/opt/x/Zorvan4.EN");
  // No abbreviation means no module, so the path is empty and not the program file itself.
  EXPECT_EQ(zlang::ModulePath("/opt/x/Zorvan4", ""), "");
  EXPECT_EQ(zlang::Abbreviations(zlang::kEnglish), (QStringList{"ENU", "EN"}));
  EXPECT_TRUE(zlang::Abbreviations(3).isEmpty());
}

TEST_F(OptionsTest, EnglishAndBackToGerman) {
  const QString dist = QString::fromLocal8Bit(qgetenv("ZORVAN_DIST"));
  // Must come before the form is made: the module is looked for next to the program file, and only
  // the dist folder has one.
  zlang::SetProgramFileForTests(dist + "/Zorvan4");
  MakeForm({"/ENG"});
  EXPECT_EQ(ui()->MenuDatei->title(), "&File");
  EXPECT_EQ(ui()->ButtonSenden->text(), "Send");
  EXPECT_EQ(zcore::LoadStr(14), "No drive node found!");
  form->StatusLine()->SetPanelText(0, zcore::LoadStr(33).replace("%s", "1") + "COM1");
  EXPECT_EQ(form->StatusLine()->PanelText(0), "Connected to node 1 onCOM1");
  // A message box in English, and the locale value for the next start.
  ui()->HelpVBScript1->trigger();
  ASSERT_FALSE(env->MessageTexts().isEmpty());
  EXPECT_EQ(env->MessageTexts().back(), "File 'vbs55.chm' not found!");
  zplat::TRegistry r(zplat::RegRoot::CurrentUser);
  ASSERT_TRUE(r.OpenKeyReadOnly(kLocaleKey));
  // The locale key holds one value for each program file, and the file's full path is the name of
  // the value.
  EXPECT_EQ(r.ReadString((dist + "/Zorvan4").toStdString()).value_or(""), "EN");
  r.CloseKey();
  DestroyForm();
  // "/DEU" gives the built-in German even without a German module.
  MakeForm({"/DEU"});
  EXPECT_EQ(ui()->MenuDatei->title(), "&Datei");
  EXPECT_EQ(zcore::LoadStr(14), "Kein Antriebsknoten gefunden!");
  EXPECT_TRUE(zlang::CurrentModule().isEmpty());
}

TEST_F(OptionsTest, AMissingModuleChangesNothingButTheLocaleValue) {
  // No language module lies next to this program file, so the English one cannot be loaded.
  zlang::SetProgramFileForTests(QString::fromStdString(programDir) + "Zorvan4");
  MakeForm({"/ENG"});
  EXPECT_EQ(ui()->MenuDatei->title(), "&Datei");
  EXPECT_TRUE(env->MessageTexts().isEmpty());
  zplat::TRegistry r(zplat::RegRoot::CurrentUser);
  ASSERT_TRUE(r.OpenKeyReadOnly(kLocaleKey));
  // The choice is stored although loading failed, and the user gets no message about it.
  EXPECT_EQ(r.ReadString(programDir + "Zorvan4").value_or(""), "EN");
}

// Every number of the program's string table has its English text.
TEST(LanguageModule, EveryStringNumberHasAnEnglishText) {
  const QString dist = QString::fromLocal8Bit(qgetenv("ZORVAN_DIST"));
  zplat::StringTable english;
  ASSERT_TRUE(english.LoadLanguageModule(dist + "/Zorvan4.EN"));
  for (const auto& [n, german] : zcore::MainStrings().Entries()) {
    EXPECT_TRUE(english.Contains(n)) << n;
    // The program fills these placeholders in, as with text 33 and its node number. A text without
    // its %s would lose the value. Only the number of placeholders is compared, not their order.
    EXPECT_EQ(english.Load(n).count(QStringLiteral("%s")), german.count(QStringLiteral("%s"))) << n;
    EXPECT_EQ(english.Load(n).count(QStringLiteral("%d")), german.count(QStringLiteral("%d"))) << n;
  }
  // Window texts come from this separate Qt translation file, not from the string table loaded
  // above.
  EXPECT_TRUE(QFile::exists(dist + "/Zorvan4.EN.qm"));
}

// The English module carries the trace window's and the tuning assistant's
// window texts too (they live in their packages).
TEST_F(OptionsTest, PackagesWindowTextsAreInTheEnglishModule) {
  const QString dist = QString::fromLocal8Bit(qgetenv("ZORVAN_DIST"));
  zlang::SetProgramFileForTests(dist + "/Zorvan4");
  // 0 means that nothing was loaded, and the checks below would then see the German source texts.
  ASSERT_NE(zlang::LoadNewResourceModule(zlang::kEnglish), 0);
  EXPECT_EQ(QCoreApplication::translate("TGainAssistForm", "Anregelzeit:"), "Rise time:");
  EXPECT_EQ(QCoreApplication::translate("TTraceForm", "&Einstellungen..."), "&Settings...");
  ASSERT_NE(zlang::LoadNewResourceModule(zlang::kGerman), 0);
  // German is the source language of the windows: without a translation, translate returns the
  // text it was given.
  EXPECT_EQ(QCoreApplication::translate("TGainAssistForm", "Anregelzeit:"), "Anregelzeit:");
}
