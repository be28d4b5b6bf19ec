#pragma once
// State of the protocol plug-in double, in a library of its own so the
// test and every loaded copy of the double share it.
#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Messages.h"
#include "shared/ProtocolContract.h"

#define FAKEPROT_API __attribute__((visibility("default")))

namespace fakeprot {

struct State {
  std::mutex m;
  std::vector<std::string> log;   // one entry per call: "name(args)"
  int32_t initInterfaceResult = 1;
  int32_t initComResult = 1;
  int32_t sendResult = 1;
  std::deque<std::string> lines;  // waiting answer lines (entry 4)
  std::deque<std::pair<int32_t, std::string>> waits;  // results of entry 3; empty = time-out (0)
  std::deque<std::array<int32_t, 4>> bins;            // results of entry 10: r, v1, v2, tc
  // Results of entry 17 with the records written: empty = 0 nodes.
  std::deque<std::pair<int32_t, std::vector<ScanNodeRecord>>> scans;
  ZHWND hwnd = 0;
  uint32_t msg = 0;
  int loads = 0, unloads = 0;
  int readCalls = 0;
  int waitDelayMs = 0;
  // A message the plug-in posts to its window during each scan (msg 0 = none).
  uint32_t scanPostMsg = 0;
  int32_t scanPostW = 0, scanPostL = 0;  // entry 3 takes this long when it returns a line
  // The controller-type package double (fakectl).
  std::vector<std::string> ctlLog;
  std::map<int32_t, int32_t> ctlQuery;  // answers of Query; others 0
  bool ctlThrowInInit = false;
  int ctlForms = 0;  // forms alive
};

FAKEPROT_API State& S();
FAKEPROT_API void Reset();
FAKEPROT_API void Log(const std::string& entry);
FAKEPROT_API std::vector<std::string> Calls();
// Calls whose name begins with prefix.
FAKEPROT_API std::vector<std::string> CallsOf(const std::string& prefix);
// Queues lines and posts the receive message once, from another thread as
// an interface module's receive thread does.
FAKEPROT_API void ArriveLines(const std::vector<std::string>& lines, bool fromThread = true);

}  // namespace fakeprot
