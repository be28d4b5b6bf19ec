// Download library: the controllers' bootloader byte protocol over a serial
// port (this module's own copy of the serial port engine) or over USB
// device 0 (the USB layer). Waits keep the caller's window messages flowing.
#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "shared/FlashlinkApi.h"
#include "platform/Export.h"
#include "platform/Tick.h"
#include "platform/VersionMarker.h"
#include "serialengine/SerialEngine.h"
#include "siusbxp/SiUsbXp.h"

namespace se = serialengine;

ZORVAN_VERSION_MARKER("4.0.0.1");

namespace {

// Port -1 selects the USB device; 0 to 35 are serial ports, listed as COM1 to COM36.
constexpr int8_t kUsb = -1;
constexpr int kLastPort = 35;
// The host repeats the first byte until the controller answers with the second one, followed by an
// id byte of 0xF0 or more.
constexpr uint8_t kIdentify = 0xAA, kIdAnswer = 0xDF;
constexpr uint16_t kLine8N1 = 0x0800;
constexpr uint8_t kLatchMask = 0x0F;

// State shared by the exported calls. A null usb means no device is held, and usbA goes back to
// false whenever the device is closed.
struct Module {
  SI_HANDLE usb = nullptr;
  bool usbA = false;
  std::atomic<bool> busy{false};
  ~Module();
};

Module m;

// Keeps the application's window messages flowing while a call waits.
void Pump() {
  // Events are processed only on the application's own thread; elsewhere the call just sleeps. The
  // sleep keeps the polling loops from spinning.
  QCoreApplication* app = QCoreApplication::instance();
  if (app && QThread::currentThread() == app->thread()) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void WaitMs(uint32_t ms) {
  const uint32_t start = zplat::GetTickCount();
  while (!zplat::TickElapsed(start, ms)) Pump();
}

// One call at a time: a message handler that the wait pumps must not start
// a second command in the middle of a transfer.
class Busy {
 public:
  // exchange returns the old value, so only the caller that found the flag clear owns it. The
  // destructor clears it for that owner alone; a refused nested call must not release the outer
  // one.
  Busy() : ok_(!m.busy.exchange(true)) {}
  ~Busy() {
    if (ok_) m.busy = false;
  }
  bool Ok() const { return ok_; }

 private:
  bool ok_;
};

bool IsA(const char* pid) { return std::strstr(pid, "84a7") != nullptr; }
bool IsM(const char* pid) { return std::strstr(pid, "8271") != nullptr; }

// Clearing the handle makes a second call harmless, which the destructor and the connect path rely
// on.
void CloseUsb() {
  if (!m.usb) return;
  SI_Close(m.usb);
  m.usb = nullptr;
  m.usbA = false;
}

Module::~Module() {
  // Unloaded without dlDisconnect: the device and any port go back.
  CloseUsb();
  se::EngineShutdown();
}

// Also refuses kUsb, so that value is handled before this test.
bool SerialPortOk(int8_t port) { return port >= 0 && port <= kLastPort; }

void ConfigureSerial(uint8_t port, uint32_t baud) { se::PortConfigure(port, baud, 8, 1, 'N', 0); }

// Opens a serial port with the bootloader's queues and line; false when it
// does not open.
bool OpenSerial(uint8_t port, uint32_t baud) {
  // The result of the open is fetched by the next call, before the port is configured.
  se::PortOpen(port);
  if (se::PortTakeOpenError(port) != 0) return false;
  se::PortSetQueueSizes(port, 512, 1024);
  ConfigureSerial(port, baud);
  return true;
}

// A request and its answer of exactly `expect` bytes; false on a time-out,
// a wrong count or a port or device failure.
bool Transfer(int8_t port, const uint8_t* req, size_t n, uint8_t* ans, size_t expect, uint32_t timeoutMs) {
  // Taken before the request goes out, so the time-out covers sending as well as waiting.
  const uint32_t start = zplat::GetTickCount();
  if (port == kUsb) {
    if (!m.usb) return false;
    // Drops bytes left from earlier traffic; the exact count below would otherwise include them.
    if (SI_FlushBuffers(m.usb, 1, 1) != SI_SUCCESS) return false;
    uint32_t put = 0;
    if (SI_Write(m.usb, req, static_cast<uint32_t>(n), &put) != SI_SUCCESS || put != n) return false;
    uint32_t count = 0, status = 0;
    for (;;) {
      if (SI_CheckRXQueue(m.usb, &count, &status) != SI_SUCCESS) return false;
      // The count is tested before the time, so an answer that is complete when the time runs out
      // still passes.
      if (count >= expect || zplat::TickElapsed(start, timeoutMs)) break;
      Pump();
    }
    // Reached with too few bytes after a time-out, or with too many; both fail.
    if (count != expect) return false;
    uint32_t got = 0;
    return expect == 0 || (SI_Read(m.usb, ans, static_cast<uint32_t>(expect), &got) == SI_SUCCESS && got == expect);
  }
  const auto p = static_cast<uint8_t>(port);
  if (!se::IsPortValid(p)) return false;
  uint8_t b;
  // Empties the receive side, as the flush does for USB.
  while (se::PortReadByte(p, &b)) {
  }
  for (size_t i = 0; i < n; ++i)
    if (!se::PortWriteByte(p, req[i])) return false;
  uint32_t count = 0;
  for (;;) {
    // Queue 0 holds the received bytes; dlDisconnect looks at queue 1 for those still to be sent.
    count = se::PortQueueCount(p, 0);
    if (count >= expect || zplat::TickElapsed(start, timeoutMs)) break;
    // The port can become invalid while messages are pumped, and waiting on would then only use up
    // the time.
    if (!se::IsPortValid(p)) return false;
    Pump();
  }
  if (count != expect) return false;
  for (size_t i = 0; i < expect; ++i)
    if (!se::PortReadByte(p, &ans[i])) return false;
  return true;
}

// For a serial port this checks the range only; Transfer finds out whether it is open.
bool Usable(int8_t port) { return port == kUsb ? m.usb != nullptr : SerialPortOk(port); }

// Expects an id of at least 0xF0, which both callers check. Ids 0xF9 to 0xFF give 90 to 150, and
// 0xF0 to 0xF8 wrap past them to 160 to 240: 0xF2 is 2, then 18, then 180.
int32_t CodeOf(uint8_t id) {
  int v = id - 0xF0;
  if (v <= 8) v += 16;
  return 10 * v;
}

// Writes raw bytes without an answer.
void Send(int8_t port, const uint8_t* d, size_t n) {
  if (port == kUsb) {
    uint32_t put = 0;
    if (m.usb) SI_Write(m.usb, d, static_cast<uint32_t>(n), &put);
    return;
  }
  for (size_t i = 0; i < n; ++i) se::PortWriteByte(static_cast<uint8_t>(port), d[i]);
}

// Runs in two phases within one time limit. First it repeats the identify byte until an id
// arrives; then it asks for the new rate and waits for the echo, going back to the first phase if
// none comes. Returns the device code, -2 when the device cannot be opened or set up, and -1 or -4
// when the handshake fails.
int32_t ConnectUsb(int32_t baud, uint32_t timeoutMs, uint32_t start) {
  CloseUsb();
  SI_HANDLE h = nullptr;
  if (SI_Open(0, &h) != SI_SUCCESS) return -2;
  m.usb = h;
  SI_FlushBuffers(h, 1, 1);
  // Identification runs at 9600 whatever rate was asked for.
  SI_SetBaudRate(h, 9600);
  if (SI_SetLineControl(h, kLine8N1) != SI_SUCCESS) {
    CloseUsb();
    return -2;
  }
  char pid[kSiMaxDeviceString] = {};
  // If the product string cannot be read, usbA stays false and the latch steps are left out.
  m.usbA = SI_GetProductString(0, pid, SI_RETURN_PID) == SI_SUCCESS && IsA(pid);
  if (m.usbA) {
    // The mask selects the low four latch bits: 9 sets bits 0 and 3 and clears 1 and 2, and 6 is
    // the reverse. The pause between them counts towards the caller's time-out.
    SI_WriteLatch(h, kLatchMask, 9);
    WaitMs(250);
    SI_WriteLatch(h, kLatchMask, 6);
  }
  // The byte that requests the rate and is echoed back: 0x96 for 115200, 0x2B for 57600. A 9600
  // connect returns before it is needed.
  const uint8_t rateByte = baud == 115200 ? 0x96 : 0x2B;
  bool identified = false;
  int32_t code = 0;
  uint32_t switchTick = 0;
  uint8_t buf[512];
  while (!zplat::TickElapsed(start, timeoutMs)) {
    uint32_t count = 0, status = 0, got = 0;
    if (!identified) {
      const uint8_t aa = kIdentify;
      uint32_t put = 0;
      if (SI_Write(h, &aa, 1, &put) != SI_SUCCESS) break;
      if (SI_CheckRXQueue(h, &count, &status) != SI_SUCCESS) break;
      if (count >= 2 && SI_Read(h, buf, std::min<uint32_t>(count, sizeof buf), &got) == SI_SUCCESS) {
        // Looks for the answer pair anywhere in what was read, so bytes in front of it do no harm.
        // Writing i + 1 < got keeps the second index inside the data, and also holds for got == 0.
        for (uint32_t i = 0; i + 1 < got; ++i)
          if (buf[i] == kIdAnswer && buf[i + 1] >= 0xF0) {
            code = CodeOf(buf[i + 1]);
            identified = true;
            break;
          }
      }
      if (identified) {
        // The line already runs at 9600, so no rate change follows.
        if (baud == 9600) return code;
        if (m.usbA)
          while (!zplat::TickElapsed(start, 100)) Pump();
        const uint8_t sw[2] = {'B', rateByte};
        uint32_t put2 = 0;
        SI_Write(h, sw, 2, &put2);
        switchTick = zplat::GetTickCount();
      }
    } else {
      if (SI_CheckRXQueue(h, &count, &status) != SI_SUCCESS) break;
      if (count > 0 && SI_Read(h, buf, std::min<uint32_t>(count, sizeof buf), &got) == SI_SUCCESS) {
        // Leftover answers to repeated identify requests may stand in front
        // of the echo; neither of their bytes can equal a rate byte.
        if (std::find(buf, buf + got, rateByte) != buf + got) {
          // The host stays at the old rate for this pause and changes its own rate afterwards.
          WaitMs(500);
          if (SI_SetBaudRate(h, static_cast<uint32_t>(baud)) == SI_SUCCESS) return code;
          // The host rate could not be set, so the handshake starts over with the identify byte.
          identified = false;
        }
      }
      // No echo within 500 ms: the next pass identifies again.
      if (identified && zplat::TickElapsed(switchTick, 500)) identified = false;
    }
    WaitMs(10);
  }
  // Must come before CloseUsb, which clears both usbA and the handle.
  if (m.usbA) SI_WriteLatch(h, kLatchMask, 8);
  CloseUsb();
  // -4 means the controller was identified but the rate change was still pending when the loop
  // ended; -1 means it was not identified at that point.
  return identified ? -4 : -1;
}

// The same handshake as ConnectUsb, with the same result codes, but reading the answers byte by
// byte. On failure the port is closed again; on success it stays open for the commands that
// follow.
int32_t ConnectSerial(uint8_t port, int32_t baud, uint32_t timeoutMs, uint32_t start) {
  if (se::IsPortValid(port)) se::PortClose(port);  // held from an earlier connect
  if (!OpenSerial(port, 9600)) return -2;
  const uint8_t rateByte = baud == 115200 ? 0x96 : 0x2B;
  bool identified = false;
  int32_t code = 0;
  uint32_t switchTick = 0;
  // A port that becomes invalid ends the loop early instead of running to the time-out.
  while (!zplat::TickElapsed(start, timeoutMs) && se::IsPortValid(port)) {
    uint8_t b = 0;
    if (!identified) {
      se::PortWriteByte(port, kIdentify);
      while (!identified && se::PortReadByte(port, &b)) {
        if (b != kIdAnswer) continue;
        uint8_t id = 0;
        // The id byte may arrive later than its lead byte, so this waits for it up to the overall
        // time limit.
        bool got = false;
        while (!(got = se::PortReadByte(port, &id)) && !zplat::TickElapsed(start, timeoutMs)) Pump();
        // After a lead byte with a smaller id the search goes on with the next byte.
        if (got && id >= 0xF0) {
          code = CodeOf(id);
          identified = true;
        }
      }
      if (identified) {
        if (baud == 9600) return code;
        se::PortWriteByte(port, 'B');
        se::PortWriteByte(port, rateByte);
        switchTick = zplat::GetTickCount();
      }
    } else {
      // Takes one byte per pass, so leftover identify answers in front of the echo are used up one
      // by one, within the 500 ms below.
      if (se::PortReadByte(port, &b) && b == rateByte) {
        // Here the host changes its rate first and then waits, the other way round from the USB
        // path.
        ConfigureSerial(port, static_cast<uint32_t>(baud));
        WaitMs(500);
        return code;
      }
      if (zplat::TickElapsed(switchTick, 500)) identified = false;
    }
    WaitMs(10);
  }
  se::PortClose(port);
  return identified ? -4 : -1;
}

// Keeps exceptions from leaving the exported functions; the caller gets the fallback, which each
// function chooses from its own result codes.
template <typename F>
int32_t Guarded(F&& f, int32_t fallback) {
  try {
    return f();
  } catch (...) {
    return fallback;
  }
}

// The buffer must hold kEnumBufferSize bytes. One is reserved for the closing null, so text that
// does not fit is cut, and with the buffer full nothing more is copied.
void Append(char* buffer, size_t& used, const char* text) {
  const size_t room = kEnumBufferSize - 1 - used;
  const size_t n = std::min(room, std::strlen(text));
  std::memcpy(buffer + used, text, n);
  used += n;
  buffer[used] = 0;
}

}  // namespace

ZV_EXPORT int32_t dlConnect(int8_t port, int32_t baud, uint32_t timeoutMs) {
  return Guarded([&]() -> int32_t {
    // The range is checked before the casts further down. -3 stands for a bad port or rate, and
    // also for a call made while another one is running.
    if (port < kUsb || port > kLastPort) return -3;
    if (baud != 9600 && baud != 57600 && baud != 115200) return -3;
    // Lives until the lambda returns, so the flag stays set through the whole handshake and the
    // messages pumped in it.
    Busy busy;
    if (!busy.Ok()) return -3;
    const uint32_t start = zplat::GetTickCount();
    return port == kUsb ? ConnectUsb(baud, timeoutMs, start) : ConnectSerial(static_cast<uint8_t>(port), baud, timeoutMs, start);
  }, -2);
}

// Sends 'R' and then closes. Returns 0 also when nothing was open, and -1 only when another call
// is running.
ZV_EXPORT int32_t dlDisconnect(int8_t port) {
  return Guarded([&]() -> int32_t {
    Busy busy;
    if (!busy.Ok()) return -1;
    const uint8_t r = 'R';
    if (port == kUsb) {
      if (!m.usb) return 0;
      Send(kUsb, &r, 1);
      if (m.usbA) SI_WriteLatch(m.usb, kLatchMask, 8);
      CloseUsb();
      return 0;
    }
    if (!SerialPortOk(port) || !se::IsPortValid(static_cast<uint8_t>(port))) return 0;
    const auto p = static_cast<uint8_t>(port);
    se::PortWriteByte(p, r);
    // Gives the 'R' up to a second to leave the send queue and 150 ms more before the port is
    // closed.
    const uint32_t start = zplat::GetTickCount();
    while (se::PortQueueCount(p, 1) != 0 && !zplat::TickElapsed(start, 1000)) Pump();
    WaitMs(150);
    se::PortClose(p);
    return 0;
  }, 0);
}

// Returns the byte read, 0 to 255, so -1 cannot be mistaken for data.
ZV_EXPORT int32_t dlGet(int8_t port, int32_t address) {
  return Guarded([&]() -> int32_t {
    if (!Usable(port) || address < 0 || address > 0xFFFF) return -1;
    Busy busy;
    if (!busy.Ok()) return -1;
    // The address goes high byte first: 0x1234 is sent as 'G', 0x12, 0x34.
    const uint8_t req[3] = {'G', static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)};
    uint8_t a = 0;
    return Transfer(port, req, 3, &a, 1, 100) ? a : -1;
  }, -1);
}

