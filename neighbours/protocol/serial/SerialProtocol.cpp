/*
 * Forwards a fixed set of exported C functions to a module that is loaded at run time, and adds a
 * node scan of its own on top. One process-wide Interface object holds the module's function
 * pointers, the port state and the caller's event settings, and the exported functions all work on
 * it. Calls have an order: kvInitInterface binds the module, kvInitMotionCom opens a port, and
 * only then do the sending functions and the scan do anything; before that they return 0. Each
 * exported body runs inside Guarded, so a C++ exception becomes a plain result code and does not
 * cross the C boundary.
 */
#include "SerialProtocol.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

#include "platform/Export.h"
#include "platform/Paths.h"
#include "platform/Timeouts.h"
#include "shared/Vexcom4Api.h"

namespace {

#ifdef ZV_SPEED_CONTROLLER
// Fixed at build time: it decides which kind of controller Scan keeps and which default type and
// plug-in name it writes.
constexpr bool kSpeed = true;
#else
constexpr bool kSpeed = false;
#endif

// The pointers may be called only while bound is true, because they point into the loaded library.
// They are not cleared on unload, so test bound and not the pointer; SetBinBlock needs its own
// null test as well.
struct Interface {
  zplat::Library lib;
  TkvInitCom InitCom{};
  TkvCloseCom CloseCom{};
  TkvSendComCommand SendCommand{};
  TkvWaitComAnswer WaitAnswer{};
  TkvReadComAnswer ReadAnswer{};
  TkvEnableComEvent EnableEvent{};
  TkvDisableComEvent DisableEvent{};
  TkvSendComBin SendBin{};
  TkvSendComBinMode SendBinMode{};
  TkvSendComBinRequest SendBinRequest{};
  TkvWaitComBin WaitBin{};
  TkvReadComBinAnswer ReadBinAnswer{};
  TkvResetCom ResetCom{};
  TkvSetComXON SetXON{};
  TkvResetComXON ResetXON{};
  TkvGetComMotionFile GetMotionFile{};
  // Optional: a module without it decodes one answer per request.
  TkvSetComBinBlock SetBinBlock{};

  bool bound = false;
  bool open = false;
  // Taken from the latest kvInitMotionCom that passed the port check, even if opening failed. Scan
  // copies both into its records.
  int32_t port = 0, rate = 0;
  ZHWND hwnd = 0;
  uint32_t msg = 0;
  // The caller's wish, not the module's state. It outlives Release, so events can be requested
  // before a module is loaded and carry over to the next one.
  bool events = false;
  // The values the controller is taken to have now, so that BINTRACE goes out only on a change.
  int32_t lastBuffer = 1, lastSampletime = 1;

