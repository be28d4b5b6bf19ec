/*
 * Simulates drive controllers at the far end of a serial line, with a pseudo-terminal's master
 * side as the wire. One thread runs Impl::Loop, which feeds received bytes through Byte to Command
 * and Execute for text, or to BinaryRequest for samples; answers gather in one buffer that Flush
 * writes out. Motors and stored programs have no thread: Advance catches a node up to the present
 * when it is read or commanded. The public methods configure and inspect this state under one
 * mutex. Open or Attach must supply the master before Start, as the loop ends on its first pass
 * without one.
 */
#include "simserial/SerialController.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <random>
#include <thread>

namespace sim {
namespace {

using Clock = std::chrono::steady_clock;

// Gives 0 for a rate not listed here, so such a rate never matches a nonzero baud in RateOk.
int SpeedToBaud(speed_t s) {
  switch (s) {
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    case B230400: return 230400;
    default: return 0;
  }
}

// One simulated controller with its motor. Its state moves forward only inside Advance, so a
// reader that needs current values has to call that first.
struct Node {
  NodeKind kind = NodeKind::MotionController;
  std::map<std::string, long long> params;
  std::vector<std::string> program;
  // Set by PROGSEQ and cleared by END. Meanwhile Execute stores lines instead of carrying them
  // out, even ones such as EN.
  bool entry = false;
  bool running = false;
  // Must index an existing line whenever RunProgramLine is called, which does not check it.
  int pc = 0;
  bool stepped = false;    // the line at pc has been carried out
  bool executing = false;  // a program line runs: no nested stepping
  MotorState motor;
  SimMotor model;
  std::map<std::string, long long> saved;  // what SAVE stored
  // The moment up to which the model has been computed, on the clock that MotorNow reads.
  Clock::time_point motorTime = Clock::now();
  Clock::time_point pcTime = Clock::now();
  // An armed trigger event: sent once the signal reaches or passes the level.
  int triggerCode = 0;  // 0 = none armed
  int triggerSelector = 0;
  int32_t triggerLevel = 0;
  int triggerSide = 0;  // side of the level at the last reading, 0 = none yet
};

// The keys double as vocabulary: Execute turns each name into a set command and, with G in front,
// a query, so SP gives both SP3000 and GSP. LR is special: with a number it is a relative move, so
// a text command can read this entry with GLR but not set it.
std::map<std::string, long long> DefaultParams(NodeKind kind) {
  std::map<std::string, long long> p = {{"AC", 500}, {"DEC", 500}, {"I", 50}, {"POR", 20}, {"SP", 3000}};
  if (kind == NodeKind::MotionController) {
    p["LL"] = -100000;
    p["LR"] = 100000;
    p["PP"] = 8;
  }
  return p;
}

// Takes an optional sign and then digits only, so "-", "5 " and "1.5" fail. On failure out keeps
// its value, which lets callers such as BINTRACE preload a default.
bool ParseNumber(const std::string& s, long long& out) {
  if (s.empty()) return false;
  size_t i = 0;
  bool neg = false;
  if (s[0] == '-' || s[0] == '+') {
    neg = s[0] == '-';
    i = 1;
  }
  if (i >= s.size()) return false;
  long long v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    // Tested before the multiplication, so v stays at or below 1000000000009 and cannot overflow.
    if (v > 100000000000LL) return false;
    v = v * 10 + (s[i] - '0');
  }
  out = neg ? -v : v;
  return true;
}

}  // namespace

// The methods here do no locking, except Loop. Everything else that touches this state expects the
// caller to hold mu already; mu is not recursive.
struct SerialController::Impl {
  // The loop thread also holds this during answer delays and XOFF pauses, so public calls wait
  // that long.
  mutable std::mutex mu;
  mutable std::condition_variable cv;
  int master = -1;
  // True after Open, false after Attach. Only an owned master is closed here.
  bool ownMaster = false;
  int keepSlave = -1;
  std::thread thread;
  // Atomic because Stop sets it without taking mu.
  std::atomic<bool> stop{false};
  // Stays at -1 when the pipe could not be made. poll skips a negative descriptor, and the loop
  // then notices stop after its timeout of at most 20 ms.
  int wakePipe[2] = {-1, -1};

  std::map<int, Node> nodes;
  // 0 accepts the host at any rate.
  int baud = 0;
  bool garbageAtWrongRate = false;
  bool silent = false;
  int chatterMs = 0;
  Clock::time_point nextChatter = Clock::now();
  int cutBinary = 0;
  bool xoffOnProgram = false;
  bool checkProgramLines = false;
  int xoffPauseMs = 30;
  int answerDelayMs = 0;
  // The motor's clock: the real one, or a manual one that moves only when
  // the test moves it.
  bool manualClock = false;
  Clock::time_point manualNow{};
  Clock::time_point MotorNow() const { return manualClock ? manualNow : Clock::now(); }

  std::string text;           // command being received
  int binState = 0;           // 1: next byte is selector 1, 2: selector 2
  // 255 as the second selector means that no second value is sent.
  int sel1 = 0, sel2 = 255;
  int blockCount = 1, blockMs = 1;
  // Due times in ascending order; Loop sends one sample for each as it falls due.
  std::deque<Clock::time_point> pendingSamples;
  uint32_t sampleCounter = 0;
  // Due time of the latest sample scheduled in block mode, possibly still in the future.
  Clock::time_point lastSample{};
  Clock::time_point lastSingle{};  // the last sample answered in single-sample mode

