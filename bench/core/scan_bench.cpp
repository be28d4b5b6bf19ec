// Scanning nodes 0 to 10 of a line on which three nodes answer, through
// the real serial protocol plug-in and interface module against the
// simulated controller. The floor is what the silent node numbers must
// cost: the plug-in's answer time-out for each, plus its quiet-line check.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <cstdlib>
#include <filesystem>

#include "core/Records.h"
#include "core/ZorvanApp.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "platform/Timeouts.h"
#include "simserial/SerialController.h"

namespace fs = std::filesystem;

namespace {
void BM_ScanRange(benchmark::State& state) {
  std::string tmpl = (fs::temp_directory_path() / "zorvan-scan-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) std::abort();
  const std::string root = tmpl;
  fs::create_directories(root + "/registry");
  fs::create_directories(root + "/ports");
  setenv("ZORVAN_REGISTRY_DIR", (root + "/registry").c_str(), 1);
  setenv("ZORVAN_PORTS_DIR", (root + "/ports").c_str(), 1);
  zplat::SetProgramDir(ZORVAN_DIST_DIR "/");
  {
    zplat::TRegistry m(zplat::RegRoot::LocalMachine);
    m.OpenKey(kSettingsKey, true);
    m.WriteString("Language", "DE");
  }
  sim::SerialController sim;
  sim.SetNodes({1, 4, 9});
  if (!sim.Open()) std::abort();
  fs::create_symlink(sim.SlavePath(), root + "/ports/com1");
  sim.Start();
  ResetProgramRecords();
  {
    TZorvanApp app(nullptr);
    app.ReadRegistry();
    if (app.OpenConnection(0, 0, false) != TOpenResult::Connected) {
      state.SkipWithError("COM1 did not open");
    } else {
      for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const int32_t n = app.ScanNodeRange(0, 10);
        state.SetIterationTime(static_cast<double>(t.nsecsElapsed()) / 1e9);
        if (n != 3) state.SkipWithError("not three nodes");
      }
    }
    const double floorMs = 8.0 * zplat::TimeoutMs("SerialScanAnswer", 200) + zplat::TimeoutMs("SerialScanQuiet", 150);
    state.counters["floor_ms"] = floorMs;
  }
  sim.Stop();
  ResetProgramRecords();
  std::error_code ec;
  fs::remove_all(root, ec);
}
BENCHMARK(BM_ScanRange)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
}  // namespace