  bool Bind(const std::string& path) {
    if (!lib.Load(path)) return false;
    InitCom = lib.Function<TkvInitCom>("kvInitCom");
    CloseCom = lib.Function<TkvCloseCom>("kvCloseCom");
    SendCommand = lib.Function<TkvSendComCommand>("kvSendComCommand");
    WaitAnswer = lib.Function<TkvWaitComAnswer>("kvWaitComAnswer");
    ReadAnswer = lib.Function<TkvReadComAnswer>("kvReadComAnswer");
    EnableEvent = lib.Function<TkvEnableComEvent>("kvEnableComEvent");
    DisableEvent = lib.Function<TkvDisableComEvent>("kvDisableComEvent");
    SendBin = lib.Function<TkvSendComBin>("kvSendComBin");
    SendBinMode = lib.Function<TkvSendComBinMode>("kvSendComBinMode");
    SendBinRequest = lib.Function<TkvSendComBinRequest>("kvSendComBinRequest");
    WaitBin = lib.Function<TkvWaitComBin>("kvWaitComBin");
    ReadBinAnswer = lib.Function<TkvReadComBinAnswer>("kvReadComBinAnswer");
    ResetCom = lib.Function<TkvResetCom>("kvResetCom");
    SetXON = lib.Function<TkvSetComXON>("kvSetComXON");
    ResetXON = lib.Function<TkvResetComXON>("kvResetComXON");
    GetMotionFile = lib.Function<TkvGetComMotionFile>("kvGetComMotionFile");
    SetBinBlock = lib.Function<TkvSetComBinBlock>("kvSetComBinBlock");
    // SetBinBlock is left out on purpose: a module without it still binds. If one of the others is
    // missing, the whole module is refused.
    bound = InitCom && CloseCom && SendCommand && WaitAnswer && ReadAnswer && EnableEvent && DisableEvent &&
            SendBin && SendBinMode && SendBinRequest && WaitBin && ReadBinAnswer && ResetCom && SetXON &&
            ResetXON && GetMotionFile;
    if (!bound) lib.Unload();
    return bound;
  }
  // The port is closed before the library is unloaded, since CloseCom is code inside that library.
  // The window, message and events flag stay as they are for the next Bind.
  void Release() {
    if (bound && open) CloseCom();
    open = false;
    bound = false;
    lib.Unload();
  }
};

Interface& I() {
  static Interface i;
  return i;
}

// The fallback must be a value the caller already reads as failure: 3 for opening a port, 0 for
// the other entry points.
template <typename F, typename R>
R Guarded(F&& f, R fallback) {
  try {
    return f();
  } catch (...) {
    return fallback;
  }
}

// The field must be 40 bytes long. At most 39 are copied over the zeros, so the text is always
// terminated: a text of 50 characters keeps its first 39.
void CopyField(char* field, const std::string& text) {
  std::memset(field, 0, 40);
  std::memcpy(field, text.data(), std::min<size_t>(text.size(), 39));
}

using Clock = std::chrono::steady_clock;
// Uses the steady clock, so setting the system time does not stretch or cut a time-out. Fractions
// are dropped: 1.9 ms counts as 1.
int64_t MsSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// The first answer line within timeoutMs that `accept` takes; others are passed over.
template <typename Pred>
bool Expect(Interface& i, int32_t timeoutMs, Pred accept, std::string& out) {
  // One time budget covers all lines. With 200 ms, a line refused after 150 ms leaves at most 50
  // ms for the next, so a chattering line cannot hold the loop forever. Refused lines are
  // consumed, and out is untouched on failure.
  const auto start = Clock::now();
  char buf[256];
  while (true) {
    int64_t left = timeoutMs - MsSince(start);
    if (left <= 0) return false;
    if (i.WaitAnswer(static_cast<uint32_t>(left), 0, buf) != 1) return false;
    std::string s(buf);
    if (accept(s)) {
      out = s;
      return true;
    }
  }
}

// Accepts an optional minus and then digits only, at most 11 characters, the length of
// "-2147483648". A lone "-" is refused.
bool IsNumber(const std::string& s) {
  if (s.empty()) return false;
  size_t k = (s[0] == '-') ? 1 : 0;
  if (k >= s.size() || s.size() > 11) return false;
  for (; k < s.size(); ++k)
    if (s[k] < '0' || s[k] > '9') return false;
  return true;
}

// Returns the number of records filled, or -1 when the line does not fall quiet. The table must
// have room for kScanTableSize records.
int32_t Scan(Interface& i, int32_t first, int32_t last, ScanNodeRecord* table) {
  // The line must be quiet, or the answers cannot be told apart.
  const int32_t quiet = zplat::TimeoutMs("SerialScanQuiet", 150);
  const int32_t busy = zplat::TimeoutMs("SerialScanBusy", 1000);
  const int32_t answerMs = zplat::TimeoutMs("SerialScanAnswer", 200);
  char buf[256];
  const auto start = Clock::now();
  // Each received line starts a new quiet period. With the defaults, a line every 100 ms never
  // leaves 150 ms of silence, so the first one after 1000 ms ends the scan with -1.
  while (i.WaitAnswer(static_cast<uint32_t>(quiet), 1, buf) == 1)
    if (MsSince(start) > busy) return -1;

  int32_t count = 0;
  if (first < 0) first = 0;
  for (int32_t n = first; n <= last && count < kScanTableSize; ++n) {
    const std::string prefix = std::to_string(n);
    i.SendCommand((prefix + "VER").c_str());
    std::string ver;
    if (!Expect(i, answerMs, [](const std::string& s) { return s.rfind("Ver", 0) == 0; }, ver)) continue;
    // The length test comes first because compare throws when its start lies beyond the end: a
    // bare "Ver" would otherwise end the whole scan through Guarded.
    const bool speed = ver.size() > 4 && ver.compare(4, 2, "SC") == 0;
    if (speed != kSpeed) continue;
    std::string type, serial;
    // Type and serial number are both bare numbers, so each is awaited before the next request
    // goes out; sent together, their answers could not be told apart.
    i.SendCommand((prefix + "GTYP").c_str());
    bool typed = Expect(i, answerMs, IsNumber, type);
    i.SendCommand((prefix + "GSN").c_str());
    bool numbered = Expect(i, answerMs, IsNumber, serial);

    // A record is taken only once the node has answered and is of the right kind, so the table has
    // no gaps.
    ScanNodeRecord& r = table[count++];
    std::memset(&r, 0, sizeof r);
    r.NodeNr = n;
    CopyField(r.Description1, ver);
    CopyField(r.Description2, numbered ? "SN " + serial : std::string());
    CopyField(r.Description3, "COM" + std::to_string(i.port));
    int32_t id = typed ? std::atoi(type.c_str()) : 0;
    // No answer, zero, a negative number and 201 all fall back to the default. For motion
    // controllers "201" becomes 31, while "33" stays 33.
    if (id <= 0 || id == 201) id = kSpeed ? serialprotocol::kSpeedTypeId : serialprotocol::kMotionTypeId;
    r.TypeId = id;
    CopyField(r.PluginName, kSpeed ? serialprotocol::kSpeedPlugin : serialprotocol::kMotionPlugin);
    r.Param1 = i.port;
    r.Param2 = i.rate;
  }
  return count;
}

}  // namespace