// Returns the controller's answer byte as it came, without judging it; -1 means bad arguments, a
// running call or no proper answer.
ZV_EXPORT int32_t dlWrite(int8_t port, int32_t address, int32_t value) {
  return Guarded([&]() -> int32_t {
    if (!Usable(port) || address < 0 || address > 0xFFFF || value < 0 || value > 0xFF) return -1;
    Busy busy;
    if (!busy.Ok()) return -1;
    const uint8_t req[4] = {'w', static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address),
                            static_cast<uint8_t>(value)};
    uint8_t a = 0;
    return Transfer(port, req, 4, &a, 1, 100) ? a : -1;
  }, -1);
}

// data must hold 512 bytes, as that many are copied whatever the page. Success needs the answer
// 'c'.
ZV_EXPORT int32_t dlDownload(int8_t port, const uint8_t* data, int32_t page, uint8_t subPage) {
  return Guarded([&]() -> int32_t {
    if (!Usable(port) || !data || page < 0 || page > 0xFF) return -1;
    Busy busy;
    if (!busy.Ok()) return -1;
    // Room for the longer form: three header bytes and 512 of data.
    uint8_t req[515];
    size_t n = 0;
    // 0xFF means no sub-page and selects the shorter two-byte header.
    if (subPage == 0xFF) {
      req[n++] = 'W';
      req[n++] = static_cast<uint8_t>(page);
    } else {
      req[n++] = 'h';
      req[n++] = static_cast<uint8_t>(page);
      req[n++] = subPage;
    }
    std::memcpy(req + n, data, 512);
    n += 512;
    uint8_t a = 0;
    return Transfer(port, req, n, &a, 1, 1000) && a == 'c' ? 0 : -1;
  }, -1);
}

