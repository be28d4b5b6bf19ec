// Settings record and registry: defaults, round trip, write rules, bad input.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "CoreFixture.h"
#include "platform/Codec1252.h"
#include "platform/Registry.h"

namespace {
// Reads in binary so that files can be compared byte for byte. A file that cannot be opened gives
// an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Stores text values below the settings key, creating the section if needed. A failing ASSERT
// leaves just this helper: the test is marked as failed but runs on.
void WriteUser(const std::string& section, const std::string& name, const std::string& value) {
  zplat::TRegistry r(zplat::RegRoot::CurrentUser);
  ASSERT_TRUE(r.OpenKey(std::string(kSettingsKey) + "\\" + section, true));
  ASSERT_TRUE(r.WriteString(name, value));
}

// An absent section gives nullopt, which lets a test tell "never written" from an empty text.
std::optional<std::string> ReadUser(const std::string& section, const std::string& name) {
  zplat::TRegistry r(zplat::RegRoot::CurrentUser);
  if (!r.OpenKeyReadOnly(std::string(kSettingsKey) + "\\" + section)) return std::nullopt;
  return r.ReadString(name);
}

void WriteMachine(const std::string& name, const std::string& value) {
  zplat::TRegistry r(zplat::RegRoot::LocalMachine);
  ASSERT_TRUE(r.OpenKey(kSettingsKey, true));
  ASSERT_TRUE(r.WriteString(name, value));
}
}  // namespace

class SettingsTest : public CoreTest {};

TEST_F(SettingsTest, FirstStartGivesDefaultsAndOneSerialConnection) {
  MakeApp();
  app->ReadRegistry();
  // Exactly one message is expected: the machine-wide key does not exist yet, while missing user
  // settings are filled with defaults silently.
  ASSERT_EQ(env->MessageTexts(), QStringList{"VI4-Registry entry not found in HKEY_LOCAL_MACHINE!"});
  EXPECT_EQ(env->Dialogs()[0].request.icon, zplat::MsgIcon::None);
  EXPECT_EQ(Ini.Language, "DE");
  EXPECT_EQ(Ini.FirmwareDir, "???");
  EXPECT_EQ(Ini.Version, "");
  // Bit 0 alone, which stands for COM1 and yields the single list entry checked at the end.
  EXPECT_EQ(Ini.ComPorts, 1);
  EXPECT_EQ(Ini.CANPort, 0);
  EXPECT_EQ(Ini.USBPort, 0);
  EXPECT_EQ(Ini.FirstSteps, 1);
  EXPECT_EQ(Ini.ScriptTimeout, 10);
  EXPECT_EQ(Ini.VekMode, 0);
  EXPECT_EQ(Ini.CheckForUpdates, 0);
  EXPECT_EQ(Ini.UpdateAvailable, 0);
  EXPECT_EQ(Ini.MainWinLeft, -999);
  EXPECT_EQ(Ini.MainWinHeight, -999);
  EXPECT_EQ(Ini.NodePrefix, "0");
  EXPECT_EQ(Ini.ProgramDir, programDir);
  EXPECT_EQ(Ini.PluginProtocolDir, programDir + "Plugin/Protocol");
  // COM8 and COM9 are both tried because the slots do not run on evenly there: COM9 lives in slot
  // 10 and not in 8. COM1 and COM32 are the two ends.
  for (int n : {1, 8, 9, 32}) {
    const auto& s = Ini.ConnectionSettings[SlotOfCom(n)];
    EXPECT_EQ(s.Interface, "\\Serial\\Vexcom4.dll") << n;
    EXPECT_EQ(s.Protocol, "\\Serial\\Vekrsprot.dll") << n;
    EXPECT_EQ(s.BaudNo, 3);
    EXPECT_EQ(s.ScanMin, 0);
    EXPECT_EQ(s.ScanMax, 10);
  }
  EXPECT_EQ(Ini.ConnectionSettings[kCanSlot].Interface, "\\CAN\\Canvoy3.dll");
  EXPECT_EQ(Ini.ConnectionSettings[kCanSlot].Protocol, "\\CAN\\Vekcanprot.dll");
  EXPECT_EQ(Ini.ConnectionSettings[kCanSlot].ScanMin, 1);
  EXPECT_EQ(Ini.ConnectionSettings[kUsbSlot].BaudNo, 2);
  EXPECT_EQ(Ini.ConnectionSettings[kUsbSlot].ScanMax, 0);
  ASSERT_EQ(NodeExplorer.InterfaceCount, 1);
  const auto& e = NodeExplorer.Interfaces[0];
  EXPECT_EQ(e.Name, "COM1");
  EXPECT_EQ(e.PortNo, 1);
  // Rate number 3 of the serial table, the default checked above.
  EXPECT_EQ(e.BaudRate, 9600);
  EXPECT_EQ(e.ScanMin, 0);
  EXPECT_EQ(e.ScanMax, 10);
  ASSERT_EQ(e.ProtocolCount, 1);
  EXPECT_EQ(e.Protocol[0], "\\Serial\\Vekrsprot.dll");
}

