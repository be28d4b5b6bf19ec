/*
 * Exercises a registry kept in text files of the Windows export format, one file per root. Tests
 * write through one TRegistry and then read the raw file or a second object, so that both the
 * stored bytes and the way back are checked. A TRegistryBatch holds the changes of its thread
 * until its end or Commit, and a TRegistryView lets many reads share one reading of the file.
 * Without these, each write reaches the file at once and each read reflects what is on disk. Other
 * tests cover damaged files, unwritable folders and writers in several threads and processes.
 */
#include "platform/Registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "EnvGuard.h"
#include "platform/ScopeGuard.h"
#include "platform/Timeouts.h"
#include "TestEnv.h"

using zplat::RegRoot;
using zplat::RegType;
using zplat::TRegistry;
using zplat::TRegistryBatch;

namespace {

// The key many tests open first; section names in the calls with a section are taken relative to
// it.
const char* const kBase = "Software\\Kestrowan\\Axiscope\\4.0";

// Binary, so that line ends and 8-bit characters are compared as they are stored. A missing file
// reads as empty text.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Truncates and refills the same file, unlike the registry, which replaces it as a whole. The
// tests for noticing changes depend on this.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Each test has its own environment, made before its body and removed after the body's registry
// objects are gone. The paths are asked for anew at each call, so they follow a test that changes
// the environment.
class RegistryTest : public ::testing::Test {
 protected:
  ztest::TestEnv env;
  std::string UserFile() const { return TRegistry::FilePath(RegRoot::CurrentUser); }
  std::string MachineFile() const { return TRegistry::FilePath(RegRoot::LocalMachine); }
};

}  // namespace

TEST_F(RegistryTest, FilePathsFollowTheEnvironment) {
  EXPECT_EQ(UserFile(), env.RegistryDir() + "/HKCU.reg");
  EXPECT_EQ(MachineFile(), env.RegistryDir() + "/HKLM.reg");

  // Three steps of fallback for the user file: the registry folder, then XDG_CONFIG_HOME, then
  // .config below HOME. The machine file falls back straight to /etc, whatever the user's
  // variables say.
  EnvGuard reg("ZORVAN_REGISTRY_DIR"), xdg("XDG_CONFIG_HOME"), home("HOME");
  unsetenv("ZORVAN_REGISTRY_DIR");
  setenv("XDG_CONFIG_HOME", "/x/cfg", 1);
  EXPECT_EQ(TRegistry::FilePath(RegRoot::CurrentUser), "/x/cfg/kestrowan/HKCU.reg");
  EXPECT_EQ(TRegistry::FilePath(RegRoot::LocalMachine), "/etc/kestrowan/HKLM.reg");
  unsetenv("XDG_CONFIG_HOME");
  setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(TRegistry::FilePath(RegRoot::CurrentUser), "/home/someone/.config/kestrowan/HKCU.reg");
}

TEST_F(RegistryTest, WritesTheExportFormat) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(kBase, true));
  EXPECT_TRUE(reg.WriteString("Path", "C:\\Prog \"x\""));
  EXPECT_TRUE(reg.WriteInteger("Count", 10));
  // Numbers are stored as eight hex digits of their 32-bit pattern, so -1 becomes ffffffff and has
  // to come back as -1 below.
  EXPECT_TRUE(reg.WriteInteger("Neg", -1));
  EXPECT_TRUE(reg.WriteString("", "default"));
  const std::string text = ReadFile(UserFile());
  // A search backwards from position 0 can match only at the start, so this checks that the file
  // begins with the header and a blank line.
  EXPECT_EQ(text.rfind("Windows Registry Editor Version 5.00\n\n", 0), 0u) << text;
  // Parent keys get a section of their own, even when they hold no values.
  EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software]\n"), std::string::npos) << text;
  // One search for the whole block also fixes the order: values stay in the order they were
  // written, and the value without a name is written as "@".
  EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software\\Kestrowan\\Axiscope\\4.0]\n"
                      "\"Path\"=\"C:\\\\Prog \\\"x\\\"\"\n"
                      "\"Count\"=dword:0000000a\n"
                      "\"Neg\"=dword:ffffffff\n"
                      "@=\"default\"\n"),
            std::string::npos)
      << text;

  // A second object shares nothing with the first but the file, so this shows that reading undoes
  // the escapes.
  TRegistry again;
  ASSERT_TRUE(again.OpenKeyReadOnly(kBase));
  EXPECT_EQ(again.ReadString("Path"), "C:\\Prog \"x\"");
  EXPECT_EQ(again.ReadInteger("Count"), 10);
  EXPECT_EQ(again.ReadInteger("Neg"), -1);
  EXPECT_EQ(again.ReadString(""), "default");
}