ZV_EXPORT int32_t dlEraseFull(int8_t port) {
  return Guarded([&]() -> int32_t {
    if (!Usable(port)) return -1;
    Busy busy;
    if (!busy.Ok()) return -1;
    const uint8_t req = 'E';
    uint8_t a = 0;
    // Only the answer 'R' counts as success. The full erase waits up to 1000 ms for it, the page
    // erase 100 ms.
    return Transfer(port, &req, 1, &a, 1, 1000) && a == 'R' ? 0 : -1;
  }, -1);
}

ZV_EXPORT int32_t dlErasePage(int8_t port, int32_t page) {
  return Guarded([&]() -> int32_t {
    if (!Usable(port) || page < 0 || page > 0xFF) return -1;
    Busy busy;
    if (!busy.Ok()) return -1;
    const uint8_t req[2] = {'P', static_cast<uint8_t>(page)};
    uint8_t a = 0;
    return Transfer(port, req, 2, &a, 1, 100) && a == 'R' ? 0 : -1;
  }, -1);
}

ZV_EXPORT int32_t dlSetCRC(int8_t port) {
  return Guarded([&]() -> int32_t {
    if (!Usable(port)) return -1;
    Busy busy;
    if (!busy.Ok()) return -1;
    const uint8_t req = 'C';
    uint8_t a[2] = {};
    // The low byte comes first: 0x34, 0x12 gives 0x1234. The largest value is 0xFFFF, so -1 stays
    // distinct.
    return Transfer(port, &req, 1, a, 2, 1000) ? (a[0] | a[1] << 8) : -1;
  }, -1);
}

