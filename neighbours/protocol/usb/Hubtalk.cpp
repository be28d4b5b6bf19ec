// Hubtalk: the USB protocol plug-in for speed controllers. It loads the
// download library (kvInitInterface names it) and reaches the controller on
// USB device 0 through the library's bootloader protocol: the controller's
// parameters are bytes of its data memory.
//
// kvInitMotionCom(256, rate, flag): dlConnect at the rate (time-out
// "HubtalkConnect", 2,000 ms); 1 connected; 2 no USB port, or not connected
// with bit 0 of flag set (quiet probing); 3 not connected; 4 no library.
// Commands (kvSendMotionCommand), each answered by one line:
//   "VER"              "Ver " + the controller's name (data bytes from 0,
//                      up to the first zero, at most 16)
//   "ID"               the identification code of the connect
//   "GET <addr>"       the byte at addr (decimal, or hexadecimal with 0x)
//   "SET <addr> <v>"   stores v (0-255): "OK"
// A byte the controller does not answer gives "Keine Antwort"; anything
// else "Unknown command". Received-line posts (wParam 0) go out after each
// answer while enabled. The scan reports the one controller as node 0:
// "Ver ..." / "SN <serial>" / "USB", type 51, "CtrlKindSerialSC",
// Param1 256, Param2 the rate. kvCloseMotionCom leaves the bootloader.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>

#include "shared/FlashlinkApi.h"
#include "platform/Export.h"
#include "platform/Paths.h"
#include "platform/Tick.h"
#include "platform/Timeouts.h"
#include "shared/ProtocolContract.h"

