// A protocol plug-in with a small simulated controller behind it, for the
// trace-relay and automation tests (in the test process and in a real
// Zorvan4 started by the tests):
//   text commands   answer "OK:<command>" (node prefix removed); "SILENT"
//                   answers nothing; answers are fetched with entry 3;
//   transfer mode   between kvSetMotionXON and kvResetMotionXON every sent
//                   line is stored as the node's program and acknowledged
//                   with "OK" (a node that is there answers a download);
//   listing         kvGetMotionFile queues the program lines, "end:<bytes>"
//                   and one more line;
//   binary mode     kvSendMotionBinMode stores the request; each
//                   kvSendMotionBinRequest stores one answer (Buffer answers
//                   in block mode) and posts WM_USER+1 with wParam 1 per
//                   answer; the values count up, the time code is the
//                   fourth mode value (at least 1).
// Settings (SIMPROT_CONFIG="key=value,..." at load, or simprot_set):
//   silent=1 no binary answers; timecode=n fixed time code; init=n result of
//   kvInitMotionCom. SIMPROT_LOG=<file> appends one line per call.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Export.h"
#include "platform/Messages.h"
#include "shared/Messages.h"
#include "shared/ProtocolContract.h"

namespace {
struct Sample {
  int32_t v1, v2, code;
};

struct Sim {
  std::mutex m;
  std::condition_variable cv;
  std::map<std::string, int32_t> cfg{{"silent", 0}, {"timecode", -1}, {"init", 1}};
  std::map<std::string, int32_t> counts;
  std::deque<std::string> answers;
  std::deque<Sample> bins;
  std::vector<std::string> program, incoming;
  bool xon = false;
  bool open = false;  // the port: nothing is sent or answered while closed
  int32_t mode[6] = {0, 255, 1, 1, 0, 0};
  int32_t next = 1;
  ZHWND hwnd = 0;
  uint32_t msg = 0;
  std::string logPath;

  Sim() {
    if (const char* c = std::getenv("SIMPROT_CONFIG")) {
      std::string s = c;
      std::size_t pos = 0;
      while (pos < s.size()) {
        std::size_t end = s.find(',', pos);
        if (end == std::string::npos) end = s.size();
        const std::string item = s.substr(pos, end - pos);
        const std::size_t eq = item.find('=');
        if (eq != std::string::npos) cfg[item.substr(0, eq)] = std::atoi(item.c_str() + eq + 1);
        pos = end + 1;
      }
    }
    if (const char* l = std::getenv("SIMPROT_LOG")) logPath = l;
  }
};

Sim& S() {
  static Sim sim;
  return sim;
}

// Call with the lock held.
void Log(const std::string& entry) {
  Sim& s = S();
  const std::string name = entry.substr(0, entry.find('('));
  ++s.counts[name];
  if (s.logPath.empty()) return;
  if (FILE* f = std::fopen(s.logPath.c_str(), "a")) {
    std::fprintf(f, "%s\n", entry.c_str());
    std::fclose(f);
  }
}

void Copy(char* buffer, const std::string& text) {
  std::memset(buffer, 0, kAnswerBufferSize);
  std::strncpy(buffer, text.c_str(), kAnswerBufferSize - 1);
}

std::string StripNode(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  while (i < text.size() && text[i] == ' ') ++i;
  return text.substr(i);
}
}  // namespace

// ---- control from tests ------------------------------------------------------
ZV_EXPORT void simprot_set(const char* key, int32_t value) {
  std::lock_guard<std::mutex> g(S().m);
  S().cfg[key] = value;
}
// Call counts by entry name ("kvSendMotionBinRequest"), "queued" (binary
// answers waiting), "mode0".."mode5" (last binary mode).
ZV_EXPORT int32_t simprot_get(const char* key) {
  std::lock_guard<std::mutex> g(S().m);
  const std::string k = key;
  if (k == "queued") return static_cast<int32_t>(S().bins.size());
  if (k.rfind("mode", 0) == 0 && k.size() == 5) return S().mode[(k[4] - '0') % 6];
  auto it = S().counts.find(k);
  return it == S().counts.end() ? 0 : it->second;
}
ZV_EXPORT void simprot_reset() {
  std::lock_guard<std::mutex> g(S().m);
  Sim& s = S();
  s.counts.clear();
  s.answers.clear();
  s.bins.clear();
  s.program.clear();
  s.cfg = {{"silent", 0}, {"timecode", -1}, {"init", 1}};
  s.next = 1;
  s.open = true;  // reset keeps the line as the test opened it
}