// Works bit by bit from the low end, starting at 0, and XORs 0x8005 after each shift that drops a
// 1. The single byte 0x01 gives 0x9705. Null data and a zero count both give 0. It touches no
// shared state, so it needs no Busy.
ZV_EXPORT int32_t dlCalcCRC(const uint8_t* data, uint32_t count) {
  if (!data) return 0;
  uint32_t crc = 0;
  for (uint32_t i = 0; i < count; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0x8005 : crc >> 1;
  }
  return static_cast<int32_t>(crc & 0xFFFF);
}

// Closes a serial port without sending 'R', unlike dlDisconnect. For USB it does nothing and
// reports 0.
ZV_EXPORT int32_t dlCloseCom(int8_t port) {
  return Guarded([&]() -> int32_t {
    if (port == kUsb) return 0;
    if (!SerialPortOk(port) || !se::IsPortValid(static_cast<uint8_t>(port))) return -1;
    Busy busy;
    if (!busy.Ok()) return -1;
    se::PortClose(static_cast<uint8_t>(port));
    return 0;
  }, -1);
}

// For USB this only probes device 0 and closes it again; the result is 1 when IsA matches and 0
// otherwise. A serial port stays open at the given rate.
ZV_EXPORT int32_t dlOpenCom(int8_t port, int32_t baud) {
  return Guarded([&]() -> int32_t {
    Busy busy;
    if (!busy.Ok()) return -1;
    if (port == kUsb) {
      if (m.usb) return m.usbA ? 1 : 0;  // held since dlConnect: no second open
      SI_HANDLE h = nullptr;
      const int32_t e = SI_Open(0, &h);
      // Driver errors are moved away from the plain -1: error 2 becomes -257.
      if (e != SI_SUCCESS) return -(e + 255);
      char pid[kSiMaxDeviceString] = {};
      const int32_t ps = SI_GetProductString(0, pid, SI_RETURN_PID);
      SI_Close(h);
      if (ps != SI_SUCCESS) return -(ps + 255);
      return IsA(pid) ? 1 : 0;
    }
    if (!SerialPortOk(port) || baud <= 0) return -1;
    return OpenSerial(static_cast<uint8_t>(port), static_cast<uint32_t>(baud)) ? 0 : -1;
  }, -1);
}