TEST_F(RegistryTest, ReadsAFileWrittenByHand) {
  // What other tools and hands put into such files: CRLF line ends, upper case hex digits,
  // comments, a value carried on over two lines and a key listed twice in different case. The
  // bytes of "Multi" are UTF-16, low byte first: 41,00 is A, 0a,00 a line feed, 42,00 is B, and
  // the closing 00,00 is not part of the text.
  WriteFile(UserFile(),
            "Windows Registry Editor Version 5.00\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software\\Kestrowan\\Axiscope\\4.0\\Connection]\r\n"
            "\"ComPorts\"=\"5\"\r\n"
            "\"Mask\"=dword:FF\r\n"
            "; a comment\r\n"
            "\"Esc\"=\"a\\\\b\\\"c\"\r\n"
            "\"Multi\"=hex(1):41,00,0a,00,\\\r\n"
            "  42,00,00,00\r\n"
            "\"Bin\"=hex:01,02\r\n"
            "[HKEY_CURRENT_USER\\Software\\Kestrowan\\Axiscope\\4.0\\CONNECTION]\r\n"
            "\"comports\"=\"7\"\r\n"
            "\"Second\"=\"s\"\r\n");
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(std::string(kBase) + "\\Connection", false));
  EXPECT_EQ(reg.ReadString("ComPorts"), "7") << "a key listed twice is merged, the last value wins";
  EXPECT_EQ(reg.ReadString("Second"), "s");
  EXPECT_EQ(reg.ReadInteger("Mask"), 255);
  EXPECT_EQ(reg.ReadString("Esc"), "a\\b\"c");
  EXPECT_EQ(reg.ReadString("Multi"), "A\nB");
  // A value of a type that is not handled exists, but has no type and no text. A caller cannot
  // tell from GetDataType alone whether a value is missing.
  EXPECT_TRUE(reg.ValueExists("Bin"));
  EXPECT_EQ(reg.GetDataType("Bin"), RegType::None);
  EXPECT_FALSE(reg.ReadString("Bin"));

  // Values of types this registry does not handle survive a rewrite.
  ASSERT_TRUE(reg.WriteString("New", "1"));
  // A write rewrites the whole file, so the unknown value has to be carried along in its raw form.
  // The line now ends in a plain line feed.
  EXPECT_NE(ReadFile(UserFile()).find("\"Bin\"=hex:01,02\n"), std::string::npos);
}

TEST_F(RegistryTest, UnicodeExportOfTheWindowsEditorIsRead) {
  const std::u16string text =
      u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\K]\r\n\"N\"=\"\u00e4\u20ac\"\r\n";
  // The byte order mark, then each character low byte first, as the Windows editor saves: the euro
  // sign U+20AC goes out as AC 20.
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) bytes += static_cast<char>(c & 0xFF), bytes += static_cast<char>(c >> 8);
  WriteFile(UserFile(), bytes);
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly("Software\\K"));
  // Reading converts to the 8-bit code page, where the two characters are one byte each: E4 and
  // 80.
  EXPECT_EQ(reg.ReadString("N"), "\xE4\x80");  // Windows-1252
}

TEST_F(RegistryTest, NamesCompareWithoutCaseAndKeepTheirSpelling) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Software\\MixedCase\\Sub", true));
  ASSERT_TRUE(reg.WriteString("ValueName", "1"));
  ASSERT_TRUE(reg.OpenKey("SOFTWARE\\mixedcase\\SUB", false));
  EXPECT_EQ(reg.ReadString("VALUENAME"), "1");
  ASSERT_TRUE(reg.WriteString("valuename", "2"));  // overwrites, keeps the first spelling
  EXPECT_EQ(reg.GetValueNames(), std::vector<std::string>{"ValueName"});
  EXPECT_EQ(reg.ReadString("ValueName"), "2");
  // Windows-1252 letters fold too.
  ASSERT_TRUE(reg.WriteString("\xC4rger", "x"));  // "Ärger"
  // In Windows-1252, C4 and E4 are the upper and lower case of one letter. Folding only the ASCII
  // letters would miss the value.
  EXPECT_EQ(reg.ReadString("\xE4RGER"), "x");
  ASSERT_TRUE(reg.OpenKey("software", false));
  EXPECT_EQ(reg.GetKeyNames(), std::vector<std::string>{"MixedCase"});
  // The writes above went through a key opened in other spellings; the header still has the one it
  // was created with.
  EXPECT_NE(ReadFile(UserFile()).find("[HKEY_CURRENT_USER\\Software\\MixedCase\\Sub]"), std::string::npos);
}

TEST_F(RegistryTest, EightBitTextIsStoredAsBytesAndEveryByteRoundTrips) {
  std::string printable, all;
  // The counter is an int because a char could not reach the bound of 0x100. The second text adds
  // the control characters from 1 on.
  for (int b = 0x20; b < 0x100; ++b) printable.push_back(static_cast<char>(b));
  for (int b = 1; b < 0x100; ++b) all.push_back(static_cast<char>(b));
  // The explicit length keeps the leading NUL, at which a plain C string would end.
  all += std::string("\0tail", 5);
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Software\\Bytes", true));
  ASSERT_TRUE(reg.WriteString("Printable", printable));
  ASSERT_TRUE(reg.WriteString("All", all));
  // Written raw, this text would close its value, start a key of its own and add a value there.
  ASSERT_TRUE(reg.WriteString("Inject", "x\"\n[HKEY_CURRENT_USER\\Evil]\n\"Y\"=\"1"));
  const std::string file = ReadFile(UserFile());
  // Of the printable bytes, only the backslash and the quote get a backslash before them; the
  // bytes above 0x7F go in as they are.
  std::string escaped;
  for (char c : printable) {
    if (c == '\\' || c == '"') escaped += '\\';
    escaped += c;
  }
  EXPECT_NE(file.find("\"Printable\"=\"" + escaped + "\"\n"), std::string::npos);
  EXPECT_EQ(file.find("[HKEY_CURRENT_USER\\Evil]"), std::string::npos) << "a line break must not start a new key";

  TRegistry again;
  ASSERT_TRUE(again.OpenKeyReadOnly("Software\\Bytes"));
  EXPECT_EQ(again.ReadString("Printable"), printable);
  EXPECT_EQ(again.ReadString("All"), all);
  EXPECT_EQ(again.ReadString("Inject"), "x\"\n[HKEY_CURRENT_USER\\Evil]\n\"Y\"=\"1");
  EXPECT_FALSE(again.KeyExists("Evil"));
}

