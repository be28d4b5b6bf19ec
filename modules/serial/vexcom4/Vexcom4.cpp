// Serial interface module: one serial port through the engine, text
// commands out, answer lines, binary answers and program listings in.
//
// Beyond the bare protocol:
// - The parser (event thread) and the exports (caller thread) share the
//   state under one mutex; waits block on a condition variable that the
//   parser signals instead of spinning, with the same time-outs and order
//   of acceptance.
// - A full ring (3,499 unread lines) drops the newest line and counts it,
//   so unread lines are never overwritten.
// - "OK", "Invalid parameter", "Unknown command" and lines holding ",:" end
//   a wait of every kind.
// - Commands of any length go out whole; answer buffers get at most 255
//   characters and a terminating zero.
// - A write held by XOFF waits (up to "SerialWriteByte", 10 s) instead of
//   dropping the byte; when it still fails, the rest of that command is
//   skipped at once.
// - A decoded binary answer is always kept for kvWaitComBin, also when it
//   was announced because it arrived before the wait began.
// - kvInitCom while a port is held closes that port first; unloading the
//   module closes a port it still holds.
// - Block answers (one export beyond the contract, kvSetComBinBlock): a
//   controller in block mode answers one request with a whole block of
//   answers. With a block size n > 1 a request stays armed for n answers,
//   and every decoded answer is queued, so kvReadComBinAnswer hands out each
//   one in turn even when several arrive before the caller reads. Block size
//   1 (the default) is the contract's single answer, unchanged.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Export.h"
#include "platform/Messages.h"
#include "platform/Tick.h"
#include "platform/Timeouts.h"
#include "serialengine/PortTable.h"
#include "serialengine/SerialEngine.h"
#include "shared/Vexcom4Api.h"

namespace se = serialengine;

namespace {

constexpr int kRingSlots = 3500;
constexpr int kLineBuffer = 255;
constexpr uint8_t CR = 0x0D;
constexpr uint8_t LF = 0x0A;
constexpr uint8_t kNoPort = 255;

// Selector class: 0 A (signed 16), 1 B (unsigned 16), 2 C (signed 32), 3 none, -1 outside.
int ClassOf(int32_t selector, bool second) {
  if (selector >= 0 && selector <= 15) return 0;
  if (selector >= 16 && selector <= 199) return 1;
  if (selector >= 200 && selector <= 254) return 2;
  if (second && selector == 255) return 3;
  return -1;
}
int Width(int cls) { return cls == 2 ? 4 : cls == 3 ? 0 : 2; }

struct Module {
  std::mutex mu;
  std::condition_variable cv;

  // Caller-thread state.
  uint8_t port = kNoPort;
  int32_t baud = 0;
  bool held = false;

  // Event target.
  ZHWND hwnd = 0;
  uint32_t msg = 0;
  bool lineEventsWanted = false, binEventsWanted = false;
  bool linePosting = false, binPosting = false;

  // Receive state (parser).
  uint8_t line[kLineBuffer];
  int n = 0;
  bool capture = false, endSeen = false, textRejected = false;
  std::atomic<bool> guard{true};

  // Binary answer.
  int type = 0, class1 = -1, class2 = -1, expected = 0;
  bool armed = false, ready = false;
  uint32_t requestTick = 0;
  uint8_t value1[4]{}, value2[4]{};
  uint32_t status = 0;
  // Block answers.
  struct Answer {
    int32_t v1, v2, status;
  };
  int32_t blockSize = 1, blockLeft = 0;
  std::deque<Answer> queued;
  uint64_t queueDropped = 0;

  // Answer ring.
  std::vector<std::string> ring = std::vector<std::string>(kRingSlots);
  int rd = 0, wr = 0;
  uint64_t dropped = 0;

