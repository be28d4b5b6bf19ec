// The updater's window and flows in-process, against the loopback server,
// with the dialogs answered by the test.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <QDate>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QFrame>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <filesystem>

#include "TMainForm.h"
#include "UpdaterFixture.h"
#include "platform/BusyCursor.h"
#include "platform/Codec1252.h"
#include "ui_TMainForm.h"

using namespace ptest;
using patchwell::TMainForm;
namespace fs = std::filesystem;

namespace {

// Missing keys and values come back as marker texts, so a test can compare them like any other
// value; SilentCheckMatrix expects "<missing>" where no proxy was saved.
std::string UserValue(const char* name) {
  zplat::TRegistry reg(zplat::RegRoot::CurrentUser);
  if (!reg.OpenKeyReadOnly(patchwell::kUserUpdateKey)) return "<no key>";
  const auto v = reg.ReadString(name);
  return v ? *v : "<missing>";
}

// ASSERT_TRUE returns from this helper only: the failure is recorded, but the calling test goes
// on.
void SetUser(const char* key, const char* name, const std::string& value) {
  zplat::TRegistry reg(zplat::RegRoot::CurrentUser);
  ASSERT_TRUE(reg.OpenKey(key, true));
  reg.WriteString(name, value);
}

void SetMachine(const char* name, const std::string& value) {
  zplat::TRegistry reg(zplat::RegRoot::LocalMachine);
  ASSERT_TRUE(reg.OpenKey(patchwell::kMachineKey, true));
  reg.WriteString(name, value);
}

// Gives each test its own folders, registry values, server and key pair. A test first arranges
// registry and server and then creates a TMainForm, because the form takes over its settings when
// it is constructed; later registry changes need a new form.
class FormTest : public ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    // A proxy set in the developer's shell would otherwise take part in the connection tests.
    // SilentCheckMatrix sets http_proxy itself where it wants one.
    unsetenv("http_proxy");
    unsetenv("HTTP_PROXY");
    data = env.Path("data/");
    install = env.Path("prog/");
    fs::create_directories(data + "Firmware");
    fs::create_directories(install);
    // Only the name is set here. The folder is left out on purpose, since a test checks that the
    // form creates it.
    update = data + "Update/";
    SetMachine("FirmwareDir", data + "Firmware/");
    SetMachine("InstallDir", install);
    // The public half of the pair that Offer signs with, so signatures made by this test's keys
    // match the registry value.
    SetMachine(patchwell::kPublicKeyValue, keys.PublicHex());
    SetUser(patchwell::kUserUpdateKey, "Hostname", server.HostPort());
    SetUser(patchwell::kUserUpdateKey, "PathToUpdateFiles", dir);
    server.SetFile(dir + "Check.txt", "ok");
    marker = env.Path("setup-ran");
    // Each run appends "started " and the time in nanoseconds. The marker's existence shows that
    // the setup ran, and its number shows when.
    script = "#!/bin/sh\necho \"started $(date +%s%N)\" >> '" + marker + "'\n";
    SetInstalledVersion(4u << 16, 0);
  }
  // Publishes the version description, the setup and its detached signature. SetFile without a
  // rule also resets a path to a normal answer, so a test that wants a fault on one of these files
  // has to set it after this call. With sign false no signature file is written.
  void Offer(const std::string& version, const std::string& body, bool sign = true) {
    server.SetFile(dir + "Version.ini", "File=Setup.sh\nVersion=" + version + "\nUninstkey=" + kUninstKey + "\n");
    server.SetFile(dir + "Setup.sh", body);
    if (sign) server.SetFile(dir + "Setup.sh.sig", keys.Sign(body));
  }
  std::string DailyLog() const {
    return update + "Log_" + QDate::currentDate().toString("yyyyMMdd").toStdString() + ".txt";
  }
  std::vector<int> Answers() const {
    std::vector<int> r;
    for (const auto& d : env.Dialogs()) r.push_back(d.result);
    return r;
  }
  KeyPair keys;
  std::string data, install, update, marker, script;
};