  std::vector<std::string> commands;
  std::vector<uint8_t> binBytes;
  int binRequests = 0;
  std::vector<std::array<int32_t, 2>> sentSamples;  // values of the binary answers sent
  std::string out;            // bytes waiting to go out
  bool heldByHost = false;
  int triggersSent = 0;
  // The fixed seed makes the garbage the same on every run.
  std::mt19937 rng{12345};

  // ---- output ----
  void Queue(const std::string& s) { out += s; }
  void Line(const std::string& s) {
    if (silent) return;
    if (answerDelayMs > 0) {
      // Earlier output leaves first, so the delay holds back this answer alone.
      Flush();
      std::this_thread::sleep_for(std::chrono::milliseconds(answerDelayMs));
    }
    out += s;
    out += "\r\n";
  }
  // Writes until the buffer is empty, an error occurs or 5 seconds have passed. What is left then
  // is dropped, so a host that stops reading cannot block the loop for good.
  void Flush() {
    if (heldByHost) return;  // the program sent XOFF: keep the answers until XON
    size_t done = 0;
    auto deadline = Clock::now() + std::chrono::seconds(5);
    while (done < out.size() && master >= 0) {
      ssize_t n = ::write(master, out.data() + done, out.size() - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
        continue;
      }
      // EAGAIN means the terminal's buffer is full; the poll below then waits up to 10 ms for room
      // before the next try.
      if (n < 0 && errno != EAGAIN && errno != EINTR) break;
      if (Clock::now() > deadline) break;
      pollfd p{master, POLLOUT, 0};
      poll(&p, 1, 10);
    }
    out.clear();
  }

  // Both ends of a pseudo-terminal share one termios, so the rate the host set can be read through
  // our own slave descriptor, or through the master when there is none. Gives 0 when it cannot be
  // read.
  int HostBaud() const {
    termios t{};
    int fd = keepSlave >= 0 ? keepSlave : master;
    if (fd < 0 || tcgetattr(fd, &t) != 0) return 0;
    return SpeedToBaud(cfgetospeed(&t));
  }
  // IXOFF is the host's promise to send XOFF and XON itself; without it Byte ignores the two
  // characters.
  bool HostFlowControl() const {
    termios t{};
    int fd = keepSlave >= 0 ? keepSlave : master;
    return fd >= 0 && tcgetattr(fd, &t) == 0 && (t.c_iflag & IXOFF);
  }
  bool RateOk() const { return baud == 0 || HostBaud() == baud; }

  // ---- motor ----
  void Advance(Node& n) {
    auto now = MotorNow();
    double total = std::chrono::duration<double>(now - n.motorTime).count();
    // A longer gap counts as 10 s and the rest is lost: after 15 s the model moves 10 s, yet
    // motorTime goes to the present.
    if (total > 10) total = 10;
    n.motorTime = now;
    auto param = [&](const char* name, double fallback) {
      auto it = n.params.find(name);
      return it == n.params.end() ? fallback : static_cast<double>(it->second);
    };
    // The fallbacks matter for a speed controller, whose defaults have no PP.
    n.model.Advance(n.motor, total, MotorGains{param("POR", 20), param("PP", 8), param("I", 50), param("SP", 3000)});
    // Execute calls Advance as well, so without the executing test a program line would start the
    // next one from inside itself.
    if (n.running && !n.program.empty() && !n.executing) {
      // pcTime is when the line at pc has had its time.
      while (now >= n.pcTime) {
        n.pc = (n.pc + 1) % static_cast<int>(n.program.size());
        // Adding to pcTime instead of restarting from now keeps the program's own pace when calls
        // come late. With 100 ms lines, pcTime 1000 and now 1250, three lines run and pcTime
        // becomes 1300. RunProgramLine returns at least 1 ms, so the loop ends.
        n.pcTime += RunProgramLine(n);
      }
    } else if (!n.running) {
      // Keeps the idle time of a stopped program from being replayed once it starts.
      n.pcTime = now;
    }
  }

  // Program lines the controller stores: the commands it knows, with the
  // argument they need. Anything else is left out of the program.
  static bool ProgramAccepts(const Node& n, const std::string& line) {
    // Splits the line the way Execute does: letters, then the argument, so "sp 500" becomes SP and
    // "500".
    size_t k = 0;
    while (k < line.size() && std::isalpha(static_cast<unsigned char>(line[k]))) ++k;
    std::string cmd = line.substr(0, k);
    for (char& c : cmd) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string arg = line.substr(k);
    while (!arg.empty() && arg.front() == ' ') arg.erase(arg.begin());
    long long v = 0;
    if (cmd == "EN" || cmd == "DI" || cmd == "M" || cmd == "GPOS" || cmd == "GN" || cmd == "GC") return arg.empty();
    if (cmd == "V" || cmd == "LA" || cmd == "LR" || cmd == "DELAY") return ParseNumber(arg, v);
    if (n.params.count(cmd)) return ParseNumber(arg, v);
    // Queries of a parameter, such as GSP, which take no argument.
    return cmd.size() > 1 && cmd[0] == 'G' && n.params.count(cmd.substr(1)) && arg.empty();
  }

