// The chart facade over the shared chart adapter.
#include <QColor>
#include <QWidget>

#include <QCoreApplication>

#include "TuningChart.h"
#include "zchart/ChartAdapter.h"

namespace gainpilot {

// Holds the adapter by plain pointer and has no destructor, so deleting an Impl leaves the adapter
// alone.
struct TuningChart::Impl {
  zchart::TChartAdapter* chart = nullptr;
  // The legend lists a series only while it is shown and meant for it.
  bool inLegend[kSeries] = {};
  // Must run after either input changes. A series meant for the legend drops out when hidden and
  // returns when shown, because inLegend keeps the wish meanwhile.
  void UpdateLegend(int s) { chart->SetSeriesInLegend(s, inLegend[s] && chart->SeriesVisible(s)); }
  static zchart::Axis Axis(ChartAxis a) { return a == ChartAxis::Left ? zchart::Axis::Left : zchart::Axis::Bottom; }
  // Guards the inLegend array as well as the adapter: -1 and 8 are refused, 0 to 7 pass.
  bool Valid(int s) const { return s >= 0 && s < kSeries; }
};

TuningChart::TuningChart(QWidget* parent) : QObject(parent), d_(new Impl) {
  d_->chart = new zchart::TChartAdapter(parent);
  zchart::TChartAdapter* c = d_->chart;
  c->SetObjectName("Chart1");
  c->Widget()->setCursor(Qt::CrossCursor);
  c->SetAxisTitle(zchart::Axis::Bottom, "ms");
  c->SetAxisTitle(zchart::Axis::Left, "y");
  c->SetAxisVisible(zchart::Axis::Right, false);
  c->SetTitleVisible(false);
  c->SetLegendVisible(true);
  c->SetLegendAtBottom(false);
  c->SetPanning(false, false);
  c->SetZoomEnabled(false);
  // With automatic scaling off on both axes, the ranges are left to SetRange and ZoomByPercent.
  c->SetAxisAuto(zchart::Axis::Left, false);
  c->SetAxisAuto(zchart::Axis::Bottom, false);
  const struct {
    const char* title;
    QColor color;
  } spec[kSeries] = {{"Istwert", Qt::red},  {"Sollwert", Qt::darkGreen}, {"Istwert", Qt::red},  {"Sollwert", Qt::darkGreen},
                     {"Korridor", Qt::blue}, {"Korridor", Qt::blue},      {"Korridor", Qt::blue}, {"Korridor", Qt::blue}};
  // The facade passes its series numbers to the adapter unchanged, so the order of spec must match
  // the numbering the header promises.
  for (int i = 0; i < kSeries; ++i) {
    // The series' titles stand in the legend; the language module translates them.
    c->AddSeries(QCoreApplication::translate("TGainAssistForm", spec[i].title), spec[i].color);
    // Series 0 to 3 start as legend entries, the corridors 4 to 7 do not. This follows AddSeries
    // because UpdateLegend asks the adapter about series i.
    d_->inLegend[i] = i < 4;
    d_->UpdateLegend(i);
  }
  // Having this as context ends the connection with the facade, even if the adapter outlives it.
  // The cursor point is dropped.
  connect(c, &zchart::TChartAdapter::WheelTurned, this, [this](QPoint, int delta) { emit Wheel(delta); });
}

TuningChart::~TuningChart() { delete d_; }

QWidget* TuningChart::Widget() const { return d_->chart->Widget(); }

// One count serves both arrays, so x and y must be equally long.
void TuningChart::SetData(int s, const Series& data) { SetData(s, data.x.data(), data.y.data(), data.size()); }

void TuningChart::SetData(int s, const double* x, const double* y, std::size_t n) {
  if (d_->Valid(s)) d_->chart->SetSeriesData(s, x, y, n);
}

void TuningChart::Append(int s, const double* x, const double* y, std::size_t n) {
  // An empty batch never reaches the adapter, so its pointers don't matter when n is 0.
  if (d_->Valid(s) && n > 0) d_->chart->AppendSeriesData(s, x, y, n);
}

void TuningChart::Clear(int s) {
  if (d_->Valid(s)) d_->chart->ClearSeries(s);
}

std::size_t TuningChart::Count(int s) const { return d_->Valid(s) ? d_->chart->SeriesPointCount(s) : 0; }

void TuningChart::SetVisible(int s, bool visible) {
  if (!d_->Valid(s)) return;
  // Visibility goes first, since UpdateLegend reads it back from the adapter.
  d_->chart->SetSeriesVisible(s, visible);
  d_->UpdateLegend(s);
}

bool TuningChart::Visible(int s) const { return d_->Valid(s) && d_->chart->SeriesVisible(s); }

void TuningChart::SetInLegend(int s, bool inLegend) {
  if (!d_->Valid(s)) return;
  d_->inLegend[s] = inLegend;
  d_->UpdateLegend(s);
}

QString TuningChart::Title(int s) const { return d_->Valid(s) ? d_->chart->SeriesTitle(s) : QString(); }

void TuningChart::SetRange(ChartAxis a, double min, double max) { d_->chart->SetAxisRange(Impl::Axis(a), min, max); }

ChartRange TuningChart::Range(ChartAxis a) const {
  zchart::Range r = d_->chart->AxisRange(Impl::Axis(a));
  return {r.min, r.max};
}

void TuningChart::SetAxisTitle(ChartAxis a, const QString& title) { d_->chart->SetAxisTitle(Impl::Axis(a), title); }
QString TuningChart::AxisTitle(ChartAxis a) const { return d_->chart->AxisTitle(Impl::Axis(a)); }

// With the header's formula, 110 turns a range of 0..1000 into 100..900, and 90 widens it to
// -100..1100.
void TuningChart::ZoomByPercent(double percent) { d_->chart->ZoomByPercent(percent); }

void TuningChart::Replot() { d_->chart->Replot(); }

int TuningChart::ReplotCount() const { return d_->chart->ReplotCount(); }

}  // namespace gainpilot