// A host without a port gets ":80", and a path gets a slash at both ends: "x/" becomes "/x/".
// Missing and empty values are treated alike and give the defaults.
TEST_F(FormTest, SettingsAreNormalisedAndMissingValuesKeepTheirDefaults) {
  struct Case {
    const char* host;  // nullptr: value missing
    const char* path;
    std::string wantHost, wantPath;
  } cases[] = {
      {"upd.example:8080", "/x/", "upd.example:8080", "/x/"},
      {"upd.example", "OnlineUpdates/Zorvan4", "upd.example:80", "/OnlineUpdates/Zorvan4/"},
      {"h", "/x", "h:80", "/x/"},
      {"h", "x/", "h:80", "/x/"},
      {nullptr, nullptr, patchwell::kDefaultHostname, patchwell::kDefaultPathToUpdateFiles},
      {"", "", patchwell::kDefaultHostname, patchwell::kDefaultPathToUpdateFiles},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host ? c.host : "(missing)");
    zplat::TRegistry reg(zplat::RegRoot::CurrentUser);
    ASSERT_TRUE(reg.OpenKey(patchwell::kUserUpdateKey, true));
    // SetUp and the case before have written these values; without deleting them a nullptr row
    // would test a leftover.
    reg.DeleteValue("Hostname");
    reg.DeleteValue("PathToUpdateFiles");
    reg.WriteString("UpdateAvailable", "0");  // the key a first silent check leaves behind
    if (c.host) reg.WriteString("Hostname", c.host);
    if (c.path) reg.WriteString("PathToUpdateFiles", c.path);
    TMainForm f;
    EXPECT_EQ(f.Updater().Hostname(), c.wantHost);
    EXPECT_EQ(f.Updater().PathToUpdateFiles(), c.wantPath);
  }
}

