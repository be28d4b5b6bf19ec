/*
 * Runs loopback HTTP endpoints whose answers, good or deliberately broken, are chosen per path. An
 * accept thread gives each connection a worker thread, which runs the virtual Handle: it reads and
 * records the request head, then writes the answer. The derived classes call Start in their
 * constructors and Stop in their destructors, because Handle may only run while the derived part
 * of the object exists. Waiting loops wake up regularly to look at the stop flag, so that Stop can
 * join the threads. One mutex guards the request and worker lists, another the served files.
 */
#include "TestHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace ptest {

// send may accept only part of the buffer, so pointer and count advance until nothing is left.
// MSG_NOSIGNAL turns a write to a closed peer into an error; a SIGPIPE would end the whole test
// process. An interrupted call is repeated, and n = 0 gives true.
bool SendAllBytes(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= static_cast<std::size_t>(k);
  }
  return true;
}

namespace {
bool SendStr(int fd, const std::string& s) { return SendAllBytes(fd, s.data(), s.size()); }

int ListenLoopback(uint16_t& port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 64) != 0) {
    close(fd);
    return -1;
  }
  // Port 0 let the kernel pick a free port, so the number is known only after bind and has to be
  // read back.
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}
}  // namespace

// Opens a listener just to learn a free port number, then closes it, so a connect there is refused
// as long as no other process takes the port.
uint16_t ClosedPort() {
  uint16_t port = 0;
  const int fd = ListenLoopback(port);
  close(fd);
  return port;
}

Listener::Listener() {
  listenFd_ = ListenLoopback(port_);
}

Listener::~Listener() { Stop(); }

void Listener::Start() {
  acceptThread_ = std::thread([this] {
    while (!stop_) {
      pollfd p{listenFd_, POLLIN, 0};
      // The 50 ms limit bounds how long Stop waits for this thread when no client connects.
      if (poll(&p, 1, 50) <= 0) continue;
      const int c = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      std::lock_guard<std::mutex> lock(mutex_);
      // The worker owns the connection and closes it after Handle, so a Handle may shut the socket
      // down but must not close it.
      workers_.emplace_back([this, c] {
        Handle(c);
        close(c);
      });
    }
  });
}

void Listener::Stop() {
  // Stop runs twice, from the derived destructor and again from ~Listener; the exchange lets only
  // the first call do the work.
  if (stop_.exchange(true)) return;
  // The accept thread ends first, so no worker can be added after the swap below.
  if (acceptThread_.joinable()) acceptThread_.join();
  std::vector<std::thread> w;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    w.swap(workers_);
  }
  // Joined without the mutex, because a worker may still need it in Record and would otherwise
  // block forever.
  for (auto& t : w) t.join();
  if (listenFd_ >= 0) close(listenFd_);
  listenFd_ = -1;
}

std::vector<Request> Listener::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void Listener::ClearRequests() {
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.clear();
}

void Listener::Record(const Request& r) {
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.push_back(r);
}

bool Listener::ReadHead(int fd, Request& req) {
  std::string data;
  char buf[4096];
  while (data.find("\r\n\r\n") == std::string::npos) {
    // Checked before each read, so up to 65536 + 4096 bytes can pile up. Without the stop flag a
    // silent client would keep Stop waiting.
    if (data.size() > 65536 || stop_) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    data.append(buf, static_cast<std::size_t>(n));
  }
  req.head = data.substr(0, data.find("\r\n\r\n") + 4);
  const std::string line = req.head.substr(0, req.head.find("\r\n"));
  const std::size_t a = line.find(' ');
  const std::size_t b = line.find(' ', a + 1);
  // For "GET /x HTTP/1.1" the blanks are at 3 and 6, which gives the target "/x". A line with
  // fewer than two blanks is refused.
  if (a == std::string::npos || b == std::string::npos) return false;
  req.method = line.substr(0, a);
  req.target = line.substr(a + 1, b - a - 1);
  req.path = req.target;
  if (req.path.rfind("http://", 0) == 0) {
    const std::size_t slash = req.path.find('/', 7);
    req.path = slash == std::string::npos ? "/" : req.path.substr(slash);
  }
  // Recorded before an answer is sent, so a client that has its answer finds the request in
  // Requests().
  Record(req);
  return true;
}

TestHttpServer::TestHttpServer() { Start(); }
TestHttpServer::~TestHttpServer() { Stop(); }

void TestHttpServer::SetFile(const std::string& path, std::string content, Rule rule) {
  std::lock_guard<std::mutex> lock(filesMutex_);
  // The shared pointer keeps the old content alive for a worker still sending it when the entry is
  // replaced or erased.
  files_[path] = {std::make_shared<const std::string>(std::move(content)), std::move(rule)};
}

void TestHttpServer::SetRule(const std::string& path, Rule rule) {
  std::lock_guard<std::mutex> lock(filesMutex_);
  auto& e = files_[path];
  // A path without content gets an empty body, because Handle dereferences the pointer unchecked.
  if (!e.first) e.first = std::make_shared<const std::string>();
  e.second = std::move(rule);
}

void TestHttpServer::RemoveFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(filesMutex_);
  files_.erase(path);
}

