// Settings record: read once at start, written once at close.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "core/MainStrings.h"
#include "core/ZorvanApp.h"
#include "platform/Dialogs.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "shared/CommaText.h"

namespace {

// Passed as the default when reading, so a value that is absent can be told from one that is
// stored but empty.
const char* const kMissing = "\x01<missing>\x01";

// What a connection slot gets for each value the registry does not hold.
struct SlotDefaults {
  const char* Interface;
  const char* Protocol;
  int32_t BaudNo, ScanMin, ScanMax;
};
constexpr SlotDefaults kComDefaults{"\\Serial\\Vexcom4.dll", "\\Serial\\Vekrsprot.dll", 3, 0, 10};
constexpr SlotDefaults kCanDefaults{"\\CAN\\Canvoy3.dll", "\\CAN\\Vekcanprot.dll", 3, 1, 10};
constexpr SlotDefaults kUsbDefaults{"", "", 2, 0, 0};

// Strict decimal: optional sign, digits, surrounding blanks allowed.
// Values above INT32_MAX up to UINT32_MAX wrap (a bit mask written unsigned).
bool ParseInt32(const std::string& text, int32_t& out) {
  std::size_t b = 0, e = text.size();
  while (b < e && text[b] == ' ') ++b;
  while (e > b && text[e - 1] == ' ') --e;
  // Empty or all-blank text is refused here, which also makes s[0] below valid.
  if (b == e) return false;
  const std::string s = text.substr(b, e - b);
  std::size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
  // A sign without digits is not a number.
  if (i == s.size()) return false;
  for (std::size_t k = i; k < s.size(); ++k)
    if (s[k] < '0' || s[k] > '9') return false;
  // strtoll reports overflow through errno but never clears it, so an old error would otherwise
  // reject a good number.
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(s.c_str(), &end, 10);
  if (errno != 0 || *end != 0) return false;
  if (v < INT32_MIN || v > static_cast<long long>(UINT32_MAX)) return false;
  // "4294967295" becomes -1 and "2147483648" becomes INT32_MIN, which keeps the bit pattern;
  // "-2147483649" was refused above. On any refusal out is left as it was.
  out = v < 0 ? static_cast<int32_t>(v) : static_cast<int32_t>(static_cast<uint32_t>(v));
  return true;
}

// Reads values below the key already open in reg_, with a default for each. It holds only a
// reference, so the registry object must outlive it.
class UserReader {
 public:
  explicit UserReader(zplat::TRegistry& reg) : reg_(reg) {}
  std::string Text(const std::string& section, const char* name, const std::string& def) const {
    const std::string v = reg_.ReadString(section, name, kMissing);
    return v == kMissing ? def : v;
  }
  int32_t Int(const std::string& section, const char* name, int32_t def) const {
    const std::string v = reg_.ReadString(section, name, kMissing);
    if (v == kMissing) return def;
    int32_t out = 0;
    // Numbers are stored as text. Text that does not parse, such as "12a", counts as missing and
    // gives the default.
    return ParseInt32(v, out) ? out : def;
  }

 private:
  zplat::TRegistry& reg_;
};

// Each value falls back on its own, so a partly stored slot mixes registry values and defaults.
void ReadSlot(const UserReader& r, const std::string& section, const SlotDefaults& d, ConnectionTyp& slot) {
  slot.Interface = r.Text(section, "Interface", d.Interface);
  slot.Protocol = r.Text(section, "Protocol", d.Protocol);
  slot.BaudNo = r.Int(section, "BaudNo", d.BaudNo);
  slot.ScanMin = r.Int(section, "ScanMin", d.ScanMin);
  slot.ScanMax = r.Int(section, "ScanMax", d.ScanMax);
}

std::string ComSection(int n) { return "Connection\\COM" + std::to_string(n); }

// Writes in order; the first failure ends the writing.
class UserWriter {
 public:
  explicit UserWriter(zplat::TRegistry& reg) : reg_(reg) {}
  // After one failure ok_ stays false and later calls do nothing, so callers can chain freely and
  // ask Ok once at the end.
  UserWriter& Text(const std::string& section, const char* name, const std::string& value) {
    if (ok_ && !reg_.WriteString(section, name, value)) ok_ = false;
    return *this;
  }
  UserWriter& WideText(const std::string& section, const std::string& name, const QString& value) {
    if (ok_ && !reg_.WriteText(section, name, value)) ok_ = false;
    return *this;
  }
  UserWriter& Int(const std::string& section, const char* name, int32_t value) {
    // Written signed: a port mask with bit 31 set is stored as a negative number, which ParseInt32
    // reads back to the same bits.
    return Text(section, name, std::to_string(value));
  }
  UserWriter& Slot(const std::string& section, const ConnectionTyp& s) {
    return Text(section, "Interface", s.Interface)
        .Text(section, "Protocol", s.Protocol)
        .Int(section, "BaudNo", s.BaudNo)
        .Int(section, "ScanMin", s.ScanMin)
        .Int(section, "ScanMax", s.ScanMax);
  }
  bool Ok() const { return ok_; }

