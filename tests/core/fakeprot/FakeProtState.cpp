/*
 * Holds the one shared state through which a test scripts the plug-in and controller doubles and
 * reads back what they were asked. S() creates it on first use. The functions here take its mutex
 * themselves, so a caller must not already hold it. Reset goes before a test's script, and
 * ArriveLines reaches the app once kvEnableMotionComEvent has stored a window and message.
 */
#include "FakeProtState.h"

#include <thread>

namespace fakeprot {

State& S() {
  static State s;
  return s;
}

// ctlForms is left alone because it counts living forms, not calls.
void Reset() {
  State& s = S();
  std::lock_guard<std::mutex> g(s.m);
  s.log.clear();
  s.initInterfaceResult = 1;
  s.initComResult = 1;
  s.sendResult = 1;
  s.lines.clear();
  s.waits.clear();
  s.bins.clear();
  s.scans.clear();
  s.ctlLog.clear();
  s.ctlQuery.clear();
  s.ctlThrowInInit = false;
  s.hwnd = 0;
  s.msg = 0;
  s.loads = s.unloads = 0;
  s.readCalls = 0;
  s.waitDelayMs = 0;
  s.scanPostMsg = 0;
}

void Log(const std::string& entry) {
  State& s = S();
  std::lock_guard<std::mutex> g(s.m);
  s.log.push_back(entry);
}

std::vector<std::string> Calls() {
  State& s = S();
  std::lock_guard<std::mutex> g(s.m);
  return s.log;
}

std::vector<std::string> CallsOf(const std::string& prefix) {
  std::vector<std::string> out;
  // Compares the beginning only: "kvSendMotionBin" would also match kvSendMotionBinMode and
  // kvSendMotionBinRequest.
  for (const auto& c : Calls())
    if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
  return out;
}

void ArriveLines(const std::vector<std::string>& lines, bool fromThread) {
  ZHWND hwnd;
  uint32_t msg;
  {
    State& s = S();
    std::lock_guard<std::mutex> g(s.m);
    for (const auto& l : lines) s.lines.push_back(l);
    hwnd = s.hwnd;
    msg = s.msg;
  }
  if (fromThread) {
    // Joined at once, so the message has been posted when the function returns, though not yet
    // handled.
    std::thread([hwnd, msg] { zw_post_message(hwnd, msg, 0, 0); }).join();
  } else {
    zw_post_message(hwnd, msg, 0, 0);
  }
}

}  // namespace fakeprot
