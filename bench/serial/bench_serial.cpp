// Round trips (command out, answer line in) through Vexcom4's exports
// against simcontroller on a pseudo-terminal. The controller runs in its own
// process, so the CPU time reported (process time of this program, event
// thread included) is the module's own. Goals: a round trip costs under
// 100 us of that time; an idle wait and an idle open port use under 1 % of
// a core.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/Paths.h"
#include "shared/Vexcom4Api.h"

extern char** environ;

namespace {

double ProcessCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Line {
  std::string dir;
  pid_t sim = -1;
  zplat::Library lib;
  TkvInitCom InitCom{};
  TkvCloseCom CloseCom{};
  TkvSendComCommand Send{};
  TkvWaitComAnswer Wait{};
  bool ok = false;

  Line() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "bench-serial-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return;
    dir = tmpl;
    setenv("ZORVAN_PORTS_DIR", dir.c_str(), 1);
    const char* argv[] = {SIMCONTROLLER_PATH, "--ports", dir.c_str(), "--com", "9", "--nodes", "1", nullptr};
    if (posix_spawn(&sim, SIMCONTROLLER_PATH, nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return;
    for (int i = 0; i < 200 && !std::filesystem::exists(dir + "/com9"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!lib.Load(std::string(ZORVAN_DIST_DIR) + "/Plugin/Interface/Serial/Vexcom4.so")) return;
    InitCom = lib.Function<TkvInitCom>("kvInitCom");
    CloseCom = lib.Function<TkvCloseCom>("kvCloseCom");
    Send = lib.Function<TkvSendComCommand>("kvSendComCommand");
    Wait = lib.Function<TkvWaitComAnswer>("kvWaitComAnswer");
    ok = InitCom && InitCom(9, 115200) == 1;
  }
  ~Line() {
    if (CloseCom) CloseCom();
    lib.Unload();
    if (sim > 0) {
      kill(sim, SIGTERM);
      int st;
      waitpid(sim, &st, 0);
    }
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
};

Line& L() {
  static Line line;
  return line;
}

// The shared line, or null with the benchmark marked skipped.
Line* ReadyLine(benchmark::State& state) {
  Line& l = L();
  if (!l.ok) {
    state.SkipWithError("no line");
    return nullptr;
  }
  return &l;
}

void BM_RoundTrip(benchmark::State& state) {
  Line* line = ReadyLine(state);
  if (!line) return;
  Line& l = *line;
  char buf[256];
  const double cpu0 = ProcessCpuSeconds();
  int64_t failures = 0;
  for (auto _ : state) {
    l.Send("1GSP");
    if (l.Wait(1000, 0, buf) != 1) ++failures;
  }
  const double cpu = ProcessCpuSeconds() - cpu0;
  state.counters["round_trips"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["module_cpu_us_per_rt"] = cpu * 1e6 / static_cast<double>(state.iterations());
  state.counters["failures"] = static_cast<double>(failures);
}
BENCHMARK(BM_RoundTrip)->UseRealTime()->MeasureProcessCPUTime()->MinTime(2.0);

void BM_IdleWait(benchmark::State& state) {
  Line* line = ReadyLine(state);
  if (!line) return;
  Line& l = *line;
  char buf[256];
  const double cpu0 = ProcessCpuSeconds();
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) l.Wait(250, 0, buf);  // nothing arrives
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  state.counters["cpu_percent_of_core"] = 100.0 * (ProcessCpuSeconds() - cpu0) / wall;
}
BENCHMARK(BM_IdleWait)->UseRealTime()->MeasureProcessCPUTime()->Iterations(8);

void BM_IdleOpenPort(benchmark::State& state) {
  if (!ReadyLine(state)) return;  // the port stays open meanwhile
  const double cpu0 = ProcessCpuSeconds();
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) std::this_thread::sleep_for(std::chrono::milliseconds(250));
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  state.counters["cpu_percent_of_core"] = 100.0 * (ProcessCpuSeconds() - cpu0) / wall;
}
BENCHMARK(BM_IdleOpenPort)->UseRealTime()->MeasureProcessCPUTime()->Iterations(8);

}  // namespace

BENCHMARK_MAIN();
