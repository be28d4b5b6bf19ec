#pragma once
// The simulated CAN bus.
//
// Every participant holds a Port. A frame sent through a port reaches every
// other port on the bus that runs at the sender's bit rate (a port at
// kRateAny hears every rate, like a node that detects the rate itself; a
// port at kRateOff neither sends nor hears). Each port keeps an inbox that
// its owner drains with Receive; nothing is called back on the sender's
// thread, so participants may send from wherever they like.
//
// OpenPort picks the bus: with ZORVAN_CANBUS=<socket path> the port is a
// client of the broker listening there (another process, see Broker),
// otherwise it is a port of this process's own bus (Bus::Local()).
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#define SIMCAN_API __attribute__((visibility("default")))

namespace simcan {

constexpr int kRateOff = 0;
constexpr int kRateAny = -1;

struct Frame {
  uint32_t id = 0;
  uint8_t len = 0;        // data length code as sent (0-15; at most 8 bytes travel)
  bool remote = false;
  uint8_t data[8] = {};
  int32_t rate = 0;       // the sender's bit rate in kbit/s, set on sending
  uint64_t sentUs = 0;    // monotonic microseconds, set on sending
  uint32_t seq = 0;       // bus-wide sequence number, set on sending
};

// Monotonic microseconds (CLOCK_MONOTONIC, comparable across processes).
SIMCAN_API uint64_t NowUs();

class SIMCAN_API Port {
 public:
  virtual ~Port();
  // false when the port is closed or off the bus.
  virtual bool Send(const Frame& f) = 0;
  virtual void SetRate(int kbit) = 0;
  virtual int Rate() const = 0;
  // Closing wakes every Receive; a closed port stays closed.
  virtual void Close() = 0;

  // Takes the oldest frame; false after the time-out (ms, < 0 = no limit)
  // or when the port is closed.
  bool Receive(Frame& f, int timeoutMs);
  bool TryReceive(Frame& f) { return Receive(f, 0); }
  size_t Pending() const;
  uint64_t Dropped() const;
  bool IsClosed() const;
  // Frames beyond this many unread ones are dropped and counted.
  void SetCapacity(size_t n);

  // Used by the bus side: queue one frame for the owner.
  void Deliver(const Frame& f);

 protected:
  void CloseInbox();

 private:
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::deque<Frame> inbox_;
  size_t capacity_ = 65536;
  uint64_t dropped_ = 0;
  bool closed_ = false;
};

class LocalPort;

class SIMCAN_API Bus {
 public:
  Bus();
  ~Bus();
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;

  // The bus of this process.
  static Bus& Local();

  std::shared_ptr<Port> Open(const std::string& name, int kbit = kRateOff);

  // A record of every frame sent on the bus, for tests.
  void SetLogging(bool on);
  std::vector<Frame> Log() const;
  void ClearLog();
  size_t PortCount() const;

 private:
  friend class LocalPort;
  bool Send(LocalPort* from, Frame f);
  void Detach(LocalPort* p);

  mutable std::mutex m_;
  std::vector<LocalPort*> ports_;
  uint32_t seq_ = 0;
  bool logging_ = false;
  std::vector<Frame> log_;
};

// The port a driver layer uses: the broker's when ZORVAN_CANBUS is set,
// else one on Bus::Local(). Nothing when the broker cannot be reached.
SIMCAN_API std::shared_ptr<Port> OpenPort(const std::string& name, int kbit = kRateOff);

// A broker: serves a bus to other processes over a local (AF_UNIX,
// SOCK_SEQPACKET) socket; each client connection is one port of the bus.
class SIMCAN_API Broker {
 public:
  explicit Broker(Bus& bus);
  ~Broker();
  Broker(const Broker&) = delete;
  Broker& operator=(const Broker&) = delete;
  bool Start(const std::string& socketPath);
  void Stop();
  size_t Clients() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace simcan