TEST_F(RegistryTest, OpenModes) {
  TRegistry reg;
  // Neither way of opening without the create flag makes the key, as the KeyExists check after
  // them confirms.
  EXPECT_FALSE(reg.OpenKeyReadOnly("Software\\Missing"));
  EXPECT_FALSE(reg.OpenKey("Software\\Missing", false));
  EXPECT_FALSE(reg.KeyExists("Software\\Missing"));
  EXPECT_FALSE(reg.WriteString("X", "1")) << "no key open";

  ASSERT_TRUE(reg.OpenKey("\\Software\\Made", true));  // a leading "\" means the same
  EXPECT_EQ(reg.CurrentKey(), "Software\\Made");
  EXPECT_TRUE(reg.KeyExists("Software\\Made"));
  EXPECT_TRUE(reg.KeyExists("Software"));
  // Key paths are always taken from the root, never from the open key.
  EXPECT_FALSE(reg.KeyExists("Made"));

  ASSERT_TRUE(reg.OpenKeyReadOnly("Software\\Made"));
  // A key opened read-only refuses every kind of change, including writes to a section below it.
  // The last check shows that the refused writes left no value.
  EXPECT_FALSE(reg.WriteString("X", "1"));
  EXPECT_FALSE(reg.WriteInteger("X", 1));
  EXPECT_FALSE(reg.WriteString("Sec", "X", "1"));
  EXPECT_FALSE(reg.WriteInteger("Sec", "X", 1));
  EXPECT_FALSE(reg.DeleteValue("X"));
  EXPECT_FALSE(reg.ValueExists("X"));

  // The root always exists; opening it writes nothing.
  TRegistry fresh(RegRoot::LocalMachine);
  EXPECT_TRUE(fresh.KeyExists(""));
  EXPECT_TRUE(fresh.OpenKey("", true));
  EXPECT_FALSE(std::ifstream(MachineFile()).good());

  // With no key open, questions about values are answered as for a key without values.
  reg.CloseKey();
  EXPECT_FALSE(reg.ValueExists("X"));
  EXPECT_TRUE(reg.GetValueNames().empty());
}

TEST_F(RegistryTest, WrongTypeReadsAsNothing) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(kBase, true));
  ASSERT_TRUE(reg.WriteString("Text", "12"));
  ASSERT_TRUE(reg.WriteInteger("Number", 12));
  EXPECT_EQ(reg.GetDataType("Text"), RegType::String);
  EXPECT_EQ(reg.GetDataType("Number"), RegType::DWord);
  EXPECT_EQ(reg.GetDataType("Missing"), RegType::None);
  // Reading by value name alone does not convert, even though the text is a number. The reads with
  // a section do, as the test of the sections shows.
  EXPECT_FALSE(reg.ReadInteger("Text"));
  EXPECT_FALSE(reg.ReadString("Number"));
  EXPECT_FALSE(reg.ReadString("Missing"));
  // Writing another type replaces the value.
  ASSERT_TRUE(reg.WriteInteger("Text", 3));
  EXPECT_EQ(reg.GetDataType("Text"), RegType::DWord);
}

TEST_F(RegistryTest, IniStyleSections) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(kBase, true));
  // The section is a path below the open key and is created on the way. The integer is stored as
  // the text "3", not as a dword.
  ASSERT_TRUE(reg.WriteInteger("Connection\\COM1", "BaudNo", 3));
  ASSERT_TRUE(reg.WriteString("Connection\\COM1", "Interface", "\\Serial\\Vexcom4.dll"));
  // Integers go in as text.
  TRegistry sub;
  ASSERT_TRUE(sub.OpenKeyReadOnly(std::string(kBase) + "\\Connection\\COM1"));
  EXPECT_EQ(sub.GetDataType("BaudNo"), RegType::String);
  EXPECT_EQ(sub.ReadString("BaudNo"), "3");

  ASSERT_TRUE(sub.OpenKey(std::string(kBase) + "\\Connection\\COM1", false));
  ASSERT_TRUE(sub.WriteInteger("Dword", 77));
  struct Case {
    const char* text;
    int32_t expected;
  };
  // Blanks around the number are allowed, anything else left over is not, and hex is not read.
  // 2147483648 is one above the largest 32-bit value and gives the default instead of wrapping to
  // a negative number. The default -999 is none of the valid results, so it cannot be mistaken for
  // one.
  const Case cases[] = {{"42", 42},   {" -7 ", -7},         {"", -999},          {"12x", -999},
                        {"0x10", -999}, {"2147483647", INT32_MAX}, {"-2147483648", INT32_MIN}, {"2147483648", -999}};
  for (const auto& c : cases) {
    ASSERT_TRUE(sub.WriteString("Probe", c.text));
    // The object that reads is not the one that wrote, so each round also goes through the shared
    // state and not through a private copy.
    EXPECT_EQ(reg.ReadInteger("Connection\\COM1", "Probe", -999), c.expected) << '"' << c.text << '"';
  }
  // A real dword is accepted as well, so the integer read takes both forms; the text read further
  // down does not turn a dword into text.
  EXPECT_EQ(reg.ReadInteger("Connection\\COM1", "Dword", -999), 77);
  EXPECT_EQ(reg.ReadInteger("Connection\\COM1", "Missing", -999), -999);
  EXPECT_EQ(reg.ReadInteger("NoSection", "BaudNo", 5), 5);
  EXPECT_EQ(reg.ReadString("Connection\\COM1", "Interface", "?"), "\\Serial\\Vexcom4.dll");
  EXPECT_EQ(reg.ReadString("Connection\\COM1", "Dword", "def"), "def");
  EXPECT_EQ(reg.ReadString("Connection\\COM1", "Missing", "def"), "def");
}