// Three inputs are covered: the key without "Debug" hides the memo and gives the narrow window,
// "Debug" = "1" gives the wide one, and the last folder of FirmwareDir is replaced by "Update/",
// with or without a closing slash.
TEST_F(FormTest, DebugValueDecidesTheMemoAndFoldersComeFromFirmwareDir) {
  {
    TMainForm f;  // key present without "Debug"
    EXPECT_FALSE(f.DebugMode());
    EXPECT_EQ(f.width(), 375);
    EXPECT_TRUE(f.ui()->MemoDebug->isHidden());
    EXPECT_EQ(f.UpdatePath(), update);
    EXPECT_TRUE(fs::is_directory(update));
    // Mode 0700: the downloaded setup is stored here, and no other user may read or swap it.
    EXPECT_EQ(fs::status(update).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(f.InstallDir(), install);
    const QStringList& log = f.LogLines();
    // Fatal on purpose, because the next checks index into the list.
    ASSERT_GE(log.size(), 10);
    EXPECT_TRUE(log[0].endsWith("] Patchwell Logfile from: " + QDate::currentDate().toString("dd.MM.yyyy")));
    EXPECT_TRUE(log[1].contains("] Patchwell Version = "));
    EXPECT_TRUE(log.join("\n").contains("  Hostname: " + QString::fromStdString(server.HostPort())));
    EXPECT_TRUE(log.join("\n").contains("  AppDataPath: " + QString::fromStdString(data)));
    EXPECT_FALSE(log.join("\n").contains("Startup::Can't open registry")) << "no Internet settings key is no fault";
  }
  SetUser(patchwell::kUserUpdateKey, "Debug", "1");
  {
    TMainForm f;
    EXPECT_TRUE(f.DebugMode());
    EXPECT_EQ(f.width(), 596);
  }
  struct Case {
    std::string firmware, update;
  } cases[] = {{"/a/b/Firmware", "/a/b/Update/"}, {"/a/b/Firmware/", "/a/b/Update/"}, {"Firmware", "Update/"}};
  for (const auto& c : cases) {
    // Only the folder name is computed here; the folder itself is not wanted.
    SetMachine("FirmwareDir", env.Path("") + c.firmware.substr(c.firmware[0] == '/' ? 1 : 0));
    TMainForm f;
    if (c.firmware[0] == '/') {
      EXPECT_EQ(f.UpdatePath(), env.Path("") + c.update.substr(1)) << c.firmware;
    }
  }
}

TEST_F(FormTest, TheRegistryIsReportedOnlyWhenItsFileCannotBeRead) {
  const std::string file = zplat::TRegistry::FilePath(zplat::RegRoot::CurrentUser);
  const std::string saved = ReadFile(file);
  ASSERT_FALSE(saved.empty());
  // The message is written during construction, so creating a form and reading its lines is
  // enough.
  auto reported = [] {
    TMainForm f;
    return f.LogLines().join("\n").contains("Startup::Can't open registry");
  };
  EXPECT_FALSE(reported()) << "the file is there, the Internet settings key is not";
  fs::remove(file);
  EXPECT_FALSE(reported()) << "no settings file at all";
  // A folder under the file's name exists but cannot be read as a file. Taking away the read
  // permission would not have this effect for a test run as root.
  fs::create_directory(file);
  EXPECT_TRUE(reported()) << "a settings file that cannot be read";
  fs::remove(file);
  // The saved settings come back before the last check, which covers a readable file with an
  // Internet settings key whose proxy is empty.
  WriteFile(file, saved);
  SetUser("Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", "ProxyServer", "");
  EXPECT_FALSE(reported());
}

// The memo starts at the lines' beginnings (the time stamps) and shows the newest line.
TEST_F(FormTest, TheLogMemoShowsTheStartOfTheNewestLines) {
  SetUser(patchwell::kUserUpdateKey, "Debug", "1");
  server.SetFile(dir + "Version.ini", "", {Fault::Status, 500, "Internal Server Error"});
  TMainForm f;
  f.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f, ztest::kWaitMs));
  auto* memo = f.ui()->MemoDebug;
  auto check = [&](const char* when) {
    QScrollBar* h = memo->horizontalScrollBar();
    QScrollBar* v = memo->verticalScrollBar();
    EXPECT_TRUE(ztest::WaitFor([&] { return h->value() == 0 && v->value() == v->maximum(); }))
        << when << ": " << h->value() << " " << v->value() << "/" << v->maximum();
  };
  check("opened");
  f.ButtonCheckUpdatesClick();  // long request lines, a message answered by the test
  EXPECT_GT(memo->horizontalScrollBar()->maximum(), 0) << "lines wider than the memo";
  EXPECT_GT(memo->verticalScrollBar()->maximum(), 0) << "more lines than the memo shows";
  check("after a flow");
}

TEST_F(FormTest, ARelativeFirmwareDirGivesARelativeUpdateFolder) {
  const fs::path saved = fs::current_path();
  // The relative folder depends on the working directory, so the test moves into its own root
  // first. The form lives in the inner block and is gone before the old directory is restored.
  fs::current_path(env.Root());
  SetMachine("FirmwareDir", "Firmware");
  {
    TMainForm f;
    EXPECT_EQ(f.UpdatePath(), "Update/");
    f.SaveErrorLog();
  }
  fs::current_path(saved);
  EXPECT_TRUE(fs::exists(env.Path("Update/Log_UpdateError.txt")));
}

