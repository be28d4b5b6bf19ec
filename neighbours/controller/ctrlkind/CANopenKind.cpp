#include "CANopenKind.h"

#include <cctype>

#include "TuningGasi.h"
#include "platform/ClassRegistry.h"
#include "platform/Timeouts.h"

namespace ctrlkind {
namespace {

constexpr int kPanelNmt = 2;
constexpr int kPanelDrive = 3;
constexpr int kPanelMode = 4;
constexpr int kNodeLost = 999;
constexpr int kTextConnected = 1005;
constexpr int32_t kHeartbeat = 0x700, kTriggerEvent = 0x380;

// Column (0-based) of data byte 0 in a frame line; byte k follows at 3k.
constexpr size_t kDataColumn = 26;

// What the plug-in knows of the objects it reads: size and whether the
// value is signed. Object reads answer the bytes unsigned.
struct ObjectInfo {
  const char* name;
  int bytes;
  bool isSigned;
};
constexpr ObjectInfo kObjects[] = {
    {"6041 00", 2, false}, {"6061 00", 1, true},  {"1017 00", 2, false}, {"6081 00", 4, false}, {"6083 00", 4, false},
    {"6084 00", 4, false}, {"6085 00", 4, false}, {"607F 00", 4, false}, {"607C 00", 4, true},
    {"6064 00", 4, true},  {"606C 00", 4, true},  {"607D 01", 4, true},  {"607D 02", 4, true},
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

CANopenKindForm::CANopenKindForm(QWidget* owner) : CtrlKindForm(owner) { HostTraceWindow(CANopenTraceOffer()); }

int CANopenKindForm::DriveStateText(long long sw) {
  if ((sw & 0x4F) == 0x40) return 1021;  // switch on disabled
  if ((sw & 0x6F) == 0x21) return 1022;  // ready to switch on
  if ((sw & 0x6F) == 0x23) return 1023;  // switched on
  if ((sw & 0x6F) == 0x27) return 1024;  // operation enabled
  if ((sw & 0x4F) == 0x08 || (sw & 0x4F) == 0x0F) return 1025;  // fault, fault reaction
  if ((sw & 0x6F) == 0x07) return 1026;  // quick stop active
  return 0;
}

int CANopenKindForm::ModeText(long long mode, int32_t& value) {
  value = 0;
  if (mode == 1) return 1030;
  if (mode == 3) return 1031;
  if (mode == 6) return 1032;
  if (mode < 0) return 1033;
  value = static_cast<int32_t>(mode);
  return 1034;
}

bool CANopenKindForm::ParseFrameLine(const std::string& line, int32_t& identifier, std::vector<int>& data) {
  data.clear();
  identifier = -1;
  // "RX ID=7E4 L=8 T=000012345 4F 00 ...": the identifier after "ID=".
  if (line.rfind("RX ", 0) != 0) return false;
  size_t at = line.find("ID=");
  if (at == std::string::npos || at >= kDataColumn) return false;
  size_t i = at + 3;
  int32_t id = 0;
  size_t digits = 0;
  for (; i < line.size() && HexDigit(line[i]) >= 0 && digits < 8; ++i, ++digits) id = id * 16 + HexDigit(line[i]);
  if (digits == 0 || (i < line.size() && line[i] != ' ')) return false;
  identifier = id;
  for (size_t c = kDataColumn; c + 2 <= line.size(); c += 3) {
    int hi = HexDigit(line[c]);
    int lo = HexDigit(line[c + 1]);
    if (hi < 0 || lo < 0 || (c + 2 < line.size() && line[c + 2] != ' ')) break;
    data.push_back(hi * 16 + lo);
  }
  return true;
}

std::optional<long long> CANopenKindForm::ObjectValue(const std::string& answer) {
  // An object read answers a decimal number; anything else ("SDO abort
  // 0x06020000") names no value, however many digits it holds.
  size_t b = answer.find_first_not_of(' ');
  size_t e = answer.find_last_not_of(' ');
  if (b == std::string::npos) return std::nullopt;
  std::string t = answer.substr(b, e - b + 1);
  size_t i = (t[0] == '-' || t[0] == '+') ? 1 : 0;
  if (i == t.size() || t.size() - i > 18) return std::nullopt;
  for (size_t k = i; k < t.size(); ++k)
    if (!std::isdigit(static_cast<unsigned char>(t[k]))) return std::nullopt;
  long long v = std::stoll(t.substr(i));
  return t[0] == '-' ? -v : v;
}

long long CANopenKindForm::AsObjectValue(const std::string& object, long long raw) {
  for (const ObjectInfo& o : kObjects) {
    if (object != o.name || !o.isSigned) continue;
    const int bits = 8 * o.bytes;
    const unsigned long long mask = (1ull << bits) - 1;
    const unsigned long long u = static_cast<unsigned long long>(raw) & mask;
    return (u >> (bits - 1)) ? static_cast<long long>(u) - static_cast<long long>(mask) - 1 : static_cast<long long>(u);
  }
  return raw;
}

int32_t CANopenKindForm::Judge(const CommandTyp& command) {
  if (command.Command == "TRANSMIT") return kFilterSend;
  return command.NodeNr >= 0 ? kFilterSend : kFilterSendWithPrefix;
}

bool CANopenKindForm::ConsumeLine(const std::string& line) {
  int32_t id = 0;
  std::vector<int> data;
  if (NodeNr() < 1 || NodeNr() > 127) return false;
  if (!ParseFrameLine(line, id, data) || data.size() != 1) return false;
  if (id == kTriggerEvent + NodeNr()) {
    if (TraceHost()) TraceHost()->TriggerEvent(data[0]);
    return true;
  }
  if (id != kHeartbeat + NodeNr()) return false;
  switch (data[0] & 0x7F) {
    case 0x00:  // boot-up: the node enters pre-operational
    case 0x7F:
      PostStatus(kPanelNmt, 1000);
      break;
    case 0x05:
      PostStatus(kPanelNmt, 1001);
      break;
    case 0x04:
      PostStatus(kPanelNmt, 1002);
      break;
    default:
      return false;
  }
  return true;
}

std::vector<CtrlKindForm::Parameter> CANopenKindForm::Parameters() const {
  // Heartbeat time; profile velocity, acceleration and deceleration,
  // quick-stop deceleration, maximum profile velocity, home offset (signed).
  // Objects the drive
  // does not have (an abort) are left out.
  return {{"1017 00", " GOBJ 1017 00"},
          {"6081 00", " GOBJ 6081 00"},
          {"6083 00", " GOBJ 6083 00"},
          {"6084 00", " GOBJ 6084 00"},
          {"6085 00", " GOBJ 6085 00"},
          {"607F 00", " GOBJ 607F 00"},
          {"607C 00", " GOBJ 607C 00"}};
}

std::string CANopenKindForm::ListingLine(const Parameter& p, long long value) const {
  return "SOBJ " + p.name + " " + std::to_string(AsObjectValue(p.name, value));
}

void CANopenKindForm::RefreshStatus() {
  const int32_t timeout = zplat::TimeoutMs("CtrlKindStatus", 500);
  std::optional<std::string> sw = Exchange(" GOBJ 6041 00", timeout);
  if (!sw) {
    PostStatus(kPanelDrive, kNodeLost);
    return;
  }
  // A node without a statusword (an abort) is there all the same.
  std::optional<long long> swValue = ObjectValue(*sw);
  int text = swValue ? DriveStateText(*swValue) : 0;
  PostStatus(kPanelDrive, text ? text : kTextConnected);
  if (!swValue) return;
  std::optional<std::string> mode = Exchange(" GOBJ 6061 00", timeout);
  if (std::optional<long long> m = mode ? ObjectValue(*mode) : std::nullopt) {
    int32_t value = 0;
    int n = ModeText(AsObjectValue("6061 00", *m), value);
    PostStatus(kPanelMode, n, value);
  }
}

int32_t CANopenKindForm::KindQuery(int32_t) { return 0; }

std::unique_ptr<TCmdInterfaceGasi> CANopenKindForm::MakeTuningCommands() {
  return std::make_unique<CANopenGasi>(
      [this](const std::string& c) { return Exchange(c, zplat::TimeoutMs("CtrlKindTuning", 500)); });
}

namespace {
zplat::ClassRegistration registration(kControllerTypClassName, [](QWidget* owner) -> QWidget* {
  return new CANopenKindForm(owner);
});
}  // namespace

}  // namespace ctrlkind