ZV_EXPORT int32_t ZV_STDCALL kvInitMotionCom(int32_t port, int32_t bitRate, uint8_t flag) {
  return Guarded([&]() -> int32_t {
    Interface& i = I();
    if (!i.bound) return 4;
    // A port out of range returns before the close below, so a port that is already open stays
    // open.
    if (port < 1 || port > 36) return 2;
    if (i.open) i.CloseCom();
    i.open = i.InitCom(static_cast<uint8_t>(port), bitRate) == 1;
    i.port = port;
    i.rate = bitRate;
    // A new connection starts from 1, 1 again, so the first binary mode with other values sends
    // BINTRACE.
    i.lastBuffer = i.lastSampletime = 1;
    if (i.open) return 1;
    return (flag & 1) ? 2 : 3;
  }, 3);
}

ZV_EXPORT int32_t ZV_STDCALL kvSendMotionCommand(const char* command) {
  return Guarded([&]() -> int32_t {
    Interface& i = I();
    if (!i.bound || !i.open) return 0;
    return i.SendCommand(command ? command : "");
  }, 0);
}

ZV_EXPORT int32_t ZV_STDCALL kvWaitMotionAnswer(int32_t timeoutMs, int32_t mode, char* buffer) {
  return Guarded([&]() -> int32_t {
    Interface& i = I();
    if (buffer) buffer[0] = 0;
    if (!i.bound) return 0;
    // A negative time-out becomes 0; a plain cast would turn -1 into 4294967295 ms.
    return i.WaitAnswer(timeoutMs < 0 ? 0u : static_cast<uint32_t>(timeoutMs), mode, buffer);
  }, 0);
}

ZV_EXPORT int32_t ZV_STDCALL kvReadMotionAnswer(char* buffer) {
  return Guarded([&]() -> int32_t {
    Interface& i = I();
    if (buffer) buffer[0] = 0;
    return i.bound ? i.ReadAnswer(buffer) : 0;
  }, 0);
}

