/*
 * Carries simulated CAN frames between ports, inside one process or across processes. A sent frame
 * is stamped and numbered by the bus, then copied into the inbox of the other ports whose rate
 * fits, where the owner's Receive picks it up. A remote port turns the same calls into fixed-size
 * packets on a local socket; the broker holds a local port per connection, with one thread feeding
 * the bus and one writing its inbox back. Closing a port is what ends the threads waiting on it,
 * so shutdown closes first and joins afterwards.
 */
#include "simcan/Bus.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace simcan {

uint64_t NowUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

// ---------------------------------------------------------------- Port inbox

Port::~Port() = default;

// Waits only while the inbox is empty and the port open. The result depends on the inbox alone, so
// frames queued before a close can still be taken, and false comes once they are gone. A time-out
// of 0 skips both waits.
bool Port::Receive(Frame& f, int timeoutMs) {
  std::unique_lock<std::mutex> lk(m_);
  auto ready = [&] { return closed_ || !inbox_.empty(); };
  if (timeoutMs < 0)
    cv_.wait(lk, ready);
  else if (timeoutMs > 0)
    cv_.wait_for(lk, std::chrono::milliseconds(timeoutMs), ready);
  if (inbox_.empty()) return false;
  f = inbox_.front();
  inbox_.pop_front();
  return true;
}

size_t Port::Pending() const {
  std::lock_guard<std::mutex> lk(m_);
  return inbox_.size();
}

uint64_t Port::Dropped() const {
  std::lock_guard<std::mutex> lk(m_);
  return dropped_;
}

bool Port::IsClosed() const {
  std::lock_guard<std::mutex> lk(m_);
  return closed_;
}

void Port::SetCapacity(size_t n) {
  std::lock_guard<std::mutex> lk(m_);
  capacity_ = n;
}

void Port::Deliver(const Frame& f) {
  {
    std::lock_guard<std::mutex> lk(m_);
    if (closed_) return;
    // The newest frame is the one lost: with a capacity of 2 and two unread frames, the third is
    // counted in dropped_ and the queue stays as it was.
    if (inbox_.size() >= capacity_) {
      ++dropped_;
      return;
    }
    inbox_.push_back(f);
  }
  cv_.notify_one();
}

void Port::CloseInbox() {
  {
    std::lock_guard<std::mutex> lk(m_);
    closed_ = true;
  }
  cv_.notify_all();
}

// ---------------------------------------------------------------- local bus

class LocalPort : public Port {
 public:
  LocalPort(Bus* bus, std::string name, int kbit) : bus_(bus), name_(std::move(name)), rate_(kbit) {}
  ~LocalPort() override { Close(); }
  bool Send(const Frame& f) override {
    if (IsClosed()) return false;
    return bus_->Send(this, f);
  }
  void SetRate(int kbit) override { rate_.store(kbit); }
  int Rate() const override { return rate_.load(); }
  void Close() override {
    if (detached_.exchange(true)) return;
    // Detach waits for the bus lock, under which Send delivers, so once it returns no Send can
    // still reach this port through its raw pointer. That must hold before the destructor goes on.
    bus_->Detach(this);
    CloseInbox();
  }

 private:
  Bus* bus_;
  std::string name_;
  std::atomic<int> rate_;
  std::atomic<bool> detached_{false};
};

Bus::Bus() = default;
Bus::~Bus() = default;

Bus& Bus::Local() {
  static Bus* bus = new Bus;  // never destroyed: ports may outlive static teardown order
  return *bus;
}

std::shared_ptr<Port> Bus::Open(const std::string& name, int kbit) {
  auto p = std::make_shared<LocalPort>(this, name, kbit);
  std::lock_guard<std::mutex> lk(m_);
  // The bus keeps a bare pointer and the caller the ownership; the port leaves the list when it
  // closes.
  ports_.push_back(p.get());
  return p;
}