// ---- the 19 entry points ------------------------------------------------------
ZV_EXPORT int32_t kvInitMotionCom(int32_t port, int32_t rate, uint8_t flag) {
  std::lock_guard<std::mutex> g(S().m);
  Log("kvInitMotionCom(" + std::to_string(port) + "," + std::to_string(rate) + "," + std::to_string(flag) + ")");
  const int32_t r = S().cfg["init"];
  S().open = r == 1;
  return r;
}

ZV_EXPORT int32_t kvSendMotionCommand(const char* command) {
  std::lock_guard<std::mutex> g(S().m);
  Sim& s = S();
  const std::string text = command ? command : "";
  Log("kvSendMotionCommand(" + text + ")");
  if (!s.open) return 0;
  if (s.xon) {
    s.incoming.push_back(StripNode(text));
    s.answers.push_back("OK");
  } else {
    const std::string c = StripNode(text);
    if (c != "SILENT") s.answers.push_back("OK:" + c);
  }
  s.cv.notify_all();
  return 1;
}

ZV_EXPORT int32_t kvWaitMotionAnswer(int32_t timeoutMs, int32_t mode, char* buffer) {
  std::unique_lock<std::mutex> g(S().m);
  Sim& s = S();
  Log("kvWaitMotionAnswer(" + std::to_string(timeoutMs) + "," + std::to_string(mode) + ")");
  if (!s.cv.wait_for(g, std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs), [&] { return !s.answers.empty(); })) {
    Copy(buffer, "");
    return 0;
  }
  Copy(buffer, s.answers.front());
  s.answers.pop_front();
  return 1;
}

ZV_EXPORT int32_t kvReadMotionAnswer(char* buffer) {
  Copy(buffer, "");
  return 0;
}

ZV_EXPORT int32_t kvEnableMotionComEvent(ZHWND hwnd, uint32_t msg) {
  std::lock_guard<std::mutex> g(S().m);
  Log("kvEnableMotionComEvent(" + std::to_string(msg) + ")");
  S().hwnd = hwnd;
  S().msg = msg;
  return 1;
}

ZV_EXPORT int32_t kvDisableMotionComEvent() {
  std::lock_guard<std::mutex> g(S().m);
  Log("kvDisableMotionComEvent()");
  return 1;
}

ZV_EXPORT int32_t kvSendMotionBin(uint8_t byte) {
  std::lock_guard<std::mutex> g(S().m);
  Log("kvSendMotionBin(" + std::to_string(byte) + ")");
  return 1;
}

ZV_EXPORT int32_t kvSendMotionBinMode(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f) {
  std::lock_guard<std::mutex> g(S().m);
  Log("kvSendMotionBinMode(" + std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + "," +
      std::to_string(d) + "," + std::to_string(e) + "," + std::to_string(f) + ")");
  const int32_t v[6] = {a, b, c, d, e, f};
  std::memcpy(S().mode, v, sizeof v);
  return 1;
}