void TestHttpServer::Handle(int fd) {
  Request req;
  if (!ReadHead(fd, req)) return;
  std::shared_ptr<const std::string> body;
  Rule rule;
  {
    std::lock_guard<std::mutex> lock(filesMutex_);
    auto it = files_.find(req.path);
    if (it == files_.end()) {
      SendStr(fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      shutdown(fd, SHUT_WR);
      return;
    }
    // Body and rule are taken under the lock, and the slow answers below run without it, so a
    // stalled one does not block SetFile.
    body = it->second.first;
    rule = it->second.second;
  }
  const bool head = req.method == "HEAD";
  const std::string len = std::to_string(body->size());
  auto waitStop = [&] {
    while (!Stopping()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  };
  switch (rule.fault) {
    case Fault::None:
    case Fault::NoClose:
    case Fault::Lowercase: {
      const std::string h = rule.fault == Fault::Lowercase ? "content-length: " : "Content-Length: ";
      SendStr(fd, "HTTP/1.1 200 OK\r\n" + h + len + "\r\nConnection: close\r\n\r\n");
      if (!head) SendAllBytes(fd, body->data(), body->size());
      if (rule.fault == Fault::NoClose) waitStop();
      break;
    }
    case Fault::Status:
      SendStr(fd, "HTTP/1.1 " + std::to_string(rule.status) + " " + rule.reason +
                      "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      break;
    case Fault::Raw: SendStr(fd, rule.raw); break;
    case Fault::CloseEarly: break;
    case Fault::Truncate:
      SendStr(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + len + "\r\n\r\n");
      if (!head) SendAllBytes(fd, body->data(), std::min<std::size_t>(body->size(), rule.count));
      break;
    case Fault::NoLength:
      SendStr(fd, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
      if (!head) SendAllBytes(fd, body->data(), body->size());
      break;
    case Fault::Chunked: {
      // The size request hears the body's real size; the GET's Content-Length is a decoy the framing overrides.
      SendStr(fd, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: " + (head ? len : "3") +
                      "\r\n\r\n");
      if (head) break;
      // With count 0 a body of 2500 bytes goes out as 1000, 1000 and 500, under the size lines
      // "3e8;ext=1", "3e8;ext=1" and "1f4;ext=1". The extension and the trailer after the last
      // chunk are legal, and a client has to skip them.
      const std::size_t k = rule.count > 0 ? static_cast<std::size_t>(rule.count) : 1000;
      char hex[32];
      for (std::size_t off = 0; off < body->size(); off += k) {
        const std::size_t n = std::min(k, body->size() - off);
        snprintf(hex, sizeof hex, "%zx;ext=1\r\n", n);
        SendStr(fd, hex);
        SendAllBytes(fd, body->data() + off, n);
        SendStr(fd, "\r\n");
      }
      SendStr(fd, "0\r\nX-Trailer: 1\r\n\r\n");
      break;
    }
    case Fault::Silence: waitStop(); break;
    case Fault::Trickle: {
      if (head) {
        SendStr(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + len + "\r\n\r\n");
        break;
      }
      const std::string all = "HTTP/1.1 200 OK\r\nContent-Length: " + len + "\r\n\r\n" + *body;
      // Head and body both trickle, so the client also waits inside the header lines.
      for (std::size_t off = 0; off < all.size() && !Stopping(); ++off) {
        if (!SendAllBytes(fd, all.data() + off, 1)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(rule.count));
      }
      break;
    }
    case Fault::HeadLies:
      SendStr(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + (head ? std::to_string(rule.count) : len) + "\r\n\r\n");
      if (!head) SendAllBytes(fd, body->data(), body->size());
      break;
    case Fault::Endless: {
      if (head) {
        SendStr(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + len + "\r\n\r\n");
        break;
      }
      SendStr(fd, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
      // The limit is tested before each copy, so the last one may pass 64 MiB. An empty body must
      // end the loop, since the sum would never grow.
      for (std::size_t sent = 0; sent < (64u << 20) && !Stopping() && !body->empty(); sent += body->size())
        if (!SendAllBytes(fd, body->data(), body->size())) break;
      break;
    }
    case Fault::Dribble: {
      const std::string all = "HTTP/1.1 200 OK\r\nContent-Length: " + len + "\r\n\r\n" + (head ? "" : *body);
      const std::size_t k = rule.count > 0 ? static_cast<std::size_t>(rule.count) : 1;
      for (std::size_t off = 0; off < all.size() && !Stopping(); off += k) {
        if (!SendAllBytes(fd, all.data() + off, std::min(k, all.size() - off))) break;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      break;
    }
  }
  shutdown(fd, SHUT_WR);
}

TestHttpProxy::TestHttpProxy() { Start(); }
TestHttpProxy::~TestHttpProxy() { Stop(); }

void TestHttpProxy::Handle(int fd) {
  Request req;
  if (!ReadHead(fd, req)) return;
  // Only the absolute form names where to go.
  if (req.target.rfind("http://", 0) != 0) {
    SendStr(fd, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    return;
  }
  // Without a slash after the authority, find gives npos, and the huge length makes substr take
  // the whole rest.
  const std::string authority = req.target.substr(7, req.target.find('/', 7) - 7);
  const std::size_t colon = authority.rfind(':');
  const std::string host = authority.substr(0, colon);
  const int port = colon == std::string::npos ? 80 : std::atoi(authority.c_str() + colon + 1);
  // Any loopback name goes to 127.0.0.1, so a test can name an update
  // server that only the proxy reaches (nothing listens on 127.0.0.2).
  if (host.rfind("127.", 0) != 0 && host != "localhost") {
    SendStr(fd, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    return;
  }
  const int up = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(up, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(up);
    SendStr(fd, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    return;
  }
  const std::string rest = req.head.substr(req.head.find("\r\n"));
  SendStr(up, req.method + " " + req.path + " HTTP/1.1" + rest);
  std::vector<char> buf(65536);
  // The answer is passed on unparsed, so the server's faults reach the client too; its end is the
  // server closing the connection.
  while (!Stopping()) {
    pollfd p{up, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    const ssize_t n = recv(up, buf.data(), buf.size(), 0);
    if (n <= 0) break;
    if (!SendAllBytes(fd, buf.data(), static_cast<std::size_t>(n))) break;
  }
  close(up);
  shutdown(fd, SHUT_WR);
}

}  // namespace ptest
