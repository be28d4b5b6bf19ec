#include "Updater.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QLocale>
#include <QString>
#include <QStringDecoder>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "TcpStream.h"
#include "platform/Codec1252.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "platform/Timeouts.h"
#include "platform/VersionMarker.h"

namespace patchwell {

// No private key exists for this one: until the maker's key is configured,
// nothing verifies and no downloaded setup runs.
const char* const kDefaultPublicKeyHex = "572d5fd6c714de16bfd0577eb8e28f3db0baa78039dd53efdfb10a2c990164b9";

namespace {

constexpr const char* kCrLf = "\r\n";

int ConnectTimeout() { return zplat::TimeoutMs("UpdaterConnect", 15000); }
int IoTimeout() { return zplat::TimeoutMs("UpdaterReceive", 30000); }
// Whole requests: every list and size request, and the setup download on
// top of the time its announced size takes at the floor rate (ms per MiB).
int64_t RequestDeadline() { return zplat::TimeoutMs("UpdaterRequest", 120000); }
int64_t MsPerMiB() { return zplat::TimeoutMs("UpdaterPerMiB", 64000); }  // 16 KiB/s
constexpr int64_t kMaxSignature = 4096;

// Whole MiB and the rest are scaled separately, which keeps the products small. With 120000 ms and
// 64000 ms per MiB, 1.5 MiB gets 120000 + 64000 + 32000 = 216000 ms.
int64_t DownloadDeadline(int64_t bytes) {
  constexpr int64_t kMiB = 1 << 20;
  return RequestDeadline() + bytes / kMiB * MsPerMiB() + bytes % kMiB * MsPerMiB() / kMiB;
}

bool IEquals(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

// Digits only; -1 when the text is not a number.
int64_t ParseLength(const std::string& s) {
  // Eighteen digits stay below the int64_t limit, so the sum needs no overflow check.
  // RequestHeaders also uses this for the status code, where -1 falls outside 200 to 299.
  if (s.empty() || s.size() > 18) return -1;
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

// Text from the server: UTF-8 when it is valid UTF-8, else Windows-1252.
std::string ServerText(const std::string& bytes) {
  // Decided per line, since SplitInto passes one line at a time: a stray byte in one line leaves
  // the decoding of the others alone.
  QStringDecoder dec(QStringDecoder::Utf8);
  QString s = dec.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  if (dec.hasError()) s = zplat::FromAnsi(bytes);
  return s.toStdString();
}

// Like a string list's Values[]: the name before the first "=", case ignored, first line wins.
std::string ValueOf(const std::vector<std::string>& lines, const std::string& name) {
  for (const std::string& l : lines) {
    const std::size_t eq = l.find('=');
    // Only the first "=" splits, so "File=a=b" gives "a=b". The value is not trimmed, and a
    // missing name looks the same as an empty value.
    if (eq != std::string::npos && IEquals(l.substr(0, eq), name)) return l.substr(eq + 1);
  }
  return {};
}

// Anything but one to ten digits, or a value above 2147483647, counts as 0. Ten digits cannot
// overflow the 64-bit sum, so the range test can wait until the end.
uint32_t Number(const std::string& s) {
  if (s.empty() || s.size() > 10) return 0;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  return v > 0x7fffffffULL ? 0 : static_cast<uint32_t>(v);
}

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Appends body bytes to the list of lines: a line ends at LF, its first CR is dropped.
void SplitInto(std::vector<std::string>& lines, std::string& cur, const char* p, std::size_t n) {
  // cur carries an unfinished line from one call to the next: "ab" and then "c\r\nd" push "abc"
  // and leave "d". The caller has to push what remains after the last block.
  while (n > 0) {
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', n));
    if (!lf) {
      cur.append(p, n);
      return;
    }
    cur.append(p, static_cast<std::size_t>(lf - p));
    const std::size_t cr = cur.find('\r');
    if (cr != std::string::npos) cur.erase(cr, 1);
    lines.push_back(ServerText(cur));
    cur.clear();
    n -= static_cast<std::size_t>(lf - p) + 1;
    p = lf + 1;
  }
}

bool ReadWholeFile(const std::string& path, std::string& out, std::size_t maxBytes) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  out.clear();
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return false;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    // Tested after each block, so a file of exactly maxBytes passes; after a failure out may still
    // hold the part read so far.
    if (out.size() > maxBytes) {
      close(fd);
      return false;
    }
  }
  close(fd);
  return true;
}

}  // namespace

TUpdater::TUpdater() = default;
TUpdater::~TUpdater() = default;

// File names are appended to path as it stands, so it has to bring its own slashes. A direct
// connection needs host to carry ":port", as no default port is filled in.
void TUpdater::SetServer(const std::string& host, const std::string& path) {
  hostname_ = host;
  pathToUpdateFiles_ = path;
}

// The setup name is appended without a separator, so path needs its closing slash.
void TUpdater::SetUpdatePath(const std::string& path) { updatePath_ = path; }

void TUpdater::AddLog(const std::string& text) {
  log_.push_back("[" + QTime::currentTime().toString(QStringLiteral("hh:mm:ss")).toStdString() + "] " + text);
}

// Hands the lines over and empties the log, so a second call adds only what was logged since.
void TUpdater::CopyLog(std::vector<std::string>& target) {
  target.insert(target.end(), log_.begin(), log_.end());
  log_.clear();
}

void TUpdater::ReportProgress(int percent) {
  if (progress_) progress_->SetProgress(percent);
}

// Compares the endpoint in use with the server itself. Both were split by SplitHostPort, so
// brackets around an IPv6 address do not matter.
bool TUpdater::ViaProxy() const {
  std::string h, p;
  SplitHostPort(hostname_, h, p);
  return !(IEquals(h, connectHost_) && p == connectPort_);
}

std::string TUpdater::RequestText(Method m, const std::string& serverPath) {
  // A proxy needs the absolute form; the update server gets the path alone.
  std::string target = URLEncode(serverPath);
  if (ViaProxy()) target = "http://" + hostname_ + target;
  std::string r = (m == Method::Head ? "HEAD " : "GET ") + target + " HTTP/1.1" + kCrLf;
  r += "Host: " + hostname_ + kCrLf;
  // The server is asked to close after its answer, which lets Fetch take the close as the end of a
  // body that has neither a length nor chunks.
  r += std::string("Connection: close") + kCrLf;
  r += std::string("User-Agent: ZorvanUpdt/4.0") + kCrLf;
  r += std::string("Content-Type: application/x-www-form-urlencoded") + kCrLf;
  r += kCrLf;
  return r;
}

std::string TUpdater::URLEncode(const std::string& path) {
  static const char* const kAllowed =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ$-_.+!*'(),&+/:;=?@";
  static const char* const kHex = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (unsigned char c : path) {
    // strchr also finds the terminating zero, hence the separate test. "%" is not in the list, so
    // an already encoded "%20" turns into "%2520"; paths have to come in unencoded.
    if (c != 0 && std::strchr(kAllowed, c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  if (out != path) {
    AddLog("URLEncode::Encoded URL");
    AddLog("  From: " + path);
    AddLog("  To: " + out);
  }
  return out;
}

std::string TUpdater::FormatSize(int64_t bytes) {
  if (bytes == 0) return "0B";
  static const char* const kUnits[] = {"B", "KB", "MB", "GB", "TB", "PB", "EB"};
  double v = static_cast<double>(bytes);
  int k = 0;
  // Strictly above 1024, so 1024 bytes stay "1024B" while 1536 become 1.5 and "KB". The bound on k
  // stops at the last unit.
  while (v > 1024 && k < 6) {
    v = v * (1.0 / 1024);
    ++k;
  }
  QLocale loc;
  loc.setNumberOptions(QLocale::OmitGroupSeparator);
  QString s = loc.toString(v, 'f', 2);
  const QString dp = loc.decimalPoint();
  if (s.contains(dp)) {
    while (s.endsWith(QLatin1Char('0'))) s.chop(1);
    if (s.endsWith(dp)) s.chop(dp.size());
  }
  return s.toStdString() + kUnits[k];
}

int TUpdater::RequestHeaders(TcpStream& tcp, const std::string& T, const std::string& request,
                             const std::string& detail, int64_t& length, bool& chunked) {
  length = -1;
  chunked = false;
  if (tcp.SendAll(request, IoTimeout()) < 1) {
    AddLog(T + "Error sending file request");
    AddLog(detail);
    return -1;
  }
  std::string line;
  if (tcp.ReadLine(line, kMaxHeaderLine, IoTimeout()) != TcpStream::LineResult::Line || line.empty()) {
    AddLog(T + "Error receiving data");
    AddLog(detail);
    return -1;
  }
  const std::size_t sp0 = line.find(' ');
  const std::string rest = sp0 == std::string::npos ? line : line.substr(sp0 + 1);
  // HTTP/1.1 puts a blank after the code also when the reason is empty;
  // a status line without it ("HTTP/1.1 200") is malformed: no code.
  const std::size_t sp = rest.find(' ');
  const std::string code = sp == std::string::npos ? std::string() : rest.substr(0, sp);
  const std::string message = sp == std::string::npos ? rest : rest.substr(sp + 1);
  const int64_t status = ParseLength(code);
  if (status < 200 || status > 299) {
    AddLog(T + "Error requesting data: Statuscode: " + code + " Statusmessage: " + message);
    AddLog(detail);
    return -2;
  }
  for (int n = 0;; ++n) {
    const auto r = tcp.ReadLine(line, kMaxHeaderLine, IoTimeout());
    if (r == TcpStream::LineResult::Closed || (r == TcpStream::LineResult::Line && line.empty())) break;
    if (r != TcpStream::LineResult::Line || n >= kMaxHeaderLines) {
      AddLog(T + "Error receiving data");
      AddLog(detail);
      return -1;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string name = Trim(line.substr(0, colon));
    if (IEquals(name, "Content-Length"))
      length = ParseLength(Trim(line.substr(colon + 1)));
    else if (IEquals(name, "Transfer-Encoding") && Lower(line.substr(colon + 1)).find("chunked") != std::string::npos)
      chunked = true;
  }
  return 1;
}

int TUpdater::GetUpdateFileSize(const std::string& serverPath, std::string& sizeText) {
  int64_t length = -1;
  return GetUpdateFileSize(serverPath, sizeText, length);
}

// A HEAD request, so only headers are read. announced is -1 unless the call returns 1, which is
// how DownloadSetup knows that the size is still open.
int TUpdater::GetUpdateFileSize(const std::string& serverPath, std::string& sizeText, int64_t& announced) {
  sizeText.clear();
  announced = -1;
  const std::string T = "GetUpdateFileSize::";
  const std::string request = RequestText(Method::Head, serverPath);
  const std::string detail = "  Server: " + connectHost_ + " Port: " + connectPort_ + kCrLf + request;
  TcpStream tcp;
  if (!tcp.Connect(connectHost_, connectPort_, ConnectTimeout())) {
    AddLog(T + "Error while Connecting to " + connectHost_ + ":" + connectPort_);
    return -1;
  }
  AddLog(T + "Connected");
  tcp.SetDeadline(RequestDeadline());
  int result = -1;
  // A return inside the lambda skips only the rest of the exchange; the log line and Close after
  // it still run. Fetch uses the same pattern.
  [&] {
    int64_t length = -1;
    bool chunked = false;
    result = RequestHeaders(tcp, T, request, detail, length, chunked);
    if (result != 1) return;
    result = -1;
    if (length >= 0) {
      announced = length;
      sizeText = FormatSize(length);
      AddLog(T + "Size of update = " + sizeText);
      result = 1;
    } else {
      AddLog(T + "Error getting Content-Length");
    }
  }();
  AddLog(T + "Disconnected");
  tcp.Close();
  return result;
}

int64_t TUpdater::ReceiveFile(const std::string& serverPath, const std::string& localFile,
                              std::vector<std::string>* lines) {
  BodyLimits limits;
  limits.deadlineMs = RequestDeadline();
  return Fetch(serverPath, localFile, lines, limits);
}

// Returns the body size, which may be 0, or -1 or -2 on failure. With an empty localFile nothing
// is written to disk; with lines the body is also split into text. lines is appended to and keeps
// what had arrived after a failure, so callers look at the result first.
int64_t TUpdater::Fetch(const std::string& serverPath, const std::string& localFile, std::vector<std::string>* lines,
                        const BodyLimits& limits) {
  const std::string T = "ReceiveFile::";
  // The file grows under a temporary name and gets its own only when complete,
  // so a broken transfer never leaves a setup that could be started.
  const std::string partName = localFile + ".part";
  int fd = -1;
  if (!localFile.empty()) {
    // Opened before connecting, so an unwritable folder costs no request. O_TRUNC discards the
    // rest of an earlier attempt.
    fd = open(partName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      AddLog(T + "Error opening file " + localFile);
      return -1;
    }
  }
  // Also works after fd was closed or never opened, and leaves an existing file under the final
  // name untouched.
  auto dropFile = [&] {
    if (fd >= 0) close(fd);
    fd = -1;
    if (!localFile.empty()) unlink(partName.c_str());
  };
  const std::string request = RequestText(Method::Get, serverPath);
  const std::string detail = "  Server: " + connectHost_ + " Port: " + connectPort_ + kCrLf + request;
  TcpStream tcp;
  if (!tcp.Connect(connectHost_, connectPort_, ConnectTimeout())) {
    AddLog(T + "Error while Connecting to " + connectHost_ + ":" + connectPort_);
    dropFile();
    return -1;
  }
  AddLog(T + "Connected");
  tcp.SetDeadline(limits.deadlineMs);

  int64_t result = -1;
  std::string cur;
  int64_t total = 0;
  lastPercent_ = -1;
  lastReportNs_ = 0;
  [&] {
    int64_t length = -1;
    bool chunked = false;
    const int head = RequestHeaders(tcp, T, request, detail, length, chunked);
    if (head != 1) {
      if (head == -2) result = -2;
      return;
    }
    std::string line;
    if (chunked) length = -1;  // the chunks say where the body ends
    if (limits.expected >= 0 && length >= 0 && length != limits.expected) {
      AddLog(T + "Error receiving data: " + std::to_string(length) + "B announced, " +
             std::to_string(limits.expected) + "B expected");
      return;
    }
    // Whatever the framing says, no more than the announced size is taken.
    const int64_t cap = limits.expected >= 0 ? limits.expected : limits.max;

    auto failReceive = [&] { AddLog(T + "Error receiving data "); };
    // Hands received bytes on; false when they cannot be kept.
    auto consume = [&](const char* p, std::size_t n) -> bool {
      if (fd >= 0) {
        std::size_t off = 0;
        // write may take fewer bytes than offered, so the rest is offered again.
        while (off < n) {
          const ssize_t w = write(fd, p + off, n - off);
          if (w < 0 && errno == EINTR) continue;
          if (w <= 0) {
            AddLog(T + "Error writing to file " + localFile);
            return false;
          }
          off += static_cast<std::size_t>(w);
        }
      }
      total += static_cast<int64_t>(n);
      // Without a local file the body goes to memory, so kMaxListBody applies on top of cap. Bytes
      // over the limit may already be in the .part file; the failure removes it.
      if ((localFile.empty() && total > kMaxListBody) || (cap >= 0 && total > cap)) {
        failReceive();
        return false;
      }
      if (lines) SplitInto(*lines, cur, p, n);
      // 300 of 1200 bytes give 25. With no known size whole is not positive and the bar stays at
      // 0.
      const int64_t whole = length > 0 ? length : limits.expected;
      const int pct = whole > 0 ? static_cast<int>(std::min<int64_t>(100, total * 100 / whole)) : 0;
      const int64_t now = NowNs();
      // The bar is repainted fewer than 20 times a second (and once at the end).
      if (pct != lastPercent_ && now - lastReportNs_ >= 60'000'000) {
        lastPercent_ = pct;
        lastReportNs_ = now;
        ReportProgress(pct);
      }
      return true;
    };

    std::vector<char> buf(65536);
    if (chunked) {
      for (;;) {
        if (tcp.ReadLine(line, kMaxHeaderLine, IoTimeout()) != TcpStream::LineResult::Line) return failReceive();
        const std::string sizeText = Trim(line.substr(0, line.find(';')));
        // Fifteen hex digits are 60 bits, so stoll below cannot overflow, and the character test
        // keeps out signs and a "0x". An extension behind ";" is already gone: "1a;x=y" means 26
        // bytes.
        if (sizeText.empty() || sizeText.size() > 15 ||
            sizeText.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
          return failReceive();
        int64_t left = std::stoll(sizeText, nullptr, 16);
        if (left == 0) {
          for (int n = 0;; ++n) {  // trailer
            const auto r = tcp.ReadLine(line, kMaxHeaderLine, IoTimeout());
            if (r == TcpStream::LineResult::Closed || (r == TcpStream::LineResult::Line && line.empty())) break;
            if (r != TcpStream::LineResult::Line || n >= kMaxHeaderLines) return failReceive();
          }
          break;
        }
        // left bounds each read, so the next chunk's size line is not taken as data.
        while (left > 0) {
          const long k = tcp.ReadSome(buf.data(), static_cast<std::size_t>(std::min<int64_t>(left, buf.size())),
                                      IoTimeout());
          if (k <= 0) return failReceive();
          if (!consume(buf.data(), static_cast<std::size_t>(k))) return;
          left -= k;
        }
        // Each chunk's data is followed by a line end. The limit of 2 leaves room for the CR, and
        // other text here means the framing is lost.
        if (tcp.ReadLine(line, 2, IoTimeout()) != TcpStream::LineResult::Line || !line.empty())
          return failReceive();
      }
    } else {
      for (;;) {
        std::size_t want = buf.size();
        if (length >= 0) {
          if (total >= length) break;
          want = static_cast<std::size_t>(std::min<int64_t>(length - total, want));
        } else if (cap >= 0) {
          // One byte beyond the cap is enough to tell a longer body.
          want = static_cast<std::size_t>(std::min<int64_t>(cap - total + 1, want));
        }
        const long k = tcp.ReadSome(buf.data(), want, IoTimeout());
        if (k < 0) return failReceive();
        if (k == 0) {
          if (length >= 0 && total < length) return failReceive();  // shorter than announced
          break;
        }
        if (!consume(buf.data(), static_cast<std::size_t>(k))) return;
      }
    }
    if (limits.expected >= 0 && total != limits.expected) return failReceive();  // shorter than announced
    // What follows the last LF is pushed even if empty: "a\nb\n" gives the three entries "a", "b"
    // and "". CheckForUpdate counts these entries.
    if (lines) lines->push_back(ServerText(cur));
    const int done = (length > 0 || limits.expected > 0) ? 100 : 0;
    if (lastPercent_ != done) ReportProgress(done);
    if (fd >= 0) {
      // close can report a late write error, so the rename waits for its result. fd is reset so
      // that dropFile does not close it twice.
      const bool ok = close(fd) == 0;
      fd = -1;
      if (!ok || rename(partName.c_str(), localFile.c_str()) != 0) {
        AddLog(T + "Error writing to file " + localFile);
        return;
      }
    }
    AddLog(T + "File received:");
    AddLog("  " + serverPath + " (" + std::to_string(total) + "B)");
    result = total;
  }();
  if (result < 0) dropFile();
  AddLog(T + "Disconnected");
  tcp.Close();
  return result;
}

// Tries the saved proxy first, then the server itself, by fetching Check.txt, whose body has to be
// non-empty. Returns 1 with connectHost_ and connectPort_ at the endpoint that answered, -2 when
// the direct request is refused by status, and 0 otherwise. proxy is cleared only after a direct
// success, so a failed try keeps the saved one.
int TUpdater::GetInetParams(std::string& proxy) {
  std::vector<std::string> scratch;
  if (!proxy.empty() && proxy.find(':') != std::string::npos) {
    SplitHostPort(proxy, connectHost_, connectPort_);
    if (ReceiveFile(pathToUpdateFiles_ + "Check.txt", "", &scratch) > 0) {
      AddLog("GetInetParams::Saved proxy found");
      AddLog("  Proxyserver: " + connectHost_);
      return 1;
    }
  }
  AddLog("GetInetParams::No saved proxy found, testing direct connection");
  AddLog("  Hostname: " + hostname_);
  SplitHostPort(hostname_, connectHost_, connectPort_);
  scratch.clear();
  const int64_t r = ReceiveFile(pathToUpdateFiles_ + "Check.txt", "", &scratch);
  if (r > 0) {
    proxy.clear();
    AddLog("GetInetParams::Direct connection successful");
    return 1;
  }
  if (r == -2) {
    AddLog("GetInetParams::No update archive available");
    return -2;
  }
  AddLog("GetInetParams::Direct connection not successful");
  return 0;
}

// Rewrites the Windows setting as one host:port, or as empty when it gives no working proxy. The
// endpoint fields change once both parts are found, and after a failed test they still name that
// proxy.
int TUpdater::GetInetParamsFromWindows(std::string& proxy) {
  if (proxy.empty()) return 0;
  if (proxy.find('=') != std::string::npos) {
    // Per-protocol entries ("ftp=h:p;http=h:p"): only the one for http counts.
    std::string found;
    std::size_t start = 0;
    while (start <= proxy.size()) {
      const std::size_t semi = proxy.find(';', start);
      const std::string entry = Trim(proxy.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
      // The "=" in the fifth place keeps "https=" out, and the size test skips an entry without a
      // value.
      if (entry.size() > 5 && IEquals(entry.substr(0, 5), "http=")) {
        found = entry.substr(5);
        break;
      }
      if (semi == std::string::npos) break;
      start = semi + 1;
    }
    proxy = found;
  }
  std::string host, port;
  SplitHostPort(proxy, host, port);
  if (host.empty() || port.empty()) {
    proxy.clear();
    return 0;
  }
  connectHost_ = host;
  connectPort_ = port;
  AddLog("GetInetParams::Found a proxy in Windows settings, testing");
  std::vector<std::string> scratch;
  const int64_t r = ReceiveFile(pathToUpdateFiles_ + "Check.txt", "", &scratch);
  if (r > 0) {
    // SplitHostPort took the brackets off; without them the saved text "::1:8080" would split at
    // its first colon next time.
    proxy = host.find(':') != std::string::npos ? "[" + host + "]:" + port : host + ":" + port;
    return 1;
  }
  proxy.clear();
  return r == -2 ? -2 : 0;
}

void TUpdater::ParseVersion(const std::string& text, uint32_t& major, uint32_t& release) {
  major = 0;
  release = 0;
  std::string t = text;
  std::size_t dot = t.find('.');
  if (dot == std::string::npos) {
    major = Number(t) << 16;
    return;
  }
  const uint32_t a = Number(t.substr(0, dot));
  t = t.substr(dot + 1);
  dot = t.find('.');
  if (dot == std::string::npos) {
    major = (a << 16) | Number(t);
    return;
  }
  const uint32_t b = Number(t.substr(0, dot));
  major = (a << 16) | b;
  t = t.substr(dot + 1);
  dot = t.find('.');
  if (dot == std::string::npos) {
    release = Number(t) << 16;
    return;
  }
  const uint32_t c = Number(t.substr(0, dot));
  release = (c << 16) | Number(t.substr(dot + 1));
}

// Refuses separators, control characters and the two dot names, so the name stays within the
// folder it is appended to. Bytes above 0x7f pass, which lets UTF-8 names through.
bool TUpdater::IsPlainFileName(const std::string& name) {
  if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7f || c == '/' || c == '\\') return false;
  return true;
}

// Returns 1 when the server's version is higher, 0 when it is not or the list is unusable, and the
// negative result of a failed transfer. On 1, setupFile_ holds the name the later steps use.
int TUpdater::CheckForUpdate() {
  std::vector<std::string> list;
  const int64_t r = ReceiveFile(pathToUpdateFiles_ + "Version.ini", "", &list);
  if (r < 0) {
    AddLog("CheckForUpdate::Error downloading Version File");
    return static_cast<int>(r);
  }
  if (list.size() < 3) return 0;
  // A size kept from an earlier check could belong to another setup; -1 makes DownloadSetup ask
  // again.
  setupSize_ = -1;
  setupFile_ = ValueOf(list, "File");
  const std::string version = ValueOf(list, "Version");
  const std::string key = ValueOf(list, "Uninstkey");

  uint32_t instMajor = 0, instRelease = 0;
  zplat::TRegistry reg(zplat::RegRoot::LocalMachine);
  // An empty key would open the root itself.
  if (!key.empty() && reg.OpenKeyReadOnly(zplat::ToAnsi(QString::fromStdString(key)))) {
    // Both values have to be there; with one missing the installed version stays 0.0, so a listed
    // version above zero counts as newer.
    const auto ma = reg.ReadInteger("VerMajor");
    const auto re = reg.ReadInteger("VerRelease");
    if (ma && re) {
      instMajor = static_cast<uint32_t>(*ma);
      instRelease = static_cast<uint32_t>(*re);
    }
    reg.CloseKey();
  } else {
    AddLog("CheckForUpdate::Error reading registry key '" + key + "'");
  }
  uint32_t major = 0, release = 0;
  ParseVersion(version, major, release);
  const bool newer = instMajor < major || (instMajor == major && instRelease < release);
  if (!newer) return 0;
  if (!IsPlainFileName(setupFile_)) {
    // The name becomes a local path that is later started.
    AddLog("CheckForUpdate::Invalid setup file name '" + setupFile_ + "'");
    // An empty name fails IsPlainFileName, so DownloadSetup and InstallUpdate refuse it too.
    setupFile_.clear();
    return 0;
  }
  AddLog("CheckForUpdate::There is an Update available");
  return 1;
}

// Also stores the byte count in setupSize_, which DownloadSetup uses as the required length.
int TUpdater::GetSetupFileSize(std::string& sizeText) {
  return GetUpdateFileSize(pathToUpdateFiles_ + setupFile_, sizeText, setupSize_);
}

// Returns 1 when the setup is in place, otherwise the zero or negative result of the step that
// failed. A missing signature still gives 1 and only a log line; InstallUpdate then refuses the
// file.
int TUpdater::DownloadSetup() {
  if (!IsPlainFileName(setupFile_)) {
    AddLog("DownloadSetup::Invalid setup file name '" + setupFile_ + "'");
    return -1;
  }
  const std::string local = updatePath_ + setupFile_;
  // Removed first, so that a signature from an earlier run does not stay beside the new setup.
  unlink((local + ".sig").c_str());
  // The body is held to the size the size request announced.
  if (setupSize_ < 0) {
    std::string sizeText;
    const int s = GetSetupFileSize(sizeText);
    if (s != 1) return s;
  }
  BodyLimits limits;
  limits.expected = setupSize_;
  limits.deadlineMs = DownloadDeadline(setupSize_);
  const int64_t r = Fetch(pathToUpdateFiles_ + setupFile_, local, nullptr, limits);
  if (r <= 0) {
    if (r == 0) unlink(local.c_str());  // an empty setup is no setup
    return static_cast<int>(r);
  }
  // The detached signature; without it the setup is not started later.
  BodyLimits sigLimits;
  sigLimits.max = kMaxSignature;
  sigLimits.deadlineMs = RequestDeadline();
  if (Fetch(pathToUpdateFiles_ + setupFile_ + ".sig", local + ".sig", nullptr, sigLimits) <= 0)
    AddLog("DownloadSetup::No signature for " + setupFile_);
  return 1;
}

// Checks a detached Ed25519 signature over data. The key is 64 hex digits; the signature is either
// 64 raw bytes or 128 hex digits with trailing white space allowed, and its length alone decides
// which. Malformed input gives false.
bool TUpdater::VerifySignature(std::string_view data, const std::string& sigText, const std::string& publicKeyHex) {
  if (sodium_init() < 0) return false;
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  std::size_t pkLen = 0;
  const std::string keyHex = Trim(publicKeyHex);
  if (keyHex.size() != 2 * crypto_sign_PUBLICKEYBYTES ||
      sodium_hex2bin(pk, sizeof pk, keyHex.data(), keyHex.size(), nullptr, &pkLen, nullptr) != 0 ||
      pkLen != sizeof pk)
    return false;
  unsigned char sig[crypto_sign_BYTES];
  if (sigText.size() == crypto_sign_BYTES) {
    std::memcpy(sig, sigText.data(), crypto_sign_BYTES);
  } else {
    std::string hex = sigText;
    while (!hex.empty() && std::isspace(static_cast<unsigned char>(hex.back()))) hex.pop_back();
    std::size_t sigLen = 0;
    if (hex.size() != 2 * crypto_sign_BYTES ||
        sodium_hex2bin(sig, sizeof sig, hex.data(), hex.size(), nullptr, &sigLen, nullptr) != 0 ||
        sigLen != sizeof sig)
      return false;
  }
  return crypto_sign_verify_detached(sig, reinterpret_cast<const unsigned char*>(data.data()), data.size(), pk) == 0;
}

bool TUpdater::VerifyFileSignature(const std::string& path, const std::string& sig, const std::string& publicKeyHex) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct stat st{};
  // fstat looks at the opened file, the one that is mapped next, not at whatever the path names by
  // then. The size test also keeps a length of 0 from mmap, which rejects it.
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == getuid() && st.st_size > 0;
  if (ok) {
    const std::size_t n = static_cast<std::size_t>(st.st_size);
    void* map = mmap(nullptr, n, PROT_READ, MAP_PRIVATE, fd, 0);
    ok = map != MAP_FAILED;
    if (ok) {
      // The key and signature checks of VerifySignature, over the mapping.
      ok = VerifySignature(std::string_view(static_cast<const char*>(map), n), sig, publicKeyHex);
      munmap(map, n);
    }
  }
  close(fd);
  return ok;
}

bool TUpdater::InstallUpdate() {
  std::string path = updatePath_ + setupFile_;
  if (path.empty() || path[0] != '/') path = QDir::currentPath().toStdString() + "/" + path;
  const std::string cmd = "\"" + path + "\"";
  if (!IsPlainFileName(setupFile_)) {
    AddLog("InstallUpdate::Error " + std::to_string(ENOENT) + " executing " + cmd);
    return false;
  }
  // Nobody else may have been able to swap the file between the check and the start.
  const std::string dir = path.substr(0, path.rfind('/') + 1);
  struct stat ds{}, fs{};
  // Mode 0755 passes and 0775 does not, since write permission for group or others would let them
  // replace files here. Root may own the folder too.
  if (stat(dir.c_str(), &ds) != 0 || !S_ISDIR(ds.st_mode) || (ds.st_mode & (S_IWGRP | S_IWOTH)) ||
      (ds.st_uid != getuid() && ds.st_uid != 0)) {
    AddLog("InstallUpdate::Unsafe update folder " + dir);
    return false;
  }
  // lstat does not follow a link, so a link in place of the setup fails the S_ISREG test below.
  if (lstat(path.c_str(), &fs) != 0) {
    AddLog("InstallUpdate::Error " + std::to_string(errno) + " executing " + cmd);
    return false;
  }
  std::string sig;
  const std::string key = publicKeyHex_.empty() ? std::string(kDefaultPublicKeyHex) : publicKeyHex_;
  // The cheap tests come first: the setup is mapped and verified only once its type, its owner and
  // the .sig file are in order.
  if (!S_ISREG(fs.st_mode) || fs.st_uid != getuid() || !ReadWholeFile(path + ".sig", sig, kMaxSignature) ||
      !VerifyFileSignature(path, sig, key)) {
    AddLog("InstallUpdate::Signature check failed");
    return false;
  }
  // Fetch created the file with mode 0600, so it needs the execute bit before the start.
  chmod(path.c_str(), 0700);
  if (!zplat::StartProgram(path, {})) {
    // ENOEXEC is logged for a file that may be executed but did not start; if access fails, its
    // errno takes over.
    int code = ENOEXEC;
    if (access(path.c_str(), X_OK) != 0) code = errno;
    AddLog("InstallUpdate::Error " + std::to_string(code) + " executing " + cmd);
    return false;
  }
  return true;
}

std::string TUpdater::GetFileVersionString(const std::string& fileName) {
  const auto v = zplat::ReadFileVersion(fileName);
  return v ? zplat::FormatFileVersion(*v) : std::string();
}

}  // namespace patchwell
