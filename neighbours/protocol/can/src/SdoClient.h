#pragma once
// The SDO client of the CAN protocol plug-in (CiA 301): one transfer at a
// time with one node, started when the command goes out and carried to its
// end by the wait for its answer.
//
// Uploads: expedited, or segmented (toggle bit, last-segment flag, each
// segment awaited within the wait's time-out; a wrong toggle bit or a silent
// server ends the transfer with an abort of our own). Downloads: expedited
// with the object's size, learned once per object from an upload's size
// indication and kept until the connection closes. An object whose size is
// not yet known is uploaded first (its answer is not shown); a value that
// does not fit the size is refused without sending it.
//
// Answer lines: a decimal number (objects of up to four bytes, unsigned as
// the bytes stand), the text of a longer object (up to its first zero byte;
// other control bytes become '.'), "OK" after a download,
// "SDO abort 0x%08X" when the server or we abort, and
// "SDO refused: value <v> does not fit object <iiii>:<ss> (<n> bytes)".
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "shared/CanFrame.h"

namespace vekcan {

struct SdoLink {
  // One frame of eight data bytes; false when the module did not send it.
  std::function<bool(uint32_t id, const uint8_t* data)> send;
  // The next frame of the identifier within the time-out; false when none came.
  std::function<bool(int32_t timeoutMs, uint32_t id, TCanFrame& frame)> wait;
};

// Abort codes of our own.
constexpr uint32_t kAbortToggle = 0x05030000;
constexpr uint32_t kAbortTimeout = 0x05040000;
constexpr uint32_t kAbortCommand = 0x05040001;
constexpr uint32_t kAbortMemory = 0x05040005;

class SdoClient {
 public:
  enum class Start { Sent, Refused, Failed };

  explicit SdoClient(SdoLink link) : link_(std::move(link)) {}

  // Sends the upload request.
  bool StartUpload(int node, uint16_t index, uint8_t sub);
  // The download of `value` (negative: two's complement at the object's
  // size): Sent (a request went out), Refused (`line` holds the answer,
  // nothing was sent) or Failed (the module did not send).
  Start StartDownload(int node, uint16_t index, uint8_t sub, int64_t value, std::string& line);
  // The answer line of the transfer started last; nullopt when the server
  // did not answer within the time-out (or no transfer is open).
  std::optional<std::string> Finish(int32_t timeoutMs);

  // Object size in bytes as learned, 0 = not known.
  int KnownSize(int node, uint16_t index, uint8_t sub) const;
  void Forget() { sizes_.clear(); }
  // Whether a value fits n bytes, read signed or unsigned.
  static bool Fits(int64_t value, int bytes);

 private:
  enum class Op { None, Upload, Probe, Download };
  static uint32_t Key(int node, uint16_t index, uint8_t sub) {
    return static_cast<uint32_t>(node) << 24 | static_cast<uint32_t>(index) << 8 | sub;
  }
  bool SendRequest(uint8_t cs, const uint8_t* data4);
  void SendAbort(uint32_t code);
  // The initiate answer of the open transfer (its index and sub-index), or an abort of it.
  bool WaitInitiate(int32_t timeoutMs, TCanFrame& f);
  std::optional<std::string> FinishUpload(int32_t timeoutMs, bool probe);
  std::optional<std::string> FinishDownload(int32_t timeoutMs);
  // Sends the download with the size known now (0 = not indicated, four bytes).
  bool SendDownload(int size);
  std::string RefusalLine(int size) const;

  SdoLink link_;
  std::map<uint32_t, int> sizes_;
  Op op_ = Op::None;
  int node_ = 0;
  uint16_t index_ = 0;
  uint8_t sub_ = 0;
  int64_t value_ = 0;
};

std::string AbortLine(uint32_t code);

}  // namespace vekcan