TEST_F(SettingsTest, MachineValuesAreReadAndWrongTypesGiveDefaults) {
  WriteMachine("Language", "EN");
  WriteMachine("Version", "4.0.1");
  {
    zplat::TRegistry r(zplat::RegRoot::LocalMachine);
    ASSERT_TRUE(r.OpenKey(kSettingsKey, true));
    ASSERT_TRUE(r.WriteInteger("FirmwareDir", 7));
  }
  // Taken after the test's own writes, so any later difference would come from the app's start or
  // close.
  const std::string before = ReadFile(zplat::TRegistry::FilePath(zplat::RegRoot::LocalMachine));
  MakeApp();
  app->ReadRegistry();
  app->WriteRegistry();
  EXPECT_TRUE(env->MessageTexts().isEmpty());
  EXPECT_EQ(Ini.Language, "EN");
  EXPECT_EQ(Ini.Version, "4.0.1");
  EXPECT_EQ(Ini.FirmwareDir, "???");
  EXPECT_EQ(ReadFile(zplat::TRegistry::FilePath(zplat::RegRoot::LocalMachine)), before) << "never written";
}

TEST_F(SettingsTest, SettingsSurviveARestartByteForByte) {
  WriteMachine("Language", "DE");
  MakeApp();
  app->ReadRegistry();
  // What a session may change in memory, 8-bit text included.
  Ini.ComPorts = 5;
  // ComPorts 5 is 1 + 4, so COM1 and COM3 are in use and COM3 becomes list entry 1. Its rate
  // number 7 shows up there as 115200.
  Ini.ConnectionSettings[SlotOfCom(3)].BaudNo = 7;
  Ini.ConnectionSettings[SlotOfCom(3)].Protocol = "\\Serial\\Vekrsprot.dll,\\Serial\\Vekscprot.dll";
  // The literal is split because a hex escape takes in all hex digits that follow; unsplit, the f
  // of "fung" would become part of it.
  Ini.Recent[4] = zplat::FromAnsi("/home/u/Pr\xFC" "fung.mcl");
  Ini.NodeNr = 3;
  Ini.MainWinLeft = 10;
  app->WriteRegistry();
  const std::string path = zplat::TRegistry::FilePath(zplat::RegRoot::CurrentUser);
  const std::string first = ReadFile(path);
  app.reset();

  // Loads and saves twice without a change. The second run would show a drift that builds up from
  // one save to the next.
  for (int run = 0; run < 2; ++run) {
    // The settings and the list are global records that outlive the app. Once they are wiped, the
    // values checked below can have come from the file alone.
    ResetProgramRecords();
    MakeApp();
    app->ReadRegistry();
    EXPECT_EQ(Ini.ComPorts, 5);
    EXPECT_EQ(Ini.ConnectionSettings[SlotOfCom(3)].BaudNo, 7);
    EXPECT_EQ(Ini.Recent[4], zplat::FromAnsi("/home/u/Pr\xFC" "fung.mcl"));
    // Not set by this test: the prefix follows from the stored node number 3.
    EXPECT_EQ(Ini.NodePrefix, "3");
    EXPECT_EQ(Ini.MainWinLeft, 10);
    ASSERT_EQ(NodeExplorer.InterfaceCount, 2);
    EXPECT_EQ(NodeExplorer.Interfaces[1].Name, "COM3");
    EXPECT_EQ(NodeExplorer.Interfaces[1].BaudRate, 115200);
    EXPECT_EQ(NodeExplorer.Interfaces[1].ProtocolCount, 2);
    // The list splits the text into two protocols, the record keeps it whole so that it can be
    // written back unchanged.
    EXPECT_EQ(Ini.ConnectionSettings[SlotOfCom(3)].Protocol, "\\Serial\\Vekrsprot.dll,\\Serial\\Vekscprot.dll")
        << "stays one text in the record";
    app->WriteRegistry();
    EXPECT_EQ(ReadFile(path), first) << "run " << run;
    app.reset();
  }
}

