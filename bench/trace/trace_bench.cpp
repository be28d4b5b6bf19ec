// Trace window speed and memory: resident memory per recorded sample,
// redraw frames of 2 x 1,000,000 samples, samples accepted per second while
// recording, and the fastest traces of the simulated controller through the
// program without losing a sample.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QToolBar>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "TraceForm.h"
#include "core/Records.h"
#include "core/ZorvanApp.h"
#include "platform/Registry.h"
#include "simserial/SerialController.h"
#include "ui/TMainForm.h"

using scopelane::TTraceForm;

namespace {

void Pump(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

struct Window {
  QTemporaryDir dir;
  std::unique_ptr<TTraceForm> w;
  explicit Window(bool autoX) {
    setenv("ZORVAN_REGISTRY_DIR", dir.path().toLocal8Bit().constData(), 1);
    w = std::make_unique<TTraceForm>();
    const TCurveTypeEntry curves[] = {{0, "Ist-Drehzahl", "rpm"}, {1, "Strom", "mA"}, {255, "keine", ""}};
    w->SetCurveTypes(curves, 3);
    w->SetBufferRange(1, 1000);
    w->SetSampleTimeRange(1, 31);
    w->SetHostWindow(0, true);
    w->Settings().mode.Source2 = 1;
    w->Settings().AutoscaleCurve1 = true;
    w->Settings().AutoscaleCurve2 = true;
    w->Settings().AutoscaleX = autoX;
    w->resize(800, 500);
    w->show();
    Pump(50);
    w->Start();
  }
  void Feed(int n, int& k) {
    for (int i = 0; i < n; ++i, ++k) w->NewSample(static_cast<int32_t>(1000 * std::sin(k * 0.001)), k % 2000, 1);
  }
};

// Resident memory of the process (statm's second field, in pages).
double ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// What a recording of two curves adds to the resident memory per sample
// (goal: at most 24 bytes; two doubles are 16). Pages, not time, so the
// figure holds on a loaded machine. Run first, before other benchmarks
// leave freed memory behind that a new recording would reuse unseen.
void BM_ResidentBytesPerSample2Curves(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  double resident = 0, held = 0;
  for (auto _ : state) {
    Window win(false);  // the time axis follows the newest 10 s, the window default
    int k = 0;
    win.Feed(1, k);  // the one dropped after the reset
    win.w->Redraw();
    malloc_trim(0);
    const double before = ResidentBytes();
    win.Feed(n, k);
    win.w->Redraw();
    resident = (ResidentBytes() - before) / n;
    held = static_cast<double>(win.w->Model().Store().BytesHeld()) / n;
  }
  state.counters["resident_bytes_per_sample"] = resident;
  state.counters["held_bytes_per_sample"] = held;
  state.counters["goal_bytes_per_sample"] = 24;
  std::printf("resident memory per sample (2 curves): %.1f bytes (goal <= 24; two doubles: 16)\n", resident);
}
BENCHMARK(BM_ResidentBytesPerSample2Curves)->Arg(4000000)->Unit(benchmark::kMillisecond)->Iterations(1);

// One redraw tick with 2 x 1,000,000 points and 100 new ones (what a 1 ms
// trace adds per 100 ms tick): all points in view (automatic X), or the time
// axis following the newest 10 s.
void BM_RedrawFrame2x1M(benchmark::State& state) {
  Window win(state.range(0) != 0);
  int k = 0;
  win.Feed(1000001, k);
  win.w->Redraw();
  for (auto _ : state) {
    state.PauseTiming();
    win.Feed(100, k);
    state.ResumeTiming();
    win.w->Redraw();
  }
  state.counters["points_per_curve"] = static_cast<double>(win.w->Curve(0).Count());
}
BENCHMARK(BM_RedrawFrame2x1M)->ArgName("allInView")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(30);

// Samples the window accepts while recording, redraw ticks included: each
// iteration is 100 ms worth of samples at the given rate plus one redraw.
void BM_AcceptSamplesWhileRecording(benchmark::State& state) {
  Window win(true);
  int k = 0;
  const int perTick = static_cast<int>(state.range(0));
  for (auto _ : state) {
    win.Feed(perTick, k);
    win.w->Redraw();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * perTick);
}
BENCHMARK(BM_AcceptSamplesWhileRecording)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(50);

// The whole program against the simulated controller: a recording of two
// signals for 3 s; counters: samples/s received and samples lost.
struct Program {
  QTemporaryDir dir;
  sim::SerialController sim;
  std::unique_ptr<TMainForm> form;
  TTraceForm* w = nullptr;
  bool ok = false;
  Program() {
    const QString reg = dir.path() + "/reg", ports = dir.path() + "/ports";
    QDir().mkpath(reg);
    QDir().mkpath(ports);
    setenv("ZORVAN_REGISTRY_DIR", reg.toLocal8Bit().constData(), 1);
    setenv("ZORVAN_PORTS_DIR", ports.toLocal8Bit().constData(), 1);
    setenv("ZORVAN_DIALOG_LOG", (dir.path() + "/dialogs.log").toLocal8Bit().constData(), 1);
    sim.SetNodes({1});
    if (!sim.Open()) return;
    if (symlink(sim.SlavePath().c_str(), (ports + "/com1").toLocal8Bit().constData()) != 0) return;
    sim.Start();
    zplat::TRegistry m(zplat::RegRoot::LocalMachine);
    m.OpenKey(kSettingsKey, true);
    m.WriteString("Language", "DE");
    zplat::TRegistry u(zplat::RegRoot::CurrentUser);
    u.OpenKey(kSettingsKey, true);
    u.WriteString("Connection\\COM1", "ScanMin", "1");
    u.WriteString("Connection\\COM1", "ScanMax", "1");
    ResetProgramRecords();
    form = std::make_unique<TMainForm>(QStringList{});
    form->ShowFirstTime();
    for (int i = 0; i < 200 && !(ZorvanApp && ZorvanApp->Connected()); ++i) Pump(50);
    QAction* open = nullptr;
    for (int i = 0; i < 100 && !open; ++i) {
      for (QToolBar* tb : form->findChildren<QToolBar*>())
        for (QAction* a : tb->actions())
          if (a->objectName() == "ActionTraceWindow") open = a;
      if (!open) Pump(50);
    }
    if (!open) return;
    open->trigger();
    for (QWidget* x : QApplication::topLevelWidgets())
      if (x->objectName() == "TraceForm")
        if (auto* b = dynamic_cast<TTraceBasisForm*>(x)) w = static_cast<TTraceForm*>(b);
    ok = w != nullptr;
  }
  ~Program() {
    form.reset();
    sim.Stop();
    ResetProgramRecords();
  }
};

void RunProgramTrace(benchmark::State& state, int buffer, int sampletime) {
  Program p;
  if (!p.ok) {
    state.SkipWithError("program did not start");
    return;
  }
  double received = 0, lost = 0, gaps = 0, seconds = 0;
  for (auto _ : state) {
    // Curve 1 is the controller's sample counter: a gap shows as a step other than 1.
    p.w->Settings().mode.Source1 = 17;
    p.w->Settings().mode.Source2 = 1;
    p.w->Settings().mode.Buffer = buffer;
    p.w->Settings().mode.Sampletime = sampletime;
    const size_t sentBefore = p.sim.SentSamples().size();
    p.w->Start();
    QElapsedTimer t;
    t.start();
    Pump(3000);
    p.w->Stop();
    Pump(300);  // the last block drains
    seconds = t.elapsed() / 1000.0;
    const double sent = static_cast<double>(p.sim.SentSamples().size() - sentBefore);
    const scopelane::TTraceCurve& c = p.w->Curve(0);
    received = static_cast<double>(c.Count()) + 1;  // the first one after the reset is dropped
    lost = sent - received;
    for (size_t i = 1; i < c.Count(); ++i)
      if ((c.Value(i) - c.Value(i - 1) + 65536) % 65536 != 1) ++gaps;
  }
  state.counters["samples_per_s"] = received / seconds;
  // Sent after the stop (the rest of a block) or before the first plotted one.
  state.counters["sent_not_plotted"] = lost;
  state.counters["gaps"] = gaps;
}
void BM_ProgramBlock1000x1ms(benchmark::State& s) { RunProgramTrace(s, 1000, 1); }
void BM_ProgramSingleControllerTimed(benchmark::State& s) { RunProgramTrace(s, 1, 1); }
void BM_ProgramPcTimed2ms(benchmark::State& s) { RunProgramTrace(s, 1, 2); }
BENCHMARK(BM_ProgramBlock1000x1ms)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ProgramSingleControllerTimed)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ProgramPcTimed2ms)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