  ~Module();
};

Module& M() {
  static Module m;
  return m;
}

void ResetReceiveLocked(Module& m) {
  m.queued.clear();
  m.blockLeft = 0;
  m.rd = m.wr = 0;
  m.n = 0;
  m.capture = m.endSeen = m.armed = m.ready = false;
  m.textRejected = false;
}

void Post(Module& m, int32_t wParam) {
  if (m.hwnd) zw_post_message(m.hwnd, m.msg, wParam, 0);
}

void StoreLine(Module& m, const uint8_t* data, int len) {
  int next = (m.wr + 1) % kRingSlots;
  if (next == m.rd) {
    ++m.dropped;  // full: the unread lines win over the newest
    return;
  }
  m.ring[m.wr].assign(reinterpret_cast<const char*>(data), static_cast<size_t>(len));
  m.wr = next;
  if (m.linePosting) Post(m, 0);
  m.cv.notify_all();
}

int32_t Signed16(const uint8_t* b) { return static_cast<int16_t>(b[0] | (b[1] << 8)); }
int32_t Unsigned16(const uint8_t* b) { return b[0] | (b[1] << 8); }
int32_t Signed32(const uint8_t* b) {
  return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                              (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24));
}
int32_t ReadAs(int cls, const uint8_t* b) {
  switch (cls) {
    case 0: return Signed16(b);
    case 1: return Unsigned16(b);
    case 2: return Signed32(b);
    default: return 0;
  }
}

void WriteAnswerLocked(Module& m, int32_t* v1, int32_t* v2, int32_t* st);

void DecodeLocked(Module& m) {
  m.armed = false;
  int w1 = Width(m.class1), w2 = Width(m.class2);
  std::memcpy(m.value1, m.line, static_cast<size_t>(w1));
  std::memset(m.value2, 0, sizeof m.value2);
  if (w2) std::memcpy(m.value2, m.line + w1, static_cast<size_t>(w2));
  m.status = m.line[m.n - 1];
  if (m.blockSize > 1) {
    // The rest of the block follows without a request.
    if (--m.blockLeft > 0) {
      m.armed = true;
      m.requestTick = zplat::GetTickCount();
    }
    Module::Answer a{};
    WriteAnswerLocked(m, &a.v1, &a.v2, &a.status);
    if (m.queued.size() < 1000000)
      m.queued.push_back(a);
    else
      ++m.queueDropped;
  }
  // Ready also when the answer is announced: an answer that comes in
  // between the request and the wait (a fast line) would otherwise be lost
  // to the wait. The next request clears the flag again.
  m.ready = true;
  if (m.binPosting) Post(m, 1);
  m.cv.notify_all();
}

void WriteAnswerLocked(Module& m, int32_t* v1, int32_t* v2, int32_t* st) {
  if (m.type == 0) return;
  if (v1) *v1 = ReadAs(m.class1, m.value1);
  if (v2) *v2 = m.class2 == 3 ? 0 : ReadAs(m.class2, m.value2);
  if (st) *st = static_cast<int32_t>(m.status);
}

void ParseByteLocked(Module& m, uint8_t b) {
  m.line[m.n++] = b;
  if (m.n >= kLineBuffer) {
    m.n = 0;  // 255 bytes without a line end are dropped, this one with them
    return;
  }
  if (m.capture) {
    if (b == CR) {
      int len = m.n - 1;
      bool end = len >= 4 && std::memcmp(m.line, "end:", 4) == 0;
      StoreLine(m, m.line, len);
      m.n = 0;
      if (end) m.endSeen = true;
      return;
    }
    if (b == LF) {
      if (m.endSeen) m.capture = m.endSeen = false;
      m.n = 0;
      return;
    }
  }
  const int n = m.n;
  if (n > 2 && m.line[n - 2] == CR && m.line[n - 1] == LF && m.line[n - 3] >= 0x20 && m.line[n - 3] <= 0x7A) {
    int start = n - 3;
    while (start > 0 && m.line[start - 1] >= 0x20 && m.line[start - 1] <= 0x7A) --start;
    bool outside = start > 0;
    if (outside && m.armed && n < m.expected) {
      m.textRejected = true;  // may be the start of the binary answer
    } else {
      StoreLine(m, m.line + start, n - 2 - start);
      m.n = 0;
      return;
    }
  }
  if (m.armed) {
    if (zplat::TickDiff(zplat::GetTickCount(), m.requestTick) >
        static_cast<uint32_t>(zplat::TimeoutMs("SerialBinaryAnswer", 1000)))
      m.armed = false;
    if (m.n == m.expected && b < 0x20 && b != CR && b != LF) {
      DecodeLocked(m);
      m.n = 0;
    }
  }
}