TEST_F(RegistryTest, DeleteKeyValueAndListings) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Software\\A\\B\\C", true));
  ASSERT_TRUE(reg.WriteString("v", "1"));
  ASSERT_TRUE(reg.OpenKey("Software\\A\\D", true));
  ASSERT_TRUE(reg.WriteString("w", "1"));
  ASSERT_TRUE(reg.WriteString("x", "2"));
  EXPECT_EQ(reg.GetValueNames(), (std::vector<std::string>{"w", "x"}));
  // Deletes "w" under another case; the second call finds nothing left and says so.
  EXPECT_TRUE(reg.DeleteValue("W"));
  EXPECT_FALSE(reg.DeleteValue("w"));
  EXPECT_EQ(reg.GetValueNames(), std::vector<std::string>{"x"});

  ASSERT_TRUE(reg.OpenKey("Software\\A", false));
  EXPECT_EQ(reg.GetKeyNames(), (std::vector<std::string>{"B", "D"}));
  // Removes the whole branch, C below B included, while the neighbour D stays. The open key
  // Software\A is not touched and can still be listed.
  EXPECT_TRUE(reg.DeleteKey("Software\\a\\b"));
  EXPECT_FALSE(reg.KeyExists("Software\\A\\B\\C"));
  EXPECT_FALSE(reg.KeyExists("Software\\A\\B"));
  EXPECT_TRUE(reg.KeyExists("Software\\A\\D"));
  EXPECT_EQ(reg.GetKeyNames(), std::vector<std::string>{"D"});
  EXPECT_FALSE(reg.DeleteKey("Software\\A\\B"));
  EXPECT_FALSE(reg.DeleteKey(""));
}

TEST_F(RegistryTest, SubkeysWithoutTheirParentsInTheFileStillExist) {
  WriteFile(UserFile(), "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\P\\Q\\R]\n\"a\"=\"1\"\n");
  TRegistry reg;
  // Only R is listed in the file; P and Q exist because R lies below them.
  EXPECT_TRUE(reg.KeyExists("Software\\P"));
  ASSERT_TRUE(reg.OpenKeyReadOnly("Software\\P"));
  EXPECT_EQ(reg.GetKeyNames(), std::vector<std::string>{"Q"});

  WriteFile(UserFile(), "[HKEY_CURRENT_USER\\Software\\P\\q]\n[HKEY_CURRENT_USER\\Software\\P\\Q\\R]\n");
  // The first spelling in the file names the subkey, and the parent implied by R merges into it.
  // The object saw the new file without opening its key again.
  EXPECT_EQ(reg.GetKeyNames(), std::vector<std::string>{"q"}) << "one name per subkey, whatever the spelling";
}

TEST_F(RegistryTest, ReplacesTheFileAtomicallyAndKeepsItsMode) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(kBase, true));
  ASSERT_TRUE(reg.WriteString("Sentinel", "here"));
  // The registry puts a new file in the place of the old one, so the permissions have to be
  // carried over. Without that the file could become readable to others at the next write.
  chmod(UserFile().c_str(), 0600);
  std::atomic<bool> done{false};
  std::atomic<int> misses{0}, reads{0};
  // Reads without the registry and so without its lock, as a foreign program would. Only replacing
  // the file in one step keeps the sentinel visible at every moment.
  std::thread reader([&] {
    while (!done) {
      // Straight from the file: a reader never sees a half-written one.
      if (ReadFile(UserFile()).find("\"Sentinel\"=\"here\"") == std::string::npos) ++misses;
      ++reads;
    }
  });
  // The values are long and their number grows, so the file takes longer to write and a partly
  // written one would be easier to catch.
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(reg.WriteString("Sec" + std::to_string(i % 10), "V" + std::to_string(i), std::string(200, 'x')));
  done = true;
  reader.join();
  // Without a single read, the count of misses would be zero and prove nothing.
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(misses.load(), 0);
  struct stat st{};
  ASSERT_EQ(stat(UserFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // No temporary files are left behind.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(env.RegistryDir())) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  // The lock file stays beside the registry file after the writes; it is not one of the temporary
  // files.
  EXPECT_EQ(names, (std::vector<std::string>{"HKCU.reg", "HKCU.reg.lock"}));
}

TEST_F(RegistryTest, BothRootsAreSeparateFiles) {
  TRegistry user(RegRoot::CurrentUser), machine(RegRoot::LocalMachine);
  ASSERT_TRUE(machine.OpenKey(kBase, true));
  ASSERT_TRUE(machine.WriteString("Language", "EN"));
  // The same key path under the other root is a different key.
  EXPECT_FALSE(user.OpenKeyReadOnly(kBase));
  EXPECT_NE(ReadFile(MachineFile()).find("[HKEY_LOCAL_MACHINE\\Software\\Kestrowan\\Axiscope\\4.0]\n\"Language\"=\"EN\""),
            std::string::npos);
  // A key of the other root in a file is kept but not seen.
  WriteFile(UserFile(), "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\X]\n\"a\"=\"1\"\n");
  EXPECT_FALSE(user.KeyExists("Software\\X"));
  ASSERT_TRUE(user.OpenKey("Software\\Y", true));
  // Creating Software\Y rewrote the file, and the foreign section went along.
  EXPECT_NE(ReadFile(UserFile()).find("[HKEY_LOCAL_MACHINE\\Software\\X]"), std::string::npos);
}

TEST_F(RegistryTest, AnUnwritableRootFailsCleanly) {
  // A folder that cannot be created (its parent is a file) stands for
  // /etc/kestrowan of an ordinary user; root could write into a read-only folder.
  WriteFile(env.Path("plainfile"), "x");
  EnvGuard reg("ZORVAN_REGISTRY_DIR");
  // The path leads through a plain file, so creating the folder fails for root too.
  setenv("ZORVAN_REGISTRY_DIR", env.Path("plainfile/registry").c_str(), 1);
  for (RegRoot root : {RegRoot::LocalMachine, RegRoot::CurrentUser}) {
    TRegistry r(root);
    EXPECT_FALSE(r.OpenKey(kBase, true));
    EXPECT_FALSE(r.OpenKeyReadOnly(kBase));
    EXPECT_FALSE(r.WriteString("Sec", "Name", "v"));
    EXPECT_EQ(r.ReadString("Sec", "Name", "def"), "def");
    EXPECT_FALSE(r.DeleteKey(kBase));
    // Inside a batch the write is refused at once, and Commit reports the failure again, so a
    // caller that checks only one of the two still learns of it.
    TRegistryBatch batch(root);
    EXPECT_FALSE(r.WriteString("Sec", "Name", "v"));
    EXPECT_FALSE(batch.Commit());
  }
}

TEST_F(RegistryTest, AFileThatCannotBeReadIsNeverReplaced) {
  // Stands for a file without read permission or with a read error.
  std::filesystem::create_directories(UserFile());
  TRegistry reg;
  EXPECT_FALSE(reg.KeyExists(kBase));
  EXPECT_FALSE(reg.OpenKey(kBase, true));
  EXPECT_FALSE(reg.WriteString(kBase, "Name", "v"));
  {
    TRegistryBatch batch;
    EXPECT_FALSE(reg.WriteString(kBase, "Name", "v"));
    EXPECT_FALSE(batch.Commit());
  }
  EXPECT_TRUE(std::filesystem::is_directory(UserFile()));
}

TEST_F(RegistryTest, ChangesOnDiskAreSeenAtOnce) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(kBase, true));
  ASSERT_TRUE(reg.WriteString("V", "0"));
  EXPECT_EQ(reg.ReadString("V"), "0");
  // Same size, same file, rewritten in place: still noticed.
  std::string text = ReadFile(UserFile());
  const auto at = text.find("\"V\"=\"0\"");
  ASSERT_NE(at, std::string::npos);
  // In "V"="0" with its quotes, the digit is at offset 5: quote, V, quote, equals sign, quote,
  // digit. Only one byte changes, so the size gives no hint.
  text[at + 5] = '1';
  WriteFile(UserFile(), text);
  EXPECT_EQ(reg.ReadString("V"), "1");
  // Another object's write merges with what is on disk.
  TRegistry other;
  ASSERT_TRUE(other.OpenKey(kBase, false));
  ASSERT_TRUE(other.WriteString("W", "2"));
  // The other object's write started from the file as it was on disk; from an older copy it would
  // have put V back to 0.
  EXPECT_EQ(reg.ReadString("V"), "1");
  EXPECT_EQ(reg.ReadString("W"), "2");
}