  // Carries out the line at pc without answering; answers how long it holds
  // the program: a DELAY its milliseconds, a move until the motor is there
  // (at most 2 s), anything else 100 ms.
  std::chrono::milliseconds RunProgramLine(Node& n) {
    const std::string& line = n.program[static_cast<size_t>(n.pc)];
    n.stepped = true;
    std::string upper = line;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    long long v = 0;
    // A DELAY with a number never reaches Execute. The lower limit of 1 ms matters to the loop in
    // Advance, which would not end on lines that take no time.
    if (upper.rfind("DELAY", 0) == 0 && ParseNumber(Trimmed(line.substr(5)), v))
      return std::chrono::milliseconds(std::clamp<long long>(v, 1, 60000));
    n.executing = true;
    // Runs through the same code as a command from the line, with the answer suppressed.
    Execute(0, n, line, false);
    n.executing = false;
    if (upper == "M" && n.motor.enabled) {
      const double ticks = std::fabs(n.motor.targetPosition - n.motor.position);
      const double speed = std::max(1.0, std::fabs(static_cast<double>(n.params.count("SP") ? n.params["SP"] : 3000)));
      // Estimates the travel time from distance and SP. With SP 3000 the rate is 3000 / 60 * 3000
      // = 150000 per second, so a distance of 75000 holds the program for 500 ms. The floor of 1.0
      // on speed avoids dividing by zero.
      return std::chrono::milliseconds(std::clamp<long long>(static_cast<long long>(ticks / (speed / 60.0 * 3000) * 1000), 100, 2000));
    }
    return std::chrono::milliseconds(100);
  }

  static std::string Trimmed(std::string s) {
    while (!s.empty() && s.front() == ' ') s.erase(s.begin());
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }

  // Binary samples describe the node with the lowest number, since the map is ordered; without
  // nodes the value is 0.
  int32_t Signal(int sel) {
    if (nodes.empty()) return 0;
    return NodeSignal(nodes.begin()->second, sel);
  }
  // Advances the node first, so reading a signal can also run program lines that have become due.
  int32_t NodeSignal(Node& n, int sel) {
    Advance(n);
    switch (sel) {
      case 16: return 40;
      // Only 16 bits are kept, so the value goes from 65535 back to 0.
      case 17: return static_cast<int32_t>(sampleCounter & 0xFFFF);
      default: return n.model.Signal(n.motor, sel);
    }
  }

  // Bytes a value takes in the binary answer. 255 is empty only as second selector; as first it
  // takes four bytes like any other from 200 up.
  static int Width(int sel, bool second) {
    if (second && sel == 255) return 0;
    return sel >= 200 ? 4 : 2;
  }

  // Builds one answer: the first value, the second if there is one, low byte first, then a time
  // code byte. A first selector below 200 with 255 as second gives 2 + 0 + 1 = 3 bytes, and a
  // value of 300 goes out as 2C 01.
  void SendSample() {
    ++sampleCounter;
    std::string a;
    int32_t sent[2] = {0, 0};
    auto put = [&](int sel, bool second) {
      int w = Width(sel, second);
      const int32_t value = Signal(sel);
      // Keeps the full 32-bit value, even where only two bytes of it are sent. The record is made
      // for silent and shortened answers too.
      sent[second ? 1 : 0] = value;
      uint32_t v = static_cast<uint32_t>(value);
      for (int i = 0; i < w; ++i) a += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    put(sel1, false);
    put(sel2, true);
    if (sentSamples.size() < 1000000) sentSamples.push_back({sent[0], sent[1]});
    int code = std::clamp(blockMs, 1, 31);
    // 10 and 13 are line feed and carriage return, so the code steps over them to 11 and 14.
    if (code == 10 || code == 13) ++code;
    if (blockCount <= 1) {
      // The drive samples every blockMs; the code tells how many ms ago the
      // previous answered sample was (fractions carry over to the next one).
      auto now = Clock::now();
      if (lastSingle != Clock::time_point{}) {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - lastSingle).count();
        // After a pause longer than a code can tell, a new run of samples begins.
        if (ms <= 31) {
          code = static_cast<int>(std::max<long long>(ms, 1));
          if (code == 10 || code == 13) ++code;
          // Moves on by the time reported, not to now. If 7.6 ms have passed, the code is 7 and
          // the remaining 0.6 ms count towards the next sample.
          lastSingle += std::chrono::milliseconds(code);
        } else {
          lastSingle = now;
        }
      } else {
        lastSingle = now;
      }
    }
    a += static_cast<char>(code);
    // Cuts from the end, so the time code is the first byte to go.
    if (cutBinary > 0 && static_cast<size_t>(cutBinary) < a.size()) a.resize(static_cast<size_t>(cutBinary));
    if (!silent) Queue(a);
  }

  void BinaryRequest() {
    ++binRequests;
    if (blockCount <= 1) {
      // At most one sample per sample time: a request that comes sooner is
      // answered with the next sample.
      auto due = lastSingle + std::chrono::milliseconds(blockMs);
      // With blockMs 5 and the last sample at 100 ms, a request at 102 is queued for 105 and
      // another at 103 for 110. The first request after BINTRACE is answered at once, because
      // lastSingle is then unset.
      if (lastSingle == Clock::time_point{} || Clock::now() >= due || !pendingSamples.empty()) {
        if (pendingSamples.empty()) SendSample();
        else pendingSamples.push_back(pendingSamples.back() + std::chrono::milliseconds(blockMs));
      } else {
        pendingSamples.push_back(due);
      }
      return;
    }
    // Block mode: a request is answered by a whole block of blockCount
    // samples, one every blockMs.
    auto now = Clock::now();
    // A new block continues the rhythm of the one before, or starts now if that time has passed.
    // With blockCount 3 and blockMs 2, a request at 1000 gives 1000, 1002 and 1004, and one at
    // 1001 adds 1006, 1008 and 1010.
    auto at = lastSample + std::chrono::milliseconds(blockMs);
    if (!pendingSamples.empty()) at = pendingSamples.back() + std::chrono::milliseconds(blockMs);
    if (at < now) at = now;
    for (int k = 0; k < blockCount; ++k, at += std::chrono::milliseconds(blockMs)) {
      pendingSamples.push_back(at);
      lastSample = at;
    }
  }