TEST_F(SettingsTest, UnusedHighPortsAreReadButNotWrittenBack) {
  // Just COM1 is in use, so COM12 is a high port with stored values but without its bit set.
  WriteUser("Connection", "ComPorts", "1");
  WriteUser("Connection\\COM12", "BaudNo", "5");
  WriteUser("Connection\\COM12", "ScanMax", "3");
  MakeApp();
  app->ReadRegistry();
  EXPECT_EQ(Ini.ConnectionSettings[13].BaudNo, 5) << "COM12 lives in slot 13";
  EXPECT_EQ(Ini.ConnectionSettings[13].ScanMax, 3);
  // Changed in memory only. That the file still says "5" after the close proves that the port was
  // skipped and not rewritten with the same value.
  Ini.ConnectionSettings[13].BaudNo = 1;
  app->WriteRegistry();
  EXPECT_EQ(ReadUser("Connection\\COM12", "BaudNo"), "5");
  // Interface has a default in memory but was not in the file, so its absence shows that no part
  // of the COM12 section was filled in. COM9 has no stored section, and none may appear.
  EXPECT_FALSE(ReadUser("Connection\\COM12", "Interface").has_value());
  EXPECT_FALSE(ReadUser("Connection\\COM9", "BaudNo").has_value());
  EXPECT_EQ(ReadUser("Connection\\COM8", "BaudNo"), "3") << "COM1-COM8 always";
  EXPECT_EQ(ReadUser("Connection\\USB", "BaudNo"), "2");
  EXPECT_FALSE(ReadUser("Preset", "VekMode").has_value());
  EXPECT_FALSE(ReadUser("Update", "UpdateAvailable").has_value());
}

TEST_F(SettingsTest, BitThirtyOneWritesComThirtyTwo) {
  WriteUser("Connection", "ComPorts", "-2147483647");  // bits 0 and 31
  MakeApp();
  app->ReadRegistry();
  // The value is 0x80000001 as a signed number. Bit 31 is the sign bit, so the port test must cope
  // with a negative ComPorts, and the text written back has to be the same signed number.
  ASSERT_EQ(NodeExplorer.InterfaceCount, 2);
  EXPECT_EQ(NodeExplorer.Interfaces[1].Name, "COM32");
  EXPECT_EQ(NodeExplorer.Interfaces[1].PortNo, 32);
  app->WriteRegistry();
  EXPECT_EQ(ReadUser("Connection\\COM32", "Protocol"), "\\Serial\\Vekrsprot.dll");
  EXPECT_EQ(ReadUser("Connection", "ComPorts"), "-2147483647");
}

TEST_F(SettingsTest, LocaleValueIsRecordedOnceAndNeverOverwritten) {
  // The full path of the program file is the name of the registry value.
  const std::string programFile = programDir + "Zorvan4";
  MakeApp();
  app->ReadRegistry();
  // Stays open for the whole test and is used to read again after another object has changed the
  // value.
  zplat::TRegistry loc(zplat::RegRoot::CurrentUser);
  ASSERT_TRUE(loc.OpenKeyReadOnly(kLocaleKey));
  EXPECT_EQ(loc.ReadString(programFile), "DE");
  {
    zplat::TRegistry w(zplat::RegRoot::CurrentUser);
    ASSERT_TRUE(w.OpenKey(kLocaleKey, true));
    // Stands for a user's own choice. The next start finds a value present and must leave it,
    // although the program's language is still DE.
    ASSERT_TRUE(w.WriteString(programFile, "EN"));
  }
  ResetProgramRecords();
  app->ReadRegistry();
  EXPECT_EQ(loc.ReadString(programFile), "EN");
}