// Lines that do not parse are skipped; what does parse is still read, and
// the next write succeeds.
TEST_F(RegistryTest, CorruptFilesNeverBreakReadingOrWriting) {
  const std::string good = "[HKEY_CURRENT_USER\\Software\\Good]\n\"ok\"=\"yes\"\n";
  // Each piece is broken in its own way: no key, headers without an end, wrong digits, odd numbers
  // of bytes, a cut-off byte order mark, very long lines. A value that ends in a continuation
  // backslash right before the good key must not swallow that key's header.
  const std::string garbage[] = {
      "",
      "not a registry file at all",
      "[",
      "[]\n[-]\n[\\\\\\]\n",
      "\"orphan\"=\"value before any key\"\n",
      "[HKEY_CURRENT_USER\\Software\\Good]\n\"unterminated=\"x\n\"a\"=dword:zz\n\"b\"=dword:123456789\n"
      "\"c\"=\n\"d\"\n@\n\"e\"=\"x\" trailing\n\"f\"=hex(1):4\n\"g\"=hex(1):41,00,4\n\"h\"=hex(1):zz\n",
      std::string("\0\0\0\xff\xfe\x01[\x00]\n", 10),
      "\xFF\xFE",
      "\xFF\xFE\x41",
      "\"x\"=hex:01,\\\n",
      "\"x\"=hex:01,\\",
      std::string(100000, '['),
      std::string(100000, '"'),
      std::string(100000, '\\'),
  };
  for (const auto& g : garbage) {
    // Some pieces are 100000 characters long, so the trace shows only the start.
    SCOPED_TRACE(g.substr(0, 60));
    // The piece stands both before and after the good key, so it can do harm at the start of the
    // reading and at its end.
    WriteFile(UserFile(), "Windows Registry Editor Version 5.00\n" + g + "\n" + good + g);
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly("Software\\Good"));
    EXPECT_EQ(reg.ReadString("ok"), "yes");
    // One piece gives the good key an "a" with digits that are not hex and a "b" with nine digits.
    // Both have to read as nothing and not as a partial number.
    EXPECT_FALSE(reg.ReadInteger("a"));
    EXPECT_FALSE(reg.ReadInteger("b"));
    ASSERT_TRUE(reg.OpenKey("Software\\Good", false));
    EXPECT_TRUE(reg.WriteString("after", "1"));
    // The write takes over what was parsed from the damaged file, so the good value has to survive
    // it too.
    EXPECT_EQ(reg.ReadString("after"), "1");
    EXPECT_EQ(reg.ReadString("ok"), "yes");
  }
}

