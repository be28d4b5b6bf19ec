// Vekcanprot: the CAN protocol plug-in. It loads one CAN interface module
// (kvInitInterface) and speaks through its ten exports.
//
// Commands (kvSendMotionCommand), upper or lower case:
//   "TRANSMIT <id> <data>"        one frame; id in hexadecimal (at most three
//                                 digits; the module decides which it
//                                 sends), data as two
//                                 hexadecimal digits per byte, with or
//                                 without blanks (0-8 bytes); "R" instead of
//                                 data sends a remote request.
//   "<n> GOBJ <index> <sub>"      SDO upload from node n (index and
//                                 sub-index hexadecimal), expedited or
//                                 segmented
//   "<n> SOBJ <index> <sub> <v>"  SDO expedited download of the decimal
//                                 (negative: two's complement) or
//                                 0x-hexadecimal value v at the object's
//                                 size (see SdoClient.h)
// Anything else is not sent (result 0).
//
// Answers (kvWaitMotionAnswer, any mode; 1 = a line in the buffer, 0 none
// within the time-out): after TRANSMIT the next frame of
// the identifier that answers it (7E5 -> 7E4, 600+n -> 580+n), for other
// identifiers the next received frame; after GOBJ the value as a decimal
// line, or the text of an object longer than four bytes (or
// "SDO abort 0x%08X"); after SOBJ "OK" (or the abort line, or
// "SDO refused: ..." for a value the object cannot hold, which is also
// announced as a received line for a caller that does not wait).
// A typed object command is answered without a wait for it: the program
// reads received lines (kvReadMotionAnswer) when the node's answer frame
// has arrived, and the open transfer is carried to its end there (a download
// whose object size was not known yet goes out then), its answer line being
// the line read; a command that comes first ends the open transfer before
// it goes out and announces that transfer's answer as a received line.
// Received frames become lines (kvWaitMotionAnswer, kvReadMotionAnswer) of
// the form
//   "RX ID=7E4 L=8 T=000012345 4F 00 24 00 FF 00 00 00"
// in which data byte k stands at characters 27+3k and 28+3k (counted from
// 1): "RX ID=", three hexadecimal digits of the identifier, " L=", the data
// length, " T=", the time stamp (100 us units, nine digits, modulo 10^9),
// a blank, then the bytes; a remote frame ends with "RTR" instead of data
// (each module marks one its own way, see RemoteMark).
//
// Node scan (kvScanMotionNode): nodes first..last (within 1-127) are asked
// for object 1000:00 by SDO; each node that answers is read for its
// identity (1018:01-04) and reported as
//   NodeNr        the node-ID
//   Description1  "Vendor-ID 0x%08X"
//   Description2  "Product 0x%08X Rev. 0x%08X"
//   Description3  "Serial %u"
//   TypeId        402 (a CANopen drive)
//   PluginName    "CtrlKindCANopen"
//   Param1        the vendor ID, Param2 the product code
// The scan answers -1 when the receive ring does not fall quiet (more than
// 50 unrelated frames while it drains before the scan).
//
// The node the program talks to: the last node an object command addressed
// (the controller-type plug-in addresses the connected node with each of
// its commands), or the one a scan names. A scan is handed the node that was
// chosen before it, and the program chooses after it; so a scan keeps the
// node it was handed only when it found it, and otherwise takes the first
// node it found, which is the program's choice when none was made before.
//
// Binary entries (trace, for that node n): kvSendMotionBinMode writes the
// two sources, the samples per request and the sample time to 2100:01-04
// by SDO (a drive without them keeps its own) and routes frames of
// identifier 280+n to the trace ring; kvSendMotionBinRequest sends a remote
// request on it; a trace frame gives the values (signed 24-bit bytes 0-2
// and 3-5, the time code byte 6). kvGetMotionFile has no listing over CAN
// (0); XON/XOFF do nothing.
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "SdoClient.h"

#include "platform/Export.h"
#include "platform/Paths.h"
#include "platform/Tick.h"
#include "platform/Timeouts.h"
#include "shared/CanContract.h"
#include "shared/ProtocolContract.h"