  // ---- trigger events ----
  void SendTrigger(int nr, int code) {
    if (!silent) Line("TRIGGER " + std::to_string(code) + " N" + std::to_string(nr));
    // Counts the event even when silent keeps it off the line.
    ++triggersSent;
  }
  void WatchTriggers() {
    for (auto& [nr, n] : nodes) {
      if (n.triggerCode == 0) continue;
      // Reads the trigger's own node, unlike binary samples, which take the first one.
      const int32_t v = NodeSignal(n, n.triggerSelector);
      const int side = v < n.triggerLevel ? -1 : v > n.triggerLevel ? 1 : 0;
      // With level 100, a reading of 90 records side -1, and the next reading of 100 or more
      // fires. A first reading of exactly 100 records nothing, so the watch waits until the signal
      // has been on one side. Clearing the code makes the event fire once.
      if (n.triggerSide != 0 && side != n.triggerSide) {
        SendTrigger(nr, n.triggerCode);
        n.triggerCode = 0;
      } else if (side != 0) {
        n.triggerSide = side;
      }
    }
  }
  // Replaces any event already armed. Resetting the side means a crossing counts only from the
  // next reading on; code 0 leaves the node disarmed.
  void Arm(Node& n, int code, int selector, int32_t level) {
    n.triggerCode = code;
    n.triggerSelector = selector;
    n.triggerLevel = level;
    n.triggerSide = 0;
  }

  // ---- text commands ----
  void Command(const std::string& raw) {
    // Logged as received, with node address and comment, before any check. WaitForCommand compares
    // against exactly this text.
    commands.push_back(raw);
    cv.notify_all();
    size_t i = 0;
    while (i < raw.size() && raw[i] == ' ') ++i;
    size_t d = i;
    while (i < raw.size() && raw[i] >= '0' && raw[i] <= '9') ++i;
    int addressed = -1;
    // "12GN" addresses node 12 with GN. More than four digits give -2 and the line is dropped
    // without an answer, which also keeps stoi within range.
    if (i > d) addressed = (i - d <= 4) ? std::stoi(raw.substr(d, i - d)) : -2;
    std::string body = raw.substr(i);
    // The controller ignores a comment after the command, as parameter files carry them.
    if (size_t c = body.find_first_of(";'"); c != std::string::npos) body.erase(c);
    while (!body.empty() && body.back() == ' ') body.pop_back();
    if (addressed == -2 || body.empty()) return;  // an empty line is no command
    if (addressed >= 0) {
      auto it = nodes.find(addressed);
      // An address that no node has gets no answer at all.
      if (it != nodes.end()) Execute(it->first, it->second, body, true);
      return;
    }
    // Without an address every node carries out the command, but only the lowest numbered one
    // answers, so the host sees a single reply.
    bool first = true;
    for (auto& [nr, node] : nodes) {
      Execute(nr, node, body, first);
      first = false;
    }
  }