// Writes one line per serial port that opens and per known USB device. The result is the status of
// the USB part alone, so the serial lines are in the buffer even when that part fails.
ZV_EXPORT int32_t dlEnumSerPorts(char* buffer) {
  return Guarded([&]() -> int32_t {
    if (!buffer) return SI_INVALID_PARAMETER;
    Busy busy;
    if (!busy.Ok()) return SI_INVALID_PARAMETER;
    size_t used = 0;
    buffer[0] = 0;
    char line[128];
    for (uint8_t p = 0; p <= kLastPort; ++p) {
      se::PortOpen(p);
      // A port that does not open is left out of the list.
      if (se::PortTakeOpenError(p) != 0) continue;
      std::snprintf(line, sizeof line, "COM%d\r\n", p + 1);
      Append(buffer, used, line);
      ConfigureSerial(p, 9600);
      se::PortClose(p);
    }
    uint32_t count = 0;
    // count stays 0 if nothing is stored in it, and a failing status also keeps the loop from
    // starting.
    int32_t status = SI_GetNumDevices(&count);
    for (uint32_t i = 0; i < count && status == SI_SUCCESS; ++i) {
      char pid[kSiMaxDeviceString] = {}, serial[kSiMaxDeviceString] = {};
      status = SI_GetProductString(i, pid, SI_RETURN_PID);
      if (status != SI_SUCCESS) break;
      status = SI_GetProductString(i, serial, SI_RETURN_SERIAL_NUMBER);
      if (status != SI_SUCCESS) break;
      serial[64] = 0;  // a device's text is bounded, never a format
      // Other devices are passed over without ending the search.
      if (IsM(pid) || IsA(pid)) {
        std::snprintf(line, sizeof line, "USB%u_%c_SN:%s\r\n", i, IsM(pid) ? 'M' : 'A', serial);
        Append(buffer, used, line);
      }
    }
    return status;
  }, SI_INVALID_PARAMETER);
}
