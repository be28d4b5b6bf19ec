#pragma once
// A small HTTP/1.1 server on 127.0.0.1 (port 0) for the updater's tests and
// benchmark: serves files from memory and misbehaves on purpose per path.
// Also accepts the absolute form, so a test can see what a proxy forwarded.
// TestHttpProxy is a forward proxy on loopback that only takes the
// absolute form, as standard proxies do.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ptest {

enum class Fault {
  None,        // 200, Content-Length, body, close
  Status,      // status and reason of the rule, no body
  Raw,         // the rule's bytes verbatim as the whole answer
  CloseEarly,  // reads the request and closes without a byte
  Truncate,    // announces the full length, sends `count` bytes, closes
  NoLength,    // no Content-Length, body, close
  Chunked,     // Transfer-Encoding: chunked in chunks of `count` bytes
  Silence,     // reads the request, never answers
  NoClose,     // complete answer, connection kept open
  Lowercase,   // "content-length:" in lower case
  Dribble,     // the answer in pieces of `count` bytes with short pauses
  Trickle,     // GET: the answer one byte every `count` ms; HEAD as None
  HeadLies,    // HEAD announces `count` bytes; GET sends the body with its true length
  Endless,     // HEAD announces the body's size; GET repeats the body without a length (up to 64 MiB)
};

struct Rule {
  Rule() = default;
  Rule(Fault f, int s = 200, std::string r = "OK", std::string bytes = {}, int64_t n = 0)
      : fault(f), status(s), reason(std::move(r)), raw(std::move(bytes)), count(n) {}
  Fault fault = Fault::None;
  int status = 200;
  std::string reason = "OK";
  std::string raw;
  int64_t count = 0;
};

struct Request {
  std::string head;    // request line and headers, with the blank line
  std::string method;
  std::string target;  // as sent
  std::string path;    // without scheme and authority
};

// Runs `handle` for every connection on its own thread until destruction.
class Listener {
 public:
  Listener();
  virtual ~Listener();
  uint16_t Port() const { return port_; }
  std::string HostPort() const { return "127.0.0.1:" + std::to_string(port_); }
  std::vector<Request> Requests() const;
  void ClearRequests();

 protected:
  void Start();
  void Stop();
  virtual void Handle(int fd) = 0;
  bool Stopping() const { return stop_; }
  // Reads up to the blank line; false on close or garbage.
  bool ReadHead(int fd, Request& req);
  void Record(const Request& r);

 private:
  int listenFd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread acceptThread_;
  mutable std::mutex mutex_;
  std::vector<std::thread> workers_;
  std::vector<Request> requests_;
};

class TestHttpServer : public Listener {
 public:
  TestHttpServer();
  ~TestHttpServer() override;
  void SetFile(const std::string& path, std::string content, Rule rule = {});
  void SetRule(const std::string& path, Rule rule);
  void RemoveFile(const std::string& path);

 protected:
  void Handle(int fd) override;

 private:
  std::mutex filesMutex_;
  std::map<std::string, std::pair<std::shared_ptr<const std::string>, Rule>> files_;
};

class TestHttpProxy : public Listener {
 public:
  TestHttpProxy();
  ~TestHttpProxy() override;

 protected:
  void Handle(int fd) override;
};

// A loopback port on which nothing listens.
uint16_t ClosedPort();
// Sends everything (MSG_NOSIGNAL); false when the peer went away.
bool SendAllBytes(int fd, const char* p, std::size_t n);

}  // namespace ptest
