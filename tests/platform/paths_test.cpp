/*
 * Checks how Windows-style stored names and COM port numbers become paths of this system, and how
 * libraries and programs named by such paths are loaded and started. The path tests feed tables of
 * stored names through the conversion and compare whole strings; where files matter, a temporary
 * tree is built first, because the lookup follows the spelling found on disk. The program folder
 * can be overridden for the whole process, so a test that sets it has to drop it again before it
 * ends. Library and program tests use real files, and check refusals by the return value and the
 * error text.
 */
#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "EnvGuard.h"
#include "TestEnv.h"

namespace fs = std::filesystem;

namespace {

// Creates the parent folders first, so that a test can name a deep path in one call. An existing
// file is overwritten.
void Touch(const std::string& path, const std::string& text = "x") {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << text;
}

// A file that cannot be opened gives an empty text, so a comparison with it fails instead of
// throwing.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

TEST(Paths, ProgramDir) {
  EnvGuard dist("ZORVAN_DIST");
  setenv("ZORVAN_DIST", "/opt/zorvan/dist", 1);
  EXPECT_EQ(zplat::ProgramDir(), "/opt/zorvan/dist/");
  setenv("ZORVAN_DIST", "/opt/zorvan/dist/", 1);
  EXPECT_EQ(zplat::ProgramDir(), "/opt/zorvan/dist/");
  unsetenv("ZORVAN_DIST");
  // The link names the running test binary. Cutting after the last '/' keeps the separator:
  // "/a/b/test" gives "/a/b/".
  const std::string exe = fs::read_symlink("/proc/self/exe").string();
  EXPECT_EQ(zplat::ProgramDir(), exe.substr(0, exe.rfind('/') + 1));
  zplat::SetProgramDir("/some/where");
  EXPECT_EQ(zplat::ProgramDir(), "/some/where/");
  setenv("ZORVAN_DIST", "/opt/zorvan/dist", 1);
  EXPECT_EQ(zplat::ProgramDir(), "/some/where/") << "the test's folder wins";
  // The override would outlast this test; once it is dropped, the environment variable decides
  // again.
  zplat::SetProgramDir("");
  EXPECT_EQ(zplat::ProgramDir(), "/opt/zorvan/dist/");
}

TEST(Paths, MapStoredName) {
  // Separators turn round, a drive letter goes and the path starts at "/", ".dll" and ".bpl"
  // become ".so", and ".exe" is dropped, all whatever the case. "c:Firmora.dll" has no separator
  // after the colon and still becomes "/Firmora.so".
  const std::pair<const char*, const char*> cases[] = {
      {"\\Serial\\Vexcom4.dll", "/Serial/Vexcom4.so"},
      {"CtrlKindCANopen.bpl", "CtrlKindCANopen.so"},
      {"Patchwell.exe", "Patchwell"},
      {"Patchwell.EXE", "Patchwell"},
      {"Scopelane.BPL", "Scopelane.so"},
      {"Plugin\\Interface\\", "Plugin/Interface/"},
      {"C:\\Programme\\Kestrowan\\Zorvan4.exe", "/Programme/Kestrowan/Zorvan4"},
      {"c:Firmora.dll", "/Firmora.so"},
      {"readme.txt", "readme.txt"},
      {"\\dir.dll\\file", "/dir.dll/file"},  // only the file name's suffix
      {".exe", ".exe"},                      // nothing left to drop it from
      {"\\sub\\.dll", "/sub/.so"},
      {"", ""},
  };
  for (const auto& [stored, mapped] : cases) EXPECT_EQ(zplat::MapStoredName(stored), mapped) << stored;
}

TEST(Paths, ResolveStoredPath) {
  ztest::TestEnv env;
  const std::string root = env.Path("dist");
  // The tree mixes upper and lower case on purpose. The two files in Twice differ only in case, so
  // the lookup has to prefer the exact spelling over the first name that folds to the same text.
  Touch(root + "/Plugin/Interface/Serial/Vexcom4.so");
  Touch(root + "/Plugin/Interface/CAN/canvoy2.so");
  Touch(root + "/Plugin/Controller/CtrlKindCANopen.so");
  Touch(root + "/Patchwell");
  Touch(root + "/Twice/a.so");
  Touch(root + "/Twice/A.so");
  Touch(root + "/\u00dcbersicht/x.so");
  const std::string base = root + "/Plugin/Interface";
  struct Case {
    std::string base, stored, expected;
  };
  // A leading "\" still means below the base; a leading "/" or a drive letter makes the base
  // irrelevant. "\SERIAL\vexcom4.DLL" is converted first, then each part is matched on disk,
  // giving "Serial/Vexcom4.so". Parts "." and ".." are resolved without a look at the disk:
  // "Twice\.\x\..\A.dll" works though there is no folder x, and ".." at the root stays there.
  const Case cases[] = {
      {base, "\\Serial\\Vexcom4.dll", base + "/Serial/Vexcom4.so"},
      {base + "/", "\\SERIAL\\vexcom4.DLL", base + "/Serial/Vexcom4.so"},
      {base, "\\CAN\\Canvoy2.dll", base + "/CAN/canvoy2.so"},
      {base, "\\CAN\\Canvoy3.dll", base + "/CAN/Canvoy3.so"},        // missing: kept as converted
      {base, "\\Missing\\Deeper\\x.dll", base + "/Missing/Deeper/x.so"},
      {root + "/", "plugin\\controller\\ctrlkindcanopen.bpl", root + "/Plugin/Controller/CtrlKindCANopen.so"},
      {root, "patchwell.exe", root + "/Patchwell"},
      {root, "Twice\\a.dll", root + "/Twice/a.so"},
      {root, "\u00fcBERSICHT\\X.dll", root + "/\u00dcbersicht/x.so"},  // UTF-8 names fold as well                  // exact spelling first
      {root, "Twice\\.\\x\\..\\A.dll", root + "/Twice/A.so"},
      {root, "Plugin\\Interface\\", root + "/Plugin/Interface/"},    // a folder keeps its separator
      {"/nonexistent", "\\a.dll", "/nonexistent/a.so"},
      // A path of this system, as settings concatenate folder and module.
      {"/elsewhere", root + "/\\plugin\\INTERFACE\\Serial\\Vexcom4.dll", base + "/Serial/Vexcom4.so"},
      // A drive path starts at "/".
      {"/elsewhere", "C:" + fs::path(root).relative_path().string() + "\\PATCHWELL.EXE", root + "/Patchwell"},
      {"/elsewhere", "D:\\nowhere\\Zorvan4.exe", "/nowhere/Zorvan4"},
      {root, "..\\dist\\Patchwell.exe", root + "/Patchwell"},
      {"/", "..\\..\\x.dll", "/x.so"},
  };
  for (const auto& c : cases) EXPECT_EQ(zplat::ResolveStoredPath(c.base, c.stored), c.expected) << c.base << " + " << c.stored;

  zplat::SetProgramDir(root);
  EXPECT_EQ(zplat::ResolveStoredPath("", "patchwell.exe"), root + "/Patchwell") << "empty base: the program folder";
  zplat::SetProgramDir("");
}

TEST(Paths, ResolveComPortInAPortsFolder) {
  ztest::TestEnv env;  // sets ZORVAN_PORTS_DIR
  env.LinkPort(3, "/dev/pts/7");
  env.LinkPort(36, "/dev/ttyUSB0");
  // A relative link target counts from the ports folder, not from the working folder. Nothing
  // creates devices/ttyX, so the answer comes from the link itself and not from the device.
  fs::create_symlink("devices/ttyX", env.PortsDir() + "/com4");
  EXPECT_EQ(zplat::ResolveComPort(3), "/dev/pts/7");
  EXPECT_EQ(zplat::ResolveComPort(36), "/dev/ttyUSB0");
  EXPECT_EQ(zplat::ResolveComPort(4), env.PortsDir() + "/devices/ttyX");
  EXPECT_EQ(zplat::ResolveComPort(1), "") << "no link: no port";
  // Port numbers run from 1 to 36; 36 resolves above and 37 is refused.
  for (int n : {0, -1, 37, 1000}) EXPECT_EQ(zplat::ResolveComPort(n), "") << n;
  env.UnlinkPort(3);
  // The same number answered before the link went, so the link is looked up on each call.
  EXPECT_EQ(zplat::ResolveComPort(3), "");
}

TEST(Paths, ResolveComPortWithoutAPortsFolder) {
  ztest::TestEnv env;
  EnvGuard ports("ZORVAN_PORTS_DIR");
  // Has to come after the TestEnv, which sets the variable.
  unsetenv("ZORVAN_PORTS_DIR");
  const std::string folder = env.Path("config/kestrowan/ports");  // below XDG_CONFIG_HOME
  fs::create_directories(folder);
  fs::create_symlink("/dev/pts/3", folder + "/com2");
  EXPECT_EQ(zplat::ResolveComPort(2), "/dev/pts/3");
  // With no ports folder named by the environment, a port without a link falls back to the serial
  // device one lower, as those count from 0: port 32 is ttyS31. A link in the configuration folder
  // goes first.
  EXPECT_EQ(zplat::ResolveComPort(1), "/dev/ttyS0");
  EXPECT_EQ(zplat::ResolveComPort(32), "/dev/ttyS31");
  // By the rule of one lower this would be ttyS36, so it is the range check that refuses it.
  EXPECT_EQ(zplat::ResolveComPort(37), "");
}

TEST(Library, LoadsByAbsolutePathOnly) {
  zplat::Library lib;
  // A bare name would send dlopen through the system's library search path, so Load refuses it
  // with a message of its own.
  EXPECT_FALSE(lib.Load("testlib.so"));
  EXPECT_FALSE(lib.IsLoaded());
  EXPECT_NE(lib.Error().find("not absolute"), std::string::npos) << lib.Error();
  EXPECT_FALSE(lib.Load(""));
  EXPECT_FALSE(lib.Error().empty());

  EXPECT_FALSE(lib.Load("/nonexistent/lib.so"));
  EXPECT_NE(lib.Error().find("/nonexistent/lib.so"), std::string::npos) << lib.Error();

  ztest::TestEnv env;
  Touch(env.Path("bad.so"), "not an ELF file");
  EXPECT_FALSE(lib.Load(env.Path("bad.so")));
  EXPECT_FALSE(lib.Error().empty());
}

TEST(Library, SymbolsAndUnload) {
  zplat::Library lib;
  ASSERT_TRUE(lib.Load(ZT_TESTLIB)) << lib.Error();
  EXPECT_TRUE(lib.IsLoaded());
  EXPECT_EQ(lib.Path(), ZT_TESTLIB);
  auto twice = lib.Function<int (*)(int)>("zt_twice");
  ASSERT_NE(twice, nullptr);
  EXPECT_EQ(twice(21), 42);
  // The library counts the calls of zt_twice; the single call above makes it 1.
  EXPECT_EQ(lib.Function<int (*)()>("zt_calls")(), 1);
  EXPECT_EQ(lib.Symbol("zt_missing"), nullptr);
  EXPECT_NE(lib.Error().find("zt_missing"), std::string::npos) << lib.Error();
  EXPECT_EQ(lib.Symbol(nullptr), nullptr);
  // RTLD_LOCAL: the library's symbols do not join the global scope.
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "zt_twice"), nullptr);

  // The pointer in twice must not be called from here on, as its code belongs to the unloaded
  // library.
  lib.Unload();
  EXPECT_FALSE(lib.IsLoaded());
  EXPECT_EQ(lib.Symbol("zt_twice"), nullptr);
  // Loading again gives a fresh copy.
  ASSERT_TRUE(lib.Load(ZT_TESTLIB));
  // The count is back from 1 to 0, so the library really left the process and its static data
  // started anew.
  EXPECT_EQ(lib.Function<int (*)()>("zt_calls")(), 0);
  // A second Load replaces the first.
  ASSERT_TRUE(lib.Load(ZT_TESTLIB));
  EXPECT_TRUE(lib.IsLoaded());
}