namespace {

constexpr int32_t kTypeIdCanOpen = 402;

struct CanApi {
  zplat::Library lib;
  TkvInitCan Init = nullptr;
  TkvSendCanCommand Send = nullptr;
  TkvWaitCanAnswer Wait = nullptr;
  TkvReadCanAnswer Read = nullptr;
  TkvEnableCanEvent Enable = nullptr;
  TkvDisableCanEvent Disable = nullptr;
  TkvCloseCan Close = nullptr;
  TkvResetCan Reset = nullptr;
  TkvSetupCanTrace SetupTrace = nullptr;
  TkvReadCanTracedata ReadTrace = nullptr;
  bool Bound() const { return Init != nullptr; }
  void Clear() {
    Init = nullptr;
    Send = nullptr;
    Wait = nullptr;
    Read = nullptr;
    Enable = nullptr;
    Disable = nullptr;
    Close = nullptr;
    Reset = nullptr;
    SetupTrace = nullptr;
    ReadTrace = nullptr;
    lib.Unload();
  }
};

enum class Pending { None, Frame, Sdo, Line };

// Where the bound module marks a remote frame.
enum class RemoteMark { Length, Status, Either };

struct Plugin {
  CanApi can;
  RemoteMark remoteMark = RemoteMark::Either;
  bool open = false;
  Pending pending = Pending::None;
  vekcan::SdoClient sdo{vekcan::SdoLink{
      [this](uint32_t id, const uint8_t* d) { return can.Send && can.Send(id, d, 8) == 1; },
      [this](int32_t ms, uint32_t id, TCanFrame& f) { return can.Wait && can.Wait(ms, id, &f) == 1; }}};
  // Answer lines of our own (refusals), for the wait or for a reader.
  std::deque<std::string> localLines;
  ZHWND hwnd = 0;
  uint32_t msg = 0;
  bool posting = false;
  uint32_t answerId = 0xFFFFFFFFu;  // identifier of the awaited answer, none = any frame
  int32_t nodeNr = 0;  // the node the program talks to (see above), 0 = none yet
  uint32_t traceId = 0xFFFFFFFFu;
};

Plugin p;

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::vector<std::string> Words(const std::string& s) {
  std::vector<std::string> w;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    size_t j = i;
    while (j < s.size() && !std::isspace(static_cast<unsigned char>(s[j]))) ++j;
    if (j > i) w.push_back(s.substr(i, j - i));
    i = j;
  }
  return w;
}

bool ParseHex(const std::string& s, uint32_t& v, size_t maxDigits = 8) {
  if (s.empty() || s.size() > maxDigits) return false;
  v = 0;
  for (char c : s) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    v = v * 16 + static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::toupper(c) - 'A' + 10);
  }
  return true;
}

// A value for an object: decimal with an optional minus, or 0x-hexadecimal.
bool ParseValue(const std::string& s, int64_t& v) {
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'X' || s[1] == 'x')) {
    const std::string h = s.substr(2);
    if (h.empty() || h.size() > 15) return false;
    uint32_t part = 0;
    v = 0;
    for (char c : h) {
      if (!ParseHex(std::string(1, c), part)) return false;
      v = v * 16 + part;
    }
    return true;
  }
  const bool negative = !s.empty() && s[0] == '-';
  const std::string d = negative ? s.substr(1) : s;
  if (d.empty() || d.size() > 18) return false;
  v = 0;
  for (char c : d) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    v = v * 10 + (c - '0');
  }
  if (negative) v = -v;
  return true;
}

void QueueLocalLine(const std::string& line) {
  p.localLines.push_back(line);
  if (p.posting && p.hwnd) zw_post_message(p.hwnd, p.msg, 0, 0);
}

// Carries an open SDO transfer to its end outside a wait for it: its answer
// line, nullopt when none was open or none came.
std::optional<std::string> FinishPendingSdo() {
  if (p.pending != Pending::Sdo) return std::nullopt;
  p.pending = Pending::None;
  return p.sdo.Finish(zplat::TimeoutMs("CanReadSdo", 200));
}

