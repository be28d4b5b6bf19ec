// Wall time of the connection wizard's long steps against the sum of the
// waits they are prescribed (the floor), with the real application object,
// protocol plug-ins and interface modules of the program folder:
//   probe   bit-rate probe of a silent serial port: 8 rates x 2 "VER" x 1000 ms
//   search  CAN bit-rate search finding the drive at the sixth rate:
//           1000 ms after the wake-up frames + 5 x 1000 ms without answer
//   lss     selective configuration of one drive (identify, switch,
//           node-ID, store): the 2000 ms pause after the switch to waiting
// The node scans the steps start are the window's and not timed here.
// Goal: every step within 5 % of its floor.
#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>

#include "FakeMainWindow.h"
#include "SetupSupport.h"
#include "core/Records.h"
#include "core/ZorvanApp.h"
#include "platform/Dialogs.h"
#include "platform/Registry.h"
#include "setup/WizardCANopen.h"
#include "setup/WizardSerial.h"
#include "simcan/Bus.h"
#include "simcan/CanOpenNode.h"
#include "simserial/SerialController.h"

namespace {

// Runs f once and reports its wall time against the floor.
template <typename F>
auto Timed(const char* name, double floorMs, F&& f) {
  QElapsedTimer t;
  t.start();
  auto result = f();
  const double wallMs = static_cast<double>(t.nsecsElapsed()) / 1e6;
  std::printf("%-8s wall %8.1f ms  floor %8.1f ms  over %+6.2f %%\n", name, wallMs, floorMs,
              100.0 * (wallMs - floorMs) / floorMs);
  std::fflush(stdout);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  char tmpl[] = "/tmp/bench_wizard.XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  setenv("ZORVAN_REGISTRY_DIR", dir.c_str(), 1);
  setenv("ZORVAN_PORTS_DIR", dir.c_str(), 1);
  setenv("ZORVAN_DIST", ZORVAN_DIST_DIR, 1);
  QApplication qapp(argc, argv);
  zplat::SetDialogResponder([](const zplat::DialogRequest& r) {
    zplat::DialogRecord rec;
    rec.request = r;
    return rec;
  });
  WriteInstallationFacts();
  FakeMainWindow window;
  auto app = MakeAppOn(window);
  app->ReadRegistry();

  // Silent serial port.
  {
    sim::SerialController line;
    line.SetNodes({1});
    line.SetSilent(true);
    if (!line.Open()) return 1;
    const std::string link = dir + "/com2";
    if (symlink(line.SlavePath().c_str(), link.c_str()) != 0) return 1;
    line.Start();
    TWizardSerial serial(*app);
    serial.ConfigureSerial(2, 9600);
    if (app->OpenConnection(0, 0, false) != TOpenResult::Connected) return 1;
    if (Timed("probe", 8 * 2 * 1000.0, [&] { return serial.DetectSerialBaudrate(); }) != -1) return 1;
    line.Stop();
  }

  // CAN bit-rate search and one selective configuration.
  {
    simcan::NodeConfig cfg;
    cfg.kbit = 500;
    cfg.serial = 4711;
    simcan::CanOpenNode node(cfg);
    node.Start(simcan::Bus::Local().Open("node"));
    TWizardCANopen can(*app);
    can.InitCanInterface(0, 1000);
    if (app->OpenConnection(0, 0, false) != TOpenResult::Connected) return 1;
    if (Timed("search", 1000.0 + 5 * 1000.0, [&] { return can.DetectCanBitrate(); }) != 500) return 1;
    can.ConfigureNodeAndBitrate(3, 500);  // back to waiting state, node 3
    const bool ok = Timed("lss", 2000.0, [&] {
      return can.SwitchModeSelective(4711, cfg.product, cfg.vendor) && can.ConfigureNodeSelective(9);
    });
    if (!ok || node.NodeId() != 9) return 1;
  }
  DestroyApp(&window, app);
  return 0;
}