TEST_F(FormTest, TheErrorLogKeepsTheRequestDetailsOnLinesOfTheirOwn) {
  // The 500 answer makes the version download fail after the connection has worked, which leads to
  // message 15 and not to the proxy panel.
  server.SetFile(dir + "Version.ini", "", {Fault::Status, 500, "Internal Server Error"});
  TMainForm f;
  f.ButtonCheckUpdatesClick();
  const std::string log = ReadFile(update + "Log_UpdateError.txt");
  EXPECT_NE(log.find("ReceiveFile::Error requesting data: Statuscode: 500 Statusmessage: Internal Server Error\n"),
            std::string::npos) << log;
  // "GET" has to follow a line break directly: the request lines stand in the log without a time
  // stamp of their own.
  EXPECT_NE(log.find("]   Server: 127.0.0.1 Port: " + std::to_string(server.Port()) + "\nGET " + dir +
                     "Version.ini HTTP/1.1\nHost: " + server.HostPort() + "\n"),
            std::string::npos) << log;
  EXPECT_NE(log.find("CheckForUpdate::Error downloading Version File"), std::string::npos);
  // value(0) gives an empty string when no dialog was shown, so the check fails instead of reading
  // past the end.
  EXPECT_EQ(env.MessageTexts().value(0), patchwell::LoadStr(15));
}

// A missing key differs from a key without "Debug": here the window stays 596 wide, there it
// shrinks to 375. Without FirmwareDir there is no update folder either, and the path stays empty.
TEST_F(FormTest, WithoutAnyUserKeyTheDefaultsAndTheMemoStay) {
  zplat::TRegistry reg(zplat::RegRoot::CurrentUser);
  ASSERT_TRUE(reg.DeleteKey(patchwell::kUserUpdateKey));
  zplat::TRegistry m(zplat::RegRoot::LocalMachine);
  ASSERT_TRUE(m.DeleteKey(patchwell::kMachineKey));
  TMainForm f;
  EXPECT_EQ(f.width(), 596);
  EXPECT_EQ(f.Updater().Hostname(), patchwell::kDefaultHostname);
  EXPECT_EQ(f.UpdatePath(), "");
  EXPECT_TRUE(f.LogLines().join("\n").contains("Startup::Error reading registry directories"));
}

