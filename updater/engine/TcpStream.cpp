/*
 * Runs a client connection on a non-blocking socket but behaves as a blocking one: a transfer
 * tries the socket first and waits in poll only when it would block. Name lookup and connection
 * attempts draw on one time-out, while later transfers combine an idle time-out with an optional
 * deadline. The line reader fetches blocks into a buffer, and the block reader drains that buffer
 * before it goes to the socket, so both can be mixed. A deadline must be set after Connect,
 * because Connect begins with Close, which clears it.
 */
#include "TcpStream.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace patchwell {
namespace {

// Waits for the events; true when ready, false on time-out or error.
bool WaitFd(int fd, short events, int timeoutMs) {
  pollfd p{fd, events, 0};
  for (;;) {
    const int r = poll(&p, 1, timeoutMs < 0 ? -1 : timeoutMs);
    if (r < 0 && errno == EINTR) continue;
    return r > 0;
  }
}

// Five digits at most keep the sum small; "70000" passes the length test and fails the range test.
bool ValidPort(const std::string& port) {
  if (port.empty() || port.size() > 5) return false;
  long v = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  return v >= 1 && v <= 65535;
}

// The name lookup counts against the connect time-out too: a dead name
// server must not stall the updater.
struct Lookup {
  std::string host, port;
  addrinfo hints{};
  gaicb cb{};
};

addrinfo* Resolve(const std::string& host, const std::string& port, int timeoutMs) {
  auto* l = new Lookup{host, port};
  l->hints.ai_family = AF_UNSPEC;
  l->hints.ai_socktype = SOCK_STREAM;
  // The request keeps these pointers while the resolver works in the background, so the strings
  // live in the same heap object as the request.
  l->cb.ar_name = l->host.c_str();
  l->cb.ar_service = l->port.c_str();
  l->cb.ar_request = &l->hints;
  gaicb* list[] = {&l->cb};
  if (getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr) != 0) {
    delete l;
    return nullptr;
  }
  timespec ts{timeoutMs / 1000, (timeoutMs % 1000) * 1000000L};
  const gaicb* const wait[] = {&l->cb};
  while (gai_error(&l->cb) == EAI_INPROGRESS) {
    const int r = gai_suspend(wait, 1, &ts);
    if (r == EAI_AGAIN) break;  // timed out
  }
  if (gai_error(&l->cb) == EAI_INPROGRESS && gai_cancel(&l->cb) != EAI_CANCELED) {
    // The resolver still writes into the request: it must outlive this call (a few bytes, only on a time-out).
    return nullptr;
  }
  addrinfo* res = gai_error(&l->cb) == 0 ? l->cb.ar_result : nullptr;
  delete l;
  return res;
}

}  // namespace

TcpStream::~TcpStream() { Close(); }

bool TcpStream::Connect(const std::string& host, const std::string& port, int timeoutMs) {
  Close();
  if (host.empty() || !ValidPort(port)) return false;
  // Taken before the lookup, so a lookup of 4 s out of 15 s leaves 11 s for all addresses
  // together.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  addrinfo* res = Resolve(host, port, timeoutMs);
  if (!res) return false;
  for (addrinfo* ai = res; ai; ai = ai->ai_next) {
    const int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
    if (fd < 0) continue;
    int r = connect(fd, ai->ai_addr, ai->ai_addrlen);
    // EINPROGRESS is the normal answer on a non-blocking socket. r stays non-zero unless the wait
    // ends in time without an error, and the socket is then closed.
    if (r != 0 && errno == EINPROGRESS) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now()).count();
      if (left > 0 && WaitFd(fd, POLLOUT, static_cast<int>(left))) {
        int err = 0;
        socklen_t len = sizeof err;
        // Writable means only that the attempt has ended; SO_ERROR tells whether it succeeded.
        r = (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) ? 0 : -1;
      }
    }
    if (r == 0) {
      int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      fd_ = fd;
      break;
    }
    ::close(fd);
  }
  freeaddrinfo(res);
  return fd_ >= 0;
}

void TcpStream::SetDeadline(int64_t msFromNow) {
  hasDeadline_ = msFromNow >= 0;
  deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(msFromNow < 0 ? 0 : msFromNow);
}

bool TcpStream::DeadlinePassed() const { return hasDeadline_ && std::chrono::steady_clock::now() >= deadline_; }