 private:
  zplat::TRegistry& reg_;
  bool ok_ = true;
};

// Fills one list entry from a settings slot.
void FillEntry(InterfaceKnotenTyp& e, const ConnectionTyp& slot, bool split) {
  e.Interface = slot.Interface;
  // Clears all paths first, so a shorter list does not leave paths of an earlier fill behind.
  e.Protocol.fill(std::string());
  if (split) {
    const std::vector<std::string> parts = shared::SplitCommaText(slot.Protocol);
    // The record holds ten paths; further ones are ignored.
    const std::size_t n = std::min<std::size_t>(parts.size(), kMaxProtocols);
    for (std::size_t i = 0; i < n; ++i) e.Protocol[i] = parts[i];
    e.ProtocolCount = static_cast<int32_t>(n);
  } else {
    // Without splitting, the whole text is one path, commas included, and the count is 1 even if
    // the text is empty.
    e.Protocol[0] = slot.Protocol;
    e.ProtocolCount = 1;
  }
  e.ScanMin = slot.ScanMin;
  e.ScanMax = slot.ScanMax;
}

}  // namespace

// Fills Ini in stages that build on each other: the machine's language is needed for the locale
// entry, NodeNr for NodePrefix, and the slots and port settings for the connection list, which
// therefore comes last.
void TZorvanApp::ReadRegistry() {
  // Each file is read once for all the values below.
  const zplat::TRegistryView machineView(zplat::RegRoot::LocalMachine);
  const zplat::TRegistryView userView(zplat::RegRoot::CurrentUser);
  // Installation facts (read only).
  {
    zplat::TRegistry machine(zplat::RegRoot::LocalMachine);
    if (!machine.OpenKeyReadOnly(kSettingsKey)) {
      zplat::MessageBox(QStringLiteral("VI4-Registry entry not found in HKEY_LOCAL_MACHINE!"), zplat::MsgIcon::None,
                        zplat::MsgButtons::OK);
      // Without the key the program still starts, on these fallbacks; Version is not assigned and
      // keeps what Ini held.
      Ini.Language = "DE";
      Ini.FirmwareDir = "???";
    } else {
      auto text = [&](const char* name, const char* def) -> std::string {
        // A value of another type is treated like a missing one instead of being read as a string.
        if (machine.GetDataType(name) != zplat::RegType::String) return def;
        return machine.ReadString(name).value_or(def);
      };
      Ini.Language = text("Language", "DE");
      Ini.FirmwareDir = text("FirmwareDir", "???");
      Ini.Version = text("Version", "");
      machine.CloseKey();
    }
  }
  const std::string programDir = zplat::ProgramDir();
  const std::string programFile = programDir + kProgramFileName;
  // The language module recorded for this program; never overwritten here.
  try {
    zplat::TRegistryBatch once(zplat::RegRoot::CurrentUser);  // one locked look and at most one write
    zplat::TRegistry locale(zplat::RegRoot::CurrentUser);
    if (locale.OpenKey(kLocaleKey, true)) {
      const std::string current = locale.ReadString(programFile).value_or("");
      // Written only when no language is recorded, so an existing choice for this program path
      // survives every start.
      if (current.empty()) locale.WriteString(programFile, Ini.Language);
      locale.CloseKey();
    }
  } catch (const std::exception&) {
    // nothing is reported
  }
  // The user's settings.
  {
    zplat::TRegistry user(zplat::RegRoot::CurrentUser);
    user.OpenKey(kSettingsKey, true);
    const UserReader r(user);
    Ini.ComPorts = r.Int("Connection", "ComPorts", 1);
    Ini.CANPort = r.Int("Connection", "CANPort", 0);
    Ini.USBPort = r.Int("Connection", "USBPort", 0);
    // COM1 to COM8 land in slots 0 to 7. CAN and USB take 8 and 9, so the later loop puts COM9 in
    // slot 10 and COM32 in slot 33.
    for (int n = 1; n <= 8; ++n) ReadSlot(r, ComSection(n), kComDefaults, Ini.ConnectionSettings[SlotOfCom(n)]);
    ReadSlot(r, "Connection\\CAN", kCanDefaults, Ini.ConnectionSettings[kCanSlot]);
    ReadSlot(r, "Connection\\USB", kUsbDefaults, Ini.ConnectionSettings[kUsbSlot]);
    for (int n = 9; n <= kMaxComPort; ++n) ReadSlot(r, ComSection(n), kComDefaults, Ini.ConnectionSettings[SlotOfCom(n)]);
    Ini.SelectedTreeNode = r.Int("Connection", "SelectedTreeNode", 0);
    Ini.NodeNr = r.Int("Connection", "NodeNr", 0);
    Ini.FirstSteps = r.Int("Preset", "FirstSteps", 1);
    Ini.ScriptTimeout = r.Int("Preset", "ScriptTimeout", 10);
    Ini.VekMode = r.Int("Preset", "VekMode", 0);
    Ini.CheckForUpdates = r.Int("Preset", "CheckForUpdates", 0);
    Ini.MainWinLeft = r.Int("Window", "MainWinLeft", -999);
    Ini.MainWinTop = r.Int("Window", "MainWinTop", -999);
    Ini.MainWinWidth = r.Int("Window", "MainWinWidth", -999);
    Ini.MainWinHeight = r.Int("Window", "MainWinHeight", -999);
    for (int i = 0; i < kRecentCount; ++i)
      Ini.Recent[static_cast<std::size_t>(i)] = user.ReadText("Recent", "Recent" + std::to_string(i + 1), QString());
    Ini.UpdateAvailable = r.Int("Update", "UpdateAvailable", 0);
    user.CloseKey();
  }
  // Folders and the node prefix.
  Ini.ProgramDir = programDir;
  Ini.PluginInterfaceDir = programDir + "Plugin/Interface";
  Ini.PluginProtocolDir = programDir + "Plugin/Protocol";
  Ini.PluginControllerDir = programDir + "Plugin/Controller";
  // A text copy taken once; changing NodeNr later does not update it.
  Ini.NodePrefix = std::to_string(Ini.NodeNr);
  // The run-time connection list from the settings.
  BuildConnectionList();
}