TEST_F(SettingsTest, ValuesWrittenByOthersSurviveTheClose) {
  MakeApp();
  app->ReadRegistry();
  // Written after the start, so the record in memory still holds 0. A close that wrote this field
  // would destroy the new value.
  WriteUser("Update", "UpdateAvailable", "1");
  WriteUser("TraceSettings", "Buffer", "4");
  app->WriteRegistry();
  EXPECT_EQ(ReadUser("Update", "UpdateAvailable"), "1");
  EXPECT_EQ(ReadUser("TraceSettings", "Buffer"), "4");
}

TEST_F(SettingsTest, WrongOrOutOfRangeValuesGiveDefaults) {
  struct Case {
    std::string section, name, value;
  };
  // The faults differ: letters, an empty text, a digit followed by a letter, a number beyond 32
  // bits, and rate numbers outside the table. CANPort "1" is valid and is there to bring CAN into
  // the list, where its bad rate number -4 has to fall back to 250.
  const std::vector<Case> cases = {
      {"Connection", "ComPorts", "abc"},   {"Preset", "ScriptTimeout", ""},   {"Preset", "FirstSteps", "1x"},
      {"Window", "MainWinTop", "99999999999"}, {"Connection\\COM1", "BaudNo", "99"},
      {"Connection\\CAN", "BaudNo", "-4"},  {"Connection", "CANPort", "1"},
  };
  for (const auto& c : cases) WriteUser(c.section, c.name, c.value);
  {
    zplat::TRegistry r(zplat::RegRoot::CurrentUser);
    ASSERT_TRUE(r.OpenKey(std::string(kSettingsKey) + "\\Preset", true));
    ASSERT_TRUE(r.WriteInteger("CheckForUpdates", 1));  // not a text value
  }
  MakeApp();
  app->ReadRegistry();
  EXPECT_EQ(Ini.ComPorts, 1);
  EXPECT_EQ(Ini.ScriptTimeout, 10);
  EXPECT_EQ(Ini.FirstSteps, 1);
  EXPECT_EQ(Ini.MainWinTop, -999);
  EXPECT_EQ(Ini.CheckForUpdates, 0);
  // The stored rate number stays as it was; the list uses the table's default.
  EXPECT_EQ(Ini.ConnectionSettings[0].BaudNo, 99);
  ASSERT_EQ(NodeExplorer.InterfaceCount, 2);
  EXPECT_EQ(NodeExplorer.Interfaces[0].BaudRate, 9600);
  EXPECT_EQ(NodeExplorer.Interfaces[1].Name, "CAN");
  EXPECT_EQ(NodeExplorer.Interfaces[1].BaudRate, 250);
}

TEST_F(SettingsTest, CorruptRegistryFileStartsWithDefaults) {
  const std::string path = zplat::TRegistry::FilePath(zplat::RegRoot::CurrentUser);
  // No settings have been written yet in this test, so the folder may not exist.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  {
    std::ofstream f(path, std::ios::binary);
    // Breaks several rules at once: a first line that is no header, a section without its closing
    // bracket, a text without its closing quote and a number that is not hexadecimal. The start
    // must end with the plain defaults, COM1 and node 0.
    f << "\x89PNG garbage\n[HKEY_CURRENT_USER\\Software\\Kestrowan\\Axiscope\\4.0\\Connection\n\"ComPorts\"=\"";
    for (int i = 0; i < 5000; ++i) f << '\xff';
    f << "\n\"NodeNr\"=dword:zz\n";
  }
  MakeApp();
  app->ReadRegistry();
  EXPECT_EQ(NodeExplorer.InterfaceCount, 1);
  EXPECT_EQ(NodeExplorer.Interfaces[0].Name, "COM1");
  EXPECT_EQ(Ini.NodeNr, 0);
  app->WriteRegistry();  // must not throw
}

TEST_F(SettingsTest, ProtocolTextWithMoreThanTenPathsKeepsTen) {
  std::string many;
  // Builds P0 to P11 with commas between them. The list takes the first ten, so P9 is the last one
  // there, while the record keeps all twelve.
  for (int i = 0; i < 12; ++i) many += (i ? "," : "") + std::string("\\Serial\\P") + std::to_string(i) + ".dll";
  WriteUser("Connection\\COM1", "Protocol", many);
  MakeApp();
  app->ReadRegistry();
  ASSERT_EQ(NodeExplorer.Interfaces[0].ProtocolCount, 10);
  EXPECT_EQ(NodeExplorer.Interfaces[0].Protocol[9], "\\Serial\\P9.dll");
  EXPECT_EQ(Ini.ConnectionSettings[0].Protocol, many);
}