bool Bus::Send(LocalPort* from, Frame f) {
  const int rate = from->Rate();
  if (rate <= 0) return false;  // off the bus, or still detecting the rate
  f.rate = rate;
  f.sentUs = NowUs();
  if (f.len > 15) f.len = 15;
  std::lock_guard<std::mutex> lk(m_);
  f.seq = ++seq_;
  if (logging_) log_.push_back(f);
  // Delivering under the bus lock keeps one global order of frames; the
  // inbox lock is the only one taken inside it.
  for (LocalPort* p : ports_) {
    if (p == from) continue;
    // A sender at 500 reaches ports at 500 and at kRateAny, not one at 250 or kRateOff. Having no
    // listener is no error: Send still returns true.
    const int r = p->Rate();
    if (r == rate || r == kRateAny) p->Deliver(f);
  }
  return true;
}

void Bus::Detach(LocalPort* p) {
  std::lock_guard<std::mutex> lk(m_);
  ports_.erase(std::remove(ports_.begin(), ports_.end(), p), ports_.end());
}

void Bus::SetLogging(bool on) {
  std::lock_guard<std::mutex> lk(m_);
  logging_ = on;
}

std::vector<Frame> Bus::Log() const {
  std::lock_guard<std::mutex> lk(m_);
  return log_;
}

void Bus::ClearLog() {
  std::lock_guard<std::mutex> lk(m_);
  log_.clear();
}

size_t Bus::PortCount() const {
  std::lock_guard<std::mutex> lk(m_);
  return ports_.size();
}

// ---------------------------------------------------------------- wire format

namespace {

// A rate change is answered with kPacketRateAck once the broker applied it,
// so a frame sent after SetRate returns, by anyone, already finds the port.
enum : uint8_t { kPacketFrame = 1, kPacketRate = 2, kPacketRateAck = 3 };
constexpr int kRateAckTimeoutMs = 2000;

#pragma pack(push, 1)
// The fields add up to 32 bytes: four single bytes, rate and id at 4 each, 8 data bytes, 8 for
// sentUs and 4 for seq. Packing matters because sentUs sits at offset 20, where 8-byte alignment
// would add padding. Numbers travel in host byte order, which suits two processes on one machine.
struct Packet {
  uint8_t type;
  uint8_t len;
  uint8_t remote;
  uint8_t pad;
  int32_t rate;
  uint32_t id;
  uint8_t data[8];
  uint64_t sentUs;
  uint32_t seq;
};
#pragma pack(pop)
static_assert(sizeof(Packet) == 32);

Packet ToPacket(const Frame& f, uint8_t type) {
  Packet p{};
  p.type = type;
  p.len = f.len;
  p.remote = f.remote ? 1 : 0;
  p.rate = f.rate;
  p.id = f.id;
  std::memcpy(p.data, f.data, 8);
  p.sentUs = f.sentUs;
  p.seq = f.seq;
  return p;
}

Frame FromPacket(const Packet& p) {
  Frame f;
  f.len = p.len > 15 ? 15 : p.len;
  f.remote = p.remote != 0;
  f.rate = p.rate;
  f.id = p.id;
  std::memcpy(f.data, p.data, 8);
  f.sentUs = p.sentUs;
  f.seq = p.seq;
  return f;
}

// SOCK_SEQPACKET keeps message boundaries, so a packet goes out whole or not at all and there is
// no remainder to resend. MSG_NOSIGNAL turns a vanished peer into an error return instead of a
// SIGPIPE that could end the process.
bool WriteAll(int fd, const Packet& p) {
  for (;;) {
    ssize_t n = ::send(fd, &p, sizeof p, MSG_NOSIGNAL);
    if (n == static_cast<ssize_t>(sizeof p)) return true;
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

// Reads one packet; false on end of stream or error. Wakes every 100 ms to
// look at `stop`.
bool ReadPacket(int fd, Packet& p, const std::atomic<bool>& stop) {
  while (!stop.load()) {
    pollfd pfd{fd, POLLIN, 0};
    int r = ::poll(&pfd, 1, 100);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r == 0) continue;
    ssize_t n = ::recv(fd, &p, sizeof p, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n != static_cast<ssize_t>(sizeof p)) return false;
    return true;
  }
  return false;
}

bool FillAddress(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  // The path must leave room for its terminating zero, which the memset above has already put
  // there.
  if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.data(), path.size());
  return true;
}

// A port whose bus lives in the broker's process.
class RemotePort : public Port {
 public:
  explicit RemotePort(int fd) : fd_(fd) {
    reader_ = std::thread([this] { ReadLoop(); });
  }
  ~RemotePort() override {
    Close();
    // The reader uses fd_ until it returns, so the descriptor is closed after the join; otherwise
    // its number could be reused under the reader.
    if (reader_.joinable()) reader_.join();
    ::close(fd_);
  }
  bool Send(const Frame& f) override {
    if (IsClosed() || rate_.load() <= 0) return false;
    Frame g = f;
    g.rate = rate_.load();
    g.sentUs = NowUs();
    std::lock_guard<std::mutex> lk(wm_);
    return WriteAll(fd_, ToPacket(g, kPacketFrame));
  }
  void SetRate(int kbit) override {
    rate_.store(kbit);
    Frame f;
    f.rate = kbit;
    uint64_t ticket;
    {
      // Writing and counting under one lock ties ticket order to wire order. If two threads ask in
      // turn they hold tickets 1 and 2, and the second waits until acked_ reaches 2, not for the
      // first acknowledgement.
      std::lock_guard<std::mutex> lk(wm_);
      if (!WriteAll(fd_, ToPacket(f, kPacketRate))) return;
      ticket = ++asked_;
    }
    std::unique_lock<std::mutex> lk(ackM_);
    ackCv_.wait_for(lk, std::chrono::milliseconds(kRateAckTimeoutMs),
                    [&] { return acked_ >= ticket || dead_; });
  }
  int Rate() const override { return rate_.load(); }
  void Close() override {
    // closing_ is also the flag ReadPacket checks; the shutdown wakes its poll at once.
    if (closing_.exchange(true)) return;
    ::shutdown(fd_, SHUT_RDWR);
    CloseInbox();
  }