bool TZorvanApp::WriteRegistry(std::string* why) {
  // The file keeps its old content when the writing fails; the caller
  // tells the user, so that the settings are not lost without a word.
  auto failed = [why](const std::string& reason) {
    std::fprintf(stderr, "Zorvan4: settings could not be written completely: %s\n", reason.c_str());
    if (why) *why = reason;
    return false;
  };
  try {
    // One locked read-merge-replace of the file for all values: what other
    // programs wrote meanwhile is merged, not lost.
    zplat::TRegistryBatch batch(zplat::RegRoot::CurrentUser);
    zplat::TRegistry user(zplat::RegRoot::CurrentUser);
    if (!user.OpenKey(kSettingsKey, true)) return failed(zplat::RegistryFailure());
    UserWriter w(user);
    w.Int("Connection", "ComPorts", Ini.ComPorts)
        .Int("Connection", "CANPort", Ini.CANPort)
        .Int("Connection", "USBPort", Ini.USBPort);
    for (int n = 1; n <= 8; ++n) w.Slot(ComSection(n), Ini.ConnectionSettings[SlotOfCom(n)]);
    w.Slot("Connection\\CAN", Ini.ConnectionSettings[kCanSlot]);
    w.Slot("Connection\\USB", Ini.ConnectionSettings[kUsbSlot]);
    // Ports not in use keep what the registry holds for them.
    for (int n = 9; n <= kMaxComPort; ++n)
      if (ComInUse(Ini.ComPorts, n)) w.Slot(ComSection(n), Ini.ConnectionSettings[SlotOfCom(n)]);
    w.Int("Connection", "SelectedTreeNode", Ini.SelectedTreeNode)
        .Int("Connection", "NodeNr", Ini.NodeNr)
        .Int("Preset", "FirstSteps", Ini.FirstSteps)
        .Int("Preset", "ScriptTimeout", Ini.ScriptTimeout)
        .Int("Preset", "CheckForUpdates", Ini.CheckForUpdates)
        .Int("Window", "MainWinLeft", Ini.MainWinLeft)
        .Int("Window", "MainWinTop", Ini.MainWinTop)
        .Int("Window", "MainWinWidth", Ini.MainWinWidth)
        .Int("Window", "MainWinHeight", Ini.MainWinHeight);
    for (int i = 0; i < kRecentCount; ++i)
      w.WideText("Recent", "Recent" + std::to_string(i + 1), Ini.Recent[static_cast<std::size_t>(i)]);
    user.CloseKey();
    const bool ok = w.Ok();
    if (!batch.Commit() || !ok) return failed(zplat::RegistryFailure());
    return true;
  } catch (const std::exception& e) {
    return failed(e.what());
  } catch (...) {
    return failed(std::string());
  }
}

