// Download speed against the line.
//
// Flashlink: 512 pages (256 KiB) at 115200 baud. A pseudo-terminal moves
// bytes as fast as the kernel copies them, so the simulated bootloader
// models the wire itself: it takes every byte no earlier than a real line
// would deliver it (10 bit times per byte at its rate) and sends its answer
// only after the answer's own line time. The floor is the bytes on the wire
// (requests and answers) / 11,520 bytes per second; what the download takes
// beyond it is the host's turn-around and the protocol's waits.
//
// Firmora over CAN: a 256 KiB program as a firmware image (S-records, its
// text about 2.4 times the program) by block SDO download at 1 Mbit/s (one
// acknowledgement per 127 segments of 7 bytes).
// The simulated bus does not pace frames, so the time measured is what the
// host and the node need; the frame limit is frames x 111 bit times (an
// 8-byte standard frame with its interframe space, without stuff bits).
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "firmora/FirmoraApi.h"
#include "shared/FlashlinkApi.h"
#include "platform/Paths.h"
#include "platform/Timeouts.h"
#include "shared/FirmwareImage.h"
#include "shared/ProtocolContract.h"
#include "simboot/Bootloader.h"
#include "simcan/CanOpenNode.h"
#include "siusbxp/SiUsbXp.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPages = 512;

std::vector<uint8_t> Data(size_t n) {
  std::vector<uint8_t> v(n);
  uint32_t x = 11;
  for (auto& b : v) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 16);
  }
  return v;
}

struct Flashlink {
  zplat::Library lib;
  TdlConnect Connect{};
  TdlDownload Download{};
  TdlEraseFull Erase{};
  TdlSetCRC SetCRC{};
  TdlCalcCRC CalcCRC{};
  TdlDisconnect Disconnect{};
  bool Load() {
    if (!lib.Load(std::string(ZORVAN_DIST_DIR) + "/Plugin/Interface/USB/Flashlink.so")) return false;
    Connect = lib.Function<TdlConnect>("dlConnect");
    Download = lib.Function<TdlDownload>("dlDownload");
    Erase = lib.Function<TdlEraseFull>("dlEraseFull");
    SetCRC = lib.Function<TdlSetCRC>("dlSetCRC");
    CalcCRC = lib.Function<TdlCalcCRC>("dlCalcCRC");
    Disconnect = lib.Function<TdlDisconnect>("dlDisconnect");
    return Connect && Download && Erase && SetCRC && CalcCRC && Disconnect;
  }
};

// Pages only: connect, erase and checksum are outside the timed part.
bool RunPages(const char* what, Flashlink& f, int8_t port, simboot::Bootloader& boot) {
  const std::vector<uint8_t> image = Data(static_cast<size_t>(kPages) * 512);
  if (f.Connect(port, 115200, 5000) <= 0 || f.Erase(port) != 0) {
    std::printf("%s: no bootloader\n", what);
    return false;
  }
  const auto t0 = Clock::now();
  for (int p = 0; p < kPages; ++p)
    if (f.Download(port, image.data() + static_cast<size_t>(p) * 512, p % 256, static_cast<uint8_t>(p / 256)) != 0) {
      std::printf("%s: page %d refused\n", what, p);
      return false;
    }
  const double s = std::chrono::duration<double>(Clock::now() - t0).count();
  const bool crcOk = f.SetCRC(port) == f.CalcCRC(image.data(), static_cast<uint32_t>(image.size())) &&
                     boot.Held() == image;
  f.Disconnect(port);
  const double wireBytes = kPages * (515.0 + 1.0);
  const double floor = wireBytes / 11520.0;
  std::printf("%-28s %6d pages  %9.0f bytes on the wire  floor %6.2f s  took %6.2f s  %+5.1f %%  %s\n", what, kPages,
              wireBytes, floor, s, 100.0 * (s - floor) / floor, crcOk ? "checksum and contents agree" : "MISMATCH");
  return crcOk;
}