TEST(StartProgram, StartsWithoutAShell) {
  ztest::TestEnv env;
  const std::string script = env.Path("prog");
  const std::string out = env.Path("out.txt");
  // The script writes its working folder and each argument in brackets to a temporary name and
  // renames it when done. The wait below looks only for the final name, so it cannot catch a
  // half-written file.
  Touch(script, "#!/bin/sh\n{ pwd; for a in \"$@\"; do echo \"[$a]\"; done; } > '" + out + ".tmp' && mv '" + out +
                    ".tmp' '" + out + "'\n");
  chmod(script.c_str(), 0755);
  const std::string wd = env.Path("work dir");
  fs::create_directories(wd);

  // The arguments hold a blank and shell characters. Through a shell, "a b" would split in two and
  // the touch would create a file x in the working folder.
  ASSERT_TRUE(zplat::StartProgram(script, {"-check", "a b", "$(touch x);|&"}, wd));
  ASSERT_TRUE(ztest::WaitFor([&] { return fs::exists(out); }));
  EXPECT_EQ(ReadFile(out), wd + "\n[-check]\n[a b]\n[$(touch x);|&]\n");
  EXPECT_FALSE(fs::exists(wd + "/x"));

  // The refusals come back from the call itself: no execute permission, a missing file, a relative
  // name, a folder as the program, and a working folder that does not exist.
  Touch(env.Path("plain"), "#!/bin/sh\n");
  chmod(env.Path("plain").c_str(), 0644);
  EXPECT_FALSE(zplat::StartProgram(env.Path("plain"), {}));
  EXPECT_FALSE(zplat::StartProgram(env.Path("missing"), {}));
  EXPECT_FALSE(zplat::StartProgram("prog", {}, env.Root())) << "relative";
  EXPECT_FALSE(zplat::StartProgram(env.Root(), {})) << "a folder";
  EXPECT_FALSE(zplat::StartProgram(script, {}, env.Path("no such dir")));
}