  void Execute(int nr, Node& n, const std::string& body, bool answer) {
    auto say = [&](const std::string& s) {
      if (answer) Line(s);
    };
    size_t k = 0;
    while (k < body.size() && std::isalpha(static_cast<unsigned char>(body[k]))) ++k;
    std::string cmd = body.substr(0, k);
    for (char& c : cmd) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string arg = body.substr(k);
    while (!arg.empty() && arg.front() == ' ') arg.erase(arg.begin());
    const bool motion = n.kind == NodeKind::MotionController;

    // Comes before all other commands: during entry only END has an effect, and stored lines are
    // not answered.
    if (n.entry) {
      if (cmd == "END") {
        n.entry = false;
        say("OK");
      } else if (!body.empty()) {
        // A checking controller leaves a line it does not know out of the program.
        if (!checkProgramLines || ProgramAccepts(n, body)) n.program.push_back(body);
        if (xoffOnProgram && answer) {
          Queue(std::string(1, '\x13'));
          // XOFF has to reach the host before the pause begins. The XON queued after it leaves
          // with the next Flush.
          Flush();
          std::this_thread::sleep_for(std::chrono::milliseconds(xoffPauseMs));
          Queue(std::string(1, '\x11'));
        }
      }
      return;
    }
    // Brings the motor up to the present under the old settings, so the command acts only from now
    // on.
    Advance(n);
    long long v = 0;
    if (cmd == "VER") {
      say(motion ? "Ver MCS3006 V3.12" : "Ver SCD5004 V2.01");
    } else if (cmd == "GTYP") {
      say(motion ? "31" : "51");
    } else if (cmd == "GSN") {
      say(std::to_string(100000 + nr));
    } else if (cmd == "PROGSEQ" && motion) {
      // Gives no answer; the host's next OK is the one for END.
      n.entry = true;
      n.program.clear();
      n.pc = 0;
      n.stepped = false;
      n.running = false;
    } else if (cmd == "GPROGSEQ" && motion) {
      bool marked = arg == "1";
      size_t len = 0;
      for (size_t j = 0; j < n.program.size(); ++j) {
        std::string l = n.program[j];
        len += l.size();
        // The mark is added after the length is counted: EN and M list as two lines and "end:3",
        // wherever the counter stands.
        if (marked && static_cast<int>(j) == n.pc) l += " PC--";
        say(l);
      }
      say("end:" + std::to_string(len));
    } else if (cmd == "ENPROG" && motion) {
      if (!n.running && !n.program.empty()) {
        // Runs on from the line at pc; a program not yet begun starts there.
        n.pcTime = Clock::now();
        // A program not yet begun runs its first line right here. If the line at pc was already
        // carried out, pcTime stays at now and the next Advance moves on to the line after it.
        if (!n.stepped) n.pcTime += RunProgramLine(n);
      }
      n.running = true;
      say("OK");
    } else if (cmd == "DIPROG" && motion) {
      n.running = false;
      // Also ends the position lines that SetChatter started.
      chatterMs = 0;
      say("OK");
    } else if (cmd == "STEPPROG" && motion) {
      // One line: the next one, or the first when the program has not begun.
      n.running = false;
      if (!n.program.empty()) {
        // Stepping past the last line wraps to the first.
        if (n.stepped) n.pc = (n.pc + 1) % static_cast<int>(n.program.size());
        RunProgramLine(n);
      }
      say("OK");
    } else if (cmd == "EN" && arg.empty()) {
      n.motor.enabled = true;
      say("OK");
    } else if (cmd == "DI" && arg.empty()) {
      n.motor.enabled = false;
      say("OK");
    } else if (cmd == "V" && ParseNumber(arg, v)) {
      // V takes effect directly and leaves position mode. LA and LR only store a target, which M
      // then activates by switching the mode back.
      n.motor.positionMode = false;
      n.motor.targetVelocity = static_cast<double>(v);
      say("OK");
    } else if (cmd == "LA" && ParseNumber(arg, v)) {
      n.motor.targetPosition = static_cast<double>(v);
      say("OK");
    } else if (cmd == "LR" && ParseNumber(arg, v)) {
      // Relative to the last target, not to where the motor is, so two LR100 in a row add up to
      // 200.
      n.motor.targetPosition += static_cast<double>(v);
      say("OK");
    } else if (cmd == "DELAY" && ParseNumber(arg, v)) {
      say("OK");
    } else if (cmd == "M" && arg.empty()) {
      n.motor.positionMode = true;
      say("OK");
    } else if (cmd == "HO" && arg.empty()) {
      n.model.Home(n.motor);
      say("OK");
    } else if (cmd == "SAVE" && arg.empty()) {
      n.saved = n.params;
      say("OK");
    } else if (cmd == "GST" && arg.empty()) {
      // Bit 0 is enabled and bit 1 position mode: an enabled motor in position mode gives 3.
      say(std::to_string((n.motor.enabled ? 1 : 0) | (n.motor.positionMode ? 2 : 0)));
    } else if (cmd == "GPOS") {
      say(std::to_string(std::lround(n.motor.position)));
    } else if (cmd == "GN") {
      say(std::to_string(std::lround(n.model.MeasuredSpeed())));
    } else if (cmd == "GC") {
      say(std::to_string(std::lround(n.motor.current)));
    } else if (cmd == "GPARLIST") {
      for (auto& [name, value] : n.params) say(name + std::to_string(value));
      say("end:" + std::to_string(n.params.size()));
    } else if (cmd == "SOBJ") {
      say("OK");
    } else if (cmd == "TRIG") {
      // TRIG<code>,<selector>,<level> arms, TRIG<code> raises at once, TRIG0 disarms.
      long long code = 0, sel = 0, level = 0;
      const size_t c1 = arg.find(','), c2 = c1 == std::string::npos ? c1 : arg.find(',', c1 + 1);
      const bool armed = c1 != std::string::npos && c2 != std::string::npos &&
                         ParseNumber(arg.substr(0, c1), code) && ParseNumber(arg.substr(c1 + 1, c2 - c1 - 1), sel) &&
                         ParseNumber(arg.substr(c2 + 1), level) && sel >= 0 && sel <= 255 &&
                         level >= INT32_MIN && level <= INT32_MAX;
      const bool now = c1 == std::string::npos && ParseNumber(arg, code);
      if ((!armed && !now) || code < 0 || code > 65535) {
        say("Invalid parameter");
      } else {
        // Any valid TRIG drops the event armed before, including the form that raises at once.
        // There the OK goes out ahead of the trigger line.
        n.triggerCode = 0;
        if (armed && code > 0) Arm(n, static_cast<int>(code), static_cast<int>(sel), static_cast<int32_t>(level));
        say("OK");
        if (now && code > 0) SendTrigger(nr, static_cast<int>(code));
      }
    } else if (cmd == "BINTRACE") {
      size_t comma = arg.find(',');
      long long b = 1, s = 1;
      // A missing or unreadable number leaves 1 in place, and the second is read only if the first
      // was valid. BINTRACE sends no answer.
      if (ParseNumber(arg.substr(0, comma), b) && comma != std::string::npos) ParseNumber(arg.substr(comma + 1), s);
      blockCount = static_cast<int>(std::clamp<long long>(b, 1, 100000));
      blockMs = static_cast<int>(std::clamp<long long>(s, 1, 100000));
      lastSingle = Clock::time_point{};
    } else if (cmd.size() > 1 && cmd[0] == 'G' && n.params.count(cmd.substr(1)) && arg.empty()) {
      say(std::to_string(n.params[cmd.substr(1)]));
    } else if (n.params.count(cmd)) {
      if (ParseNumber(arg, v)) {
        n.params[cmd] = v;
        say("OK");
      } else {
        say("Invalid parameter");
      }
    } else {
      say("Unknown command");
    }
  }

