#pragma once
// A blocking TCP client over POSIX sockets with a time-out on every
// connect, send and receive, and one read-ahead buffer shared by the line
// reader and the block reader, so bytes that arrive together with the
// headers are never lost.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace patchwell {

class TcpStream {
 public:
  TcpStream() = default;
  ~TcpStream();
  TcpStream(const TcpStream&) = delete;
  TcpStream& operator=(const TcpStream&) = delete;

  // host and port as text; false on any failure or when the time-out passes.
  bool Connect(const std::string& host, const std::string& port, int timeoutMs);
  // Sends everything; returns the number of bytes sent, -1 on an error or time-out.
  long SendAll(const std::string& data, int timeoutMs);

  enum class LineResult { Line, Closed, Error, TooLong };
  // Reads up to LF (a CR before it is dropped). A connection closed after
  // some bytes gives those bytes as the line; closed before any: Closed.
  LineResult ReadLine(std::string& line, std::size_t maxLen, int idleMs);
  // Up to n bytes: the buffered ones first. 0 = closed, -1 = error or time-out.
  long ReadSome(char* buf, std::size_t n, int idleMs);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  // Every later send and receive also ends by this many ms from now, so a
  // peer that trickles bytes cannot hold a request for longer (< 0 = none).
  void SetDeadline(int64_t msFromNow);
  bool DeadlinePassed() const;

 private:
  // Fills the read-ahead buffer; same results as ReadSome.
  long Fill(int idleMs);
  // The idle time-out cut to what is left of the deadline; 0 when it has passed.
  int Budget(int idleMs) const;
  int fd_ = -1;
  bool hasDeadline_ = false;
  std::chrono::steady_clock::time_point deadline_{};
  std::string buf_;
  std::size_t pos_ = 0;
};

// "host:port" split at the port's colon; a bracketed IPv6 literal keeps its colons.
void SplitHostPort(const std::string& text, std::string& host, std::string& port);

}  // namespace patchwell