TEST_F(RegistryTest, RandomBytesDoNotCrash) {
  // A fixed seed gives the same files in every run, so a failure can be repeated.
  std::mt19937 rng(1234);
  // About half the bytes come from the characters of the format, so that the lines get past the
  // first checks of the parser. The terminating NUL of this array is left out of the choice.
  const char alphabet[] = "[]\"\\=@:;-,dwordhex(1)0123456789abcdefHKEY_CURRENT_USER\r\n\t \xff\xfe";
  for (int round = 0; round < 300; ++round) {
    std::string bytes(rng() % 2000, '\0');
    for (auto& c : bytes)
      c = (rng() % 2) ? alphabet[rng() % (sizeof alphabet - 1)] : static_cast<char>(rng() & 0xFF);
    WriteFile(UserFile(), bytes);
    TRegistry reg;
    // The results are ignored on purpose: whatever the bytes happen to form may be found or not,
    // as long as the reading comes back.
    for (const auto& k : std::vector<std::string>{"", "Software", "HKEY_CURRENT_USER"}) {
      reg.KeyExists(k);
      if (reg.OpenKeyReadOnly(k)) {
        for (const auto& n : reg.GetValueNames()) {
          reg.ReadString(n);
          reg.ReadInteger(n);
          reg.GetDataType(n);
        }
        reg.GetKeyNames();
      }
    }
    // However the file looked, the registry has to stay usable for writing.
    ASSERT_TRUE(reg.OpenKey("Software\\After", true));
    ASSERT_TRUE(reg.WriteString("x", "1"));
  }
}

TEST_F(RegistryTest, BadNamesAreRefused) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Software\\N", true));
  // Names may not hold line breaks or a NUL, while values may, as the byte round trip shows. The
  // length of 5 in the next call keeps the NUL inside the name.
  EXPECT_FALSE(reg.WriteString("line\nbreak", "1"));
  EXPECT_FALSE(reg.WriteString(std::string("nul\0x", 5), "1"));
  EXPECT_FALSE(reg.OpenKey("Software\\bad\nkey", true));
  EXPECT_EQ(reg.CurrentKey(), "Software\\N") << "a failed open keeps the open key";
  EXPECT_FALSE(reg.WriteString("Sec\r", "n", "1"));
  // Quotes, backslashes, brackets and equals signs are allowed in a name and have to be escaped,
  // or the line would be split in the wrong place.
  EXPECT_TRUE(reg.WriteString("odd \\ \" ] [ = name", "1"));
  EXPECT_EQ(reg.ReadString("odd \\ \" ] [ = name"), "1");
  // A "]" inside the key name must not end the header line early when the file is read again.
  ASSERT_TRUE(reg.OpenKey("Software\\with ] bracket [", true));
  ASSERT_TRUE(reg.WriteString("v", "1"));
  TRegistry again;
  ASSERT_TRUE(again.OpenKeyReadOnly("Software\\WITH ] BRACKET ["));
  EXPECT_EQ(again.ReadString("v"), "1");
}

TEST_F(RegistryTest, BatchWritesOnceAndReadsItsOwnChanges) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(kBase, true));
  ASSERT_TRUE(reg.WriteString("Before", "1"));
  {
    TRegistryBatch batch;
    // The section is the number modulo 7, so V10 lies in Sec3, which the next check reads.
    for (int i = 0; i < 300; ++i) ASSERT_TRUE(reg.WriteInteger("Sec" + std::to_string(i % 7), "V" + std::to_string(i), i));
    EXPECT_EQ(reg.ReadInteger("Sec3", "V10", -1), 10) << "the batch's own changes are visible";
    // Not on disk yet.
    EXPECT_EQ(ReadFile(UserFile()).find("V10"), std::string::npos);
    {
      // The end of the inner batch writes nothing; its change waits for the outer one, as the
      // check after this block shows.
      TRegistryBatch inner;  // joins
      ASSERT_TRUE(reg.WriteString("Inner", "x"));
    }
    EXPECT_EQ(ReadFile(UserFile()).find("Inner"), std::string::npos);
  }
  // The outer batch ended without a call of Commit, so leaving the scope stores its changes. The
  // value written before the batch has to be still there.
  const std::string text = ReadFile(UserFile());
  EXPECT_NE(text.find("\"V299\"=\"299\""), std::string::npos);
  EXPECT_NE(text.find("\"Inner\"=\"x\""), std::string::npos);
  EXPECT_NE(text.find("\"Before\"=\"1\""), std::string::npos);

  // After Commit writes go straight to the file.
  TRegistryBatch batch;
  ASSERT_TRUE(reg.WriteString("InBatch", "1"));
  EXPECT_TRUE(batch.Commit());
  // The batch object still exists here but no longer holds writes back.
  ASSERT_TRUE(reg.WriteString("AfterCommit", "1"));
  EXPECT_NE(ReadFile(UserFile()).find("AfterCommit"), std::string::npos);
}

TEST_F(RegistryTest, ABatchOnOneThreadLeavesOtherThreadsAlone) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(kBase, true));
  // The key was created before the batch, so it is on disk and the other thread can open it. What
  // that thread must not find is only the value.
  TRegistryBatch batch;
  ASSERT_TRUE(reg.WriteString("Batched", "1"));
  std::optional<std::string> seen;
  std::thread t([&] {
    TRegistry r;
    if (r.OpenKeyReadOnly(kBase)) seen = r.ReadString("Batched");
  });
  // The join comes before the check, so the thread has finished with seen when it is read here.
  t.join();
  EXPECT_FALSE(seen) << "other threads read the file, not the open batch";
  EXPECT_TRUE(batch.Commit());
}

