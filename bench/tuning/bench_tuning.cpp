// The tuning assistant's two hot paths:
// - EvaluateStep over a step of 10,000 samples (a 10 s step at 1 kHz after
//   200 samples at the start value: the evaluation cuts out all 10,000 and
//   measures them); goal under 1 ms.
// - One frame of the live chart while a continuous sequence runs: 50 new
//   samples (50 ms at 1 kHz) appended to both live series, the bottom axis
//   scrolled and the chart redrawn, with the recording already holding N
//   points; goal under 16 ms.
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QVBoxLayout>
#include <QWidget>
#include <cmath>
#include <cstdlib>
#include <random>

#include "StepEvaluation.h"
#include "TuningChart.h"

namespace {

// A second-order step response with overshoot and noise: `before` samples
// at 0 rpm, then a step to 1000 rpm, toggling back and forth every `hold`
// samples.
void Response(gainpilot::Series& a, gainpilot::Series& s, int n, int before = 0, int hold = 1000) {
  std::mt19937 rng(7);
  std::normal_distribution<double> noise(0, 1.5);
  double y = 0, v = 0;
  for (int i = 0; i < n; ++i) {
    const double target = i < before ? 0 : ((i - before) / hold) % 2 ? 0 : 1000;
    const double w = 0.08, z = 0.45;
    v += w * w * (target - y) - 2 * z * w * v;
    y += v;
    s.push(i + 1, target);
    a.push(i + 1, std::round(y + noise(rng)));
  }
}

void BM_EvaluateStep10k(benchmark::State& state) {
  constexpr int kBefore = 200, kStep = 10000;
  gainpilot::Series a, s;
  // The step runs from the last sample at 0 (index kBefore - 1) to the last
  // sample of the recording, where the evaluation finds its end.
  Response(a, s, kBefore + kStep, kBefore, kStep + 1);
  for (auto _ : state) {
    auto r = gainpilot::EvaluateStep(a, s, {0, 1000, 30, false});
    benchmark::DoNotOptimize(r);
    if (!r || r->riseTime == 0) state.SkipWithError("no step found");
  }
  state.counters["step_samples"] = kStep;
}
BENCHMARK(BM_EvaluateStep10k)->Unit(benchmark::kMicrosecond);

void BM_LiveChartFrame(benchmark::State& state) {
  const int existing = static_cast<int>(state.range(0));
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  gainpilot::TuningChart chart(&window);
  layout->addWidget(chart.Widget());
  window.resize(459, 460);  // the chart's share of the 729 x 521 window
  window.show();
  gainpilot::Series a, s;
  Response(a, s, existing + 50 * 4000);
  chart.Append(0, a.x.data(), a.y.data(), static_cast<std::size_t>(existing));
  chart.Append(1, s.x.data(), s.y.data(), static_cast<std::size_t>(existing));
  chart.SetRange(gainpilot::ChartAxis::Left, -200, 1200);
  std::size_t at = static_cast<std::size_t>(existing);
  for (auto _ : state) {
    if (at + 50 > a.size()) {
      state.SkipWithError("out of samples");
      break;
    }
    chart.Append(0, a.x.data() + at, a.y.data() + at, 50);
    chart.Append(1, s.x.data() + at, s.y.data() + at, 50);
    at += 50;
    chart.SetRange(gainpilot::ChartAxis::Bottom, a.x[at - 1] - 4000, a.x[at - 1] + 100);
    chart.Replot();
  }
}
BENCHMARK(BM_LiveChartFrame)->Arg(1000)->Arg(60000)->Arg(600000)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
