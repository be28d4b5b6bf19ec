// Firmware-download library: downloads a firmware image to a CANopen node
// with the program download of CiA 302-3, through the protocol plug-in the
// caller names (the one its open connection uses; loading it again by its
// path binds the same loaded instance, so the connection is shared).
//
// Over the plug-in's frame commands ("TRANSMIT 6xx <bytes>", answers as
// "RX ID=5xx ..." lines):
//   compatibility: 1018:01/02 (vendor, product) against the image header,
//                  1F56:01 (the running version) for the "older" flag
//   download:      1F51:01 := 0 (stop, bootloader), := 3 (clear),
//                  1F50:01 := the image (block SDO download, segmented
//                  when the node has no block transfers), 1F51:01 := 1
//                  (start), the node's boot-up, then 1F56:01 must report
//                  the image's version; anything else is a failure.
// A transfer that breaks off is aborted (SDO abort), so the node accepts
// the next download. Between segments the caller's events are processed
// (its window stays alive; it keeps itself blocked) and a progress window
// over the caller's modal dialog shows how much of the image has gone out.
#include <QApplication>
#include <QCoreApplication>
#include <QProgressDialog>
#include <QThread>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "firmora/FirmoraApi.h"
#include "platform/Export.h"
#include "platform/Paths.h"
#include "platform/Tick.h"
#include "platform/Timeouts.h"
#include "platform/VersionMarker.h"
#include "shared/FirmwareImage.h"
#include "shared/ProtocolContract.h"

ZORVAN_VERSION_MARKER("4.0.0.1");

namespace {

constexpr int32_t kOk = 0, kGeneral = -1, kNoAnswer = -2, kNoConnection = -3, kIncompatible = -5, kNoBootup = -6,
                  kNotThisWay = -7, kNoBootloader = -8;

constexpr uint32_t kNoObject = 0x06020000;

struct Lib {
  zplat::Library plugin;
  TkvSendMotionCommand Send = nullptr;
  TkvWaitMotionAnswer Wait = nullptr;
  TkvReadMotionAnswer Read = nullptr;
  std::vector<uint8_t> bootloader, firmware;
  fwimage::Image image;
  bool haveImage = false;
};

Lib* g = nullptr;
QProgressDialog* progress = nullptr;

// Non-modal over the caller's modal dialog, so modality stays the caller's.
class Progress {
 public:
  Progress(int node, int total) {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app || QThread::currentThread() != app->thread()) return;
    dialog_ = std::make_unique<QProgressDialog>(
        QStringLiteral("Firmware wird zum Knoten %1 übertragen...").arg(node), QString(), 0, total,
        QApplication::activeModalWidget());
    dialog_->setObjectName(QStringLiteral("FirmoraProgress"));
    dialog_->setWindowTitle(QStringLiteral("Firmware Update"));
    dialog_->setWindowModality(Qt::NonModal);
    dialog_->setCancelButton(nullptr);
    dialog_->setMinimumDuration(0);
    dialog_->setValue(0);
    dialog_->show();
    progress = dialog_.get();
  }
  ~Progress() { progress = nullptr; }

 private:
  std::unique_ptr<QProgressDialog> dialog_;
};

void ShowProgress(int sent, const char* text = nullptr) {
  if (!progress) return;
  if (text) progress->setLabelText(QString::fromUtf8(text));
  progress->setValue(sent);
}