// With 5000 ms left, an idle time-out of 30000 becomes 5000 and one of 2000 stays; a negative one,
// which means no limit, becomes 5000 too. Callers treat 0 as expired and do not poll.
int TcpStream::Budget(int idleMs) const {
  if (!hasDeadline_) return idleMs;
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now()).count();
  if (left <= 0) return 0;
  return (idleMs < 0 || left < idleMs) ? static_cast<int>(left) : idleMs;
}

long TcpStream::SendAll(const std::string& data, int timeoutMs) {
  if (fd_ < 0) return -1;
  std::size_t sent = 0;
  while (sent < data.size()) {
    // MSG_NOSIGNAL makes a closed peer an error result instead of a SIGPIPE that could end the
    // process.
    const ssize_t n = ::send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const int budget = Budget(timeoutMs);
      if (budget == 0 || !WaitFd(fd_, POLLOUT, budget)) return -1;
      continue;
    }
    return -1;
  }
  return static_cast<long>(sent);
}

long TcpStream::Fill(int idleMs) {
  if (fd_ < 0) return -1;
  // The buffer is emptied only when fully read; otherwise new bytes go behind the unread ones.
  if (pos_ >= buf_.size()) {
    buf_.clear();
    pos_ = 0;
  }
  char tmp[16384];
  for (;;) {
    if (DeadlinePassed()) return -1;
    const ssize_t n = ::recv(fd_, tmp, sizeof tmp, 0);
    if (n > 0) {
      buf_.append(tmp, static_cast<std::size_t>(n));
      return n;
    }
    if (n == 0) return 0;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      const int budget = Budget(idleMs);
      if (budget == 0 || !WaitFd(fd_, POLLIN, budget)) return -1;
      continue;
    }
    return -1;
  }
}

TcpStream::LineResult TcpStream::ReadLine(std::string& line, std::size_t maxLen, int idleMs) {
  line.clear();
  for (;;) {
    const std::size_t lf = buf_.find('\n', pos_);
    const std::size_t end = lf == std::string::npos ? buf_.size() : lf;
    // The limit counts a CR before the LF as well, and is checked before the copy, so line cannot
    // grow past maxLen.
    if (line.size() + (end - pos_) > maxLen) return LineResult::TooLong;
    line.append(buf_, pos_, end - pos_);
    if (lf != std::string::npos) {
      pos_ = lf + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return LineResult::Line;
    }
    // All buffered bytes now sit in line, so Fill may empty the buffer and the search resumes on
    // new bytes alone.
    pos_ = buf_.size();
    const long n = Fill(idleMs);
    if (n == 0) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line.empty() ? LineResult::Closed : LineResult::Line;
    }
    if (n < 0) return LineResult::Error;
  }
}

long TcpStream::ReadSome(char* out, std::size_t n, int idleMs) {
  if (pos_ < buf_.size()) {
    const std::size_t k = std::min(n, buf_.size() - pos_);
    std::memcpy(out, buf_.data() + pos_, k);
    pos_ += k;
    return static_cast<long>(k);
  }
  if (fd_ < 0) return -1;
  for (;;) {
    if (DeadlinePassed()) return -1;
    const ssize_t r = ::recv(fd_, out, n, 0);
    if (r >= 0) return static_cast<long>(r);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      const int budget = Budget(idleMs);
      if (budget == 0 || !WaitFd(fd_, POLLIN, budget)) return -1;
      continue;
    }
    return -1;
  }
}

// Unread bytes and the deadline of one connection must not reach the next. A second call finds fd_
// at -1 and closes nothing.
void TcpStream::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  hasDeadline_ = false;
  buf_.clear();
  pos_ = 0;
}

// "[::1]:80" gives "::1" and "80"; without a colon the port is empty, which Connect refuses.
void SplitHostPort(const std::string& text, std::string& host, std::string& port) {
  if (!text.empty() && text[0] == '[') {
    const std::size_t close = text.find(']');
    if (close != std::string::npos) {
      host = text.substr(1, close - 1);
      port = (close + 1 < text.size() && text[close + 1] == ':') ? text.substr(close + 2) : std::string();
      return;
    }
  }
  const std::size_t colon = text.find(':');
  host = text.substr(0, colon);
  port = colon == std::string::npos ? std::string() : text.substr(colon + 1);
}

}  // namespace patchwell