bool ParseNumber(const std::string& s, uint32_t& v) {
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'X' || s[1] == 'x')) return ParseHex(s.substr(2), v);
  if (s.empty() || s.size() > 10) return false;
  uint64_t x = 0;
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    x = x * 10 + static_cast<uint64_t>(c - '0');
  }
  if (x > 0xFFFFFFFFull) return false;
  v = static_cast<uint32_t>(x);
  return true;
}

// The identifier that answers a request on `id`, or none.
uint32_t AnswerIdFor(uint32_t id) {
  if (id == 0x7E5) return 0x7E4;
  if (id > 0x600 && id <= 0x67F) return id - 0x600 + 0x580;
  return 0xFFFFFFFFu;
}

void CopyLine(char* buffer, const std::string& line) {
  std::snprintf(buffer, kAnswerBufferSize, "%s", line.c_str());
}

RemoteMark MarkOfModule(const char* path) {
  std::string name = path;
  const size_t slash = name.find_last_of('/');
  if (slash != std::string::npos) name = name.substr(slash + 1);
  name = Upper(name.substr(0, name.find('.')));
  if (name == "HARLOCAN") return RemoteMark::Length;
  if (name == "CANVOY2" || name == "CANVOY3" || name == "CANDOCK" || name == "CANPOST") return RemoteMark::Status;
  return RemoteMark::Either;
}

bool IsRemote(const TCanFrame& f) {
  const bool inLength = f.Length & kCanLengthRemote, inStatus = f.Status & kCanStatusRemote;
  switch (p.remoteMark) {
    case RemoteMark::Length: return inLength;
    case RemoteMark::Status: return inStatus;
    default: return inLength || inStatus;
  }
}

std::string FrameLine(const TCanFrame& f) {
  const int n = f.DataCount();
  char head[40];
  std::snprintf(head, sizeof head, "RX ID=%03X L=%d T=%09u ", f.Identifier & 0x7FF, n, f.TimeStamp % 1000000000u);
  std::string line = head;
  if (IsRemote(f)) return line + "RTR";
  for (int i = 0; i < n; ++i) {
    char b[4];
    std::snprintf(b, sizeof b, i ? " %02X" : "%02X", f.Data[i]);
    line += b;
  }
  return line;
}

uint32_t Le32(const uint8_t* d) {
  return static_cast<uint32_t>(d[0]) | static_cast<uint32_t>(d[1]) << 8 | static_cast<uint32_t>(d[2]) << 16 |
         static_cast<uint32_t>(d[3]) << 24;
}

bool SendSdo(int node, uint8_t cs, uint16_t index, uint8_t sub, uint32_t value) {
  uint8_t d[8] = {cs, static_cast<uint8_t>(index), static_cast<uint8_t>(index >> 8), sub};
  for (int i = 0; i < 4; ++i) d[4 + i] = static_cast<uint8_t>(value >> (8 * i));
  return p.can.Send(0x600u + static_cast<uint32_t>(node), d, 8) == 1;
}

// SDO upload answer: the value, or the abort code.
bool UploadValue(const TCanFrame& f, uint32_t& value, bool& aborted) {
  aborted = f.Data[0] == 0x80;
  if (aborted) {
    value = Le32(f.Data + 4);
    return true;
  }
  if ((f.Data[0] & 0xE0) != 0x40) return false;
  value = Le32(f.Data + 4);
  if ((f.Data[0] & 0x03) == 0x03) {  // expedited with size
    const int size = 4 - ((f.Data[0] >> 2) & 3);
    if (size < 4) value &= (1u << (8 * size)) - 1u;
  }
  return true;
}