ZV_EXPORT int32_t kvSendMotionBinRequest() {
  ZHWND hwnd = 0;
  uint32_t msg = 0;
  int n = 0;
  {
    std::lock_guard<std::mutex> g(S().m);
    Sim& s = S();
    Log("kvSendMotionBinRequest()");
    if (!s.open) return 0;
    if (s.cfg["silent"] != 0) return 1;
    n = s.mode[2] > 1 ? s.mode[2] : 1;
    const int32_t code = s.cfg["timecode"] >= 0 ? s.cfg["timecode"] : (s.mode[3] > 1 ? s.mode[3] : 1);
    for (int i = 0; i < n; ++i) {
      s.bins.push_back({s.next, -s.next, code});
      ++s.next;
    }
    hwnd = s.hwnd;
    msg = s.msg;
    s.cv.notify_all();
  }
  if (hwnd)
    for (int i = 0; i < n; ++i) zw_post_message(hwnd, msg, 1, 0);
  return 1;
}

ZV_EXPORT int32_t kvWaitMotionBin(int32_t timeoutMs, int32_t* v1, int32_t* v2, int32_t* v3) {
  std::unique_lock<std::mutex> g(S().m);
  Sim& s = S();
  Log("kvWaitMotionBin(" + std::to_string(timeoutMs) + ")");
  if (!s.cv.wait_for(g, std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs), [&] { return !s.bins.empty(); }))
    return 0;
  const Sample b = s.bins.front();
  s.bins.pop_front();
  *v1 = b.v1;
  *v2 = b.v2;
  *v3 = b.code;
  return 1;
}

ZV_EXPORT int32_t kvReadMotionBinAnswer(int32_t* v1, int32_t* v2, int32_t* v3) {
  std::lock_guard<std::mutex> g(S().m);
  Sim& s = S();
  ++s.counts["kvReadMotionBinAnswer"];
  *v1 = *v2 = *v3 = 0;
  if (s.bins.empty()) return 0;
  const Sample b = s.bins.front();
  s.bins.pop_front();
  *v1 = b.v1;
  *v2 = b.v2;
  *v3 = b.code;
  return 1;
}

ZV_EXPORT int32_t kvCloseMotionCom() {
  std::lock_guard<std::mutex> g(S().m);
  Log("kvCloseMotionCom()");
  S().open = false;
  return 1;
}
ZV_EXPORT int32_t kvResetMotionCom() {
  std::lock_guard<std::mutex> g(S().m);
  Log("kvResetMotionCom()");
  return 1;
}
ZV_EXPORT int32_t kvSetMotionXON() {
  std::lock_guard<std::mutex> g(S().m);
  Log("kvSetMotionXON()");
  S().xon = true;
  S().incoming.clear();
  return 1;
}
ZV_EXPORT int32_t kvResetMotionXON() {
  std::lock_guard<std::mutex> g(S().m);
  Sim& s = S();
  Log("kvResetMotionXON()");
  if (s.xon && !s.incoming.empty()) s.program = s.incoming;
  s.xon = false;
  s.incoming.clear();
  return 1;
}
ZV_EXPORT int32_t kvGetMotionFile(int32_t nodeNr, int32_t listing) {
  std::lock_guard<std::mutex> g(S().m);
  Sim& s = S();
  Log("kvGetMotionFile(" + std::to_string(nodeNr) + "," + std::to_string(listing) + ")");
  std::size_t bytes = 0;
  for (const std::string& l : s.program) {
    s.answers.push_back(l);
    bytes += l.size();
  }
  s.answers.push_back("end:" + std::to_string(bytes));
  s.answers.push_back("OK");
  s.cv.notify_all();
  return 1;
}
ZV_EXPORT int32_t kvScanMotionNode(int32_t first, int32_t last, int32_t nodeNr, ScanNodeRecord* table) {
  std::lock_guard<std::mutex> g(S().m);
  Log("kvScanMotionNode(" + std::to_string(first) + "," + std::to_string(last) + "," + std::to_string(nodeNr) + ")");
  (void)table;
  return 0;
}
ZV_EXPORT int32_t kvInitInterface(const char* path) {
  std::lock_guard<std::mutex> g(S().m);
  Log(std::string("kvInitInterface(") + (path ? path : "") + ")");
  return 1;
}
ZV_EXPORT int32_t kvCloseInterface() {
  std::lock_guard<std::mutex> g(S().m);
  Log("kvCloseInterface()");
  return 1;
}