// Succeeds without a module too: the settings are stored and kvInitInterface applies them after
// binding.
ZV_EXPORT int32_t ZV_STDCALL kvEnableMotionComEvent(ZHWND hwnd, uint32_t msg) {
  return Guarded([&]() -> int32_t {
    Interface& i = I();
    i.hwnd = hwnd;
    i.msg = msg;
    i.events = true;
    if (i.bound) i.EnableEvent(hwnd, msg);
    return 1;
  }, 0);
}

ZV_EXPORT int32_t ZV_STDCALL kvDisableMotionComEvent() {
  return Guarded([&]() -> int32_t {
    Interface& i = I();
    // Cleared so that neither a later scan nor a newly loaded module switches events on again.
    i.events = false;
    if (i.bound) i.DisableEvent();
    return 1;
  }, 0);
}

ZV_EXPORT int32_t ZV_STDCALL kvSendMotionBin(uint8_t byte) {
  return Guarded([&]() -> int32_t {
    Interface& i = I();
    return i.bound && i.open ? i.SendBin(byte) : 0;
  }, 0);
}

ZV_EXPORT int32_t ZV_STDCALL kvSendMotionBinMode(int32_t s1, int32_t s2, int32_t buffer, int32_t sampletime, int32_t, int32_t) {
  return Guarded([&]() -> int32_t {
    Interface& i = I();
    if (!i.bound || !i.open) return 0;
    if (buffer < 1) buffer = 1;
    if (sampletime < 1) sampletime = 1;
    // Compared after raising to 1, so 0, 0 right after opening sends nothing, while 10, 1 sends
    // "BINTRACE10,1" once and not again on a repeat.
    if (buffer != i.lastBuffer || sampletime != i.lastSampletime) {
      i.SendCommand(("BINTRACE" + std::to_string(buffer) + "," + std::to_string(sampletime)).c_str());
      i.lastBuffer = buffer;
      i.lastSampletime = sampletime;
    }
    // In block mode the controller answers a request with Buffer samples:
    // the module takes them all.
    if (i.SetBinBlock) i.SetBinBlock(buffer);
    return i.SendBinMode(s1, s2);
  }, 0);
}

ZV_EXPORT int32_t ZV_STDCALL kvSendMotionBinRequest() {
  return Guarded([&]() -> int32_t {
    Interface& i = I();
    if (!i.bound || !i.open) return 0;
    i.SendBinRequest();
    return 1;
  }, 0);
}

ZV_EXPORT int32_t ZV_STDCALL kvWaitMotionBin(int32_t timeoutMs, int32_t* v1, int32_t* v2, int32_t* v3) {
  return Guarded([&]() -> int32_t {
    Interface& i = I();
    if (!i.bound) return 0;
    return i.WaitBin(timeoutMs < 0 ? 0u : static_cast<uint32_t>(timeoutMs), v1, v2, v3);
  }, 0);
}

ZV_EXPORT int32_t ZV_STDCALL kvReadMotionBinAnswer(int32_t* v1, int32_t* v2, int32_t* v3) {
  return Guarded([&]() -> int32_t {
    Interface& i = I();
    return i.bound ? i.ReadBinAnswer(v1, v2, v3) : 0;
  }, 0);
}

// The module stays loaded, so kvInitMotionCom can open a port again without a new kvInitInterface.
ZV_EXPORT int32_t ZV_STDCALL kvCloseMotionCom() {
  return Guarded([&]() -> int32_t {
    Interface& i = I();
    if (i.bound && i.open) i.CloseCom();
    i.open = false;
    return 1;
  }, 0);
}

ZV_EXPORT int32_t ZV_STDCALL kvResetMotionCom() {
  return Guarded([&]() -> int32_t {
    Interface& i = I();
    return i.bound ? i.ResetCom() : 0;
  }, 0);
}

ZV_EXPORT int32_t ZV_STDCALL kvSetMotionXON() {
  return Guarded([&]() -> int32_t {
    Interface& i = I();
    return i.bound && i.open ? i.SetXON() : 0;
  }, 0);
}

