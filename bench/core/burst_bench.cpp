// A burst of 10,000 answer lines, each announced by the receive message as
// an interface module's receive thread posts it, until the last one is in
// the history. Reported: the time of the burst and the longest gap between
// two turns of the event loop (measured by a 1 ms heartbeat timer).
//   bench_core [--benchmark_...]
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "FakeProtState.h"
#include "core/Records.h"
#include "core/ZorvanApp.h"
#include "platform/Dialogs.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "ui/TMainForm.h"
#include "ui/TMainFormUi.h"
#include "ui/TextWindow.h"

namespace fs = std::filesystem;

namespace {
// The same number is what the module thread sends, what the wait loop looks for and what the final
// check demands, so the history must be able to hold this many lines.
constexpr int kLines = 10000;

struct Program {
  std::string root;
  std::unique_ptr<TMainForm> form;
  // The order matters: the registry folder and program directory must point into the temporary
  // tree before anything reads settings or looks for plug-ins, and the dialog responder must be in
  // place before the window can raise a box nobody would answer.
  Program() {
    std::string tmpl = (fs::temp_directory_path() / "zorvan-bench-XXXXXX").string();
    // mkdtemp overwrites the six X's in place, so the real folder name can be taken from tmpl only
    // afterwards.
    if (!mkdtemp(tmpl.data())) std::abort();
    root = tmpl;
    setenv("ZORVAN_REGISTRY_DIR", (root + "/registry").c_str(), 1);
    fs::create_directories(root + "/registry");
    fs::create_directories(root + "/dist/Plugin/Protocol/Serial");
    fs::copy_file(FAKEPROT_PATH, root + "/dist/Plugin/Protocol/Serial/Vekrsprot.so");
    zplat::SetProgramDir(root + "/dist/");
    zplat::SetDialogResponder([](const zplat::DialogRequest& r) {
      zplat::DialogRecord rec;
      rec.request = r;
      return rec;
    });
    zplat::TRegistry m(zplat::RegRoot::LocalMachine);
    m.OpenKey(kSettingsKey, true);
    m.WriteString("Language", "DE");
    form = std::make_unique<TMainForm>(QStringList{});
    form->show();
    form->ScanNodes(false);
    NodeExplorer.NodesFound = 1;  // a known node: no re-scan
  }
  ~Program() {
    // The window goes first, while its folders still exist. The error code then keeps a failed
    // removal from throwing out of the destructor.
    form.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

void BM_ReceiveBurst(benchmark::State& state) {
  Program p;
  TTextWindow* history = p.form->Form()->RichEdit1;
  double worstGap = 0;
  for (auto _ : state) {
    history->clear();
    QElapsedTimer beat;
    qint64 lastBeat = 0, maxGap = 0;
    QTimer heartbeat;
    heartbeat.setInterval(1);
    // Gaps run from beat to beat: turns at 3, 4 and 40 ms give 3, 1 and 36, so maxGap becomes 36.
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
      const qint64 now = beat.elapsed();
      maxGap = std::max(maxGap, now - lastBeat);
      lastBeat = now;
    });
    QElapsedTimer clock;
    beat.start();
    heartbeat.start();
    clock.start();
    std::thread module([] {
      for (int i = 0; i < kLines; ++i) {
        {
          // The line is queued under the lock before its message is posted, so a handler woken by
          // that message finds it there.
          std::lock_guard<std::mutex> g(fakeprot::S().m);
          fakeprot::S().lines.push_back("POS " + std::to_string(i) + " 1234567 OK");
        }
        zw_post_message(fakeprot::S().hwnd, fakeprot::S().msg, 0, 0);
      }
    });
    // The event loop turns only inside this call, heartbeat included; the 30 s limit ends the wait
    // if lines go missing.
    while (history->LineCount() < kLines && clock.elapsed() < 30000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    module.join();
    heartbeat.stop();
    // A stall at the very end has no beat after it, so the time since the last one is counted too.
    maxGap = std::max(maxGap, beat.elapsed() - lastBeat);
    state.SetIterationTime(seconds);
    worstGap = std::max(worstGap, static_cast<double>(maxGap));
    if (history->LineCount() < kLines) state.SkipWithError("not all lines arrived");
  }
  state.counters["max_gap_ms"] = worstGap;
  state.counters["lines"] = kLines;
}
// The history alone: 10,000 bold lines written without the event loop.
void BM_WriteHistory(benchmark::State& state) {
  Program p;
  TTextWindow* history = p.form->Form()->RichEdit1;
  for (auto _ : state) {
    // Clearing lies inside the timed loop, so its cost is part of this result.
    history->clear();
    for (int i = 0; i < kLines; ++i) p.form->WriteHistory(QStringLiteral("POS %1 1234567 OK").arg(i), true);
  }
}
BENCHMARK(BM_WriteHistory)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK(BM_ReceiveBurst)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
}  // namespace

int main(int argc, char** argv) {
  // Qt picks its platform when the application object is built, so the default must be set before
  // that; a value from the caller wins.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