// Expedited download of `size` bytes; the answer must be the one of that object.
enum class Written { Ok, Aborted, Silent };
Written WriteObject(int node, uint16_t index, uint8_t sub, int size, uint32_t value, int32_t timeoutMs) {
  const auto cs = static_cast<uint8_t>(0x23 | ((4 - size) << 2));
  if (!SendSdo(node, cs, index, sub, value)) return Written::Silent;
  const uint32_t start = zplat::GetTickCount();
  for (;;) {
    const uint32_t spent = zplat::GetTickCount() - start;
    if (spent >= static_cast<uint32_t>(timeoutMs)) return Written::Silent;
    TCanFrame f{};
    if (p.can.Wait(timeoutMs - static_cast<int32_t>(spent), 0x580u + static_cast<uint32_t>(node), &f) != 1)
      return Written::Silent;
    if ((f.Data[1] | f.Data[2] << 8) != index || f.Data[3] != sub) continue;  // a late answer to something else
    return f.Data[0] == 0x60 ? Written::Ok : Written::Aborted;
  }
}

bool ReadObject(int node, uint16_t index, uint8_t sub, int32_t timeoutMs, uint32_t& value) {
  if (!SendSdo(node, 0x40, index, sub, 0)) return false;
  TCanFrame f{};
  bool aborted = false;
  return p.can.Wait(timeoutMs, 0x580u + static_cast<uint32_t>(node), &f) == 1 && UploadValue(f, value, aborted) &&
         !aborted;
}

int32_t Transmit(const std::vector<std::string>& w) {
  if (w.size() < 2) return 0;
  uint32_t id;
  // Up to three digits; which identifiers go out is the module's business
  // (Canvoy2 opens its log window on 9FF instead of sending it).
  if (!ParseHex(w[1], id, 3)) return 0;
  std::string hex;
  for (size_t i = 2; i < w.size(); ++i) hex += w[i];
  if (hex == "R") {
    if (p.can.Send(id, nullptr, kCanRemoteRequest) != 1) return 0;
  } else {
    if (hex.size() % 2 || hex.size() > 16) return 0;
    uint8_t data[8] = {};
    const size_t n = hex.size() / 2;
    for (size_t i = 0; i < n; ++i) {
      uint32_t b;
      if (!ParseHex(hex.substr(2 * i, 2), b)) return 0;
      data[i] = static_cast<uint8_t>(b);
    }
    if (p.can.Send(id, data, static_cast<uint8_t>(n)) != 1) return 0;
  }
  p.pending = Pending::Frame;
  p.answerId = AnswerIdFor(id);
  return 1;
}

int32_t ObjectCommand(const std::vector<std::string>& w) {
  // "<n> GOBJ idx sub" or "<n> SOBJ idx sub value"; the node may also stand
  // directly in front ("3GOBJ").
  std::vector<std::string> v = w;
  if (!v.empty() && v[0].size() > 4 && std::isdigit(static_cast<unsigned char>(v[0][0]))) {
    size_t k = 0;
    while (k < v[0].size() && std::isdigit(static_cast<unsigned char>(v[0][k]))) ++k;
    std::string node = v[0].substr(0, k), rest = v[0].substr(k);
    v[0] = rest;
    v.insert(v.begin(), node);
  }
  uint32_t node, index, sub;
  int64_t value = 0;
  if (v.size() < 4 || !ParseNumber(v[0], node) || node < 1 || node > 127) return 0;
  if (!ParseHex(v[2], index, 4) || !ParseHex(v[3], sub, 2)) return 0;
  const int n = static_cast<int>(node);
  const auto idx = static_cast<uint16_t>(index);
  const auto sb = static_cast<uint8_t>(sub);
  if (v[1] == "GOBJ" && v.size() == 4) {
    if (!p.sdo.StartUpload(n, idx, sb)) return 0;
    p.pending = Pending::Sdo;
  } else if (v[1] == "SOBJ" && v.size() == 5 && ParseValue(v[4], value)) {
    std::string refusal;
    switch (p.sdo.StartDownload(n, idx, sb, value, refusal)) {
      case vekcan::SdoClient::Start::Failed: return 0;
      case vekcan::SdoClient::Start::Refused:
        // Nothing went out; the refusal is the answer.
        QueueLocalLine(refusal);
        p.pending = Pending::Line;
        p.nodeNr = n;
        return 1;
      case vekcan::SdoClient::Start::Sent: p.pending = Pending::Sdo; break;
    }
  } else {
    return 0;
  }
  p.answerId = 0x580 + node;
  p.nodeNr = n;
  return 1;
}

