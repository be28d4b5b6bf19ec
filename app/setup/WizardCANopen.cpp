#include "setup/WizardCANopen.h"

#include <cstdio>

#include "core/MainStrings.h"
#include "core/Records.h"
#include "core/SetupStep.h"
#include "core/ZorvanApp.h"
#include "platform/BusyCursor.h"
#include "platform/Timeouts.h"
#include "setup/WizardSupport.h"
#include "shared/BitRates.h"
#include "shared/Messages.h"

namespace {

constexpr const char* kCanProtocol = "\\CAN\\Vekcanprot.dll";
// Indexed by the board number; the limit of 4 in ModuleOf and InitCanInterface depends on the
// length of this table.
constexpr const char* kModules[] = {"\\CAN\\Canvoy3.dll", "\\CAN\\Canvoy2.dll", "\\CAN\\Candock.dll",
                                    "\\CAN\\Harlocan.dll", "\\CAN\\Canpost.dll"};

// Command 04 addresses all drives on the bus at once, and its next byte chooses configuration (01)
// or waiting (00).
constexpr const char* kConfigState = "TRANSMIT 7E5 04 01 00 00 00 00 00 00";
constexpr const char* kWaitingState = "TRANSMIT 7E5 04 00 00 00 00 00 00 00";
constexpr const char* kInquireVendor = "TRANSMIT 7E5 5A";
constexpr const char* kInquireNodeId = "TRANSMIT 7E5 5E 00 00 00 00 00 00 00";
constexpr const char* kActivateTiming = "TRANSMIT 7E5 15 00 00 00 00 00 00 00";
constexpr const char* kStore = "TRANSMIT 7E5 17 00 00 00 00 00 00 00";
constexpr const char* kBusWakeUp = "TRANSMIT 700 12 34 56 78";

// Keeps the low byte only, so the buffer always has room for two digits and the end mark.
std::string Hex2(int v) {
  char b[4];
  std::snprintf(b, sizeof b, "%02X", v & 0xFF);
  return b;
}

int32_t AnswerMs() { return zplat::TimeoutMs("LssAnswer", 1000); }

ConnectionTyp& CanSlot() { return Ini.ConnectionSettings[kCanSlot]; }

QString Step(const char* name) { return QString::fromLatin1(name); }

}  // namespace

void TWizardCANopen::Send(const std::string& text) { app_.SendToController(text); }

// An answer line within the time-out; nothing without one.
bool TWizardCANopen::Answer(int32_t ms, std::string& line, int32_t mode) {
  return app_.WaitForAnswer(ms, mode, line) > 0;
}

void TWizardCANopen::SwitchPcRate(int32_t kbit) {
  zsetup::SendToMainWindow(app_, WM_ZV_DISCONNECT, 0, 0);
  zsetup::SendToMainWindow(app_, WM_ZV_BITRATE, kbit, 0);
}

// The answer to a configure or store request: its own command specifier
// and error code 0. Another answer, or one that does not read, shows
// string 66 and counts as failed, so a drive that refuses is never
// reported as configured.
TWizardCANopen::Reply TWizardCANopen::ConfigReply(int32_t ms, int specifier, const char* step) {
  std::string line;
  if (!Answer(ms, line)) return Reply::None;
  int b0 = 0, b1 = 0;
  if (!AnswerByte(line, 0, b0) || !AnswerByte(line, 1, b1) || b0 != specifier || b1 != 0) {
    zsetup::PlainBox(zsetup::FormatStr(66, Step(step)));
    return Reply::Failed;
  }
  return Reply::Ok;
}

// The node-ID the drive in configuration state works with now; nothing
// when it does not say.
std::optional<int> TWizardCANopen::ActiveNodeId() {
  Send(kInquireNodeId);
  std::string line;
  int b0 = 0, id = 0;
  if (!Answer(AnswerMs(), line) || !AnswerByte(line, 0, b0) || b0 != 0x5E || !AnswerByte(line, 1, id))
    return std::nullopt;
  return id;
}

// A configured drive takes a new node-ID only at an NMT reset,
// so the rescan would still find it under its old one: reset its
// communication. A drive that had none (FF) has reset itself on the
// switch to waiting; one whose node-ID is not known is reached by a
// reset of all nodes.
void TWizardCANopen::ResetToNewNodeId(std::optional<int> active) {
  if (active && *active == 0xFF) return;
  const int target = active && *active >= 1 && *active <= 127 ? *active : 0;
  Send("TRANSMIT 000 82 " + Hex2(target));
}

// LSS sends numbers lowest byte first, and three zero bytes fill the telegram behind the command
// byte: 0x12345678 becomes "78563412000000".
std::string TWizardCANopen::Hex32(uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += Hex2(static_cast<int>((v >> (8 * i)) & 0xFF));
  return s + "000000";
}