int32_t EventCallback(uint8_t port, uint32_t mask) {
  Module& m = M();
  if (port != m.port || !(mask & se::EV_RXCHAR)) return 0;
  if (!m.guard.exchange(false)) return 0;
  uint8_t b;
  while (true) {
    std::lock_guard<std::mutex> g(m.mu);
    if (!se::PortReadByte(port, &b)) break;
    ParseByteLocked(m, b);
  }
  m.guard.store(true);
  return 0;
}

void CopyOut(char* out, const std::string& s) {
  if (!out) return;
  size_t len = std::min<size_t>(s.size(), 255);
  std::memcpy(out, s.data(), len);
  out[len] = 0;
}

enum class Verdict { Accept, Drop };
Verdict Judge(const std::string& s, int32_t kind) {
  if (s.size() == 1) {
    char c = s[0];
    if (std::strchr("protfn", c)) return kind == 1 ? Verdict::Accept : Verdict::Drop;
    if (std::strchr("veh", c)) return (kind == 1 || kind == 2) ? Verdict::Accept : Verdict::Drop;
  }
  return Verdict::Accept;
}

bool OpenAndPrepare(Module& m) {
  se::PortOpen(m.port);
  if (se::PortTakeOpenError(m.port) != 0) {
    m.held = false;
    return false;
  }
  m.held = true;
  se::PortConfigure(m.port, static_cast<uint32_t>(m.baud), 8, 1, 'N', 0);
  {
    std::lock_guard<std::mutex> g(m.mu);
    ResetReceiveLocked(m);
  }
  se::PortSetEventHandler(m.port, EventCallback);
  se::PortPurge(m.port, 0);
  std::lock_guard<std::mutex> g(m.mu);
  ResetReceiveLocked(m);
  return true;
}

void ClosePort(Module& m) {
  if (!m.held) return;
  se::PortClose(m.port);
  m.held = false;
}

int WriteByte(Module& m, uint8_t b) { return m.held ? se::PortWriteByte(m.port, b) : 0; }

Module::~Module() {
  // A caller that unloads us without kvCloseCom must not leave the event
  // thread calling into unmapped code.
  ClosePort(*this);
  se::EngineShutdown();
}

template <typename F, typename R>
R Guarded(F&& f, R fallback) {
  try {
    return f();
  } catch (...) {
    return fallback;
  }
}

}  // namespace

ZV_EXPORT int32_t ZV_STDCALL kvInitCom(uint8_t comNumber, int32_t baud) {
  return Guarded([&]() -> int32_t {
    Module& m = M();
    ClosePort(m);
    m.port = static_cast<uint8_t>(comNumber - 1);
    m.baud = baud;
    if (comNumber < 1 || comNumber > 36) {
      m.held = false;
      return 0;
    }
    return OpenAndPrepare(m) ? 1 : 0;
  }, 0);
}

ZV_EXPORT void ZV_STDCALL kvCloseCom() {
  Guarded([&] { ClosePort(M()); return 0; }, 0);
}

ZV_EXPORT int32_t ZV_STDCALL kvSendComCommand(const char* command) {
  return Guarded([&]() -> int32_t {
    Module& m = M();
    // A byte the line refused for the whole write time-out means the line
    // is held for good: the rest of the command is skipped at once instead
    // of costing that time-out per byte.
    bool ok = true;
    if (command)
      for (const char* p = command; *p && ok; ++p) ok = WriteByte(m, static_cast<uint8_t>(*p)) == 1;
    if (ok) WriteByte(m, CR);
    return 1;
  }, 1);
}