namespace {
// Writes `count` values named prefix<i>; in batches of `batch` when > 1.
bool WriteMany(const std::string& prefix, int count, int batch) {
  // Each caller has its own object, so the writers share nothing but the registry. The return
  // value is false at the first failed write or commit.
  TRegistry reg;
  if (!reg.OpenKey(kBase, true)) return false;
  // The inner loop advances i and the outer one only starts the next batch. For 150 values in
  // batches of 7 that is 21 full batches and one of 3; with a batch of 1 each value is stored by
  // itself.
  for (int i = 0; i < count;) {
    // Empty when no batch is wanted. Each round has its own, committed before the round ends.
    std::optional<TRegistryBatch> b;
    if (batch > 1) b.emplace();
    for (int k = 0; k < std::max(batch, 1) && i < count; ++k, ++i)
      if (!reg.WriteString("Shared", prefix + std::to_string(i), std::to_string(i))) return false;
    if (b && !b->Commit()) return false;
  }
  return true;
}

// Counts the gaps and reports them once, instead of one failure for each lost value. The default
// for a missing value is never a number, so it cannot pass for one.
void ExpectAll(const std::string& prefix, int count) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly(kBase));
  int missing = 0;
  for (int i = 0; i < count; ++i)
    if (reg.ReadString("Shared", prefix + std::to_string(i), "") != std::to_string(i)) ++missing;
  EXPECT_EQ(missing, 0) << prefix;
}
}  // namespace

TEST_F(RegistryTest, TwoProcessesWritingAtOnceLoseNothing) {
  constexpr int kCount = 150;
  std::vector<pid_t> kids;
  // Two writers store value by value and one in tens, all into the same section. Each store has to
  // take in what the others have written since, or their values would be lost.
  const std::pair<const char*, int> writers[] = {{"A", 1}, {"B", 1}, {"C", 10}};
  for (const auto& [prefix, batch] : writers) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The child leaves with _exit, so it does not return into the test runner and does not run the
    // fixture's destructor on the folder its parent still uses. The exit code carries the result.
    if (pid == 0) _exit(WriteMany(prefix, kCount, batch) ? 0 : 1);
    kids.push_back(pid);
  }
  for (pid_t pid : kids) {
    int status = 0;
    // All children have to be finished before the values are counted.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (const auto& [prefix, batch] : writers) ExpectAll(prefix, kCount);
}

TEST_F(RegistryTest, TwoThreadsWritingAtOnceLoseNothing) {
  constexpr int kCount = 150;
  // One flag for each thread, read only after the joins, so they need no lock.
  bool okA = false, okB = false;
  std::thread a([&] { okA = WriteMany("TA", kCount, 1); });
  std::thread b([&] { okB = WriteMany("TB", kCount, 7); });
  a.join();
  b.join();
  EXPECT_TRUE(okA);
  EXPECT_TRUE(okB);
  ExpectAll("TA", kCount);
  ExpectAll("TB", kCount);
}

namespace {
// Puts the file's time stamps an hour back, as a file a previous run wrote.
void AgeFile(const std::string& path) {
  struct timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= 3600;
  times[1] = times[0];
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}
}  // namespace

TEST_F(RegistryTest, AKeyWithManyValuesFindsEachByNameWithoutRegardToCase) {
  constexpr int kValues = 20000;
  std::string text = "[HKEY_CURRENT_USER\\Software\\Big]\n";
  for (int i = 0; i < kValues; ++i) text += "\"Name" + std::to_string(i) + "\"=\"" + std::to_string(i) + "\"\n";
  // The file has one line more than kValues, but this name folds to that of Name7, so the number
  // of values stays the same.
  text += "\"NAME7\"=\"again\"\n";  // the later line of one name wins
  WriteFile(UserFile(), text);
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Software\\Big", false));
  EXPECT_EQ(reg.GetValueNames().size(), static_cast<std::size_t>(kValues));
  EXPECT_EQ(reg.ReadString("name7"), "again");
  EXPECT_EQ(reg.ReadString("nAmE19999"), "19999");
  EXPECT_FALSE(reg.ReadString("Name20000").has_value());
  // Deleting and adding keep every other name findable.
  ASSERT_TRUE(reg.DeleteValue("Name100"));
  EXPECT_FALSE(reg.ValueExists("Name100"));
  // The neighbour of the deleted value: a lookup that kept old positions would now be off by one
  // from here on.
  EXPECT_EQ(reg.ReadString("Name101"), "101");
  ASSERT_TRUE(reg.WriteString("Extra", "x"));
  EXPECT_EQ(reg.ReadString("EXTRA"), "x");
  EXPECT_EQ(reg.ReadString("Name19998"), "19998");
  // One value deleted and one added, so the number is the same as at the start.
  EXPECT_EQ(reg.GetValueNames().size(), static_cast<std::size_t>(kValues));
}

TEST_F(RegistryTest, TextsBeyondEightBitsAreStoredWhole) {
  // Greek, Cyrillic and Chinese characters, which the 8-bit code page lacks, beside a German
  // letter that it has.
  const QString path = QString::fromUtf8("/home/u/\u0394\u03b9\u03ac/\u0437\u0430\u043f\u0438\u0441\u044c/\u6587\u4ef6 pr\u00fcfung.mcl");
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(kBase, true));
  ASSERT_TRUE(reg.WriteText("Recent", "Recent1", path));
  ASSERT_TRUE(reg.WriteText("Recent", "Recent2", QString::fromUtf8("/home/u/Pr\u00fcfung \u20ac.mcl")));
  const std::string file = ReadFile(UserFile());
  // Text that does not fit in 8 bits is stored as UTF-16 bytes in the hex(1) form.
  EXPECT_NE(file.find("\"Recent1\"=hex(1):"), std::string::npos) << file;
  // The literal is split after \xFC because the f that follows would be read as one more hex
  // digit.
  EXPECT_NE(file.find("\"Recent2\"=\"/home/u/Pr\xFC" "fung \x80.mcl\""), std::string::npos)
      << "what 8 bits hold stays 8-bit text" << file;
  TRegistry again;
  ASSERT_TRUE(again.OpenKey(kBase, false));
  EXPECT_EQ(again.ReadText("Recent", "Recent1", QString()), path);
  EXPECT_EQ(again.ReadText("Recent", "Recent2", QString()), QString::fromUtf8("/home/u/Pr\u00fcfung \u20ac.mcl"));
  // The 8-bit reads still answer, with '?' for what 8 bits cannot hold.
  const std::string narrow = again.ReadString("Recent", "Recent1", "");
  EXPECT_EQ(narrow.substr(0, 8), "/home/u/");
  EXPECT_NE(narrow.find('?'), std::string::npos);
  EXPECT_EQ(again.GetDataType("Recent1"), RegType::None) << "not a value of the open key";
  ASSERT_TRUE(again.OpenKey(std::string(kBase) + "\\Recent", false));
  // Both stored forms count as strings, so the type does not tell which one was used.
  EXPECT_EQ(again.GetDataType("Recent1"), RegType::String);
  // Rewriting the file for another value keeps the text whole.
  ASSERT_TRUE(again.WriteString("Other", "1"));
  TRegistry third;
  ASSERT_TRUE(third.OpenKey(kBase, false));
  EXPECT_EQ(third.ReadText("Recent", "Recent1", QString()), path);
}