ZV_EXPORT int32_t ZV_STDCALL kvResetMotionXON() {
  return Guarded([&]() -> int32_t {
    Interface& i = I();
    return i.bound && i.open ? i.ResetXON() : 0;
  }, 0);
}

ZV_EXPORT int32_t ZV_STDCALL kvGetMotionFile(int32_t nodeNr, int32_t listing) {
  return Guarded([&]() -> int32_t {
    Interface& i = I();
    if (!i.bound || !i.open) return 0;
    i.GetMotionFile(nodeNr, listing);
    return 1;
  }, 0);
}

ZV_EXPORT int32_t ZV_STDCALL kvScanMotionNode(int32_t first, int32_t last, int32_t, ScanNodeRecord* table) {
  return Guarded([&]() -> int32_t {
    Interface& i = I();
    if (!i.bound || !i.open || !table) return 0;
    // Answers of the scan are ours, not the window's.
    i.DisableEvent();
    // The destructor runs after Scan has returned and also when it throws, so events come back on
    // every way out, but only if the caller had them on.
    struct Restore {
      Interface& i;
      ~Restore() {
        if (i.events) i.EnableEvent(i.hwnd, i.msg);
      }
    } restore{i};
    return Scan(i, first, last, table);
  }, 0);
}

ZV_EXPORT int32_t ZV_STDCALL kvInitInterface(const char* modulePath) {
  return Guarded([&]() -> int32_t {
    Interface& i = I();
    // The old module goes first, so a null or unusable path leaves nothing loaded. The port is
    // closed with it and must be opened again through kvInitMotionCom.
    i.Release();
    if (!modulePath || !i.Bind(modulePath)) return 0;
    if (i.events) i.EnableEvent(i.hwnd, i.msg);
    return 1;
  }, 0);
}

ZV_EXPORT int32_t ZV_STDCALL kvCloseInterface() {
  return Guarded([&]() -> int32_t {
    I().Release();
    return 1;
  }, 0);
}

// The entry points have the types the main program binds them with.
static_assert(std::is_same_v<decltype(&kvInitMotionCom), TkvInitMotionCom>);
static_assert(std::is_same_v<decltype(&kvSendMotionCommand), TkvSendMotionCommand>);
static_assert(std::is_same_v<decltype(&kvWaitMotionAnswer), TkvWaitMotionAnswer>);
static_assert(std::is_same_v<decltype(&kvReadMotionAnswer), TkvReadMotionAnswer>);
static_assert(std::is_same_v<decltype(&kvEnableMotionComEvent), TkvEnableMotionComEvent>);
static_assert(std::is_same_v<decltype(&kvDisableMotionComEvent), TkvDisableMotionComEvent>);
static_assert(std::is_same_v<decltype(&kvSendMotionBin), TkvSendMotionBin>);
static_assert(std::is_same_v<decltype(&kvSendMotionBinMode), TkvSendMotionBinMode>);
static_assert(std::is_same_v<decltype(&kvSendMotionBinRequest), TkvSendMotionBinRequest>);
static_assert(std::is_same_v<decltype(&kvWaitMotionBin), TkvWaitMotionBin>);
static_assert(std::is_same_v<decltype(&kvReadMotionBinAnswer), TkvReadMotionBinAnswer>);
static_assert(std::is_same_v<decltype(&kvCloseMotionCom), TkvCloseMotionCom>);
static_assert(std::is_same_v<decltype(&kvResetMotionCom), TkvResetMotionCom>);
static_assert(std::is_same_v<decltype(&kvSetMotionXON), TkvSetMotionXON>);
static_assert(std::is_same_v<decltype(&kvResetMotionXON), TkvResetMotionXON>);
static_assert(std::is_same_v<decltype(&kvGetMotionFile), TkvGetMotionFile>);
static_assert(std::is_same_v<decltype(&kvScanMotionNode), TkvScanMotionNode>);
static_assert(std::is_same_v<decltype(&kvInitInterface), TkvInitInterface>);
static_assert(std::is_same_v<decltype(&kvCloseInterface), TkvCloseInterface>);