// Next received frame within the time-out (the general ring).
bool NextFrame(int32_t timeoutMs, TCanFrame& f) {
  const uint32_t start = zplat::GetTickCount();
  for (;;) {
    if (p.can.Read(&f) == 1) return true;
    if (zplat::TickElapsed(start, static_cast<uint32_t>(timeoutMs > 0 ? timeoutMs : 0))) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace

ZV_EXPORT int32_t kvInitInterface(const char* modulePath) {
  try {
    if (!modulePath) return 0;
    if (p.can.Bound()) {
      if (p.open) p.can.Close();
      p.open = false;
    }
    p.can.Clear();
    CanApi& c = p.can;
    if (!c.lib.Load(modulePath)) return 0;
    p.remoteMark = MarkOfModule(modulePath);
    c.Init = c.lib.Function<TkvInitCan>("kvInitCan");
    c.Send = c.lib.Function<TkvSendCanCommand>("kvSendCanCommand");
    c.Wait = c.lib.Function<TkvWaitCanAnswer>("kvWaitCanAnswer");
    c.Read = c.lib.Function<TkvReadCanAnswer>("kvReadCanAnswer");
    c.Enable = c.lib.Function<TkvEnableCanEvent>("kvEnableCanEvent");
    c.Disable = c.lib.Function<TkvDisableCanEvent>("kvDisableCanEvent");
    c.Close = c.lib.Function<TkvCloseCan>("kvCloseCan");
    c.Reset = c.lib.Function<TkvResetCan>("kvResetCan");
    c.SetupTrace = c.lib.Function<TkvSetupCanTrace>("kvSetupCanTrace");
    c.ReadTrace = c.lib.Function<TkvReadCanTracedata>("kvReadCanTracedata");
    if (!c.Init || !c.Send || !c.Wait || !c.Read || !c.Enable || !c.Disable || !c.Close || !c.Reset ||
        !c.SetupTrace || !c.ReadTrace) {
      p.can.Clear();
      return 0;
    }
    return 1;
  } catch (...) {
    return 0;
  }
}

ZV_EXPORT int32_t kvCloseInterface() {
  try {
    if (p.open && p.can.Bound()) p.can.Close();
    p.open = false;
    p.can.Clear();
  } catch (...) {
  }
  return 0;
}

ZV_EXPORT int32_t kvInitMotionCom(int32_t port, int32_t bitRate, uint8_t flag) {
  try {
    if (port != 0) return 2;  // not a CAN connection
    if (!p.can.Bound()) return -2;
    if (p.open) p.can.Close();
    p.open = false;
    p.pending = Pending::None;
    p.answerId = 0xFFFFFFFFu;
    p.sdo.Forget();
    p.localLines.clear();
    const int32_t r = p.can.Init(bitRate, flag);
    if (r == 1) {
      p.open = true;
      return 1;
    }
    return r == 2 ? -2 : r;
  } catch (...) {
    return -2;
  }
}

ZV_EXPORT int32_t kvCloseMotionCom() {
  try {
    if (p.open && p.can.Bound()) p.can.Close();
    p.open = false;
  } catch (...) {
  }
  return 1;
}

ZV_EXPORT int32_t kvResetMotionCom() {
  try {
    return p.open ? p.can.Reset() : 0;
  } catch (...) {
    return 0;
  }
}

ZV_EXPORT int32_t kvEnableMotionComEvent(ZHWND hwnd, uint32_t msg) {
  try {
    p.hwnd = hwnd;
    p.msg = msg;
    p.posting = true;
    if (p.can.Bound()) p.can.Enable(hwnd, msg);
  } catch (...) {
  }
  return 1;
}

ZV_EXPORT int32_t kvDisableMotionComEvent() {
  try {
    p.posting = false;
    if (p.can.Bound()) p.can.Disable();
  } catch (...) {
  }
  return 1;
}

ZV_EXPORT int32_t kvSendMotionCommand(const char* command) {
  try {
    if (!command || !p.open) return 0;
    if (std::optional<std::string> answer = FinishPendingSdo()) QueueLocalLine(*answer);
    const std::vector<std::string> w = Words(Upper(command));
    if (w.empty()) return 0;
    if (w[0] == "TRANSMIT") return Transmit(w);
    return ObjectCommand(w);
  } catch (...) {
    return 0;
  }
}

ZV_EXPORT int32_t kvWaitMotionAnswer(int32_t timeoutMs, int32_t, char* buffer) {
  try {
    if (!buffer) return 0;
    buffer[0] = 0;
    if (!p.open) return 0;
    TCanFrame f{};
    std::string line;
    if (p.pending == Pending::Sdo) {
      p.pending = Pending::None;
      std::optional<std::string> answer = p.sdo.Finish(timeoutMs);
      if (!answer) return 0;
      line = *answer;
    } else if (p.pending == Pending::Line) {
      p.pending = Pending::None;
      if (p.localLines.empty()) return 0;  // a reader took it already
      line = p.localLines.front();
      p.localLines.pop_front();
    } else if (p.answerId != 0xFFFFFFFFu) {
      if (p.can.Wait(timeoutMs, p.answerId, &f) != 1) return 0;
      line = FrameLine(f);
    } else {
      if (!NextFrame(timeoutMs, f)) return 0;
      line = FrameLine(f);
    }
    CopyLine(buffer, line);
    return 1;  // callers take exactly 1 as "a line in the buffer"
  } catch (...) {
    return 0;
  }
}

ZV_EXPORT int32_t kvReadMotionAnswer(char* buffer) {
  try {
    if (!buffer || !p.open) return 0;
    if (!p.localLines.empty()) {
      CopyLine(buffer, p.localLines.front());
      p.localLines.pop_front();
      return 1;
    }
    if (std::optional<std::string> answer = FinishPendingSdo()) {
      CopyLine(buffer, *answer);
      return 1;
    }
    TCanFrame f{};
    if (p.can.Read(&f) != 1) return 0;
    CopyLine(buffer, FrameLine(f));
    return 1;
  } catch (...) {
    return 0;
  }
}

ZV_EXPORT int32_t kvSendMotionBin(uint8_t) { return 0; }

ZV_EXPORT int32_t kvSendMotionBinMode(int32_t source1, int32_t source2, int32_t buffer, int32_t sampletime, int32_t,
                                      int32_t) {
  try {
    if (!p.open || p.nodeNr < 1 || p.nodeNr > 127) return 0;
    // The set-up's writes read the node's answers: an open transfer gets its
    // own answer first, or it would be taken for a late one and dropped.
    if (std::optional<std::string> answer = FinishPendingSdo()) QueueLocalLine(*answer);
    const int node = p.nodeNr;
    const int32_t ms = zplat::TimeoutMs("CanTraceSdo", 200);
    const struct {
      uint8_t sub;
      int size;
      int32_t value, lo, hi;
    } setup[] = {{1, 1, source1, 0, 255}, {2, 1, source2, 0, 255}, {3, 2, buffer, 1, 65535}, {4, 1, sampletime, 1, 255}};
    for (const auto& o : setup) {
      // A silent node gets no more of them; one that refuses keeps its own.
      const uint32_t v = static_cast<uint32_t>(o.value < o.lo ? o.lo : o.value > o.hi ? o.hi : o.value);
      if (WriteObject(node, 0x2100, o.sub, o.size, v, ms) == Written::Silent) break;
    }
    p.traceId = 0x280u + static_cast<uint32_t>(node);
    p.can.SetupTrace(p.traceId, 0);
    return 1;
  } catch (...) {
    return 0;
  }
}

ZV_EXPORT int32_t kvSendMotionBinRequest() {
  try {
    if (!p.open || p.traceId == 0xFFFFFFFFu) return 0;
    return p.can.Send(p.traceId, nullptr, kCanRemoteRequest) == 1 ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

static bool TraceValues(const TCanFrame& f, int32_t* v1, int32_t* v2, int32_t* v3) {
  if (!v1 || !v2 || !v3) return false;
  auto le24 = [](const uint8_t* d) {
    const uint32_t u = static_cast<uint32_t>(d[0]) | static_cast<uint32_t>(d[1]) << 8 | static_cast<uint32_t>(d[2]) << 16;
    return static_cast<int32_t>(u & 0x800000u ? u | 0xFF000000u : u);
  };
  *v1 = le24(f.Data);
  *v2 = le24(f.Data + 3);
  *v3 = f.Data[6];
  return true;
}

ZV_EXPORT int32_t kvWaitMotionBin(int32_t timeoutMs, int32_t* v1, int32_t* v2, int32_t* v3) {
  try {
    if (!p.open) return 0;
    const uint32_t start = zplat::GetTickCount();
    TCanFrame f{};
    for (;;) {
      if (p.can.ReadTrace(&f) == 1) return TraceValues(f, v1, v2, v3) ? 1 : 0;
      if (zplat::TickElapsed(start, static_cast<uint32_t>(timeoutMs > 0 ? timeoutMs : 0))) return 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  } catch (...) {
    return 0;
  }
}

ZV_EXPORT int32_t kvReadMotionBinAnswer(int32_t* v1, int32_t* v2, int32_t* v3) {
  try {
    if (!p.open) return 0;
    TCanFrame f{};
    return p.can.ReadTrace(&f) == 1 && TraceValues(f, v1, v2, v3) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

ZV_EXPORT int32_t kvSetMotionXON() { return 1; }
ZV_EXPORT int32_t kvResetMotionXON() { return 1; }
ZV_EXPORT int32_t kvGetMotionFile(int32_t nodeNr, int32_t) {
  if (nodeNr >= 1 && nodeNr <= 127) p.nodeNr = nodeNr;
  return 0;
}

ZV_EXPORT int32_t kvScanMotionNode(int32_t first, int32_t last, int32_t nodeNr, ScanNodeRecord* table) {
  try {
    if (!table || !p.open) return 0;
    p.pending = Pending::None;
    // Drain what is waiting; a ring that does not fall quiet is busy.
    TCanFrame f{};
    int drained = 0;
    while (p.can.Read(&f) == 1)
      if (++drained > 50) return -1;
    const int32_t probeMs = zplat::TimeoutMs("CanScanProbe", 30);
    const int32_t sdoMs = zplat::TimeoutMs("CanScanSdo", 200);
    int count = 0;
    for (int n = first < 1 ? 1 : first; n <= (last > 127 ? 127 : last) && count < kScanTableSize; ++n) {
      uint32_t deviceType = 0;
      if (!ReadObject(n, 0x1000, 0, probeMs, deviceType)) continue;
      uint32_t id[4] = {};
      for (uint8_t sub = 1; sub <= 4; ++sub) ReadObject(n, 0x1018, sub, sdoMs, id[sub - 1]);
      ScanNodeRecord& r = table[count++];
      std::memset(&r, 0, sizeof r);
      r.NodeNr = n;
      std::snprintf(r.Description1, sizeof r.Description1, "Vendor-ID 0x%08X", id[0]);
      std::snprintf(r.Description2, sizeof r.Description2, "Product 0x%08X Rev. 0x%08X", id[1], id[2]);
      std::snprintf(r.Description3, sizeof r.Description3, "Serial %u", id[3]);
      r.TypeId = kTypeIdCanOpen;
      std::snprintf(r.PluginName, sizeof r.PluginName, "%s", "CtrlKindCANopen");
      r.Param1 = static_cast<int32_t>(id[0]);
      r.Param2 = static_cast<int32_t>(id[1]);
    }
    bool handedFound = false;
    for (int i = 0; i < count; ++i) handedFound = handedFound || table[i].NodeNr == nodeNr;
    if (handedFound) p.nodeNr = nodeNr;
    else if (count > 0) p.nodeNr = table[0].NodeNr;
    return count;
  } catch (...) {
    return 0;
  }
}