  // Separates binary requests from text one byte at a time. A pending selector takes the next byte
  // whatever its value, even 0D. Binary bytes leave a partly received text command untouched.
  void Byte(uint8_t b) {
    if (binState == 1) {
      sel1 = b;
      binBytes.push_back(b);
      binState = 0;
      return;
    }
    if (binState == 2) {
      sel2 = b;
      binBytes.push_back(b);
      binState = 0;
      return;
    }
    switch (b) {
      case 0xC8: binBytes.push_back(b); binState = 1; return;
      case 0xCA: binBytes.push_back(b); binState = 2; return;
      case 0xC9: binBytes.push_back(b); BinaryRequest(); return;
      case 0x0D: {
        std::string c;
        // Empties the buffer before the command runs, so the next one starts fresh.
        c.swap(text);
        Command(c);
        return;
      }
      case 0x11:
      case 0x13:
        // Flow control only while the program's line has it switched on;
        // otherwise these are stray bytes.
        if (HostFlowControl()) heldByHost = b == 0x13;
        return;
      // Ignored so that a CR LF pair ends one command, not two.
      case 0x0A: return;
      default:
        // Text beyond 4096 characters is dropped until a carriage return arrives.
        if (text.size() < 4096) text += static_cast<char>(b);
    }
  }