ZV_EXPORT int32_t ZV_STDCALL kvWaitComAnswer(uint32_t timeoutMs, int32_t kind, char* answer) {
  return Guarded([&]() -> int32_t {
    Module& m = M();
    std::unique_lock<std::mutex> lk(m.mu);
    m.linePosting = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (timeoutMs > 0 && std::chrono::steady_clock::now() < deadline) {
      while (m.rd != m.wr) {
        std::string s = std::move(m.ring[m.rd]);
        m.ring[m.rd].clear();
        m.rd = (m.rd + 1) % kRingSlots;
        if (Judge(s, kind) == Verdict::Accept) {
          m.linePosting = m.lineEventsWanted;
          CopyOut(answer, s);
          return 1;
        }
      }
      m.cv.wait_until(lk, deadline);
    }
    m.linePosting = m.lineEventsWanted;
    m.capture = false;
    m.endSeen = false;
    CopyOut(answer, std::string());
    return 0;
  }, 0);
}

ZV_EXPORT int32_t ZV_STDCALL kvReadComAnswer(char* answer) {
  return Guarded([&]() -> int32_t {
    Module& m = M();
    std::lock_guard<std::mutex> g(m.mu);
    if (m.rd == m.wr) {
      CopyOut(answer, std::string());
      return 0;
    }
    CopyOut(answer, m.ring[m.rd]);
    m.ring[m.rd].clear();
    m.rd = (m.rd + 1) % kRingSlots;
    return 1;
  }, 0);
}

ZV_EXPORT void ZV_STDCALL kvEnableComEvent(ZHWND hwnd, uint32_t msg) {
  Module& m = M();
  std::lock_guard<std::mutex> g(m.mu);
  m.hwnd = hwnd;
  m.msg = msg;
  m.lineEventsWanted = m.linePosting = m.binEventsWanted = m.binPosting = true;
}

ZV_EXPORT void ZV_STDCALL kvDisableComEvent() {
  Module& m = M();
  std::lock_guard<std::mutex> g(m.mu);
  m.lineEventsWanted = m.linePosting = false;
}

ZV_EXPORT int32_t ZV_STDCALL kvSendComBin(int32_t value) {
  return Guarded([&] { return WriteByte(M(), static_cast<uint8_t>(value & 0xFF)); }, 0);
}

ZV_EXPORT int32_t ZV_STDCALL kvSendComBinMode(int32_t selector1, int32_t selector2) {
  return Guarded([&]() -> int32_t {
    Module& m = M();
    WriteByte(m, 0xC8);
    WriteByte(m, static_cast<uint8_t>(selector1 & 0xFF));
    WriteByte(m, 0xCA);
    int r = WriteByte(m, static_cast<uint8_t>(selector2 & 0xFF));
    int c1 = ClassOf(selector1, false), c2 = ClassOf(selector2, true);
    if (c1 >= 0 && c2 >= 0) {
      std::lock_guard<std::mutex> g(m.mu);
      m.class1 = c1;
      m.class2 = c2;
      m.type = c2 == 3 ? 1 + c1 : 4 + 3 * c1 + c2;
      m.expected = Width(c1) + Width(c2) + 1;
    }
    return r;
  }, 0);
}

ZV_EXPORT void ZV_STDCALL kvSendComBinRequest() {
  Guarded([&] {
    Module& m = M();
    {
      std::lock_guard<std::mutex> g(m.mu);
      // A request while a block is still coming in (a repeated request)
      // asks for one more block behind it: the answer being received is
      // kept, and the module waits for both.
      const bool blockRunning = m.blockSize > 1 && m.armed && m.blockLeft > 0;
      if (m.n > 0 && !blockRunning) {
        uint8_t last = m.line[m.n - 1];
        if ((last < 0x20 && last != CR && last != LF) || last > 0x7A) m.n = 0;
      }
      m.armed = true;
      m.ready = false;
      m.requestTick = zplat::GetTickCount();
      m.blockLeft = blockRunning ? m.blockLeft + m.blockSize : m.blockSize;
    }
    WriteByte(m, 0xC9);
    return 0;
  }, 0);
}