 private:
  void ReadLoop() {
    Packet p{};
    while (ReadPacket(fd_, p, closing_)) {
      if (p.type == kPacketFrame) {
        Deliver(FromPacket(p));
      } else if (p.type == kPacketRateAck) {
        std::lock_guard<std::mutex> lk(ackM_);
        ++acked_;
        ackCv_.notify_all();
      }
    }
    {
      // A SetRate still waiting will get no further acknowledgement, so dead_ releases it before
      // its time-out.
      std::lock_guard<std::mutex> lk(ackM_);
      dead_ = true;
      ackCv_.notify_all();
    }
    CloseInbox();  // the broker went away: the port is dead
  }
  int fd_;
  std::atomic<int> rate_{kRateOff};
  std::atomic<bool> closing_{false};
  std::mutex wm_;
  uint64_t asked_ = 0;  // under wm_
  std::mutex ackM_;
  std::condition_variable ackCv_;
  uint64_t acked_ = 0;  // under ackM_
  bool dead_ = false;
  std::thread reader_;
};

}  // namespace

std::shared_ptr<Port> OpenPort(const std::string& name, int kbit) {
  const char* path = std::getenv("ZORVAN_CANBUS");
  if (!path || !*path) return Bus::Local().Open(name, kbit);
  sockaddr_un addr{};
  if (!FillAddress(path, addr)) return nullptr;
  int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return nullptr;
  }
  auto port = std::make_shared<RemotePort>(fd);
  // Both ends start at kRateOff, so that rate needs no packet.
  if (kbit != kRateOff) port->SetRate(kbit);
  return port;
}

// ---------------------------------------------------------------- broker

struct Broker::Impl {
  explicit Impl(Bus& b) : bus(b) {}
  struct Client {
    int fd = -1;
    std::shared_ptr<Port> port;
    std::thread in, out;
    std::mutex wm;  // the two threads both write to fd
    std::atomic<bool> done{false};
  };
  Bus& bus;
  int listenFd = -1;
  std::string path;
  std::atomic<bool> stop{false};
  std::thread acceptor;
  mutable std::mutex m;
  std::vector<std::unique_ptr<Client>> clients;