// Start reads each settings file once however many values it asks for, and
// the close replaces the file once.
TEST_F(SettingsTest, StartReadsEachFileOnceAndCloseWritesOnce) {
  WriteMachine("Language", "DE");
  // Gives all 32 serial ports a stored value, so a start that opened the file per section would
  // show up clearly in the counters.
  for (int n = 1; n <= 32; ++n) WriteUser("Connection\\COM" + std::to_string(n), "BaudNo", "4");
  // As a signed number -1 has all 32 bits set. All ports count as used, and the close writes the
  // high ones too.
  WriteUser("Connection", "ComPorts", "-1");
  MakeApp();
  // The counters run on from the writes above, so the test compares differences and not totals.
  const auto start = zplat::RegistryActivityCounters();
  app->ReadRegistry();
  const auto read = zplat::RegistryActivityCounters();
  EXPECT_EQ(Ini.ConnectionSettings[SlotOfCom(32)].BaudNo, 4);
  // The machine file, the user file, and the user file once more under the
  // lock of the language value recorded at the first start.
  EXPECT_LE(read.fileReads - start.fileReads, 3u);
  app->WriteRegistry();
  const auto written = zplat::RegistryActivityCounters();
  // Exactly one store, where one per value would give hundreds with 32 ports in use.
  EXPECT_EQ(written.stores - read.stores, 1u) << "one replace for every value of the close";
  EXPECT_LE(written.fileReads - read.fileReads, 1u);
  EXPECT_EQ(ReadUser("Connection\\COM32", "BaudNo"), "4");
}

// Another program (the updater, the trace package of a second instance)
// writes while the program runs; the close merges, it does not overwrite.
TEST_F(SettingsTest, AnotherProcessesValuesSurviveTheClose) {
  MakeApp();
  app->ReadRegistry();
  // A change of the app's own, so that the close has something to write and the test can see both
  // sides' values in the file afterwards.
  Ini.ScriptTimeout = 42;
  // A real second process, so its write shares no memory with this one. The app has already read
  // its settings and can keep the new values only by merging with the file at the close.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    zplat::TRegistry r(zplat::RegRoot::CurrentUser);
    const bool ok = r.OpenKey(std::string(kSettingsKey) + "\\Update", true) && r.WriteString("UpdateAvailable", "1") &&
                    r.WriteString("Hostname", "example.invalid");
    // Ends the child without running exit handlers or flushing the streams copied from the parent.
    // A plain return would go on with the tests in a second process.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  // The child has to be finished before WriteRegistry runs, or the two writes would race and the
  // result would depend on timing.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  app->WriteRegistry();
  EXPECT_EQ(ReadUser("Update", "UpdateAvailable"), "1");
  EXPECT_EQ(ReadUser("Update", "Hostname"), "example.invalid");
  EXPECT_EQ(ReadUser("Preset", "ScriptTimeout"), "42");
}

// Recent files are paths, and a path may hold any character.
TEST_F(SettingsTest, RecentPathsSurviveARestartWhole) {
  // Greek, Chinese, umlaut with euro sign, an empty entry and plain ASCII. The loops below run to
  // kRecentCount, so the array needs at least that many entries.
  const QString paths[] = {
      QString::fromUtf8("/home/u/\u0394\u03b9\u03ac\u03b3\u03c1\u03b1\u03bc\u03bc\u03b1.mcl"),
      QString::fromUtf8("/home/u/\u6587\u4ef6/prog.mcp"),
      QString::fromUtf8("/home/u/Pr\u00fcfung \u20ac.mcl"),
      QString(),
      QStringLiteral("/plain/ascii.vbs"),
  };
  MakeApp();
  app->ReadRegistry();
  for (int i = 0; i < kRecentCount; ++i) Ini.Recent[static_cast<std::size_t>(i)] = paths[i];
  app->WriteRegistry();
  app.reset();
  ResetProgramRecords();
  MakeApp();
  app->ReadRegistry();
  for (int i = 0; i < kRecentCount; ++i) EXPECT_EQ(Ini.Recent[static_cast<std::size_t>(i)], paths[i]) << i;
  // Value names count from 1, so Recent3 is paths[2]. Both special characters exist in code page
  // 1252, as FC and 80, and the path is stored in that form.
  EXPECT_EQ(ReadUser("Recent", "Recent3"), "/home/u/Pr\xFC" "fung \x80.mcl") << "8-bit text where 8 bits do";
}