void Pump() {
  QCoreApplication* app = QCoreApplication::instance();
  if (app && QThread::currentThread() == app->thread()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// One SDO exchange: the request and its answer from 580+node.
// Foreign: the plug-in answers, but not with CAN frames (no CAN connection).
enum class Sdo { Ok, Abort, NoAnswer, NotSent, Foreign };

bool ParseLine(const char* line, uint32_t wantId, uint8_t* data, int& len) {
  unsigned id = 0;
  int l = 0;
  if (std::sscanf(line, "RX ID=%3x L=%d", &id, &l) != 2 || id != wantId) return false;
  const char* p = std::strstr(line, " T=");
  if (!p) return false;
  p = std::strchr(p + 3, ' ');
  len = l > 8 ? 8 : l;
  for (int i = 0; i < len; ++i) {
    unsigned b = 0;
    if (!p || std::sscanf(p, " %2x", &b) != 1) return false;
    data[i] = static_cast<uint8_t>(b);
    p = std::strchr(p + 1, ' ');
  }
  return true;
}

Sdo Exchange(int node, const uint8_t* req, uint8_t* ans, int timeoutMs) {
  char cmd[64];
  std::snprintf(cmd, sizeof cmd, "TRANSMIT %03X %02X%02X%02X%02X%02X%02X%02X%02X", 0x600 + node, req[0], req[1], req[2],
                req[3], req[4], req[5], req[6], req[7]);
  if ((g->Send(cmd) & 0xFF) == 0) return Sdo::NotSent;
  char buf[kAnswerBufferSize];
  const uint32_t start = zplat::GetTickCount();
  while (!zplat::TickElapsed(start, static_cast<uint32_t>(timeoutMs))) {
    const uint32_t left = static_cast<uint32_t>(timeoutMs) - zplat::TickDiff(zplat::GetTickCount(), start);
    if (g->Wait(static_cast<int32_t>(left), 0, buf) <= 0) break;
    int len = 0;
    if (std::strncmp(buf, "RX ID=", 6) != 0) return Sdo::Foreign;
    if (!ParseLine(buf, 0x580u + static_cast<uint32_t>(node), ans, len) || len < 8) continue;
    if (ans[0] == 0x80) return Sdo::Abort;
    return Sdo::Ok;
  }
  return Sdo::NoAnswer;
}

uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

int SdoMs() { return zplat::TimeoutMs("FirmoraSdo", 1000); }

Sdo Upload(int node, uint16_t index, uint8_t sub, uint32_t& value, uint32_t& abortCode) {
  const uint8_t req[8] = {0x40, static_cast<uint8_t>(index), static_cast<uint8_t>(index >> 8), sub, 0, 0, 0, 0};
  uint8_t a[8] = {};
  const Sdo r = Exchange(node, req, a, SdoMs());
  if (r == Sdo::Abort) abortCode = Le32(a + 4);
  if (r != Sdo::Ok) return r;
  if ((a[0] & 0xE3) != 0x43) return Sdo::Abort;  // only expedited answers are expected here
  value = Le32(a + 4);
  const int size = 4 - ((a[0] >> 2) & 3);
  if (size < 4) value &= (1u << (8 * size)) - 1u;
  return Sdo::Ok;
}

Sdo DownloadU8(int node, uint16_t index, uint8_t sub, uint8_t v, uint32_t& abortCode) {
  const uint8_t req[8] = {0x2F, static_cast<uint8_t>(index), static_cast<uint8_t>(index >> 8), sub, v, 0, 0, 0};
  uint8_t a[8] = {};
  const Sdo r = Exchange(node, req, a, SdoMs());
  if (r == Sdo::Abort) abortCode = Le32(a + 4);
  return r == Sdo::Ok && a[0] != 0x60 ? Sdo::Abort : r;
}

void SendAbort(int node, uint16_t index, uint8_t sub) {
  char cmd[64];
  std::snprintf(cmd, sizeof cmd, "TRANSMIT %03X 80%02X%02X%02X00000805", 0x600 + node, index & 0xFF, index >> 8, sub);
  g->Send(cmd);  // 0x05080000: general error; no answer follows
}

int32_t Code(Sdo r) {
  switch (r) {
    case Sdo::NotSent: return kNoConnection;
    case Sdo::NoAnswer: return kNoAnswer;
    case Sdo::Foreign: return kNotThisWay;
    default: return kGeneral;
  }
}

// Sends one frame without waiting for an answer.
bool SendOnly(int node, const uint8_t* req) {
  char cmd[64];
  std::snprintf(cmd, sizeof cmd, "TRANSMIT %03X %02X%02X%02X%02X%02X%02X%02X%02X", 0x600 + node, req[0], req[1], req[2],
                req[3], req[4], req[5], req[6], req[7]);
  return (g->Send(cmd) & 0xFF) != 0;
}

class Pacer {
 public:
  void Tick(uint32_t sent) {
    if (!zplat::TickElapsed(last_, 20)) return;
    ShowProgress(static_cast<int>(sent));
    Pump();
    last_ = zplat::GetTickCount();
  }

 private:
  uint32_t last_ = zplat::GetTickCount();
};

// The whole image into 1F50:01 by segmented download.
int32_t Segmented(int node) {
  const std::vector<uint8_t>& img = g->firmware;
  const auto n = static_cast<uint32_t>(img.size());
  uint8_t req[8] = {0x21, 0x50, 0x1F, 0x01, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                    static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 24)};
  uint8_t a[8] = {};
  Sdo r = Exchange(node, req, a, SdoMs());
  if (r != Sdo::Ok || a[0] != 0x60) return r == Sdo::Ok ? kGeneral : Code(r);
  uint8_t toggle = 0;
  Pacer pacer;
  for (uint32_t off = 0;;) {
    const uint32_t k = n - off < 7 ? n - off : 7;
    const bool last = off + k >= n;
    std::memset(req, 0, sizeof req);
    req[0] = static_cast<uint8_t>(toggle << 4 | (7 - k) << 1 | (last ? 1 : 0));
    std::memcpy(req + 1, img.data() + off, k);
    r = Exchange(node, req, a, SdoMs());
    if (r != Sdo::Ok || (a[0] & 0xF0) != (0x20 | toggle << 4)) {
      if (r != Sdo::Abort) SendAbort(node, 0x1F50, 1);
      return r == Sdo::Ok ? kGeneral : Code(r);
    }
    toggle ^= 1;
    off += k;
    pacer.Tick(off);
    if (last) return kOk;
  }
}

// The same by block download: one acknowledgement per block of up to 127
// segments, about half the frames. A node without block transfers aborts
// the initiation; then the segmented download follows.
int32_t DownloadImage(int node) {
  const std::vector<uint8_t>& img = g->firmware;
  const auto n = static_cast<uint32_t>(img.size());
  uint8_t req[8] = {0xC2, 0x50, 0x1F, 0x01, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                    static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 24)};
  uint8_t a[8] = {};
  Sdo r = Exchange(node, req, a, SdoMs());
  if (r == Sdo::Abort) return Segmented(node);
  if (r != Sdo::Ok) return Code(r);
  if ((a[0] & 0xE3) != 0xA0 || a[4] < 1 || a[4] > 127) {
    SendAbort(node, 0x1F50, 1);
    return kGeneral;
  }
  int blockSize = a[4];
  Pacer pacer;
  uint32_t off = 0;
  uint32_t lastBytes = 0;
  int retries = 0;
  while (off < n || n == 0) {
    const uint32_t blockStart = off;
    int seq = 0;
    bool end = false;
    while (seq < blockSize && !end) {
      const uint32_t k = n - off < 7 ? n - off : 7;
      end = off + k >= n;
      ++seq;
      std::memset(req, 0, sizeof req);
      req[0] = static_cast<uint8_t>((end ? 0x80 : 0) | seq);
      std::memcpy(req + 1, img.data() + off, k);
      lastBytes = k;
      off += k;
      if (seq < blockSize && !end && !SendOnly(node, req)) return kNoConnection;
    }
    r = Exchange(node, req, a, SdoMs());  // the block's last segment, answered by the acknowledgement
    if (r != Sdo::Ok || (a[0] & 0xE3) != 0xA2) {
      if (r != Sdo::Abort) SendAbort(node, 0x1F50, 1);
      return r == Sdo::Ok ? kGeneral : Code(r);
    }
    const int acked = a[1];
    if (acked < seq) {  // segments lost: again from the first one missing
      if (++retries > 8) {
        SendAbort(node, 0x1F50, 1);
        return kGeneral;
      }
      off = blockStart + 7u * static_cast<uint32_t>(acked);
    }
    if (a[2] >= 1 && a[2] <= 127) blockSize = a[2];
    pacer.Tick(off);
    if (off >= n && acked == seq) break;
  }
  std::memset(req, 0, sizeof req);
  req[0] = static_cast<uint8_t>(0xC1 | (7 - lastBytes) << 2);
  r = Exchange(node, req, a, SdoMs());
  if (r != Sdo::Ok || (a[0] & 0xE3) != 0xA1) {
    if (r != Sdo::Abort) SendAbort(node, 0x1F50, 1);
    return r == Sdo::Ok ? kGeneral : Code(r);
  }
  return kOk;
}