namespace {

constexpr int8_t kUsb = -1;

struct Plugin {
  zplat::Library lib;
  TdlConnect Connect = nullptr;
  TdlDisconnect Disconnect = nullptr;
  TdlGet Get = nullptr;
  TdlWrite Write = nullptr;
  TdlEnumSerPorts Enum = nullptr;
  bool open = false;
  int32_t rate = 0, code = 0;
  std::deque<std::string> lines;
  ZHWND hwnd = 0;
  uint32_t msg = 0;
};

Plugin p;

void CopyLine(char* buffer, const std::string& line) { std::snprintf(buffer, kAnswerBufferSize, "%s", line.c_str()); }

bool ParseNumber(const std::string& s, int32_t& v) {
  if (s.empty() || s.size() > 10) return false;
  char* end = nullptr;
  const long x = std::strtol(s.c_str(), &end, s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X') ? 16 : 10);
  if (!end || *end) return false;
  v = static_cast<int32_t>(x);
  return true;
}

std::string Name() {
  std::string n;
  for (int a = 0; a < 16; ++a) {
    const int32_t b = p.Get(kUsb, a);
    if (b <= 0) break;
    n += static_cast<char>(b);
  }
  return n;
}

void Answer(const std::string& line) {
  p.lines.push_back(line);
  if (p.hwnd) zw_post_message(p.hwnd, p.msg, 0, 0);
}

}  // namespace

ZV_EXPORT int32_t kvInitInterface(const char* modulePath) {
  try {
    if (p.open && p.Disconnect) p.Disconnect(kUsb);
    p.open = false;
    p.Connect = nullptr;
    p.lib.Unload();
    if (!modulePath || !p.lib.Load(modulePath)) return 0;
    p.Connect = p.lib.Function<TdlConnect>("dlConnect");
    p.Disconnect = p.lib.Function<TdlDisconnect>("dlDisconnect");
    p.Get = p.lib.Function<TdlGet>("dlGet");
    p.Write = p.lib.Function<TdlWrite>("dlWrite");
    p.Enum = p.lib.Function<TdlEnumSerPorts>("dlEnumSerPorts");
    if (!p.Connect || !p.Disconnect || !p.Get || !p.Write || !p.Enum) {
      p.Connect = nullptr;
      p.lib.Unload();
      return 0;
    }
    return 1;
  } catch (...) {
    return 0;
  }
}

ZV_EXPORT int32_t kvCloseInterface() {
  try {
    if (p.open && p.Disconnect) p.Disconnect(kUsb);
    p.open = false;
    p.Connect = nullptr;
    p.lib.Unload();
  } catch (...) {
  }
  return 0;
}

ZV_EXPORT int32_t kvInitMotionCom(int32_t port, int32_t bitRate, uint8_t flag) {
  try {
    if (port != 256) return 2;
    if (!p.Connect) return 4;
    if (p.open) p.Disconnect(kUsb);
    p.open = false;
    p.lines.clear();
    const int32_t r = p.Connect(kUsb, bitRate, static_cast<uint32_t>(zplat::TimeoutMs("HubtalkConnect", 2000)));
    if (r > 0) {
      p.open = true;
      p.rate = bitRate;
      p.code = r;
      return 1;
    }
    return (flag & 1) ? 2 : 3;
  } catch (...) {
    return 3;
  }
}

ZV_EXPORT int32_t kvCloseMotionCom() {
  try {
    if (p.open && p.Disconnect) p.Disconnect(kUsb);
    p.open = false;
  } catch (...) {
  }
  return 1;
}

ZV_EXPORT int32_t kvSendMotionCommand(const char* command) {
  try {
    if (!command || !p.open) return 0;
    std::string s = command;
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    char w[3][32] = {};
    const int n = std::sscanf(s.c_str(), "%31s %31s %31s", w[0], w[1], w[2]);
    const std::string cmd = n > 0 ? w[0] : "";
    int32_t a = 0, v = 0;
    if (cmd == "VER" && n == 1) {
      Answer("Ver " + Name());
    } else if (cmd == "ID" && n == 1) {
      Answer(std::to_string(p.code));
    } else if (cmd == "GET" && n == 2 && ParseNumber(w[1], a)) {
      const int32_t b = p.Get(kUsb, a);
      Answer(b < 0 ? "Keine Antwort" : std::to_string(b));
    } else if (cmd == "SET" && n == 3 && ParseNumber(w[1], a) && ParseNumber(w[2], v)) {
      const int32_t b = p.Write(kUsb, a, v);
      Answer(b < 0 ? "Keine Antwort" : "OK");
    } else {
      Answer("Unknown command");
    }
    return 1;
  } catch (...) {
    return 0;
  }
}

ZV_EXPORT int32_t kvWaitMotionAnswer(int32_t, int32_t, char* buffer) {
  try {
    if (!buffer) return 0;
    buffer[0] = 0;
    if (p.lines.empty()) return 0;  // answers are complete when the command returns
    CopyLine(buffer, p.lines.front());
    p.lines.pop_front();
    return 1;
  } catch (...) {
    return 0;
  }
}

ZV_EXPORT int32_t kvReadMotionAnswer(char* buffer) { return kvWaitMotionAnswer(0, 0, buffer); }

ZV_EXPORT int32_t kvEnableMotionComEvent(ZHWND hwnd, uint32_t msg) {
  p.hwnd = hwnd;
  p.msg = msg;
  return 1;
}
ZV_EXPORT int32_t kvDisableMotionComEvent() {
  p.hwnd = 0;
  return 1;
}
ZV_EXPORT int32_t kvSendMotionBin(uint8_t) { return 0; }
ZV_EXPORT int32_t kvSendMotionBinMode(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) { return 0; }
ZV_EXPORT int32_t kvSendMotionBinRequest() { return 0; }
ZV_EXPORT int32_t kvWaitMotionBin(int32_t, int32_t*, int32_t*, int32_t*) { return 0; }
ZV_EXPORT int32_t kvReadMotionBinAnswer(int32_t*, int32_t*, int32_t*) { return 0; }
ZV_EXPORT int32_t kvResetMotionCom() { return 0; }
ZV_EXPORT int32_t kvSetMotionXON() { return 1; }
ZV_EXPORT int32_t kvResetMotionXON() { return 1; }
ZV_EXPORT int32_t kvGetMotionFile(int32_t, int32_t) { return 0; }

ZV_EXPORT int32_t kvScanMotionNode(int32_t, int32_t, int32_t, ScanNodeRecord* table) {
  try {
    if (!table || !p.open) return 0;
    const std::string name = Name();
    if (name.empty()) return 0;
    char list[kEnumBufferSize] = {};
    std::string serial;
    // The enumeration opens no USB device; the first USB line is device 0.
    p.Enum(list);
    if (const char* u = std::strstr(list, "USB0_")) {
      const char* sn = std::strstr(u, "_SN:");
      const char* e = sn ? std::strstr(sn, "\r\n") : nullptr;
      if (sn && e) serial.assign(sn + 4, e);
    }
    ScanNodeRecord& r = table[0];
    std::memset(&r, 0, sizeof r);
    r.NodeNr = 0;
    std::snprintf(r.Description1, sizeof r.Description1, "Ver %s", name.c_str());
    std::snprintf(r.Description2, sizeof r.Description2, "SN %s", serial.c_str());
    std::snprintf(r.Description3, sizeof r.Description3, "USB");
    r.TypeId = 51;
    std::snprintf(r.PluginName, sizeof r.PluginName, "CtrlKindSerialSC");
    r.Param1 = 256;
    r.Param2 = p.rate;
    return 1;
  } catch (...) {
    return 0;
  }
}
