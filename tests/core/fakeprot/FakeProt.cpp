// A protocol plug-in double: the 19 entry points, each logged, with the
// results the test scripts in the shared state. Built in variants that
// lack one entry point (FAKEPROT_WITHOUT_<name>).
#include <chrono>
#include <cstring>
#include <thread>
#include <string>

#include "FakeProtState.h"
#include "platform/Export.h"
#include "shared/ProtocolContract.h"

using fakeprot::Log;
using fakeprot::S;

namespace {
// The one instance is a static object of this library, so its constructor runs on loading and its
// destructor on unloading. The counts live in the separate state library and can be read after the
// plug-in is gone. Calling S() in the constructor also makes the state finish construction first
// and so be destroyed later.
struct LoadCounter {
  LoadCounter() {
    std::lock_guard<std::mutex> g(S().m);
    ++S().loads;
  }
  ~LoadCounter() {
    std::lock_guard<std::mutex> g(S().m);
    ++S().unloads;
  }
} counter;

// The buffer must hold kAnswerBufferSize bytes, since all of them are written however short the
// text is. Remains of a longer earlier answer cannot show through.
void Copy(char* buffer, const std::string& text) {
  std::memset(buffer, 0, kAnswerBufferSize);
  std::strncpy(buffer, text.c_str(), kAnswerBufferSize);  // may fill all 256 bytes: the caller terminates
}
}  // namespace

// Logs before it locks, as the other entry points do: Log takes the same non-recursive mutex, and
// calling it with the lock held would hang.
ZV_EXPORT int32_t kvInitMotionCom(int32_t port, int32_t rate, uint8_t flag) {
  Log("kvInitMotionCom(" + std::to_string(port) + "," + std::to_string(rate) + "," + std::to_string(flag) + ")");
  std::lock_guard<std::mutex> g(S().m);
  return S().initComResult;
}

ZV_EXPORT int32_t kvSendMotionCommand(const char* command) {
  Log(std::string("kvSendMotionCommand(") + command + ")");
  std::lock_guard<std::mutex> g(S().m);
  return S().sendResult;
}