bool Serial(Flashlink& f) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return false;
  const std::string slave = ptsname(master);
  termios tio{};
  tcgetattr(master, &tio);
  cfmakeraw(&tio);
  tcsetattr(master, TCSANOW, &tio);
  const int keep = open(slave.c_str(), O_RDWR | O_NOCTTY);  // the slave stays alive between opens
  char dir[] = "/tmp/bench_download.XXXXXX";
  if (!mkdtemp(dir)) return false;
  const std::string link = std::string(dir) + "/com1";
  if (symlink(slave.c_str(), link.c_str()) != 0) return false;
  setenv("ZORVAN_PORTS_DIR", dir, 1);
  simboot::BootConfig cfg;
  cfg.pace = true;
  simboot::Bootloader boot(cfg);
  simboot::PtyBootloader line(boot);
  line.Start(master);
  const bool ok = RunPages("serial (pty, paced line)", f, 0, boot);
  line.Stop();
  unlink(link.c_str());
  rmdir(dir);
  close(keep);
  close(master);
  return ok;
}

bool Usb(Flashlink& f) {
  usbsim_reset();
  simboot::BootConfig cfg;
  cfg.pace = true;
  cfg.needsLatchPulse = true;
  usbsim_add("84a7", "BENCH", &cfg);
  return RunPages("USB (A-type, paced line)", f, -1, *usbsim_bootloader(0));
}

bool Can() {
  const std::string dist = ZORVAN_DIST_DIR;
  zplat::Library prot, fw;
  const std::string protPath = zplat::ResolveStoredPath(dist + "/Plugin/Protocol", "\\CAN\\Vekcanprot.dll");
  if (!prot.Load(protPath) || !fw.Load(dist + "/Firmora.so")) return false;
  auto initIf = prot.Function<TkvInitInterface>("kvInitInterface");
  auto initCom = prot.Function<TkvInitMotionCom>("kvInitMotionCom");
  const std::string module = zplat::ResolveStoredPath(dist + "/Plugin/Interface", "\\CAN\\Canvoy3.dll");
  simcan::NodeConfig cfg;
  cfg.nodeId = 5;
  cfg.kbit = 1000;
  simcan::CanOpenNode node(cfg);
  node.Start(simcan::Bus::Local().Open("node"));
  if (initIf(module.c_str()) != 1 || initCom(0, 1000, 0) != 1) return false;
  auto DlInit = fw.Function<TDlInit>("DlInit");
  auto DlFirmwareFile = fw.Function<TDlFirmwareFile>("DlFirmwareFile");
  auto DlDownloadFile = fw.Function<TDlDownloadFile>("DlDownloadFile");
  auto DlClose = fw.Function<TDlClose>("DlClose");
  const std::string text = fwimage::Make(cfg.vendor, cfg.product, 0x00020000, Data(256 * 1024), "\r\n");
  std::vector<uint8_t> image(text.begin(), text.end());
  if (DlInit(1, protPath.c_str(), 1) != 0 || DlFirmwareFile("bench.s", image.data(), static_cast<int32_t>(image.size())) != 0)
    return false;
  const auto t0 = Clock::now();
  const int32_t r = DlDownloadFile(5, 0);
  const double s = std::chrono::duration<double>(Clock::now() - t0).count();
  DlClose();
  const double segments = static_cast<double>((image.size() + 6) / 7);
  // The segments, one acknowledgement per block, initiation and end, and
  // the control and version requests with their answers.
  const double frames = segments + static_cast<double>((image.size() + 6) / 7 / 127 + 1) + 4 + 2 * 5;
  const double limit = frames * 111e-6;
  std::printf("%-28s %7zu bytes of image  %8.0f frames  frame limit %6.2f s  took %6.2f s  (%.0f%% of the limit)  "
              "result %d, version %s\n",
              "CAN 1 Mbit/s (Firmora)", image.size(), frames, limit, s, 100.0 * s / limit, r,
              fwimage::VersionText(node.Program().Version()).c_str());
  return r == 0;
}

}  // namespace

int main() {
  setenv("ZORVAN_SHM_SUFFIX", "bench", 1);
  Flashlink f;
  if (!f.Load()) {
    std::printf("Flashlink not found in %s\n", ZORVAN_DIST_DIR);
    return 1;
  }
  bool ok = Serial(f);
  ok = Usb(f) && ok;
  f.lib.Unload();
  ok = Can() && ok;
  return ok ? 0 : 1;
}
