// The real Patchwell program, started as a process with its switches.
#include <QDate>
#include <QElapsedTimer>
#include <QProcess>
#include <filesystem>

#include "TMainForm.h"
#include "UpdaterFixture.h"

using namespace ptest;
namespace fs = std::filesystem;

namespace {

// Runs the built program against the loopback server. The tests steer it through registry values,
// served files and environment variables, and judge it by its exit code, the registry, the logs
// and the files it leaves.
class ProgramTest : public ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    data = env.Path("data/");
    install = env.Path("prog/");
    // Only the path is set here; the folder is not created, so logs found in it later show that
    // the program made it.
    update = data + "Update/";
    fs::create_directories(data + "Firmware");
    fs::create_directories(install);
    Machine("FirmwareDir", data + "Firmware");
    Machine("InstallDir", install);
    // The public half of the pair that signs Setup.sh below. The two have to match for the update
    // test to get as far as starting the setup.
    Machine(patchwell::kPublicKeyValue, keys.PublicHex());
    User("Hostname", server.HostPort());
    User("PathToUpdateFiles", dir);
    server.SetFile(dir + "Check.txt", "ok");
    SetInstalledVersion(4u << 16, 1);
    marker = env.Path("setup-ran");
    script = "#!/bin/sh\necho \"started $(date +%s%N) $(pwd)\" >> '" + marker + "'\n";
    server.SetFile(dir + "Version.ini", "File=Setup.sh\nVersion=4.0.0.2\nUninstkey=" + std::string(kUninstKey) + "\n");
    server.SetFile(dir + "Setup.sh", script);
    // Signed over the exact bytes served as Setup.sh; a test that serves another script needs a
    // new signature too.
    server.SetFile(dir + "Setup.sh.sig", keys.Sign(script));
    dialogLog = env.Path("dialogs.log");
  }
  // Returns void because ASSERT_TRUE needs that. A failed ASSERT leaves only this helper, not the
  // test that called it.
  static void Machine(const char* name, const std::string& v) {
    zplat::TRegistry reg(zplat::RegRoot::LocalMachine);
    ASSERT_TRUE(reg.OpenKey(patchwell::kMachineKey, true));
    reg.WriteString(name, v);
  }
  static void User(const char* name, const std::string& v) {
    zplat::TRegistry reg(zplat::RegRoot::CurrentUser);
    ASSERT_TRUE(reg.OpenKey(patchwell::kUserUpdateKey, true));
    reg.WriteString(name, v);
  }
  static std::string UserValue(const char* name) {
    zplat::TRegistry reg(zplat::RegRoot::CurrentUser);
    // The two marker texts keep a missing key and a missing value apart from a value that is
    // present but empty, which the proxy checks expect.
    if (!reg.OpenKeyReadOnly(patchwell::kUserUpdateKey)) return "<no key>";
    const auto v = reg.ReadString(name);
    return v ? *v : "<missing>";
  }
  // Runs Patchwell to its end; the exit code, or -1 when it did not end in time.
  int Run(const QStringList& args, const QString& answers = {}, const QString& httpProxy = {}) {
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert("QT_QPA_PLATFORM", "offscreen");
    e.insert("ZORVAN_DIALOG_LOG", QString::fromStdString(dialogLog));
    // Answers for the dialogs, separated by a bar and used in order, since nobody can click in an
    // offscreen run.
    e.insert("ZORVAN_DIALOG_ANSWERS", answers);
    e.insert("ZORVAN_TIMEOUTS", "UpdaterConnect=2000,UpdaterReceive=2000");
    // Proxy settings of the machine running the tests would change which connection is chosen, so
    // they are removed first and set only on request.
    e.remove("http_proxy");
    e.remove("HTTP_PROXY");
    if (!httpProxy.isEmpty()) e.insert("http_proxy", httpProxy);
    p.setProcessEnvironment(e);
    p.setWorkingDirectory(QString::fromStdString(install));
    p.start(PATCHWELL_EXE, args);
    if (!p.waitForFinished(2 * ztest::kWaitMs)) {
      p.kill();
      // Waits for the killed process to be gone before p is destroyed.
      p.waitForFinished();
      return -1;
    }
    output = p.readAllStandardError().toStdString();
    // A crash gives -1 too, so a test that expects 0 also rules out an abnormal end.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  }
  std::string DailyLog() const {
    return update + "Log_" + QDate::currentDate().toString("yyyyMMdd").toStdString() + ".txt";
  }
  KeyPair keys;
  std::string data, install, update, marker, script, dialogLog, output;
};