  void Loop() {
    std::vector<uint8_t> buf(4096);
    while (!stop.load()) {
      // The wait is never longer than 20 ms, because triggers and chatter lines are checked once
      // per pass even when no byte arrives.
      int timeout = 20;
      {
        // Held only to read the queue. Waiting in poll without the lock is what lets the public
        // methods in.
        std::lock_guard<std::mutex> g(mu);
        auto now = Clock::now();
        if (!pendingSamples.empty())
          timeout = std::clamp(static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(pendingSamples.front() - now).count()), 0, 20);
      }
      pollfd p[2] = {{master, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
      int r = poll(p, 2, timeout);
      if (stop.load()) break;
      std::lock_guard<std::mutex> g(mu);
      if (master < 0) break;
      if (r > 0 && (p[1].revents & POLLIN)) {
        char tmp[64];
        // Empties the non-blocking pipe; a byte left in it would make every later poll return at
        // once.
        while (read(wakePipe[0], tmp, sizeof tmp) > 0) {
        }
      }
      if (r > 0 && !(p[0].revents & POLLIN) && (p[0].revents & (POLLHUP | POLLERR | POLLNVAL))) {
        // no program end open: nothing to read, do not spin
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      if (r > 0 && (p[0].revents & POLLIN)) {
        ssize_t n = read(master, buf.data(), buf.size());
        if (n > 0) {
          // The rate is checked for each read, so a host that changes its speed is noticed on its
          // next bytes.
          if (RateOk()) {
            for (ssize_t i = 0; i < n; ++i) Byte(buf[static_cast<size_t>(i)]);
          } else if (garbageAtWrongRate && !silent) {
            // One garbage byte for each byte received, with the top bit set so that none is plain
            // ASCII.
            for (ssize_t i = 0; i < n; ++i) Queue(std::string(1, static_cast<char>(0x80 | (rng() & 0x7F))));
          }
        }
      }
      auto now = Clock::now();
      while (!pendingSamples.empty() && pendingSamples.front() <= now) {
        pendingSamples.pop_front();
        SendSample();
      }
      WatchTriggers();
      if (chatterMs > 0 && now >= nextChatter) {
        // Counts from now, so lines missed during a long pass are not made up.
        nextChatter = now + std::chrono::milliseconds(chatterMs);
        int pos = nodes.empty() ? 0 : static_cast<int>(std::lround(nodes.begin()->second.motor.position));
        if (!silent) Line("POS " + std::to_string(pos));
      }
      Flush();
    }
  }

  void Wake() {
    if (wakePipe[1] >= 0) {
      char c = 1;
      if (write(wakePipe[1], &c, 1) < 0) {
      }
    }
  }
};

SerialController::SerialController() : d_(std::make_unique<Impl>()) {
  if (pipe2(d_->wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) d_->wakePipe[0] = d_->wakePipe[1] = -1;
  SetNodes({1});
}

// The thread must have ended before the descriptors it uses are closed.
SerialController::~SerialController() {
  Stop();
  std::lock_guard<std::mutex> g(d_->mu);
  if (d_->keepSlave >= 0) close(d_->keepSlave);
  if (d_->ownMaster && d_->master >= 0) close(d_->master);
  for (int fd : d_->wakePipe)
    if (fd >= 0) close(fd);
}

bool SerialController::Open() {
  int m = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (m < 0) return false;
  char name[128];
  if (grantpt(m) != 0 || unlockpt(m) != 0 || ptsname_r(m, name, sizeof name) != 0) {
    close(m);
    return false;
  }
  // Our own slave descriptor keeps the master readable while no program
  // has the port open, and tells us the rate the program set.
  int s = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  termios t{};
  if (s >= 0 && tcgetattr(s, &t) == 0) {
    // Raw mode on both ends keeps the terminal from echoing or translating bytes, which would
    // damage carriage returns and binary answers.
    cfmakeraw(&t);
    tcsetattr(s, TCSANOW, &t);
  }
  if (tcgetattr(m, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(m, TCSANOW, &t);
  }
  // Flush can keep its 5 second limit only if write returns instead of waiting.
  fcntl(m, F_SETFL, fcntl(m, F_GETFL) | O_NONBLOCK);
  std::lock_guard<std::mutex> g(d_->mu);
  d_->master = m;
  d_->ownMaster = true;
  d_->keepSlave = s;
  slavePath_ = name;
  return true;
}

// The caller keeps ownership of the descriptor, whose flags are left alone. Succeeds even when the
// slave's name cannot be found; HostBaud then asks the master.
bool SerialController::Attach(int masterFd) {
  if (masterFd < 0) return false;
  char name[128];
  std::lock_guard<std::mutex> g(d_->mu);
  d_->master = masterFd;
  d_->ownMaster = false;
  if (ptsname_r(masterFd, name, sizeof name) == 0) {
    slavePath_ = name;
    d_->keepSlave = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  }
  return true;
}

// Does nothing while a thread exists. After Stop it can be called again.
void SerialController::Start() {
  if (d_->thread.joinable()) return;
  d_->stop = false;
  d_->thread = std::thread([this] { d_->Loop(); });
}

// Must not be called with mu held: the loop needs that lock to finish its pass, and join would
// wait forever.
void SerialController::Stop() {
  d_->stop = true;
  d_->Wake();
  if (d_->thread.joinable()) d_->thread.join();
}

// Acts like pulling the cable. An attached master is only forgotten, not closed; setting both to
// -1 keeps the destructor from closing them again.
void SerialController::Vanish() {
  Stop();
  std::lock_guard<std::mutex> g(d_->mu);
  if (d_->keepSlave >= 0) close(d_->keepSlave);
  d_->keepSlave = -1;
  if (d_->ownMaster && d_->master >= 0) close(d_->master);
  d_->master = -1;
}

// Drops the old nodes with their programs, parameters and motor state. A number given twice yields
// one node.
void SerialController::SetNodes(const std::vector<int>& nodes, NodeKind kind) {
  std::lock_guard<std::mutex> g(d_->mu);
  d_->nodes.clear();
  for (int nr : nodes) {
    Node n;
    n.kind = kind;
    n.params = DefaultParams(kind);
    d_->nodes[nr] = n;
  }
}

// An existing node with this number is replaced by a fresh one.
void SerialController::AddNode(int node, NodeKind kind) {
  std::lock_guard<std::mutex> g(d_->mu);
  Node n;
  n.kind = kind;
  n.params = DefaultParams(kind);
  d_->nodes[node] = n;
}

void SerialController::SetBaud(int baud) { std::lock_guard<std::mutex> g(d_->mu); d_->baud = baud; }
void SerialController::SetGarbageAtWrongRate(bool on) { std::lock_guard<std::mutex> g(d_->mu); d_->garbageAtWrongRate = on; }
void SerialController::SetSilent(bool on) { std::lock_guard<std::mutex> g(d_->mu); d_->silent = on; }
void SerialController::SetChatter(int intervalMs) {
  std::lock_guard<std::mutex> g(d_->mu);
  d_->chatterMs = intervalMs;
  // Makes the first line due on the loop's next pass. An interval of 0 or less turns the lines
  // off.
  d_->nextChatter = Clock::now();
}
void SerialController::SetCutBinaryAnswer(int bytes) { std::lock_guard<std::mutex> g(d_->mu); d_->cutBinary = bytes; }
void SerialController::SetCheckProgramLines(bool on) {
  std::lock_guard<std::mutex> g(d_->mu);
  d_->checkProgramLines = on;
}

void SerialController::SetXoffOnProgramLines(bool on, int pauseMs) {
  std::lock_guard<std::mutex> g(d_->mu);
  d_->xoffOnProgram = on;
  d_->xoffPauseMs = pauseMs;
}
void SerialController::SetAnswerDelay(int ms) { std::lock_guard<std::mutex> g(d_->mu); d_->answerDelayMs = ms; }

// Unlike the TRIG command this sends no OK; an unknown node is ignored.
void SerialController::ArmTrigger(int node, int code, int selector, int32_t level) {
  std::lock_guard<std::mutex> g(d_->mu);
  auto it = d_->nodes.find(node);
  if (it != d_->nodes.end()) d_->Arm(it->second, code, selector, level);
}

// The node number is only printed, so it need not exist.
void SerialController::RaiseTrigger(int node, int code) {
  std::lock_guard<std::mutex> g(d_->mu);
  d_->SendTrigger(node, code);
  d_->Flush();
}

int SerialController::TriggersSent() const {
  std::lock_guard<std::mutex> g(d_->mu);
  return d_->triggersSent;
}

void SerialController::SetManualMotorClock(bool on) {
  std::lock_guard<std::mutex> g(d_->mu);
  // Settles the motors on the old clock before switching. Setting motorTime on the new clock
  // afterwards prevents a jump by the difference between the two.
  for (auto& [id, n] : d_->nodes) d_->Advance(n);
  d_->manualNow = Clock::now();
  d_->manualClock = on;
  for (auto& [id, n] : d_->nodes) n.motorTime = d_->MotorNow();
}

// Has no effect on the motors unless the manual clock is on. Since Advance counts at most 10 s per
// call, longer spans need several calls.
void SerialController::AdvanceMotorClock(int ms) {
  std::lock_guard<std::mutex> g(d_->mu);
  d_->manualNow += std::chrono::milliseconds(ms);
  for (auto& [id, n] : d_->nodes) d_->Advance(n);
}

// Not muted by silent. Follows whatever is already waiting, and stays queued while the host holds
// the line with XOFF.
void SerialController::SendRaw(const std::string& bytes) {
  std::lock_guard<std::mutex> g(d_->mu);
  d_->Queue(bytes);
  d_->Flush();
}

void SerialController::SendGarbage(size_t count, uint32_t seed) {
  std::mt19937 r(seed);
  std::string s(count, '\0');
  for (char& c : s) c = static_cast<char>(r() & 0xFF);
  // SendRaw takes the lock itself, so this method must not hold it.
  SendRaw(s);
}

void SerialController::FloodLines(int count, const std::string& text) {
  std::lock_guard<std::mutex> g(d_->mu);
  for (int i = 0; i < count; ++i) {
    d_->out += text + std::to_string(i) + "\r\n";
    // Writes in portions of about 4096 bytes. The lock is kept throughout, so no answer comes
    // between the lines.
    if (d_->out.size() > 4096) d_->Flush();
  }
  d_->Flush();
}

std::vector<std::string> SerialController::Commands() const {
  std::lock_guard<std::mutex> g(d_->mu);
  return d_->commands;
}
// The recorded samples and the trigger count are kept.
void SerialController::ClearCommands() {
  std::lock_guard<std::mutex> g(d_->mu);
  d_->commands.clear();
  d_->binBytes.clear();
  d_->binRequests = 0;
}
// Searches the whole log, so a command received earlier succeeds at once; call ClearCommands first
// to wait for a new one. The wait releases mu, without which the loop could not receive anything.
// Returns false on timeout.
bool SerialController::WaitForCommand(const std::string& command, int timeoutMs) const {
  std::unique_lock<std::mutex> lk(d_->mu);
  return d_->cv.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] {
    return std::find(d_->commands.begin(), d_->commands.end(), command) != d_->commands.end();
  });
}
std::vector<uint8_t> SerialController::BinaryBytes() const {
  std::lock_guard<std::mutex> g(d_->mu);
  return d_->binBytes;
}
int SerialController::BinaryRequests() const {
  std::lock_guard<std::mutex> g(d_->mu);
  return d_->binRequests;
}
std::vector<std::array<int32_t, 2>> SerialController::SentSamples() const {
  std::lock_guard<std::mutex> g(d_->mu);
  return d_->sentSamples;
}
std::vector<std::string> SerialController::Program(int node) const {
  std::lock_guard<std::mutex> g(d_->mu);
  auto it = d_->nodes.find(node);
  return it == d_->nodes.end() ? std::vector<std::string>{} : it->second.program;
}
// Stores the lines without the ProgramAccepts check and leaves pc, stepped and running as they
// are.
void SerialController::SetProgram(int node, const std::vector<std::string>& lines) {
  std::lock_guard<std::mutex> g(d_->mu);
  auto it = d_->nodes.find(node);
  if (it != d_->nodes.end()) it->second.program = lines;
}
int SerialController::ProgramCounter(int node) const {
  std::lock_guard<std::mutex> g(d_->mu);
  auto it = d_->nodes.find(node);
  return it == d_->nodes.end() ? -1 : it->second.pc;
}
// Leaves stepped alone: in a program not yet begun STEPPROG runs the line at pc, otherwise the one
// after it.
void SerialController::SetProgramCounter(int node, int pc) {
  std::lock_guard<std::mutex> g(d_->mu);
  auto it = d_->nodes.find(node);
  if (it != d_->nodes.end()) it->second.pc = pc;
}
namespace {
std::optional<long long> Lookup(const std::map<std::string, long long>& m, const std::string& name) {
  auto p = m.find(name);
  if (p == m.end()) return std::nullopt;
  return p->second;
}
}  // namespace
// Empty until SAVE has copied the parameters; later changes show in Parameter but not here.
std::optional<long long> SerialController::SavedParameter(int node, const std::string& name) const {
  std::lock_guard<std::mutex> g(d_->mu);
  auto it = d_->nodes.find(node);
  return it == d_->nodes.end() ? std::nullopt : Lookup(it->second.saved, name);
}
std::optional<long long> SerialController::Parameter(int node, const std::string& name) const {
  std::lock_guard<std::mutex> g(d_->mu);
  auto it = d_->nodes.find(node);
  return it == d_->nodes.end() ? std::nullopt : Lookup(it->second.params, name);
}
void SerialController::SetParameter(int node, const std::string& name, long long value) {
  std::lock_guard<std::mutex> g(d_->mu);
  auto it = d_->nodes.find(node);
  // A new name is added, and Execute then accepts it as a command and query too.
  if (it != d_->nodes.end()) it->second.params[name] = value;
}
// Advances the node before copying its state, which is why this getter is not const. An unknown
// node gives a default state.
MotorState SerialController::Motor(int node) {
  std::lock_guard<std::mutex> g(d_->mu);
  auto it = d_->nodes.find(node);
  if (it == d_->nodes.end()) return {};
  d_->Advance(it->second);
  return it->second.motor;
}
int SerialController::HostBaud() const {
  std::lock_guard<std::mutex> g(d_->mu);
  return d_->HostBaud();
}

}  // namespace sim