// Hands out the scripted results in order, one per call. With none left it returns 0 and an empty
// text, which is the time-out case, and does so at once without spending timeoutMs.
ZV_EXPORT int32_t kvWaitMotionAnswer(int32_t timeoutMs, int32_t mode, char* buffer) {
  Log("kvWaitMotionAnswer(" + std::to_string(timeoutMs) + "," + std::to_string(mode) + ")");
  std::unique_lock<std::mutex> g(S().m);
  if (S().waits.empty()) {
    Copy(buffer, "");
    return 0;
  }
  auto [r, text] = S().waits.front();
  S().waits.pop_front();
  const int delay = S().waitDelayMs;
  // Released before the sleep so that other threads can use the state meanwhile. Result, text and
  // delay are local copies by then.
  g.unlock();
  // Only results above 0 are delayed; a scripted time-out or port failure returns at once.
  if (delay > 0 && r > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  Copy(buffer, text);
  return r;
}

// Returns 1 with one line, or 0 with the buffer untouched. It counts calls instead of logging
// them, which keeps polling out of the lists the tests compare.
ZV_EXPORT int32_t kvReadMotionAnswer(char* buffer) {
  std::lock_guard<std::mutex> g(S().m);
  ++S().readCalls;
  if (S().lines.empty()) return 0;
  Copy(buffer, S().lines.front());
  S().lines.pop_front();
  return 1;
}

ZV_EXPORT int32_t kvEnableMotionComEvent(ZHWND hwnd, uint32_t msg) {
  Log("kvEnableMotionComEvent(" + std::to_string(msg) + ")");
  std::lock_guard<std::mutex> g(S().m);
  // ArriveLines posts to this window and message. Until this call both are 0.
  S().hwnd = hwnd;
  S().msg = msg;
  return 1;
}

// Leaves the stored window and message as they are, so lines that arrive later still post their
// message.
ZV_EXPORT int32_t kvDisableMotionComEvent() {
  Log("kvDisableMotionComEvent()");
  return 1;
}

ZV_EXPORT int32_t kvSendMotionBin(uint8_t byte) {
  Log("kvSendMotionBin(" + std::to_string(byte) + ")");
  return 1;
}

ZV_EXPORT int32_t kvSendMotionBinMode(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f) {
  Log("kvSendMotionBinMode(" + std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + "," +
      std::to_string(d) + "," + std::to_string(e) + "," + std::to_string(f) + ")");
  return 1;
}

ZV_EXPORT int32_t kvSendMotionBinRequest() {
  Log("kvSendMotionBinRequest()");
  return 1;
}

ZV_EXPORT int32_t kvWaitMotionBin(int32_t timeoutMs, int32_t* v1, int32_t* v2, int32_t* v3) {
  Log("kvWaitMotionBin(" + std::to_string(timeoutMs) + ")");
  // A scripted {1, -42, 7, 3} returns 1 and writes -42, 7 and 3. With nothing scripted it returns
  // 0 and leaves the three outputs alone.
  std::lock_guard<std::mutex> g(S().m);
  if (S().bins.empty()) return 0;
  auto b = S().bins.front();
  S().bins.pop_front();
  *v1 = b[1];
  *v2 = b[2];
  *v3 = b[3];
  return b[0];
}

ZV_EXPORT int32_t kvReadMotionBinAnswer(int32_t* v1, int32_t* v2, int32_t* v3) {
  Log("kvReadMotionBinAnswer()");
  *v1 = *v2 = *v3 = 0;
  return 0;
}

#ifndef FAKEPROT_WITHOUT_kvCloseMotionCom
ZV_EXPORT int32_t kvCloseMotionCom() {
  Log("kvCloseMotionCom()");
  return 1;
}
#endif

ZV_EXPORT int32_t kvResetMotionCom() {
  Log("kvResetMotionCom()");
  return 1;
}
ZV_EXPORT int32_t kvSetMotionXON() {
  Log("kvSetMotionXON()");
  return 1;
}
ZV_EXPORT int32_t kvResetMotionXON() {
  Log("kvResetMotionXON()");
  return 1;
}
ZV_EXPORT int32_t kvGetMotionFile(int32_t nodeNr, int32_t listing) {
  Log("kvGetMotionFile(" + std::to_string(nodeNr) + "," + std::to_string(listing) + ")");
  return 1;
}

#ifndef FAKEPROT_WITHOUT_kvScanMotionNode
ZV_EXPORT int32_t kvScanMotionNode(int32_t first, int32_t last, int32_t nodeNr, ScanNodeRecord* table) {
  Log("kvScanMotionNode(" + std::to_string(first) + "," + std::to_string(last) + "," + std::to_string(nodeNr) + ")");
  std::lock_guard<std::mutex> g(S().m);
  // Posted before the results are looked at, so it goes out even for a scan that finds nothing.
  if (S().scanPostMsg != 0) zw_post_message(S().hwnd, S().scanPostMsg, S().scanPostW, S().scanPostL);
  if (S().scans.empty()) return 0;
  auto [n, records] = S().scans.front();
  S().scans.pop_front();
  // Copies no further than the table reaches. The returned count is scripted apart from the
  // records, so a test can report 1000 nodes and supply none.
  for (std::size_t i = 0; i < records.size() && i < static_cast<std::size_t>(kScanTableSize); ++i) table[i] = records[i];
  return n;
}
#endif

ZV_EXPORT int32_t kvInitInterface(const char* path) {
  Log(std::string("kvInitInterface(") + path + ")");
  std::lock_guard<std::mutex> g(S().m);
  return S().initInterfaceResult;
}

ZV_EXPORT int32_t kvCloseInterface() {
  Log("kvCloseInterface()");
  return 1;
}