TEST(ConnectionList, BuildsComThenCanThenUsb) {
  // This test has no fixture, so it clears the global records itself, here and again at the end.
  ResetProgramRecords();
  Ini.ComPorts = 261;  // COM1, COM3, COM9
  Ini.CANPort = 1;
  Ini.USBPort = 1;
  for (int n : {1, 3, 9}) {
    auto& s = Ini.ConnectionSettings[SlotOfCom(n)];
    s.Interface = "\\Serial\\Vexcom4.dll";
    s.Protocol = "\\Serial\\Vekrsprot.dll";
    s.BaudNo = n == 9 ? 6 : 3;
    s.ScanMin = n;
    s.ScanMax = n + 10;
  }
  // The second path contains a space and stands in quotes. The list must hold it without them.
  Ini.ConnectionSettings[SlotOfCom(3)].Protocol = "\\Serial\\A.dll,\"\\Serial\\B C.dll\"";
  Ini.ConnectionSettings[kCanSlot] = {"\\CAN\\Canvoy3.dll", "\\CAN\\Vekcanprot.dll", 4, 1, 10};
  // The scan range 5 to 9 is set to show that it is ignored: the USB row below expects 0 and 0.
  // Rate number 1 gives 57600 here, so USB has a table of its own as well.
  Ini.ConnectionSettings[kUsbSlot] = {"\\Flashlink.dll", "\\USB\\Hubtalk.dll,\\USB\\x.dll", 1, 5, 9};
  // Index 5 is the first one past the five entries built here. Neither it nor the node count of
  // entry 0 may be touched by the rebuild.
  NodeExplorer.Interfaces[5].Name = "stale";
  NodeExplorer.Interfaces[0].FoundNodes = 4;
  TZorvanApp app(nullptr);
  app.BuildConnectionList();

  struct Row {
    const char* name;
    int32_t port, rate, count, scanMin, scanMax;
  };
  // Order and values follow from the settings above: COM9 has rate number 6, hence 57600, and the
  // range 9 to 19; CAN has number 4, hence 500. CAN carries port number 0 and USB 256, both
  // outside the COM range of 1 to 32.
  const Row rows[] = {{"COM1", 1, 9600, 1, 1, 11},
                      {"COM3", 3, 9600, 2, 3, 13},
                      {"COM9", 9, 57600, 1, 9, 19},
                      {"CAN", 0, 500, 1, 1, 10},
                      {"USB", 256, 57600, 1, 0, 0}};
  ASSERT_EQ(NodeExplorer.InterfaceCount, 5);
  for (int i = 0; i < 5; ++i) {
    const auto& e = NodeExplorer.Interfaces[static_cast<std::size_t>(i)];
    EXPECT_EQ(e.Name, rows[i].name);
    EXPECT_EQ(e.PortNo, rows[i].port) << e.Name;
    EXPECT_EQ(e.BaudRate, rows[i].rate) << e.Name;
    EXPECT_EQ(e.ProtocolCount, rows[i].count) << e.Name;
    EXPECT_EQ(e.ScanMin, rows[i].scanMin) << e.Name;
    EXPECT_EQ(e.ScanMax, rows[i].scanMax) << e.Name;
  }
  EXPECT_EQ(NodeExplorer.Interfaces[1].Protocol[1], "\\Serial\\B C.dll");
  // A comma splits the text for COM3 but not for USB, whose entry keeps it as one protocol; that
  // is why its count is 1.
  EXPECT_EQ(NodeExplorer.Interfaces[4].Protocol[0], "\\USB\\Hubtalk.dll,\\USB\\x.dll") << "USB text is not split";
  EXPECT_EQ(NodeExplorer.Interfaces[5].Name, "stale") << "entries past the count keep their contents";
  EXPECT_EQ(NodeExplorer.Interfaces[0].FoundNodes, 4);
  ResetProgramRecords();
}