bool TWizardCANopen::AnswerByte(const std::string& line, int k, int& value) {
  const std::size_t at = 26 + 3 * static_cast<std::size_t>(k);
  value = 0;
  if (line.size() < at + 2) return false;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  const int hi = digit(line[at]), lo = digit(line[at + 1]);
  if (hi < 0 || lo < 0) return false;
  value = hi * 16 + lo;
  return true;
}

// Gives the index in the LSS bit timing table. A negative rate yields 0xFF, which is sent like an
// index, while a rate without an entry, such as 100, yields -1 and must not be sent.
int TWizardCANopen::BitTimingIndex(int32_t kbit) {
  if (kbit <= -1) return 0xFF;
  switch (kbit) {
    case 1000: return 0;
    case 500: return 2;
    case 250: return 3;
    case 125: return 4;
    case 50: return 6;
    case 20: return 7;
    default: return -1;
  }
}

const char* TWizardCANopen::ModuleOf(int32_t board) { return board >= 0 && board <= 4 ? kModules[board] : ""; }

bool TWizardCANopen::InitCanInterface(int32_t board, int32_t kbit) {
  const int32_t no = BitRateIndex(kCanBitRates, kbit).value_or(0);
  Ini.ComPorts = 0;
  Ini.USBPort = 0;
  Ini.CANPort = 1;
  CanSlot().Protocol = kCanProtocol;
  if (board < 0 || board > 4) {
    zsetup::PlainBox(QStringLiteral("Unsupported selection: ") + QString::number(board));
    return false;
  }
  zcore::TSetupStep step(app_.MainWindow());
  CanSlot().Interface = kModules[board];
  CanSlot().BaudNo = no;
  CanSlot().ScanMin = 1;
  CanSlot().ScanMax = 10;
  app_.BuildConnectionList();
  zsetup::ScanAsOwnCall(app_, true);
  return app_.Connected();
}

int32_t TWizardCANopen::DetectCanBitrate() {
  zcore::TSetupStep step(app_.MainWindow());
  zplat::BusyCursorScope busy;
  const int count = static_cast<int>(kCanBitRates.size());
  const int32_t stored = CanSlot().BaudNo >= 0 && CanSlot().BaudNo < count ? CanSlot().BaudNo : 0;
  int32_t no = stored;
  SwitchPcRate(kCanBitRates[static_cast<std::size_t>(no)]);
  for (int i = 0; i < 4; ++i) Send(kBusWakeUp);
  zsetup::PumpFor(zplat::TimeoutMs("LssWakeUpPause", 1000));
  bool found = false;
  for (int attempt = 0; attempt < count; ++attempt) {
    Send(kConfigState);
    Send(kInquireVendor);
    std::string line;
    int b0 = 0;
    if (Answer(AnswerMs(), line) && AnswerByte(line, 0, b0) && b0 == 0x5A) {
      found = true;
      break;
    }
    no = (no + 1) % count;
    SwitchPcRate(kCanBitRates[static_cast<std::size_t>(no)]);
  }
  if (!found) {
    SwitchPcRate(kCanBitRates[static_cast<std::size_t>(stored)]);
    zplat::SetBusyCursor(false);
    zsetup::StopBox(zcore::LoadStr(65));
    return -1;
  }
  zplat::SetBusyCursor(false);
  CanSlot().BaudNo = no;
  return kCanBitRates[static_cast<std::size_t>(no)];
}

void TWizardCANopen::SetCanBitrate(int32_t kbit) {
  zcore::TSetupStep step(app_.MainWindow());
  zplat::BusyCursorScope busy;
  SwitchPcRate(kbit);
  if (auto no = BitRateIndex(kCanBitRates, kbit)) CanSlot().BaudNo = *no;
}

bool TWizardCANopen::InquireNodeId(int32_t& nodeId, bool& autoBaud) {
  zcore::TSetupStep step(app_.MainWindow());
  bool ok = false;
  Send(kInquireNodeId);
  std::string line;
  int b0 = 0, id = 0;
  if (!Answer(AnswerMs(), line)) {
    zsetup::PlainBox(zsetup::FormatStr(68, Step("LSS Inquire Node-ID")));
  } else if (!AnswerByte(line, 0, b0) || b0 != 0x5E || !AnswerByte(line, 1, id)) {
    zsetup::PlainBox(zsetup::FormatStr(66, Step("Inquire Node-ID")));
  } else {
    if (id < 255) {
      Send(std::to_string(id) + " GOBJ 2400 00");
      std::string value;
      if (Answer(AnswerMs(), value, 3)) {
        const auto v = zsetup::FieldInt(QString::fromLatin1(value.c_str()));
        autoBaud = v && *v == 255;
      }
    }
    nodeId = id;
    ok = true;
  }
  Send(kWaitingState);
  return ok;
}

