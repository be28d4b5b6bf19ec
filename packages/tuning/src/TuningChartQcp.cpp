// The chart facade over QCustomPlot, used when the shared chart adapter is
// not part of the build.
#include <qcustomplot.h>

#include "TuningChart.h"

namespace gainpilot {

namespace {
// Subclassed only to get at the wheel event, which QCustomPlot delivers through a virtual handler
// and not as a signal of its own with a plain delta.
class Plot : public QCustomPlot {
 public:
  Plot(QWidget* parent, TuningChart* owner) : QCustomPlot(parent), owner_(owner) {}

 protected:
  void wheelEvent(QWheelEvent* e) override {
    // Only the vertical part is reported, and the base handler is not called, so the plot does not
    // zoom by itself. What a turn does is up to whoever is connected to Wheel.
    emit owner_->Wheel(e->angleDelta().y());
    e->accept();
  }

 private:
  TuningChart* owner_;
};
}  // namespace

// The plot belongs to its parent widget and the graphs belong to the plot; these are plain
// pointers, and deleting Impl frees neither.
struct TuningChart::Impl {
  Plot* plot = nullptr;
  QCPGraph* graphs[kSeries] = {};
  int replots = 0;
  QCPAxis* Axis(ChartAxis a) const { return a == ChartAxis::Left ? plot->yAxis : plot->xAxis; }
};

TuningChart::TuningChart(QWidget* parent) : QObject(parent), d_(new Impl) {
  d_->plot = new Plot(parent, this);
  d_->plot->setObjectName("Chart1");
  d_->plot->setCursor(Qt::CrossCursor);
  d_->plot->xAxis->setLabel("ms");
  d_->plot->yAxis->setLabel("y");
  d_->plot->xAxis2->setVisible(false);
  d_->plot->yAxis2->setVisible(false);
  d_->plot->legend->setVisible(true);
  // Inset element 0 is the legend, which QCustomPlot places in the top right corner by default.
  d_->plot->axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignTop | Qt::AlignHCenter);
  const struct {
    const char* title;
    QColor color;
  } spec[kSeries] = {{"Istwert", Qt::red},  {"Sollwert", Qt::darkGreen}, {"Istwert", Qt::red},  {"Sollwert", Qt::darkGreen},
                     {"Korridor", Qt::blue}, {"Korridor", Qt::blue},      {"Korridor", Qt::blue}, {"Korridor", Qt::blue}};
  for (int i = 0; i < kSeries; ++i) {
    QCPGraph* g = d_->plot->addGraph();
    g->setName(QString::fromUtf8(spec[i].title));
    g->setPen(QPen(spec[i].color));
    g->setAdaptiveSampling(true);
    d_->graphs[i] = g;
    // addGraph enters each new graph in the legend, so the corridors, which share one title, are
    // taken out again.
    if (i >= 4) g->removeFromLegend();
  }
}

TuningChart::~TuningChart() { delete d_; }

QWidget* TuningChart::Widget() const { return d_->plot; }

void TuningChart::SetData(int s, const Series& data) { SetData(s, data.x.data(), data.y.data(), data.size()); }

void TuningChart::SetData(int s, const double* x, const double* y, std::size_t n) {
  if (s < 0 || s >= kSeries) return;
  // QCustomPlot takes its points as vectors, so the raw arrays are copied first. The count is cast
  // to int and must fit one.
  QVector<double> kx(static_cast<int>(n)), vy(static_cast<int>(n));
  for (std::size_t i = 0; i < n; ++i) {
    kx[static_cast<int>(i)] = x[i];
    vy[static_cast<int>(i)] = y[i];
  }
  // The last argument declares x already ascending, which skips the sort; callers must pass the
  // points in that order.
  d_->graphs[s]->setData(kx, vy, true);
}

void TuningChart::Append(int s, const double* x, const double* y, std::size_t n) {
  if (s < 0 || s >= kSeries || n == 0) return;
  QVector<double> kx(static_cast<int>(n)), vy(static_cast<int>(n));
  for (std::size_t i = 0; i < n; ++i) {
    kx[static_cast<int>(i)] = x[i];
    vy[static_cast<int>(i)] = y[i];
  }
  // Here the flag vouches only for the order within the new batch. Earlier points stay in place.
  d_->graphs[s]->addData(kx, vy, true);
}

void TuningChart::Clear(int s) {
  // Removes the points but keeps the graph, with its name, pen and visibility, ready for new data.
  if (s >= 0 && s < kSeries) d_->graphs[s]->data()->clear();
}

std::size_t TuningChart::Count(int s) const {
  return s >= 0 && s < kSeries ? static_cast<std::size_t>(d_->graphs[s]->dataCount()) : 0;
}

void TuningChart::SetVisible(int s, bool visible) {
  if (s >= 0 && s < kSeries) d_->graphs[s]->setVisible(visible);
}

bool TuningChart::Visible(int s) const { return s >= 0 && s < kSeries && d_->graphs[s]->visible(); }

void TuningChart::SetInLegend(int s, bool inLegend) {
  if (s < 0 || s >= kSeries) return;
  if (inLegend) d_->graphs[s]->addToLegend();
  else d_->graphs[s]->removeFromLegend();
}

QString TuningChart::Title(int s) const { return s >= 0 && s < kSeries ? d_->graphs[s]->name() : QString(); }

// Changes the axis only; the picture follows with the next replot.
void TuningChart::SetRange(ChartAxis a, double min, double max) { d_->Axis(a)->setRange(min, max); }

ChartRange TuningChart::Range(ChartAxis a) const {
  QCPRange r = d_->Axis(a)->range();
  return {r.lower, r.upper};
}

void TuningChart::SetAxisTitle(ChartAxis a, const QString& title) { d_->Axis(a)->setLabel(title); }
QString TuningChart::AxisTitle(ChartAxis a) const { return d_->Axis(a)->label(); }

void TuningChart::ZoomByPercent(double percent) {
  for (ChartAxis a : {ChartAxis::Bottom, ChartAxis::Left}) {
    ChartRange r = Range(a);
    // Each bound moves by the same share of the span. For 0 to 1000, 110 percent moves them by 100
    // to 100 and 900, a closer view; 90 percent gives -100 and 1100, and 100 changes nothing.
    const double in = (r.max - r.min) * (percent - 100.0) / 100.0;
    SetRange(a, r.min + in, r.max - in);
  }
}

void TuningChart::Replot() {
  // Counts calls of this method, not replots that the plot starts itself, for example when it is
  // resized.
  ++d_->replots;
  // Repaints before returning instead of queueing the update in the event loop.
  d_->plot->replot(QCustomPlot::rpImmediateRefresh);
}

int TuningChart::ReplotCount() const { return d_->replots; }

}  // namespace gainpilot