ZV_EXPORT int32_t ZV_STDCALL kvWaitComBin(uint32_t timeoutMs, int32_t* value1, int32_t* value2, int32_t* status) {
  return Guarded([&]() -> int32_t {
    Module& m = M();
    std::unique_lock<std::mutex> lk(m.mu);
    m.binPosting = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (timeoutMs > 0 && std::chrono::steady_clock::now() < deadline) {
      if (m.ready) {
        m.ready = false;
        WriteAnswerLocked(m, value1, value2, status);
        m.binPosting = m.binEventsWanted;
        return 1;
      }
      m.cv.wait_until(lk, deadline);
    }
    if (timeoutMs > 0) {
      m.armed = true;
      lk.unlock();
      WriteByte(m, 0xC9);
      lk.lock();
      m.armed = false;
    }
    m.binPosting = m.binEventsWanted;
    return 0;
  }, 0);
}

ZV_EXPORT int32_t ZV_STDCALL kvReadComBinAnswer(int32_t* value1, int32_t* value2, int32_t* status) {
  Module& m = M();
  std::lock_guard<std::mutex> g(m.mu);
  if (!m.queued.empty()) {
    const Module::Answer a = m.queued.front();
    m.queued.pop_front();
    if (value1) *value1 = a.v1;
    if (value2) *value2 = a.v2;
    if (status) *status = a.status;
    return 1;
  }
  WriteAnswerLocked(m, value1, value2, status);
  return 1;
}

ZV_EXPORT void ZV_STDCALL kvSetComBinBlock(int32_t answersPerRequest) {
  Module& m = M();
  std::lock_guard<std::mutex> g(m.mu);
  const int32_t size = answersPerRequest > 1 ? answersPerRequest : 1;
  // The same size again (a trace programmed anew) leaves the blocks under
  // way and their answers alone.
  if (size == m.blockSize) return;
  m.blockSize = size;
  m.blockLeft = 0;
  m.queued.clear();
}

ZV_EXPORT int32_t ZV_STDCALL kvResetCom() {
  return Guarded([&]() -> int32_t {
    Module& m = M();
    if (m.port != kNoPort && m.port < 36) {
      ClosePort(m);
      OpenAndPrepare(m);
    }
    std::lock_guard<std::mutex> g(m.mu);
    ResetReceiveLocked(m);
    return 0;
  }, 0);
}

ZV_EXPORT int32_t ZV_STDCALL kvSetComXON() {
  return Guarded([&]() -> int32_t {
    Module& m = M();
    return m.held ? se::PortSetHandshake(m.port, 0x80) : 0;
  }, 0);
}

ZV_EXPORT int32_t ZV_STDCALL kvResetComXON() {
  return Guarded([&]() -> int32_t {
    Module& m = M();
    {
      std::lock_guard<std::mutex> g(m.mu);
      m.capture = m.endSeen = false;
    }
    return m.held ? se::PortSetHandshake(m.port, 0) : 0;
  }, 0);
}

ZV_EXPORT void ZV_STDCALL kvGetComMotionFile(int32_t nodeNr, int32_t number) {
  Guarded([&] {
    Module& m = M();
    {
      std::lock_guard<std::mutex> g(m.mu);
      m.capture = true;
    }
    std::string text = nodeNr < 0 ? "GPROGSEQ" : std::to_string(nodeNr) + "GPROGSEQ";
    if (number > 0) text += std::to_string(number);
    return kvSendComCommand(text.c_str());
  }, 0);
}
