// A 2,000-line program downloaded to the simulated controller and uploaded
// back, through the real protocol plug-in and interface module on a
// pseudo-terminal. Reports lines per second each way and the share of the
// wall time the main thread spends working (its CPU time) rather than
// waiting for the controller; the goal for that share is below 5 %.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/Records.h"
#include "core/ZorvanApp.h"
#include "platform/Messages.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "platform/Timeouts.h"
#include "shared/Messages.h"
#include "simserial/SerialController.h"
#include "FakeMainWindow.h"
#include "ProgramBracket.h"

namespace fs = std::filesystem;

namespace {

constexpr int kLines = 2000;

double ThreadCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

using BenchWindow = FakeMainWindow;

struct Rig {
  Rig() {
    char tmpl[] = "/tmp/bench_files.XXXXXX";
    root = mkdtemp(tmpl);
    fs::create_directories(root + "/reg");
    fs::create_directories(root + "/ports");
    setenv("ZORVAN_REGISTRY_DIR", (root + "/reg").c_str(), 1);
    setenv("ZORVAN_PORTS_DIR", (root + "/ports").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    // Every box is logged and answered, never waited for.
    setenv("ZORVAN_DIALOG_LOG", (root + "/dialogs.log").c_str(), 1);
    zplat::SetProgramDir(std::string(ZORVAN_DIST_DIR) + "/");
    sim.SetNodes({1});
    if (!sim.Open()) std::abort();
    fs::create_symlink(sim.SlavePath(), root + "/ports/com1");
    sim.Start();
    ResetProgramRecords();
    {
      zplat::TRegistry m(zplat::RegRoot::LocalMachine);
      m.OpenKey(kSettingsKey, true);
      m.WriteString("Language", "DE");
    }
    app = MakeAppOn(window);
    app->ReadRegistry();
    if (app->OpenConnection(0, 0, false) != TOpenResult::Connected) {
      std::fprintf(stderr, "bench_files: no connection to the simulated controller\n");
      std::abort();
    }
    auto* bracket = new ProgramBracket;
    app->AttachControllerForm(bracket);
    bracket->Init(window.WindowHandle(), SContTyp{}, 1);
    Ini.NodeNr = 1;
    Ini.NodePrefix = "1";
    NodeExplorer.NodesFound = 1;
    for (int i = 0; i < kLines; ++i) program.push_back(i % 2 ? "LA" + std::to_string(i * 10) : "V" + std::to_string(i));
  }
  ~Rig() {
    DestroyApp(&window, app);
    sim.Stop();
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  std::string root;
  sim::SerialController sim;
  BenchWindow window;
  std::unique_ptr<TZorvanApp> app;
  std::vector<std::string> program;
};

void BM_DownloadAndUpload(benchmark::State& state) {
  // The closing waits of a transfer are waits for the controller; keep
  // them short so the runs measure the lines.
  zplat::SetTimeout("TransferAnswer", static_cast<int32_t>(state.range(0)));
  Rig rig;
  double downWall = 0, downCpu = 0, upWall = 0, upCpu = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    double c0 = ThreadCpuSeconds();
    rig.app->SendProgramFile(rig.program);
    auto t1 = std::chrono::steady_clock::now();
    double c1 = ThreadCpuSeconds();
    std::vector<std::string> listing;
    const int32_t r = rig.app->UploadFile(listing, 0);
    auto t2 = std::chrono::steady_clock::now();
    double c2 = ThreadCpuSeconds();
    if (r <= 0 || listing.size() != rig.program.size()) {
      state.SkipWithError("the listing did not come back whole");
      break;
    }
    downWall += std::chrono::duration<double>(t1 - t0).count();
    upWall += std::chrono::duration<double>(t2 - t1).count();
    downCpu += c1 - c0;
    upCpu += c2 - c1;
  }
  const double n = static_cast<double>(state.iterations());
  if (n == 0) return;
  state.counters["down_lines_per_s"] = kLines * n / downWall;
  state.counters["up_lines_per_s"] = kLines * n / upWall;
  state.counters["down_own_pct"] = 100.0 * downCpu / downWall;
  state.counters["up_own_pct"] = 100.0 * upCpu / upWall;
  state.counters["own_pct"] = 100.0 * (downCpu + upCpu) / (downWall + upWall);
}
// Argument: the answer time-out in ms (1000 is the program's own).
BENCHMARK(BM_DownloadAndUpload)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qapp(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