TEST_F(ProgramTest, CheckFindsTheNewerVersionInAnyLetterCase) {
  for (const char* sw : {"-check", "-CHECK", "-Check"}) {
    // Value and folder are reset in each round, so the "1" and the log found afterwards come from
    // this spelling of the switch.
    User("UpdateAvailable", "0");
    fs::remove_all(update);
    EXPECT_EQ(Run({sw}), 0) << output;
    EXPECT_EQ(UserValue("UpdateAvailable"), "1") << sw;
    EXPECT_EQ(UserValue("ProxyServer"), "");
    EXPECT_TRUE(fs::exists(update + "Log_Update.txt"));
  }
  const std::string log = ReadFile(update + "Log_Update.txt");
  EXPECT_NE(log.find("GetInetParams::Direct connection successful"), std::string::npos);
  EXPECT_NE(log.find("Patchwell Version = " PROJECT_VERSION_TEXT), std::string::npos);
  EXPECT_FALSE(fs::exists(dialogLog));  // a silent check shows nothing
}

TEST_F(ProgramTest, CheckThroughAProxyWhenTheServerIsOnlyReachableThatWay) {
  TestHttpProxy proxy;
  User("Hostname", "127.0.0.2:" + std::to_string(server.Port()));  // nothing listens there
  {
    zplat::TRegistry reg(zplat::RegRoot::CurrentUser);
    ASSERT_TRUE(reg.OpenKey(patchwell::kInternetSettingsKey, true));
    // Of this list only the http entry can serve; the run has to pick it out and save it as a bare
    // host:port.
    reg.WriteString("ProxyServer", "ftp=127.0.0.1:1;http=" + proxy.HostPort());
  }
  EXPECT_EQ(Run({"-check"}), 0);
  EXPECT_EQ(UserValue("UpdateAvailable"), "1");
  EXPECT_EQ(UserValue("ProxyServer"), proxy.HostPort());
  ASSERT_FALSE(proxy.Requests().empty());
  EXPECT_EQ(proxy.Requests().back().target, "http://127.0.0.2:" + std::to_string(server.Port()) + dir + "Version.ini");

  // The next run takes the saved proxy; then the environment's proxy when nothing is saved.
  proxy.ClearRequests();
  EXPECT_EQ(Run({"-check"}), 0);
  EXPECT_EQ(UserValue("UpdateAvailable"), "1");
  EXPECT_TRUE(Contains({ReadFile(update + "Log_Update.txt")}, "GetInetParams::Saved proxy found"));
  // With the saved proxy emptied and the system settings deleted, only the environment variable is
  // left to name a proxy.
  User("ProxyServer", "");
  {
    zplat::TRegistry reg(zplat::RegRoot::CurrentUser);
    reg.DeleteKey(patchwell::kInternetSettingsKey);
  }
  User("UpdateAvailable", "0");
  // The address carries a user name and password. Only host and port may be saved, and the
  // password must not reach the log.
  EXPECT_EQ(Run({"-check"}, {}, QString::fromStdString("http://me:pw@" + proxy.HostPort())), 0);
  EXPECT_EQ(UserValue("UpdateAvailable"), "1");
  EXPECT_EQ(UserValue("ProxyServer"), proxy.HostPort());
  EXPECT_EQ(ReadFile(update + "Log_Update.txt").find("pw@"), std::string::npos);
}

TEST_F(ProgramTest, CheckWithoutServerOrWithASilentOneEndsAndSaysNo) {
  // Starts at "1", so the "0" afterwards shows that a failed check takes back an earlier offer.
  // The exit code stays 0 all the same.
  User("UpdateAvailable", "1");
  User("Hostname", "127.0.0.1:" + std::to_string(ClosedPort()));
  EXPECT_EQ(Run({"-check"}), 0);
  EXPECT_EQ(UserValue("UpdateAvailable"), "0");
  EXPECT_TRUE(fs::exists(update + "Log_UpdateError.txt"));
  EXPECT_FALSE(fs::exists(update + "Log_Update.txt"));

  User("Hostname", server.HostPort());
  // The server is reachable but never answers, so the run depends on the 2000 ms receive time-out
  // set in Run.
  server.SetFile(dir + "Check.txt", "ok", {Fault::Silence});
  QElapsedTimer t;
  t.start();
  EXPECT_EQ(Run({"-check"}), 0);
  EXPECT_LT(t.elapsed(), 20000);
  EXPECT_EQ(UserValue("UpdateAvailable"), "0");
}