// U+FEFF at the start of a text is a character of the text, whether the
// text comes from a file written by hand or from this registry.
TEST_F(RegistryTest, ATextThatStartsWithTheByteOrderMarkCharacterKeepsIt) {
  const QString bom = QString(QChar(0xFEFF));
  WriteFile(UserFile(),
            "Windows Registry Editor Version 5.00\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software\\Kestrowan\\Axiscope\\4.0\\Recent]\r\n"
            "\"Recent1\"=hex(1):ff,fe,41,00,00,00\r\n");
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(kBase, true));
  // The bytes are ff,fe, then 41,00 for A, then the closing 00,00. A decoder that took ff,fe for a
  // byte order mark would drop the first character.
  EXPECT_EQ(reg.ReadText("Recent", "Recent1", QString()), bom + "A");
  // Two in a row, so that dropping even one of them on the way out or back in would show.
  ASSERT_TRUE(reg.WriteText("Recent", "Recent2", bom + bom + "B"));
  TRegistry again;
  ASSERT_TRUE(again.OpenKey(kBase, false));
  EXPECT_EQ(again.ReadText("Recent", "Recent1", QString()), bom + "A") << "kept through the rewrite";
  EXPECT_EQ(again.ReadText("Recent", "Recent2", QString()), bom + bom + "B");
}

TEST_F(RegistryTest, AViewReadsTheFileOnceForAnyNumberOfValues) {
  {
    // Prepares the 50 values in a scope of its own, so that the batch is stored before the
    // counters are read.
    TRegistryBatch batch;
    TRegistry w;
    ASSERT_TRUE(w.OpenKey(kBase, true));
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(w.WriteInteger("Sec", "V" + std::to_string(i), i));
  }
  // The counters run on from earlier tests, so only the differences count.
  const auto before = zplat::RegistryActivityCounters();
  {
    zplat::TRegistryView view;
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kBase, true));
    // That makes 200 reads under one view; without it each could go back to the file.
    for (int round = 0; round < 4; ++round)
      for (int i = 0; i < 50; ++i) EXPECT_EQ(reg.ReadInteger("Sec", "V" + std::to_string(i), -1), i);
    // A write of this thread is seen by the view.
    ASSERT_TRUE(reg.WriteString("Sec", "New", "n"));
    EXPECT_EQ(reg.ReadString("Sec", "New", ""), "n");
  }
  const auto after = zplat::RegistryActivityCounters();
  EXPECT_LE(after.fileReads - before.fileReads, 2u) << "once for the view, once under the lock of the write";
  // Only the WriteString stores. Opening the existing key with the create flag changes nothing and
  // must not count.
  EXPECT_EQ(after.stores - before.stores, 1u);
}

TEST_F(RegistryTest, AFileLeftAloneIsNotReadAgainButAnyChangeIsSeen) {
  // A file counts as settled 50 ms after its last change (2 s by default).
  zplat::SetTimeout("RegistrySettle", 50);
  // The timeout holds for the whole process, so it is cleared even when an ASSERT leaves the test
  // early.
  zplat::ScopeGuard restore([] { zplat::ClearTimeouts(); });
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(kBase, true));
  ASSERT_TRUE(reg.WriteString("V", "0"));
  // Makes the modification time old; the change time stays recent, so the wait below is still
  // needed.
  AgeFile(UserFile());
  // Until the file's change time (which aging cannot put back) is well
  // past the margin.
  ASSERT_TRUE(ztest::WaitWithoutEvents([&] {
    struct stat st{};
    struct timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    auto ns = [](const struct timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; };
    // Waits for 100 ms, twice the margin set above, so that the file surely counts as settled.
    return stat(UserFile().c_str(), &st) == 0 && ns(st.st_ctim) + 100 * 1000000 < ns(now);
  }));
  // This read may still go to the file, so the counters are taken only after it.
  EXPECT_EQ(reg.ReadString("V"), "0");
  const auto before = zplat::RegistryActivityCounters();
  for (int i = 0; i < 100; ++i) EXPECT_EQ(reg.ReadString("V"), "0");
  EXPECT_EQ(zplat::RegistryActivityCounters().fileReads, before.fileReads) << "unchanged since long before";
  // Rewritten in place, same size, and its modification time put back:
  // the change time still tells.
  std::string text = ReadFile(UserFile());
  const auto at = text.find("\"V\"=\"0\"");
  ASSERT_NE(at, std::string::npos);
  text[at + 5] = '1';
  WriteFile(UserFile(), text);
  // With the size and the file the same and the modification time again an hour old, nothing but
  // the change time shows that the content is new.
  AgeFile(UserFile());
  EXPECT_EQ(reg.ReadString("V"), "1");
}