// The boot-up message of the node (700+node, one byte 0) after its restart.
bool WaitBootup(int node, int timeoutMs) {
  char buf[kAnswerBufferSize];
  uint8_t d[8];
  const uint32_t start = zplat::GetTickCount();
  while (!zplat::TickElapsed(start, static_cast<uint32_t>(timeoutMs))) {
    while (g->Read(buf)) {
      int len = 0;
      if (ParseLine(buf, 0x700u + static_cast<uint32_t>(node), d, len) && len >= 1 && d[0] == 0) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

template <typename F>
int32_t Guarded(F&& f) {
  try {
    if (!g) return kNoConnection;
    return f();
  } catch (...) {
    return kGeneral;
  }
}

}  // namespace

ZV_EXPORT int32_t DlInit(int32_t, const char* protocolPluginPath, int32_t) {
  try {
    delete g;
    g = new Lib;
    if (!protocolPluginPath || !*protocolPluginPath) return kNoConnection;
    const std::string path = zplat::ResolveStoredPath("", protocolPluginPath);
    if (path.empty() || path[0] != '/' || !g->plugin.Load(path)) return kNoConnection;
    g->Send = g->plugin.Function<TkvSendMotionCommand>("kvSendMotionCommand");
    g->Wait = g->plugin.Function<TkvWaitMotionAnswer>("kvWaitMotionAnswer");
    g->Read = g->plugin.Function<TkvReadMotionAnswer>("kvReadMotionAnswer");
    if (!g->Send || !g->Wait || !g->Read) return kNoConnection;
    return kOk;
  } catch (...) {
    return kGeneral;
  }
}

ZV_EXPORT int32_t DlBootloaderFile(const uint8_t* image, int32_t length) {
  return Guarded([&]() -> int32_t {
    // Kept for a later serial bootloader download; the CANopen download
    // does not replace the bootloader.
    if (image && length > 0) g->bootloader.assign(image, image + length);
    return kOk;
  });
}

ZV_EXPORT int32_t DlFirmwareFile(const char*, const uint8_t* image, int32_t length) {
  return Guarded([&]() -> int32_t {
    if (!image || length <= 0) return kGeneral;
    g->firmware.assign(image, image + length);
    g->image = fwimage::Parse(g->firmware.data(), g->firmware.size());
    g->haveImage = g->image.ok;
    return g->haveImage ? kOk : kGeneral;
  });
}

ZV_EXPORT int32_t DlCompatibilityCheck(int32_t nodeNr, bool* olderFirmware) {
  return Guarded([&]() -> int32_t {
    if (!g->haveImage) return kGeneral;
    if (nodeNr < 1 || nodeNr > 127) return kNoConnection;
    uint32_t vendor = 0, product = 0, version = 0, abortCode = 0;
    Sdo r = Upload(nodeNr, 0x1018, 1, vendor, abortCode);
    if (r == Sdo::Ok) r = Upload(nodeNr, 0x1018, 2, product, abortCode);
    if (r != Sdo::Ok) return r == Sdo::Abort ? kNotThisWay : Code(r);
    if (vendor != g->image.vendor || product != g->image.product) return kIncompatible;
    r = Upload(nodeNr, 0x1F56, 1, version, abortCode);
    if (r == Sdo::Abort) return kNotThisWay;  // no program download on this node
    if (r != Sdo::Ok) return Code(r);
    if (olderFirmware) *olderFirmware = g->image.version < version;
    return kOk;
  });
}

ZV_EXPORT int32_t DlDownloadFile(int32_t nodeNr, int32_t) {
  return Guarded([&]() -> int32_t {
    if (!g->haveImage) return kGeneral;
    if (nodeNr < 1 || nodeNr > 127) return kNoConnection;
    uint32_t version = 0, abortCode = 0;
    // A transfer an earlier download left unfinished ends here.
    SendAbort(nodeNr, 0x1F50, 1);
    Sdo r = Upload(nodeNr, 0x1F56, 1, version, abortCode);
    if (r == Sdo::Abort) return abortCode == kNoObject ? kNotThisWay : kGeneral;
    if (r != Sdo::Ok) return Code(r);
    r = DownloadU8(nodeNr, 0x1F51, 1, 0, abortCode);  // stop: into the bootloader
    if (r == Sdo::Abort) return kNoBootloader;
    if (r != Sdo::Ok) return Code(r);
    r = DownloadU8(nodeNr, 0x1F51, 1, 3, abortCode);  // clear
    if (r != Sdo::Ok) return r == Sdo::Abort ? kNoBootloader : Code(r);
    Progress window(nodeNr, static_cast<int>(g->firmware.size()));
    const int32_t d = DownloadImage(nodeNr);
    if (d != kOk) return d;
    ShowProgress(static_cast<int>(g->firmware.size()), "Der Knoten startet die neue Firmware...");
    Pump();
    r = DownloadU8(nodeNr, 0x1F51, 1, 1, abortCode);  // start the new program
    if (r != Sdo::Ok) return Code(r);
    if (!WaitBootup(nodeNr, zplat::TimeoutMs("FirmoraBootup", 5000))) return kNoBootup;
    r = Upload(nodeNr, 0x1F56, 1, version, abortCode);
    if (r != Sdo::Ok) return Code(r);
    // Success only when the new firmware runs.
    return version == g->image.version ? kOk : kGeneral;
  });
}

ZV_EXPORT int32_t DlClose() {
  try {
    delete g;  // unloads the plug-in reference; the caller's own load stays
    g = nullptr;
  } catch (...) {
  }
  return 0;
}