// A server whose status line lacks the blank after the code answers
// malformed HTTP/1.1: the check takes no update from it.
TEST_F(ProgramTest, CheckRefusesAStatusLineWithoutTheBlankAfterTheCode) {
  User("UpdateAvailable", "1");
  server.SetFile(dir + "Check.txt", "", {Fault::Raw, 0, "", "HTTP/1.1 200\r\nContent-Length: 2\r\n\r\nok"});
  EXPECT_EQ(Run({"-check"}), 0) << output;
  EXPECT_EQ(UserValue("UpdateAvailable"), "0");
  EXPECT_FALSE(fs::exists(update + "Log_Update.txt"));
  // The code is empty and 200 has moved into the message, so a body of "ok" does not help.
  EXPECT_NE(ReadFile(update + "Log_UpdateError.txt").find("Statuscode:  Statusmessage: 200"), std::string::npos)
      << ReadFile(update + "Log_UpdateError.txt");
}

TEST_F(ProgramTest, UpdateDownloadsVerifiesClosesTheMainProgramAndStartsTheSetup) {
  const std::string bin = env.Path("bin/");
  fs::create_directories(bin);
  fs::copy_file(FAKE_ZORVAN4, bin + "Zorvan4");
  const std::string closed = env.Path("closed");
  QProcess zorvan;
  zorvan.start(QString::fromStdString(bin + "Zorvan4"), {"KESTROWAN Axiscope 4", QString::fromStdString(closed), "500"});
  // Waits for the first output of the main program; started too early, the updater might find
  // nothing to close.
  ASSERT_TRUE(zorvan.waitForReadyRead(ztest::kWaitMs));
  User("UpdateAvailable", "1");
  // One answer for each of the three dialogs: download, install, and the notice that the main
  // program will be closed.
  EXPECT_EQ(Run({"-update"}, "Yes|Yes|OK"), 0) << output;
  // The setup runs as a process of its own, so its line may come after Run has returned.
  ASSERT_TRUE(WaitForLine(marker));
  ASSERT_TRUE(fs::exists(closed));
  // Both files hold a word, a blank and a time; "started " takes 8 characters. The main program
  // must have closed before the setup started.
  EXPECT_LT(std::stoll(ReadFile(closed).substr(7)), std::stoll(ReadFile(marker).substr(8)));
  // pwd prints no trailing slash, so the one at the end of install is cut off.
  EXPECT_NE(ReadFile(marker).find(install.substr(0, install.size() - 1)), std::string::npos);  // the updater's folder
  EXPECT_EQ(UserValue("UpdateAvailable"), "0");
  EXPECT_TRUE(fs::exists(DailyLog()));
  const std::string dialogs = ReadFile(dialogLog);
  EXPECT_NE(dialogs.find("Möchten Sie dieses Update herunterladen?"), std::string::npos);
  EXPECT_NE(dialogs.find("Soll es nun installiert werden?"), std::string::npos);
  EXPECT_NE(dialogs.find("Der Axiscope wird jetzt geschlossen"), std::string::npos);
  // waitForFinished returns false for a process that has already ended, hence the look at the
  // state first.
  EXPECT_TRUE(zorvan.state() == QProcess::NotRunning || zorvan.waitForFinished(ztest::kWaitMs));
}

TEST_F(ProgramTest, UpdateWithoutConnectionEndsAtOnce) {
  User("Hostname", "127.0.0.1:" + std::to_string(ClosedPort()));
  EXPECT_EQ(Run({"-Update"}), 0);
  // Without a connection the user sees no dialog, and unlike with -check no error log is written.
  EXPECT_FALSE(fs::exists(dialogLog));
  EXPECT_FALSE(fs::exists(update + "Log_UpdateError.txt"));
}

TEST_F(ProgramTest, CleanupDeletesReplacedFilesAndSavesNoLog) {
  fs::create_directories(install + "Plugin");
  WriteFile(install + "Zorvan4._updold", "old");
  // The suffix has to match in any letter case and in subfolders too, while the file without it
  // must survive.
  WriteFile(install + "Plugin/X.SO._UPDOLD", "old");
  WriteFile(install + "Zorvan4", "new");
  EXPECT_EQ(Run({"-cleanup"}), 0);
  EXPECT_FALSE(fs::exists(install + "Zorvan4._updold"));
  EXPECT_FALSE(fs::exists(install + "Plugin/X.SO._UPDOLD"));
  EXPECT_TRUE(fs::exists(install + "Zorvan4"));
  EXPECT_FALSE(fs::exists(update + "Log_Update.txt"));
  EXPECT_FALSE(fs::exists(update + "Log_UpdateError.txt"));
}

}  // namespace
