// Version check, setup download, signature and start.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QProcess>
#include <filesystem>

#include "UpdaterFixture.h"

using namespace ptest;
using patchwell::TUpdater;

namespace {

TEST(ParseVersion, PacksFourPartsIntoTwoWords) {
  struct Case {
    const char* text;
    uint32_t major, release;
  } cases[] = {
      {"", 0, 0},
      {"4", 4u << 16, 0},
      {"4.1", (4u << 16) | 1, 0},
      {"3.2.1", (3u << 16) | 2, 1u << 16},
      {"3.2.1.1", (3u << 16) | 2, (1u << 16) | 1},
      {"1.2.3.4.5", (1u << 16) | 2, 3u << 16},  // the rest "4.5" is no number
      {"1.x.3.4", 1u << 16, (3u << 16) | 4},
      {"2 .0", 0, 0},
      {"70000.1", (70000u << 16) | 1, 0},        // not masked
      {"1.70000", (1u << 16) | 70000u, 0},
      {"99999999999.1", 1, 0},                   // out of range counts 0
  };
  for (const auto& c : cases) {
    // Both words start at 7, so a case expecting 0 passes only if ParseVersion writes its outputs
    // even for empty text.
    uint32_t ma = 7, re = 7;
    TUpdater::ParseVersion(c.text, ma, re);
    EXPECT_EQ(ma, c.major) << c.text;
    EXPECT_EQ(re, c.release) << c.text;
  }
}

TEST(SetupName, OnlyPlainFileNamesAreAccepted) {
  // Two dots inside a longer name are fine; only the whole names "." and ".." are refused.
  for (const char* ok : {"Setup.exe", "Axiscope 4 Setup.run", "a..b", "Setüp"}) EXPECT_TRUE(TUpdater::IsPlainFileName(ok)) << ok;
  for (const char* bad : {"", ".", "..", "../x", "/usr/bin/x", "a\\b", "a\nb", "a\tb"})
    EXPECT_FALSE(TUpdater::IsPlainFileName(bad)) << bad;
  // The length has a limit as well: 256 bytes is one more than a common Linux file name may have.
  EXPECT_FALSE(TUpdater::IsPlainFileName(std::string(256, 'a')));
}

// Points one updater at the fixture's local server and gives it a private update folder. Tests
// only change what the server offers and which version counts as installed.
class VersionTest : public ServerFixture {
 protected:
  void SetUp() override {
    // The base set-up goes first, because the lines after it use the server, dir and env.
    ServerFixture::SetUp();
    u.SetServer(server.HostPort(), dir);
    // Setting the connection directly lets the tests call CheckForUpdate without a search for a
    // connection beforehand.
    u.SetConnection("127.0.0.1", std::to_string(server.Port()));
    updateDir = env.Path("Update/");
    std::filesystem::create_directories(updateDir);
    // The mode is set explicitly because create_directories follows the umask, and InstallUpdate
    // refuses a folder that others can write to.
    chmod(updateDir.c_str(), 0700);
    u.SetUpdatePath(updateDir);
  }
  // Replaces the description on the server; the updater learns of it with its next CheckForUpdate.
  void Offer(const std::string& version, const std::string& file = "Setup.sh") {
    server.SetFile(dir + "Version.ini",
                   "File=" + file + "\r\nVersion=" + version + "\r\nUninstkey=" + kUninstKey + "\r\n");
  }
  TUpdater u;
  std::string updateDir;
};

TEST_F(VersionTest, NewerIsDecidedByMajorThenRelease) {
  struct Case {
    uint32_t instMajor, instRelease;
    const char* server;
    int result;
  } cases[] = {
      {(3u << 16) | 2, 1u << 16, "3.2.1.1", 1},
      {4u << 16, 0, "3.9.9.9", 0},
      {(4u << 16), 0, "4", 0},
      {(4u << 16), 0, "4.0.0.1", 1},
      {(4u << 16), 1, "4.0.0.1", 0},
      {(4u << 16) | 1, 0, "4.0.9.9", 0},
      {0x7fff0000u, 0, "40000", 1},  // compared unsigned
      {0, 0, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.server);
    SetInstalledVersion(c.instMajor, c.instRelease);
    Offer(c.server);
    EXPECT_EQ(u.CheckForUpdate(), c.result) << Join(u.Log());
    EXPECT_EQ(Contains(u.Log(), "CheckForUpdate::There is an Update available"), c.result == 1);
    std::vector<std::string> drop;
    u.CopyLog(drop);  // a fresh log per case
  }
  // The file name is known even though the last case offered no newer version.
  EXPECT_EQ(u.SetupFile(), "Setup.sh");
}

TEST_F(VersionTest, DescriptionsThatAreShortMissingOrOdd) {
  struct Case {
    const char* name;
    std::string ini;
    int result;
    const char* log;
  } cases[] = {
      {"two lines with a line end each pass the count", "File=Setup.sh\nVersion=9\n", 1,
       "Error reading registry key ''"},
      {"one line with a line end does not", "Version=9\n", 0, nullptr},
      {"names ignore case, first one wins", "file=Setup.sh\nVERSION=9\nVersion=1\nUninstkey=nowhere\n", 1,
       "Error reading registry key 'nowhere'"},
      {"a name with a blank is another name", "File =Setup.sh\nVersion=9\nx=y\n", 0,
       "Invalid setup file name ''"},
      {"a path as the file name", "File=../../.profile\nVersion=9\nx=y\n", 0,
       "CheckForUpdate::Invalid setup file name '../../.profile'"},
      {"an absolute file name", "File=/usr/bin/evil\nVersion=9\nx=y\n", 0, "Invalid setup file name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.SetFile(dir + "Version.ini", c.ini);
    // A new updater for each case, so neither a log line nor a file name from the case before can
    // satisfy the checks.
    TUpdater e;
    e.SetServer(server.HostPort(), dir);
    e.SetConnection("127.0.0.1", std::to_string(server.Port()));
    EXPECT_EQ(e.CheckForUpdate(), c.result) << Join(e.Log());
    if (c.log) {
      EXPECT_TRUE(Contains(e.Log(), c.log)) << Join(e.Log());
    }
  }
}

TEST_F(VersionTest, InstalledValuesOfTheWrongTypeCountAsZero) {
  zplat::TRegistry reg(zplat::RegRoot::LocalMachine);
  ASSERT_TRUE(reg.OpenKey(kUninstKey, true));
  reg.WriteString("VerMajor", "262144");
  reg.WriteInteger("VerRelease", 5);
  Offer("0.0.0.1");
  EXPECT_EQ(u.CheckForUpdate(), 1);
}

// -2 stands for an answer with an error status, -1 for a transfer that did not work out, which
// includes a body over the size limit and a server that never answers.
TEST_F(VersionTest, FetchFailuresPassTheirCodes) {
  server.SetFile(dir + "Version.ini", "", {Fault::Status, 404, "Not Found"});
  EXPECT_EQ(u.CheckForUpdate(), -2);
  EXPECT_TRUE(Contains(u.Log(), "CheckForUpdate::Error downloading Version File"));
  server.SetFile(dir + "Version.ini", std::string(3 << 20, 'x'));  // far too big for a description
  EXPECT_EQ(u.CheckForUpdate(), -1);
  server.SetFile(dir + "Version.ini", "x", {Fault::Silence});
  EXPECT_EQ(u.CheckForUpdate(), -1);
}

class InstallTest : public VersionTest {
 protected:
  void SetUp() override {
    VersionTest::SetUp();
    marker = env.Path("setup-ran");
    // The script appends its argument count to the marker file, so the marker shows whether it
    // ran, how often and with how many arguments.
    script = "#!/bin/sh\necho \"ran $#\" >> '" + marker + "'\n";
    u.SetPublicKeyHex(keys.PublicHex());
    SetInstalledVersion(4u << 16, 0);
    Offer("4.0.1.0");
  }
  // The signature is served under the setup's name with ".sig" added.
  void Serve(const std::string& body, const std::string& sig) {
    server.SetFile(dir + "Setup.sh", body);
    server.SetFile(dir + "Setup.sh.sig", sig);
  }
  // The setup runs as a process of its own and may write the marker after InstallUpdate has
  // returned, so this waits instead of looking once.
  bool Ran() { return WaitForLine(marker); }
  KeyPair keys;
  std::string marker, script;
};

TEST_F(InstallTest, ASignedSetupIsDownloadedAndStartedWithoutArguments) {
  Serve(script, keys.Sign(script));
  ASSERT_EQ(u.CheckForUpdate(), 1);
  std::string size;
  EXPECT_EQ(u.GetSetupFileSize(size), 1);
  EXPECT_EQ(size, std::to_string(script.size()) + "B");
  ASSERT_EQ(u.DownloadSetup(), 1) << Join(u.Log());
  EXPECT_EQ(ReadFile(updateDir + "Setup.sh"), script);
  ASSERT_TRUE(u.InstallUpdate()) << Join(u.Log());
  ASSERT_TRUE(Ran());
  EXPECT_EQ(ReadFile(marker), "ran 0\n");
}

TEST_F(InstallTest, ASignatureInHexIsAcceptedToo) {
  const std::string sig = keys.Sign(script);
  // A detached signature has 64 bytes, so its hex form takes 128 characters and a closing NUL, 129
  // in all.
  char hex[2 * crypto_sign_BYTES + 1];
  sodium_bin2hex(hex, sizeof hex, reinterpret_cast<const unsigned char*>(sig.data()), sig.size());
  Serve(script, std::string(hex) + "\n");
  ASSERT_EQ(u.CheckForUpdate(), 1);
  ASSERT_EQ(u.DownloadSetup(), 1);
  EXPECT_TRUE(u.InstallUpdate()) << Join(u.Log());
  EXPECT_TRUE(Ran());
}

TEST_F(InstallTest, NothingRunsWithoutAValidSignature) {
  KeyPair other;
  std::string tampered = script + "# changed\n";
  struct Case {
    const char* name;
    std::string body, sig;
    bool serveSig;
  } cases[] = {
      {"missing", script, "", false},
      {"other key", script, other.Sign(script), true},
      {"changed file", tampered, keys.Sign(script), true},
      {"garbage", script, "not a signature", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.SetFile(dir + "Setup.sh", c.body);
    if (c.serveSig)
      server.SetFile(dir + "Setup.sh.sig", c.sig);
    else
      server.RemoveFile(dir + "Setup.sh.sig");
    ASSERT_EQ(u.CheckForUpdate(), 1);
    ASSERT_EQ(u.DownloadSetup(), 1);
    EXPECT_FALSE(u.InstallUpdate());
    EXPECT_TRUE(Contains(u.Log(), "InstallUpdate::Signature check failed")) << Join(u.Log());
    EXPECT_TRUE(std::filesystem::exists(updateDir + "Setup.sh"));  // the download stays
  }
  EXPECT_FALSE(SetupStarted(updateDir + "Setup.sh", marker));
  // The built-in key has signed none of these.
  TUpdater d;
  d.SetUpdatePath(updateDir);
  server.SetFile(dir + "Setup.sh.sig", keys.Sign(script));
  server.SetFile(dir + "Setup.sh", script);
  d.SetServer(server.HostPort(), dir);
  d.SetConnection("127.0.0.1", std::to_string(server.Port()));
  ASSERT_EQ(d.CheckForUpdate(), 1);
  ASSERT_EQ(d.DownloadSetup(), 1);
  EXPECT_FALSE(d.InstallUpdate());
}

// After a failed transfer neither the final name nor the ".part" name may exist, so no incomplete
// setup can be taken for a finished one.
TEST_F(InstallTest, BrokenDownloadsLeaveNothingToStart) {
  struct Case {
    const char* name;
    Rule rule;
    int result;
  } cases[] = {
      {"short body", {Fault::Truncate, 200, "OK", "", 10}, -1},
      {"refused", {Fault::Status, 403, "Forbidden"}, -2},
      {"silence", {Fault::Silence}, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.SetFile(dir + "Setup.sh", script, c.rule);
    server.SetFile(dir + "Setup.sh.sig", keys.Sign(script));
    ASSERT_EQ(u.CheckForUpdate(), 1);
    EXPECT_EQ(u.DownloadSetup(), c.result);
    EXPECT_FALSE(std::filesystem::exists(updateDir + "Setup.sh"));
    EXPECT_FALSE(std::filesystem::exists(updateDir + "Setup.sh.part"));
  }
  // An empty setup is a failed download (0), and no empty file is left.
  server.SetFile(dir + "Setup.sh", "");
  ASSERT_EQ(u.CheckForUpdate(), 1);
  EXPECT_EQ(u.DownloadSetup(), 0);
  EXPECT_FALSE(std::filesystem::exists(updateDir + "Setup.sh"));
}

TEST_F(InstallTest, AChunkedSetupArrivesWithoutItsFraming) {
  server.SetFile(dir + "Setup.sh", script, {Fault::Chunked, 200, "OK", "", 7});
  server.SetFile(dir + "Setup.sh.sig", keys.Sign(script));
  ASSERT_EQ(u.CheckForUpdate(), 1);
  ASSERT_EQ(u.DownloadSetup(), 1);
  EXPECT_EQ(ReadFile(updateDir + "Setup.sh"), script);
  EXPECT_TRUE(u.InstallUpdate());
  EXPECT_TRUE(Ran());
}

// The junk is properly signed, so the signature check passes and the start itself fails. Code 8 is
// ENOEXEC on Linux: the file has neither a "#!" line nor the header of a program.
TEST_F(InstallTest, StartFailuresAreLoggedWithTheirCode) {
  const std::string junk = "no program at all\n";
  Serve(junk, keys.Sign(junk));
  ASSERT_EQ(u.CheckForUpdate(), 1);
  ASSERT_EQ(u.DownloadSetup(), 1);
  EXPECT_FALSE(u.InstallUpdate());
  EXPECT_TRUE(Contains(u.Log(), "InstallUpdate::Error 8 executing \"" + updateDir + "Setup.sh\"")) << Join(u.Log());
  EXPECT_TRUE(std::filesystem::exists(updateDir + "Setup.sh"));
}

TEST_F(InstallTest, AnUpdateFolderOthersCanWriteIsRefused) {
  Serve(script, keys.Sign(script));
  ASSERT_EQ(u.CheckForUpdate(), 1);
  ASSERT_EQ(u.DownloadSetup(), 1);
  chmod(updateDir.c_str(), 0777);
  EXPECT_FALSE(u.InstallUpdate());
  EXPECT_TRUE(Contains(u.Log(), "InstallUpdate::Unsafe update folder"));
  chmod(updateDir.c_str(), 0700);
  EXPECT_FALSE(SetupStarted(updateDir + "Setup.sh", marker));
}

// Reads the process's current data size from the VmData line, which is in kB, hence the factor
// 1024. Without such a line the result is 0.
uint64_t DataSegmentBytes() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmData:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
  return 0;
}

// The check maps the setup read-only: a process whose data may grow by far
// less than the setup's size still verifies and starts it.
TEST_F(InstallTest, TheSignatureCheckNeverHoldsTheSetupInMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the data limit does not fit the sanitizer's shadow memory";
#endif
  Serve(script, keys.Sign(script));
  ASSERT_EQ(u.CheckForUpdate(), 1);
  ASSERT_EQ(u.DownloadSetup(), 1);
  // The same setup grown (sparse) to 128 MiB: a shell stops at "exit".
  const std::string path = updateDir + "Setup.sh";
  const std::size_t size = std::size_t(128) << 20;
  WriteFile(path, script + "exit 0\n");
  // truncate extends the file with zero bytes that take no disk space. The "exit 0" before them
  // keeps the shell from reading on into them.
  ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(size)), 0);
  {
    // The downloaded signature covers only the short script, so the grown file is signed anew and
    // the ".sig" next to it replaced. Mapping the file spares the test a 128 MiB buffer of its
    // own.
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    ASSERT_NE(map, MAP_FAILED);
    std::string sig(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr, static_cast<const unsigned char*>(map),
                         size, keys.sk);
    munmap(map, size);
    WriteFile(path + ".sig", sig);
  }
  // The limit is set in a child because a lowered hard limit cannot be raised again by an ordinary
  // process and would burden the tests that follow.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    rlimit lim{};
    // The child may grow by 32 MiB over its present size, a quarter of the 128 MiB setup, so a
    // copy of the whole file cannot fit.
    lim.rlim_cur = lim.rlim_max = DataSegmentBytes() + (std::size_t(32) << 20);
    setrlimit(RLIMIT_DATA, &lim);
    int code = 3;
    try {
      code = u.InstallUpdate() ? 0 : 1;
    } catch (...) {
      code = 2;  // the setup did not fit into memory
    }
    // _exit skips destructors and exit handlers; the child must not tear down the fixture or go on
    // with the test run it inherited.
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: refused, 2: ran out of memory";
  EXPECT_TRUE(Ran());
}

TEST(SigningTool, WhatTheMakerSignsTheUpdaterAccepts) {
  ztest::TestEnv env;
  QProcess p;
  p.start(PATCHWELL_SIGN, {"keygen", QString::fromStdString(env.Path("sk"))});
  ASSERT_TRUE(p.waitForFinished(ztest::kWaitMs));
  const std::string pk = p.readAllStandardOutput().trimmed().toStdString();
  const std::string setup = env.Path("Setup.run");
  WriteFile(setup, "#!/bin/sh\necho hi\n");
  p.start(PATCHWELL_SIGN, {"sign", QString::fromStdString(env.Path("sk")), QString::fromStdString(setup)});
  ASSERT_TRUE(p.waitForFinished(ztest::kWaitMs));
  ASSERT_EQ(p.exitCode(), 0);
  EXPECT_TRUE(TUpdater::VerifySignature(ReadFile(setup), ReadFile(setup + ".sig"), pk));
  EXPECT_FALSE(TUpdater::VerifySignature(ReadFile(setup) + " ", ReadFile(setup + ".sig"), pk));
}

TEST(FileVersion, ReadsTheMarkerOrGivesEmpty) {
  EXPECT_EQ(TUpdater::GetFileVersionString("/no/such/file"), "");
  EXPECT_EQ(TUpdater::GetFileVersionString(PATCHWELL_EXE_FOR_VERSION), PROJECT_VERSION_TEXT);
}

}  // namespace