  void Serve(Client* c) {
    c->in = std::thread([this, c] {
      Packet p{};
      while (ReadPacket(c->fd, p, stop)) {
        if (p.type == kPacketRate) {
          c->port->SetRate(p.rate);
          Frame ack;
          ack.rate = p.rate;
          std::lock_guard<std::mutex> lk(c->wm);
          WriteAll(c->fd, ToPacket(ack, kPacketRateAck));
        } else if (p.type == kPacketFrame) {
          // The bus stamps the frame afresh with this port's rate and the current time, replacing
          // what the packet carried.
          c->port->Send(FromPacket(p));
        }
      }
      c->port->Close();  // ends the writer
      c->done = true;
    });
    c->out = std::thread([c] {
      Frame f;
      // The port's close ends this loop only after the frames still queued have been taken out.
      while (c->port->Receive(f, -1)) {
        std::lock_guard<std::mutex> lk(c->wm);
        if (!WriteAll(c->fd, ToPacket(f, kPacketFrame))) break;
      }
      ::shutdown(c->fd, SHUT_RDWR);  // ends the reader
    });
  }

  // Moves finished clients, or all of them, out of the list under the lock and joins their threads
  // outside it, so Clients() need not wait for a join. The shutdown stops the reader and the
  // port's close stops the writer; both must come before the joins, and the descriptor closes
  // last.
  void Reap(bool all) {
    std::vector<std::unique_ptr<Client>> gone;
    {
      std::lock_guard<std::mutex> lk(m);
      for (auto it = clients.begin(); it != clients.end();) {
        if (all || (*it)->done.load()) {
          gone.push_back(std::move(*it));
          it = clients.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (auto& c : gone) {
      ::shutdown(c->fd, SHUT_RDWR);
      c->port->Close();
      if (c->in.joinable()) c->in.join();
      if (c->out.joinable()) c->out.join();
      ::close(c->fd);
    }
  }
};

Broker::Broker(Bus& bus) : impl_(std::make_unique<Impl>(bus)) {}
Broker::~Broker() { Stop(); }

bool Broker::Start(const std::string& socketPath) {
  sockaddr_un addr{};
  if (!FillAddress(socketPath, addr)) return false;
  int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ::unlink(socketPath.c_str());
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
    ::close(fd);
    return false;
  }
  impl_->listenFd = fd;
  impl_->path = socketPath;
  impl_->stop = false;
  Impl* im = impl_.get();
  impl_->acceptor = std::thread([im] {
    while (!im->stop.load()) {
      pollfd pfd{im->listenFd, POLLIN, 0};
      int r = ::poll(&pfd, 1, 100);
      im->Reap(false);
      if (r <= 0) continue;
      int cfd = ::accept4(im->listenFd, nullptr, nullptr, SOCK_CLOEXEC);
      if (cfd < 0) continue;
      auto c = std::make_unique<Impl::Client>();
      c->fd = cfd;
      c->port = im->bus.Open("broker-client", kRateOff);
      // Moving c into the list leaves the Client at its address, so raw stays valid. Serve can use
      // it outside the lock because Reap(false) runs on this same thread.
      Impl::Client* raw = c.get();
      {
        std::lock_guard<std::mutex> lk(im->m);
        im->clients.push_back(std::move(c));
      }
      im->Serve(raw);
    }
  });
  return true;
}

void Broker::Stop() {
  if (impl_->listenFd < 0) return;
  impl_->stop = true;
  // With the acceptor joined, no client can be added and no other Reap runs while the last one
  // empties the list.
  if (impl_->acceptor.joinable()) impl_->acceptor.join();
  impl_->Reap(true);
  ::close(impl_->listenFd);
  ::unlink(impl_->path.c_str());
  impl_->listenFd = -1;
}

size_t Broker::Clients() const {
  std::lock_guard<std::mutex> lk(impl_->m);
  return impl_->clients.size();
}

}  // namespace simcan