bool TWizardCANopen::ConfigureNodeAndBitrate(int32_t nodeId, int32_t kbit) {
  zcore::TSetupStep step(app_.MainWindow());
  Send(kConfigState);
  const std::optional<int> active = ActiveNodeId();
  Send("TRANSMIT 7E5 11 " + Hex2(nodeId) + " 00 00 00 00 00 00");
  const Reply id = ConfigReply(AnswerMs(), 0x11, "LSS Configure Node-ID");
  if (id == Reply::None) zsetup::PlainBox(zsetup::FormatStr(68, Step("LSS Configure Node-ID")));
  if (id != Reply::Ok) return false;
  const int index = BitTimingIndex(kbit);
  if (index < 0) {
    zsetup::PlainBox(QStringLiteral("Selected Baudrate not supported!"));
    return false;
  }
  Send("TRANSMIT 7E5 13 00 " + Hex2(index) + " 00 00 00 00 00");
  const Reply timing = ConfigReply(AnswerMs(), 0x13, "LSS Configure Bit Timing");
  if (timing == Reply::None) zsetup::PlainBox(zsetup::FormatStr(68, Step("LSS Configure Bit Timing")));
  if (timing != Reply::Ok) return false;
  Send(kActivateTiming);
  zsetup::PumpFor(zplat::TimeoutMs("LssActivatePause", 500));
  Send(kStore);
  const Reply stored = ConfigReply(zplat::TimeoutMs("LssStoreAnswer", 2000), 0x17, "LSS Store Configuration");
  if (stored == Reply::None) zsetup::PlainBox(zsetup::FormatStr(68, Step("LSS Store Configuration")));
  Send(kWaitingState);
  ResetToNewNodeId(active);
  zsetup::SleepNoPump(zplat::TimeoutMs("LssWaitingPause", 2000));
  zsetup::ScanAsOwnCall(app_, false);
  return stored == Reply::Ok;
}

bool TWizardCANopen::SwitchModeSelective(uint32_t serial, uint32_t product, uint32_t vendor) {
  zcore::TSetupStep step(app_.MainWindow());
  Send("TRANSMIT 7E5 46 " + Hex32(vendor));
  Send("TRANSMIT 7E5 47 " + Hex32(product));
  Send("TRANSMIT 7E5 48 00000000000000");
  Send("TRANSMIT 7E5 49 FFFFFFFF000000");
  Send("TRANSMIT 7E5 4A " + Hex32(serial));
  Send("TRANSMIT 7E5 4B " + Hex32(serial));
  std::string line;
  int b0 = 0;
  if (!Answer(AnswerMs(), line)) {
    zsetup::PlainBox(zcore::LoadStr(67));
    return false;
  }
  if (!AnswerByte(line, 0, b0) || b0 != 0x4F) {
    zsetup::PlainBox(zsetup::FormatStr(66, Step("Identify Remote Slaves")));
    return false;
  }
  Send("TRANSMIT 7E5 40 " + Hex32(vendor));
  Send("TRANSMIT 7E5 41 " + Hex32(product));
  Send("TRANSMIT 7E5 42 00000000000000");
  Send("TRANSMIT 7E5 43 " + Hex32(serial));
  if (!Answer(zplat::TimeoutMs("LssSelectiveAnswer", 2000), line)) {
    zsetup::PlainBox(zsetup::FormatStr(68, Step("LSS Switch Mode Selective")));
    return false;
  }
  if (!AnswerByte(line, 0, b0) || b0 != 0x44) {
    zsetup::PlainBox(zsetup::FormatStr(66, Step("Switch Mode Selective")));
    return false;
  }
  return true;
}

bool TWizardCANopen::ConfigureNodeSelective(int32_t nodeId) {
  zcore::TSetupStep step(app_.MainWindow());
  const std::optional<int> active = ActiveNodeId();
  Send("TRANSMIT 7E5 11 " + Hex2(nodeId) + " 00 00 00 00 00 00");
  const Reply id = ConfigReply(AnswerMs(), 0x11, "LSS Configure Node-ID");
  if (id == Reply::None) zsetup::PlainBox(zsetup::FormatStr(68, Step("LSS Configure Node-ID")));
  bool stored = false;
  // A node-ID the drive refused is not stored.
  if (id != Reply::Failed) {
    Send(kStore);
    const Reply r = ConfigReply(AnswerMs(), 0x17, "LSS Store Configuration");
    if (r == Reply::None) zsetup::PlainBox(zsetup::FormatStr(68, Step("LSS Store Configuration")));
    stored = r == Reply::Ok;
  }
  Send(kWaitingState);
  if (id == Reply::Ok) ResetToNewNodeId(active);
  zsetup::SleepNoPump(zplat::TimeoutMs("LssWaitingPause", 2000));
  zsetup::ScanAsOwnCall(app_, false);
  return stored;
}