// Rebuilds the run-time list from Ini, packed without gaps: COM ports ascending, then CAN, then
// USB. With ComPorts 5 (bits 0 and 2) and CANPort 1, COM1 is entry 0, COM3 entry 1, CAN entry 2
// and the count is 3. At most 32 + 1 + 1 = 34 entries arise, which fits the 35 slots, so k needs
// no check.
void TZorvanApp::BuildConnectionList() {
  int k = 0;
  for (int n = 1; n <= kMaxComPort; ++n) {
    if (!ComInUse(Ini.ComPorts, n)) continue;
    const ConnectionTyp& slot = Ini.ConnectionSettings[SlotOfCom(n)];
    InterfaceKnotenTyp& e = NodeExplorer.Interfaces[static_cast<std::size_t>(k)];
    e.Name = "COM" + std::to_string(n);
    FillEntry(e, slot, true);
    // BaudNo is an index, not a rate; one outside the table gives the default rate, so a bad
    // stored number still yields a usable entry.
    e.BaudRate = SerialRateOf(slot.BaudNo);
    e.PortNo = n;
    ++k;
  }
  if (Ini.CANPort != 0) {
    const ConnectionTyp& slot = Ini.ConnectionSettings[kCanSlot];
    InterfaceKnotenTyp& e = NodeExplorer.Interfaces[static_cast<std::size_t>(k)];
    e.Name = "CAN";
    FillEntry(e, slot, true);
    e.BaudRate = CanRateOf(slot.BaudNo);
    e.PortNo = kCanPortNo;
    ++k;
  }
  if (Ini.USBPort != 0) {
    const ConnectionTyp& slot = Ini.ConnectionSettings[kUsbSlot];
    InterfaceKnotenTyp& e = NodeExplorer.Interfaces[static_cast<std::size_t>(k)];
    e.Name = "USB";
    // The USB protocol text is kept whole as a single path, where COM and CAN split theirs at
    // commas.
    FillEntry(e, slot, false);
    e.BaudRate = UsbRateOf(slot.BaudNo);
    e.PortNo = kUsbPortNo;
    // Overrides the range FillEntry just copied from the slot, so stored USB scan limits have no
    // effect; this must stay after that call.
    e.ScanMin = 0;
    e.ScanMax = 0;
    ++k;
  }
  // Set last. Entries from k on may still hold data of an earlier, longer list; the count is what
  // keeps CurrentEntry from returning them.
  NodeExplorer.InterfaceCount = k;
}