// The silent check: which connection worked, what is written, which log.
TEST_F(FormTest, SilentCheckMatrix) {
  TestHttpProxy proxy;
  const std::string unreachable = "127.0.0.2:" + std::to_string(server.Port());
  struct Case {
    const char* name;
    std::string hostname, savedProxy, systemProxy, envProxy;
    bool offerNewer;
    const char* available;
    std::string proxyAfter;
    const char* logFile;
  } cases[] = {
      {"direct, newer", server.HostPort(), "", "", "", true, "1", "", "Log_Update.txt"},
      {"direct, not newer", server.HostPort(), "", "", "", false, "0", "", "Log_Update.txt"},
      {"saved proxy", unreachable, proxy.HostPort(), "", "", true, "1", proxy.HostPort(), "Log_Update.txt"},
      {"system proxy", unreachable, "", "http=" + proxy.HostPort(), "", true, "1", proxy.HostPort(), "Log_Update.txt"},
      {"environment proxy", unreachable, "", "", "http://user:secret@" + proxy.HostPort() + "/", true, "1",
       proxy.HostPort(), "Log_Update.txt"},
      {"nothing works", unreachable, "", "", "", true, "0", "<missing>", "Log_UpdateError.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Logs, saved proxy and system proxy of the case before would change the result, so folder and
    // keys start from nothing.
    fs::remove_all(update);
    zplat::TRegistry reg(zplat::RegRoot::CurrentUser);
    reg.DeleteKey(patchwell::kUserUpdateKey);
    reg.DeleteKey(patchwell::kInternetSettingsKey);
    SetUser(patchwell::kUserUpdateKey, "Hostname", c.hostname);
    SetUser(patchwell::kUserUpdateKey, "PathToUpdateFiles", dir);
    // Starts as "1", so the rows expecting "0" prove that the check wrote the value, also when no
    // connection worked.
    SetUser(patchwell::kUserUpdateKey, "UpdateAvailable", "1");
    if (!c.savedProxy.empty()) SetUser(patchwell::kUserUpdateKey, "ProxyServer", c.savedProxy);
    if (!c.systemProxy.empty()) SetUser(patchwell::kInternetSettingsKey, "ProxyServer", c.systemProxy);
    // Set before the form exists and removed after the run, so it reaches this case only. The user
    // and password in it must show up neither in the log nor in the saved proxy, which keeps just
    // host and port.
    if (!c.envProxy.empty()) setenv("http_proxy", c.envProxy.c_str(), 1);
    Offer(c.offerNewer ? "4.0.0.1" : "4.0.0.0", script);
    {
      TMainForm f;
      f.RunSilentCheck();
      EXPECT_FALSE(f.LogLines().join("\n").contains("secret"));
    }
    unsetenv("http_proxy");
    EXPECT_EQ(UserValue("UpdateAvailable"), c.available);
    EXPECT_EQ(UserValue("ProxyServer"), c.proxyAfter);
    EXPECT_TRUE(fs::exists(update + c.logFile));
    // A run leaves one of the two logs, never both, so the other one is checked as well.
    const std::string other = std::string(c.logFile) == "Log_Update.txt" ? "Log_UpdateError.txt" : "Log_Update.txt";
    EXPECT_FALSE(fs::exists(update + other));
    EXPECT_EQ(ReadFile(update + c.logFile).find("secret"), std::string::npos);
  }
  // Covers all cases of the loop: a silent check asks and reports nothing, even when it fails.
  EXPECT_TRUE(env.Dialogs().empty());
}

TEST_F(FormTest, InteractiveDownloadAnsweredNoToTheInstallQuestion) {
  Offer("4.0.0.1", script);
  TMainForm f;
  env.QueueButton(zplat::IDYES);
  env.QueueButton(zplat::IDNO);
  f.ButtonCheckUpdatesClick();
  ASSERT_EQ(env.Dialogs().size(), 2u);
  const auto& q = env.Dialogs()[0].request;
  EXPECT_EQ(q.text, patchwell::LoadStr(11) + "\n\n  Size = " + QString::number(script.size()) + "B");
  EXPECT_EQ(q.icon, zplat::MsgIcon::Question);
  EXPECT_EQ(q.buttons, zplat::MsgButtons::YesNo);
  EXPECT_EQ(q.title, "KESTROWAN Patchwell");
  EXPECT_EQ(env.Dialogs()[1].request.text, "Das Update wurde erfolgreich heruntergeladen,\nSoll es nun installiert werden?");
  EXPECT_EQ(UserValue("UpdateAvailable"), "0");
  EXPECT_TRUE(fs::exists(update + "Log_Update.txt"));
  EXPECT_TRUE(fs::exists(DailyLog()));
  EXPECT_FALSE(fs::exists(update + "Log_UpdateError.txt"));
  EXPECT_TRUE(fs::exists(update + "Setup.sh"));
  EXPECT_TRUE(f.ui()->LabelStep3Ok->isVisibleTo(&f));
  EXPECT_EQ(f.ui()->ProgressBar1Step3->value(), 100);
  EXPECT_TRUE(f.ui()->ButtonCheckUpdates->isEnabled());
  EXPECT_FALSE(SetupStarted(update + "Setup.sh", marker));
  // The saved log holds the engine's lines too.
  const std::string log = ReadFile(update + "Log_Update.txt");
  EXPECT_NE(log.find("ReceiveFile::File received:"), std::string::npos);
  EXPECT_NE(log.find("CheckForUpdate::There is an Update available"), std::string::npos);
}

// The table fixes which message belongs to which outcome: 10 for no newer version, 15 for an HTTP
// error status, 14 for a connection that breaks, stalls or ends short, and 16 for an empty
// download. Only the first counts as success and writes Log_Update.txt.
TEST_F(FormTest, InteractiveOutcomesShowTheirMessageAndChooseTheLog) {
  struct Case {
    const char* name;
    // Run inside the loop, because all cases share one server. Faults on Setup.sh are set after
    // Offer, which would reset them. The silent case ends through the 700 ms receive time-out of
    // ServerFixture.
    std::function<void()> arrange;
    int message;
    bool failed;
  } cases[] = {
      {"not newer", [&] { Offer("3.0", script); }, 10, false},
      {"description refused", [&] { server.SetFile(dir + "Version.ini", "", {Fault::Status, 403, "Forbidden"}); }, 15, true},
      {"description broken", [&] { server.SetFile(dir + "Version.ini", "x", {Fault::CloseEarly}); }, 14, true},
      {"size silent", [&] { Offer("9", script); server.SetFile(dir + "Setup.sh", script, {Fault::Silence}); }, 14, true},
      {"size refused", [&] { Offer("9", script); server.SetFile(dir + "Setup.sh", script, {Fault::Status, 404, "Not Found"}); }, 15, true},
      {"download short", [&] { Offer("9", script); server.SetFile(dir + "Setup.sh", script, {Fault::Truncate, 200, "OK", "", 4}); }, 14, true},
      {"download empty", [&] { Offer("9", ""); }, 16, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(update);
    // The dialog log collects over the whole test; cleared here, it holds this case only.
    zplat::ClearDialogLog();
    c.arrange();
    TMainForm f;
    f.ButtonCheckUpdatesClick();
    const QStringList texts = env.MessageTexts();
    ASSERT_FALSE(texts.isEmpty());
    // The download cases first ask whether to download, so the outcome is the last text and not
    // the first.
    EXPECT_EQ(texts.last(), patchwell::LoadStr(c.message));
    EXPECT_EQ(env.Dialogs().back().request.icon, zplat::MsgIcon::None);
    EXPECT_EQ(fs::exists(update + "Log_UpdateError.txt"), c.failed);
    EXPECT_EQ(fs::exists(update + "Log_Update.txt"), !c.failed);
    EXPECT_FALSE(fs::exists(DailyLog()));
    // A short or empty download must not leave a setup file behind.
    EXPECT_FALSE(fs::exists(update + "Setup.sh"));
    EXPECT_TRUE(f.ui()->LabelStep2Ok->isVisibleTo(&f));
    EXPECT_TRUE(f.ui()->ButtonCheckUpdates->isEnabled());
  }
}

TEST_F(FormTest, NoConnectionOpensTheProxyPanel) {
  // Nothing listens on this port and no proxy is configured, so every way to the server fails.
  SetUser(patchwell::kUserUpdateKey, "Hostname", "127.0.0.1:" + std::to_string(ClosedPort()));
  TestHttpProxy proxy;
  TMainForm f;
  f.ButtonCheckUpdatesClick();
  // A missing connection is no error yet: the panel replaces the message box, and no error log is
  // written.
  EXPECT_TRUE(env.Dialogs().empty());
  EXPECT_TRUE(f.ui()->PanelManualProxySettings->isVisibleTo(&f));
  EXPECT_FALSE(f.ui()->PanelUpdateProgress->isVisibleTo(&f));
  EXPECT_FALSE(f.ui()->ButtonCheckUpdates->isEnabled());
  EXPECT_FALSE(fs::exists(update + "Log_UpdateError.txt"));
  // The busy cursor has to be taken back on this early way out too.
  EXPECT_FALSE(zplat::IsBusyCursor());

  // A proxy that does not work leaves the panel open.
  f.ui()->LabeledEditAddress->setText("127.0.0.1");
  f.ui()->LabeledEditPort->setText(QString::number(ClosedPort()));
  f.ButtonProxyOkClick();
  EXPECT_TRUE(f.ui()->PanelManualProxySettings->isVisibleTo(&f));
  EXPECT_TRUE(f.ui()->ButtonCheckUpdates->isEnabled());
  // One that does: back to the start panel; the next run goes through it.
  SetUser(patchwell::kUserUpdateKey, "Hostname", "127.0.0.2:" + std::to_string(server.Port()));
  TMainForm g;
  g.ButtonCheckUpdatesClick();
  g.ui()->LabeledEditAddress->setText("127.0.0.1");
  g.ui()->LabeledEditPort->setText(QString::number(proxy.Port()));
  g.ButtonProxyOkClick();
  EXPECT_TRUE(g.ui()->PanelStartup->isVisibleTo(&g));
  EXPECT_FALSE(g.ui()->PanelManualProxySettings->isVisibleTo(&g));
  Offer("3.0", script);
  g.ButtonCheckUpdatesClick();
  EXPECT_EQ(env.MessageTexts().value(0), patchwell::LoadStr(10));
  EXPECT_EQ(UserValue("ProxyServer"), proxy.HostPort());
  g.ButtonProxyCancelClick();
  EXPECT_TRUE(g.ui()->PanelStartup->isVisibleTo(&g));
}

TEST_F(FormTest, AnUnsignedSetupIsNotStarted) {
  Offer("4.0.0.1", script, false);
  TMainForm f;
  f.show();
  f.ButtonCheckUpdatesClick();  // default answers: Yes, Yes (and OK to 17 if some Zorvan4 runs)
  const auto& d = env.Dialogs();
  ASSERT_GE(d.size(), 3u);
  EXPECT_EQ(d.back().request.text, "Setup kann nicht ausgeführt werden!");
  EXPECT_EQ(d.back().request.icon, zplat::MsgIcon::Warning);
  EXPECT_TRUE(fs::exists(update + "Log_UpdateError.txt"));
  EXPECT_TRUE(fs::exists(update + "Log_Update.txt"));
  EXPECT_TRUE(fs::exists(DailyLog()));
  EXPECT_NE(ReadFile(update + "Log_UpdateError.txt").find("InstallUpdate::Signature check failed"), std::string::npos);
  EXPECT_TRUE(f.isVisible());
  EXPECT_FALSE(SetupStarted(update + "Setup.sh", marker));
}

// A running main program is told, closed through its window, and only then the setup starts.
TEST_F(FormTest, TheMainProgramIsClosedBeforeTheSetupStarts) {
  const std::string bin = env.Path("bin/");
  fs::create_directories(bin);
  fs::copy_file(FAKE_ZORVAN4, bin + "Zorvan4");
  const std::string closedMarker = env.Path("closed");
  QProcess zorvan;
  zorvan.start(QString::fromStdString(bin + "Zorvan4"),
               {"KESTROWAN Axiscope 4", QString::fromStdString(closedMarker), "300"});
  ASSERT_TRUE(zorvan.waitForReadyRead(ztest::kWaitMs)) << zorvan.readAllStandardError().toStdString();
  EXPECT_TRUE(TMainForm::IsProcessRunning("Zorvan4.exe"));
  EXPECT_TRUE(TMainForm::IsProcessRunning("zorvan4.EXE"));
  EXPECT_FALSE(TMainForm::IsProcessRunning("Zorvan4x"));

  Offer("4.0.0.1", script);
  TMainForm f;
  f.show();
  f.ButtonCheckUpdatesClick();
  const auto& d = env.Dialogs();
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[2].request.text, "Der Axiscope wird jetzt geschlossen, um das Update zu installieren.");
  EXPECT_EQ(d[2].request.icon, zplat::MsgIcon::Information);
  // The close was handled when the call returned.
  EXPECT_TRUE(fs::exists(closedMarker));
  ASSERT_TRUE(WaitForLine(marker));
  EXPECT_FALSE(f.isVisible());
  const auto closedAt = std::stoll(ReadFile(closedMarker).substr(7));
  const auto startedAt = std::stoll(ReadFile(marker).substr(8));
  EXPECT_LT(closedAt, startedAt);
  EXPECT_TRUE(zorvan.state() == QProcess::NotRunning || zorvan.waitForFinished(ztest::kWaitMs));
}

TEST_F(FormTest, AMainProgramWithAnotherCaptionIsLeftAlone) {
  const std::string bin = env.Path("bin/");
  fs::create_directories(bin);
  fs::copy_file(FAKE_ZORVAN4, bin + "Zorvan4");
  QProcess zorvan;
  zorvan.start(QString::fromStdString(bin + "Zorvan4"), {"KESTROWAN Patchwell", QString::fromStdString(env.Path("c")), "0"});
  ASSERT_TRUE(zorvan.waitForReadyRead(ztest::kWaitMs));
  Offer("4.0.0.1", script);
  TMainForm f;
  f.ButtonCheckUpdatesClick();
  EXPECT_TRUE(WaitForLine(marker));  // started all the same
  EXPECT_FALSE(fs::exists(env.Path("c")));
  zorvan.kill();
  zorvan.waitForFinished(ztest::kWaitMs);
}

TEST_F(FormTest, CleanUpDeletesReplacedFilesInsideTheFolderOnly) {
  const std::string outside = env.Path("outside/");
  fs::create_directories(install + "sub/deeper");
  fs::create_directories(outside);
  // The ending counts in any case, at any depth and for hidden files.
  for (const char* n : {"a._updold", "sub/B._UPDOLD", "sub/deeper/.hidden._updold"}) WriteFile(install + n, "x");
  // Near misses that must stay: no ending at all, the ending in the middle of the name, and the
  // ending without its dot.
  for (const char* n : {"keep.txt", "sub/c._updold.txt", "sub/d_updold"}) WriteFile(install + n, "x");
  WriteFile(outside + "victim._updold", "x");
  // Following this link would delete a file outside the install folder; following the loop below
  // would never come to an end.
  fs::create_directory_symlink(outside, install + "link");
  fs::create_directory_symlink(install, install + "sub/loop");
  TMainForm f;
  // An empty argument stands for the install folder, and 0 means success. A folder that is missing
  // gives -1 and a log line.
  EXPECT_EQ(f.CleanUpOldFiles(""), 0);
  for (const char* n : {"a._updold", "sub/B._UPDOLD", "sub/deeper/.hidden._updold"})
    EXPECT_FALSE(fs::exists(install + n)) << n;
  for (const char* n : {"keep.txt", "sub/c._updold.txt", "sub/d_updold"}) EXPECT_TRUE(fs::exists(install + n)) << n;
  EXPECT_TRUE(fs::exists(outside + "victim._updold"));
  EXPECT_TRUE(f.LogLines().join("\n").contains("DeleteOldFiles::Deleting file: B._UPDOLD"));

  EXPECT_EQ(f.CleanUpOldFiles(env.Path("missing/")), -1);
  EXPECT_TRUE(f.LogLines().last().endsWith("CleanUpOldFiles::Can't find directory " + QString::fromStdString(env.Path("missing/"))));
  EXPECT_EQ(f.CleanUpOldFiles(install + "link"), -1);  // a link is no folder to clean
}

// Only host and port are kept, and port 80 is added when none is given. The colons inside the
// brackets of an IPv6 address are not taken for the port separator, and an empty text stays empty
// instead of becoming ":80".
TEST(ProxyUrl, CredentialsSchemeAndPathAreDropped) {
  EXPECT_EQ(patchwell::ProxyFromUrl("http://u:pw@127.0.0.1:3128/"), "127.0.0.1:3128");
  EXPECT_EQ(patchwell::ProxyFromUrl("proxy.example"), "proxy.example:80");
  EXPECT_EQ(patchwell::ProxyFromUrl("http://[::1]:8080"), "[::1]:8080");
  EXPECT_EQ(patchwell::ProxyFromUrl(""), "");
}

}  // namespace
