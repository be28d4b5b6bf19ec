#pragma once
// The update engine: its own HTTP/1.1 client (one connection per request,
// saved proxy / direct / system proxy), the version check against the
// server's "Version.ini", the download of the setup and its start.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace patchwell {

class TcpStream;

// Receives download percentages (0..100).
class TObserverProgress {
 public:
  virtual ~TObserverProgress() = default;
  virtual void SetProgress(int percent) = 0;
};

// Where the setup's public key is kept (hex text, 64 digits), per machine.
inline constexpr const char* kMachineKey = "Software\\Kestrowan\\Axiscope\\4.0";
inline constexpr const char* kPublicKeyValue = "UpdatePublicKey";
// The maker's update signing key, used when the setting is missing.
extern const char* const kDefaultPublicKeyHex;

class TUpdater {
 public:
  TUpdater();
  ~TUpdater();

  void SetServer(const std::string& host, const std::string& path);
  void SetUpdatePath(const std::string& path);
  void SetObserver(TObserverProgress* observer) { progress_ = observer; }
  // The public key (hex) the setup's signature must verify against; empty = the built-in default.
  void SetPublicKeyHex(const std::string& hex) { publicKeyHex_ = hex; }

  void AddLog(const std::string& text);
  void CopyLog(std::vector<std::string>& target);
  const std::vector<std::string>& Log() const { return log_; }
  void ReportProgress(int percent);

  // 1 = connected, 0 = not, -2 = the server has no update folder.
  int GetInetParams(std::string& proxy);
  int GetInetParamsFromWindows(std::string& proxy);

  std::string URLEncode(const std::string& path);
  static std::string FormatSize(int64_t bytes);

  // 1, -1 or -2.
  int GetUpdateFileSize(const std::string& serverPath, std::string& sizeText);
  // Number of body bytes (0 or more), -1 or -2. An empty local file name
  // writes no file; a null list collects no lines.
  int64_t ReceiveFile(const std::string& serverPath, const std::string& localFile,
                      std::vector<std::string>* lines);

  int CheckForUpdate();
  int GetSetupFileSize(std::string& sizeText);
  int DownloadSetup();
  bool InstallUpdate();

  static void ParseVersion(const std::string& text, uint32_t& major, uint32_t& release);
  static std::string GetFileVersionString(const std::string& fileName);
  // A name the server may give for the setup: a plain file name only.
  static bool IsPlainFileName(const std::string& name);
  // Ed25519 detached signature check; sig is 64 raw bytes or 128 hex digits.
  static bool VerifySignature(std::string_view data, const std::string& sig, const std::string& publicKeyHex);
  // The same over a file that is mapped read-only, never read into memory
  // whole; false for anything but a non-empty regular file of this user.
  static bool VerifyFileSignature(const std::string& path, const std::string& sig, const std::string& publicKeyHex);
  // Size of the setup as the size request announced it; -1 = not asked yet.
  int64_t AnnouncedSetupSize() const { return setupSize_; }

  const std::string& Hostname() const { return hostname_; }
  const std::string& PathToUpdateFiles() const { return pathToUpdateFiles_; }
  const std::string& UpdatePath() const { return updatePath_; }
  const std::string& ConnectHost() const { return connectHost_; }
  const std::string& ConnectPort() const { return connectPort_; }
  const std::string& SetupFile() const { return setupFile_; }
  void SetConnection(const std::string& host, const std::string& port) {
    connectHost_ = host;
    connectPort_ = port;
  }

 private:
  enum class Method { Head, Get };
  // What a body may be: exactly `expected` bytes (-1 = what the answer says),
  // at most `max` bytes (-1 = no cap), all within `deadlineMs`.
  struct BodyLimits {
    int64_t expected = -1;
    int64_t max = -1;
    int64_t deadlineMs = -1;
  };
  std::string RequestText(Method m, const std::string& serverPath);
  bool ViaProxy() const;
  int64_t Fetch(const std::string& serverPath, const std::string& localFile, std::vector<std::string>* lines,
                const BodyLimits& limits);
  int GetUpdateFileSize(const std::string& serverPath, std::string& sizeText, int64_t& length);
  // Sends the request and reads the status line and the headers. 1 = a 2xx
  // answer, its headers read; -2 = another status; -1 = the line failed.
  // Failures are logged with the caller's prefix and the request details.
  int RequestHeaders(TcpStream& tcp, const std::string& prefix, const std::string& request, const std::string& detail,
                     int64_t& length, bool& chunked);

  std::string hostname_;
  std::string pathToUpdateFiles_;
  std::string updatePath_;
  std::string connectHost_;
  std::string connectPort_;
  std::string setupFile_;
  std::string publicKeyHex_;
  int64_t setupSize_ = -1;
  std::vector<std::string> log_;
  TObserverProgress* progress_ = nullptr;
  int lastPercent_ = -1;
  int64_t lastReportNs_ = 0;
};

// Caps on what a server may send.
inline constexpr std::size_t kMaxHeaderLine = 8192;
inline constexpr int kMaxHeaderLines = 100;
inline constexpr int64_t kMaxListBody = 1 << 20;

}  // namespace patchwell
