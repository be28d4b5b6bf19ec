/*
 * Wraps a QCustomPlot widget with a bottom and two vertical axes behind an adapter that addresses
 * series by index and axes by enum value. A series draws either points copied into its graph or
 * points read at draw time from a caller's source and thinned to the pixel columns. Changes to
 * data and ranges show up on the next redraw, and label steps are worked out from the current
 * ranges just before it. The plot subclass and the adapter share one Impl record, which ties mouse
 * presses, range changes and zoom state together. Exports paint the same plot into a file or
 * device.
 */
#include "zchart/ChartAdapter.h"

#include <QFontMetrics>
#include <QPdfWriter>
#include <QSaveFile>
#include <QSvgGenerator>
#include <algorithm>
#include <cmath>
#include <qcustomplot.h>

namespace zchart {

// Picks the smallest step of the form 1, 2 or 5 times a power of ten that needs no more than
// maxLabels steps for the span. A span of 10 with 4 labels gives raw 2.5 and base 1, so 1 and 2
// are too small and the result is 5.
double NiceIncrement(double span, int maxLabels) {
  span = std::fabs(span);
  // Written as a negated comparison so that NaN is caught along with zero; log10 below needs a
  // positive, finite value.
  if (!(span > 0) || !std::isfinite(span)) return 1.0;
  if (maxLabels < 1) maxLabels = 1;
  const double raw = span / maxLabels;
  double base = std::pow(10.0, std::floor(std::log10(raw)));
  // The first pass normally succeeds, since 10 * base reaches raw. The further passes cover a base
  // that came out one decade low through rounding in log10 or pow.
  for (int guard = 0; guard < 4; ++guard) {
    for (double m : {1.0, 2.0, 5.0, 10.0})
      if (m * base >= raw * (1 - 1e-12)) return m * base;
    base *= 10;
  }
  return raw;
}

// Fixed label steps; labels optionally scaled (index -> ms).
class ScaledTicker : public QCPAxisTickerFixed {
 public:
  // Multiplies the tick position for display only; the ticks themselves stay in axis units.
  double factor = 1;
  // A negative value keeps the axis's own number format; zero or more fixes the number of
  // decimals.
  int decimals = -1;
  // Public way to the protected override, so that AxisLabel produces exactly the text the axis
  // would draw.
  QString Label(double tick, const QLocale& locale, QChar formatChar, int precision) {
    return getTickLabel(tick, locale, formatChar, precision);
  }

 protected:
  QString getTickLabel(double tick, const QLocale& locale, QChar formatChar, int precision) override {
    if (factor == 1 && decimals < 0) return QCPAxisTickerFixed::getTickLabel(tick, locale, formatChar, precision);
    const double v = tick * factor;
    // With factor 0.5 and decimals 1, a tick at 25 reads "12.5". The fixed form always uses a
    // decimal point, while the other one follows the locale.
    return decimals < 0 ? locale.toString(v, formatChar.toLatin1(), precision) : QString::number(v, 'f', decimals);
  }
};

// First index in [lo, hi) whose x is not below key (hi when none), searched
// outward from a guess: on evenly spaced points the guess is the answer, so
// a column costs a probe or two instead of a search through the whole trace.
std::size_t LowerBoundNear(const SeriesSource& src, double key, std::size_t lo, std::size_t hi, std::size_t guess) {
  // The x values in [lo, hi) must not decrease. An exact guess costs two reads, one showing that
  // it is not below key and one showing that its left neighbour is. A guess equal to hi is allowed
  // and is never read.
  guess = std::clamp(guess, lo, hi);
  std::size_t l = lo, r = hi;  // the answer lies in [l, r]
  if (guess < hi && src.X(guess) < key) {
    l = guess + 1;
    // Doubles the stride to the right. Everything before l is known to be below key, so when the
    // stride would pass hi without a hit, r stays at hi and the bisection finishes the rest.
    for (std::size_t step = 1; l + step - 1 < hi; step *= 2) {
      if (src.X(l + step - 1) >= key) {
        r = l + step - 1;
        break;
      }
      l += step;
    }
  } else {
    r = guess;
    // Mirror image to the left: r is always a position known not to be below key, or hi. The
    // stride is cut to r - lo, so the probe cannot run below lo; reaching lo ends the loop with lo
    // as the answer.
    for (std::size_t step = 1; r > lo;) {
      const std::size_t probe = r - std::min(step, r - lo);
      if (src.X(probe) < key) {
        l = probe + 1;
        break;
      }
      r = probe;
      step *= 2;
    }
  }
  // Plain bisection of what the strides left over; after an exact guess l equals r already and
  // nothing is read here.
  while (l < r) {
    const std::size_t mid = l + (r - l) / 2;
    if (src.X(mid) < key)
      l = mid + 1;
    else
      r = mid;
  }
  return l;
}

// The points a source series draws for the key range of its axis: all of
// them while they are few against the columns of pixels, else per column its
// lowest and highest value (and its first and last one next to a gap). One
// point beyond each edge keeps the line running to the border. Axis units.
std::vector<std::pair<double, double>> SourceLine(const SeriesSource& src, const QCPRange& keys, double columns) {
  std::vector<std::pair<double, double>> out;
  const std::size_t n = src.Count();
  // The negated test also refuses a NaN range, and a zero width would make perColumn zero and
  // divide by it further down.
  if (n == 0 || !(keys.size() > 0)) return out;
  std::size_t begin = src.LowerBound(keys.lower);
  std::size_t end = src.UpperBound(keys.upper);
  if (begin > 0) --begin;
  if (end < n) ++end;
  if (begin >= end) return out;
  columns = std::max(1.0, columns);
  // Thinning pays off only above two points per column: at 1000 columns, up to 2000 points go out
  // unchanged.
  if (static_cast<double>(end - begin) <= 2 * columns) {
    out.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i) out.emplace_back(src.X(i), src.Y(i));
    return out;
  }
  const double perColumn = keys.size() / columns;
  // Average spacing of the visible points, used only to guess where the next column starts. Uneven
  // spacing makes the search longer but does not change its result.
  const double step = (src.X(end - 1) - src.X(begin)) / static_cast<double>(end - 1 - begin);
  // A column emits at most four points: its first, the two extremes and its last.
  out.reserve(static_cast<std::size_t>(columns) * 4 + 8);
  std::size_t i = begin;
  // Starting at -2 makes a point in column -1, just outside the left edge, count as joined, while
  // a trace that begins at column 0 or later gets its real first point.
  double previous = -2;  // column of the points before
  while (i < end) {
    const double column = std::floor((src.X(i) - keys.lower) / perColumn);
    const double next = keys.lower + (column + 1) * perColumn;
    // With a spacing of 0.1, a column width of 1 and x at the column's start, the next column is
    // expected 10 points ahead. If all x are equal the spacing is 0 and the guess is simply the
    // next point.
    const double ahead = step > 0 ? std::ceil((next - src.X(i)) / step) : 1;
    // Clamping comes before the conversion to an integer, so a huge quotient from a wide gap
    // cannot overflow it and the guess stays at or before end.
    const std::size_t guess = i + static_cast<std::size_t>(std::clamp(ahead, 1.0, static_cast<double>(end - i)));
    // Searching from i + 1 guarantees that each pass consumes at least one point, even when
    // rounding puts the column border at or below X(i).
    const std::size_t j = LowerBoundNear(src, next, i + 1, end, guess);
    if (j == i + 1) {
      out.emplace_back(src.X(i), src.Y(i));
    } else {
      // Neighbouring columns join through their extremes; after or before a
      // gap the line meets the real first or last point.
      double lo = 0, hi = 0;
      src.YRange(i, j, lo, hi);
      const double x = src.X(i), first = src.Y(i), last = src.Y(j - 1);
      if (column != previous + 1) out.emplace_back(x, first);
      // The order of the extremes follows the column's trend, so the joins to the neighbours cross
      // less. Values 3, 9, 1, 5 start at 3 and end at 5, which counts as rising, and go out as 1
      // then 9, both at the x of the first point.
      const bool rising = last >= first;
      out.emplace_back(x, rising ? lo : hi);
      out.emplace_back(x, rising ? hi : lo);
      // If column 4 is followed by points in column 7, then 7 differs from 5 and the real last
      // point is added here; the next pass sees 7 against 4 + 1 and adds the real first one.
      const bool gapAfter = j < end && std::floor((src.X(j) - keys.lower) / perColumn) != column + 1;
      if (gapAfter || j == end) out.emplace_back(src.X(j - 1), last);
    }
    previous = column;
    i = j;
  }
  return out;
}

// A line series that draws either its own points (QCPGraph) or, when given
// one, straight from a source of the caller's.
class SeriesGraph : public QCPGraph {
 public:
  SeriesGraph(QCPAxis* key, QCPAxis* value) : QCPGraph(key, value) {}
  // The pointer is borrowed: the source has to stay alive as long as it is set, because drawing
  // and range queries read from it each time. Null switches back to the graph's own points.
  void SetSource(const SeriesSource* source) { source_ = source; }
  const SeriesSource* Source() const { return source_; }

  // For a source the result depends on the current key range and on the axis width in pixels, so
  // it changes with zooming and resizing. The graph's own points are returned unthinned.
  std::vector<std::pair<double, double>> Line() const {
    if (!source_) {
      std::vector<std::pair<double, double>> out;
      for (auto it = data()->constBegin(); it != data()->constEnd(); ++it) out.emplace_back(it->key, it->value);
      return out;
    }
    QCPAxis* k = keyAxis();
    if (!k) return {};
    // The absolute value keeps the column count positive when the axis runs in reverse.
    const double columns = std::fabs(k->coordToPixel(k->range().upper) - k->coordToPixel(k->range().lower));
    return SourceLine(*source_, k->range(), columns);
  }

  // Reads just the two end points, which relies on the source's x values being in ascending order.
  // The sign domain is not applied to a source.
  QCPRange getKeyRange(bool& found, QCP::SignDomain domain = QCP::sdBoth) const override {
    if (!source_) return QCPGraph::getKeyRange(found, domain);
    found = source_->Count() > 0;
    return found ? QCPRange(source_->X(0), source_->X(source_->Count() - 1)) : QCPRange();
  }
  QCPRange getValueRange(bool& found, QCP::SignDomain domain = QCP::sdBoth,
                         const QCPRange& inKeyRange = QCPRange()) const override {
    if (!source_) return QCPGraph::getValueRange(found, domain, inKeyRange);
    std::size_t first = 0, last = source_->Count();
    // A default-constructed range stands for "no restriction", as in the base class, so the whole
    // source is scanned for its extremes.
    if (inKeyRange != QCPRange()) {
      first = source_->LowerBound(inKeyRange.lower);
      last = source_->UpperBound(inKeyRange.upper);
    }
    found = first < last;
    if (!found) return QCPRange();
    double lo = 0, hi = 0;
    source_->YRange(first, last, lo, hi);
    return QCPRange(lo, hi);
  }
  double selectTest(const QPointF& pos, bool onlySelectable, QVariant* details = nullptr) const override {
    // A negative distance tells QCustomPlot that the series was not hit, so a sourced series
    // cannot be selected by clicking. The base test would search the graph's own points, which are
    // empty then.
    return source_ ? -1 : QCPGraph::selectTest(pos, onlySelectable, details);
  }

 protected:
  // A sourced series is drawn as one bare polyline from Line(); line style, scatter symbols and
  // fill set on the graph have no effect on it.
  void draw(QCPPainter* painter) override {
    if (!source_) {
      QCPGraph::draw(painter);
      return;
    }
    QCPAxis* k = keyAxis();
    QCPAxis* v = valueAxis();
    if (!k || !v) return;
    const std::vector<std::pair<double, double>> line = Line();
    if (line.empty()) return;
    QVector<QPointF> pixels;
    pixels.reserve(static_cast<qsizetype>(line.size()));
    for (const auto& [x, y] : line) pixels.append(QPointF(k->coordToPixel(x), v->coordToPixel(y)));
    painter->setPen(pen());
    painter->setBrush(Qt::NoBrush);
    applyDefaultAntialiasingHint(painter);
    drawPolyline(painter, pixels);
  }

 private:
  const SeriesSource* source_ = nullptr;
};

// The plot widget: forwards the mouse and arms the rubber band only while
// Shift is held in zoom mode.
class ChartPlot : public QCustomPlot {
 public:
  ChartPlot(TChartAdapter* owner, QWidget* parent) : QCustomPlot(parent), owner_(owner) {}

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void leaveEvent(QEvent* e) override {
    QCustomPlot::leaveEvent(e);
    emit owner_->MouseLeft();
  }
  void resizeEvent(QResizeEvent* e) override {
    QCustomPlot::resizeEvent(e);
    emit owner_->Resized();
  }

 private:
  TChartAdapter* owner_;
};

struct TChartAdapter::Impl {
  ChartPlot* plot = nullptr;
  // A series number is an index into this vector. Entries are only ever appended, so numbers
  // handed out stay valid; the plot owns the graphs.
  std::vector<SeriesGraph*> graphs;
  // Created on first showing. While shown it belongs to the plot's layout; while hidden it is
  // outside the layout and the adapter has to delete it.
  QCPTextElement* title = nullptr;
  QString titleText;
  bool titleVisible = true;
  // The three-element arrays here are indexed by the Axis value, and several loops cast 0 to 2
  // back to Axis, so the enum must keep to exactly these values.
  bool autoAxis[3] = {false, false, false};
  double margin[3] = {1, 1, 1};
  QSharedPointer<ScaledTicker> tickers[3];
  bool panH = false, panV = false;
  bool zoomEnabled = false;
  bool zoomed = false;
  // Ranges from before the first zoom, meaningful only while zoomed is set or a zoom is being
  // started.
  QCPRange saved[3];
  bool dragging = false;
  bool rectAccepted = false;
  bool reverting = false;
  // Returns true to let a horizontal drag go ahead and false to refuse it; when empty, every drag
  // is allowed.
  std::function<bool(const Range&)> veto;
  // Counts calls to Replot, not the redraws the plot starts by itself.
  int replots = 0;

  QCPAxis* AxisOf(Axis a) const {
    switch (a) {
      case Axis::Left: return plot->yAxis;
      case Axis::Right: return plot->yAxis2;
      case Axis::Bottom: return plot->xAxis;
    }
    return plot->xAxis;
  }
  SeriesGraph* Graph(int s) const {
    return s >= 0 && s < static_cast<int>(graphs.size()) ? graphs[static_cast<std::size_t>(s)] : nullptr;
  }
  // Estimates how many labels fit side by side. With labels 50 pixels wide and a font height of
  // 15, the bottom axis needs 65 pixels per label, so 650 pixels take 10. Vertical axes allow two
  // font heights per label. The result is at least 2.
  int MaxLabels(Axis a) const {
    QCPAxis* ax = AxisOf(a);
    QRect r = plot->axisRect()->rect();
    // Before the first layout the axis rectangle may be empty; the widget's rectangle less rough
    // margins for the axes stands in for it.
    if (r.width() <= 0 || r.height() <= 0) r = plot->rect().adjusted(60, 10, -60, -40);
    const QFontMetrics fm(ax->tickLabelFont());
    if (a == Axis::Bottom) {
      const QCPRange rg = ax->range();
      const int wide = std::max(fm.horizontalAdvance(QString::number(rg.lower, 'g', 8)),
                                fm.horizontalAdvance(QString::number(rg.upper, 'g', 8)));
      return std::max(2, r.width() / std::max(1, wide + fm.height()));
    }
    return std::max(2, r.height() / std::max(1, 2 * fm.height()));
  }
  void UpdateTicker(Axis a) {
    const QCPRange rg = AxisOf(a)->range();
    tickers[static_cast<int>(a)]->setTickStep(NiceIncrement(rg.size(), MaxLabels(a)));
  }
  void UpdateTickers() {
    for (Axis a : {Axis::Left, Axis::Right, Axis::Bottom}) UpdateTicker(a);
  }
};

void ChartPlot::mousePressEvent(QMouseEvent* e) {
  auto* d = owner_->d.get();
  const bool zoomDrag = d->zoomEnabled && e->button() == Qt::LeftButton && (e->modifiers() & Qt::ShiftModifier);
  // Has to be set before the base handler runs, since that one decides from the mode whether this
  // press starts a rubber band or a drag.
  setSelectionRectMode(zoomDrag ? QCP::srmZoom : QCP::srmNone);
  // Saved only when not yet zoomed, so several zooms in a row still undo to the ranges before the
  // first. A press whose rectangle is never accepted does no harm, as zoomed stays false.
  if (zoomDrag && !d->zoomed)
    for (int i = 0; i < 3; ++i) d->saved[i] = d->AxisOf(static_cast<Axis>(i))->range();
  // Marks the range changes that follow as the user's; the rangeChanged handlers report
  // AxisDragged only while this is set.
  d->dragging = !zoomDrag && e->button() == Qt::LeftButton;
  QCustomPlot::mousePressEvent(e);
}

void ChartPlot::mouseReleaseEvent(QMouseEvent* e) {
  // The plot zooms into an accepted rectangle inside its own release
  // handling, after the signal: Zoomed goes out once the ranges are new.
  QCustomPlot::mouseReleaseEvent(e);
  auto* d = owner_->d.get();
  d->dragging = false;
  if (d->rectAccepted) {
    d->rectAccepted = false;
    d->zoomed = true;
    emit owner_->Zoomed();
  }
}

TChartAdapter::TChartAdapter(QWidget* parent) : QObject(parent), d(std::make_unique<Impl>()) {
  d->plot = new ChartPlot(this, parent);
  QCustomPlot* p = d->plot;
  p->setObjectName(QStringLiteral("Chart"));
  p->setNoAntialiasingOnDrag(true);
  p->setPlottingHint(QCP::phFastPolylines, true);
  for (int i = 0; i < 3; ++i) {
    d->tickers[i] = QSharedPointer<ScaledTicker>(new ScaledTicker);
    // Without a scale strategy the ticker uses the given step as it is; the choice of step is left
    // to UpdateTicker.
    d->tickers[i]->setScaleStrategy(QCPAxisTickerFixed::ssNone);
    d->AxisOf(static_cast<Axis>(i))->setTicker(d->tickers[i]);
  }
  p->yAxis2->setVisible(false);
  p->yAxis2->setTickLabels(true);
  p->axisRect()->setRangeDragAxes(QList<QCPAxis*>{p->xAxis}, QList<QCPAxis*>{p->yAxis, p->yAxis2});
  p->axisRect()->setRangeZoomAxes(QList<QCPAxis*>{p->xAxis}, QList<QCPAxis*>{p->yAxis, p->yAxis2});
  p->axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignBottom | Qt::AlignHCenter);
  p->legend->setVisible(false);
  p->selectionRect()->setPen(QPen(Qt::DashLine));
  connect(p->selectionRect(), &QCPSelectionRect::accepted, this, [this](const QRect&, QMouseEvent*) { d->rectAccepted = true; });
  // Every redraw, the plot's own after a drag or a zoom included, labels
  // the axes in the steps of their current ranges.
  connect(p, &QCustomPlot::beforeReplot, this, [this] { d->UpdateTickers(); });
  connect(p, &QCustomPlot::mouseMove, this, [this](QMouseEvent* e) { emit MouseMoved(e->pos(), e->buttons()); });
  connect(p, &QCustomPlot::mousePress, this,
          [this](QMouseEvent* e) { emit MousePressed(e->pos(), e->button(), e->modifiers()); });
  connect(p, &QCustomPlot::mouseRelease, this, [this](QMouseEvent* e) { emit MouseReleased(e->pos(), e->button()); });
  connect(p, &QCustomPlot::mouseWheel, this,
          [this](QWheelEvent* e) { emit WheelTurned(e->position().toPoint(), e->angleDelta().y()); });
  connect(p->xAxis, qOverload<const QCPRange&, const QCPRange&>(&QCPAxis::rangeChanged), this,
          [this](const QCPRange& now, const QCPRange& old) {
            // Changes made by program code pass without a signal or veto. The reverting flag stops
            // the recursion, because putting the old range back raises this same signal again.
            if (d->reverting || !d->dragging) return;
            if (d->veto && !d->veto(Range{now.lower, now.upper})) {
              d->reverting = true;
              d->plot->xAxis->setRange(old);
              d->reverting = false;
              return;
            }
            emit AxisDragged(Axis::Bottom);
          });
  for (Axis a : {Axis::Left, Axis::Right}) {
    connect(d->AxisOf(a), qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this, [this, a](const QCPRange&) {
      if (d->dragging) emit AxisDragged(a);
    });
  }
}

TChartAdapter::~TChartAdapter() {
  // A hidden title was taken out of the layout, so nothing in the layout would free it; a shown
  // one goes with the plot.
  if (d->title && d->plot && !d->titleVisible) delete d->title;
}

QWidget* TChartAdapter::Widget() const { return d->plot; }
void TChartAdapter::SetObjectName(const QString& name) { d->plot->setObjectName(name); }

int TChartAdapter::AddSeries(const QString& title, const QColor& color, Axis yAxis) {
  QCPAxis* y = yAxis == Axis::Right ? d->plot->yAxis2 : d->plot->yAxis;
  if (yAxis == Axis::Right) d->plot->yAxis2->setVisible(true);
  auto* g = new SeriesGraph(d->plot->xAxis, y);  // the plot owns it
  g->setName(title);
  g->setPen(QPen(color));
  // Affects graphs with their own points only; a sourced series is thinned by SourceLine instead.
  g->setAdaptiveSampling(true);
  g->setAntialiased(false);  // a fast line: dense traces draw without antialiasing
  g->setLineStyle(QCPGraph::lsLine);
  d->graphs.push_back(g);
  return static_cast<int>(d->graphs.size()) - 1;
}

int TChartAdapter::SeriesCount() const { return static_cast<int>(d->graphs.size()); }

void TChartAdapter::SetSeriesData(int series, const double* x, const double* y, std::size_t n) {
  SeriesGraph* g = d->Graph(series);
  if (!g) return;
  g->SetSource(nullptr);
  QVector<QCPGraphData> v(static_cast<qsizetype>(n));
  for (std::size_t i = 0; i < n; ++i) v[static_cast<qsizetype>(i)] = QCPGraphData(x[i], y[i]);
  // The flag says that the points are already sorted, so the container does not sort them: x must
  // arrive in ascending order.
  g->data()->set(v, true);
}

void TChartAdapter::SetSeriesData(int series, const std::vector<double>& x, const std::vector<double>& y) {
  // Surplus values of the longer vector are ignored: 5 x values with 3 y values give 3 points.
  SetSeriesData(series, x.data(), y.data(), std::min(x.size(), y.size()));
}

void TChartAdapter::AppendSeriesData(int series, const double* x, const double* y, std::size_t n) {
  SeriesGraph* g = d->Graph(series);
  // An empty append returns before the source is dropped, so it leaves a sourced series as it was.
  if (!g || n == 0) return;
  g->SetSource(nullptr);
  QVector<QCPGraphData> v(static_cast<qsizetype>(n));
  for (std::size_t i = 0; i < n; ++i) v[static_cast<qsizetype>(i)] = QCPGraphData(x[i], y[i]);
  // The new block must be ascending in itself. If it starts before the last existing key, the
  // container merges it into place.
  g->data()->add(v, true);
}

// Overwrites y values in place and leaves the keys alone, so the order needs no upkeep. With 10
// points, first 8 and n 5, only two values are written. A sourced series holds no points of its
// own, so the call does nothing there.
void TChartAdapter::UpdateSeriesValues(int series, std::size_t first, const double* y, std::size_t n) {
  QCPGraph* g = d->Graph(series);
  if (!g) return;
  auto data = g->data();
  const std::size_t size = static_cast<std::size_t>(data->size());
  if (first >= size) return;
  n = std::min(n, size - first);
  auto it = data->begin() + static_cast<int>(first);
  for (std::size_t i = 0; i < n; ++i, ++it) it->value = y[i];
}

void TChartAdapter::ClearSeries(int series) {
  if (QCPGraph* g = d->Graph(series)) g->data()->clear();
}

void TChartAdapter::SetSeriesSource(int series, const SeriesSource* source) {
  SeriesGraph* g = d->Graph(series);
  if (!g) return;
  // The graph's own points are dropped to free their memory, so passing null afterwards leaves an
  // empty series, not the former data.
  g->data()->clear();
  g->SetSource(source);
}

std::size_t TChartAdapter::SeriesPointCount(int series) const {
  SeriesGraph* g = d->Graph(series);
  if (!g) return 0;
  return g->Source() ? g->Source()->Count() : static_cast<std::size_t>(g->data()->size());
}

std::vector<std::pair<double, double>> TChartAdapter::SeriesLine(int series) const {
  SeriesGraph* g = d->Graph(series);
  return g ? g->Line() : std::vector<std::pair<double, double>>{};
}

void TChartAdapter::SetSeriesTitle(int series, const QString& title) {
  if (QCPGraph* g = d->Graph(series)) g->setName(title);
}
QString TChartAdapter::SeriesTitle(int series) const {
  QCPGraph* g = d->Graph(series);
  return g ? g->name() : QString();
}
void TChartAdapter::SetSeriesVisible(int series, bool visible) {
  if (QCPGraph* g = d->Graph(series)) g->setVisible(visible);
}
bool TChartAdapter::SeriesVisible(int series) const {
  QCPGraph* g = d->Graph(series);
  return g && g->visible();
}
void TChartAdapter::SetSeriesInLegend(int series, bool inLegend) {
  QCPGraph* g = d->Graph(series);
  if (!g) return;
  if (inLegend)
    g->addToLegend();
  else
    g->removeFromLegend();
}

bool TChartAdapter::SeriesValueRange(int series, Range& out) const {
  QCPGraph* g = d->Graph(series);
  if (!g) return false;
  bool found = false;
  const QCPRange r = g->getValueRange(found);
  // The caller's range is written only on success; with an unknown series or no data it keeps its
  // old contents.
  if (found) out = Range{r.lower, r.upper};
  return found;
}

bool TChartAdapter::SeriesKeyRange(int series, Range& out) const {
  QCPGraph* g = d->Graph(series);
  if (!g) return false;
  bool found = false;
  const QCPRange r = g->getKeyRange(found);
  if (found) out = Range{r.lower, r.upper};
  return found;
}

void TChartAdapter::SetAxisRange(Axis axis, double min, double max) {
  if (!std::isfinite(min) || !std::isfinite(max)) return;
  if (max < min) std::swap(min, max);
  d->AxisOf(axis)->setRange(min, max);
}

Range TChartAdapter::AxisRange(Axis axis) const {
  const QCPRange r = d->AxisOf(axis)->range();
  return Range{r.lower, r.upper};
}

void TChartAdapter::ScrollAxis(Axis axis, double delta) {
  if (std::isfinite(delta)) d->AxisOf(axis)->moveRange(delta);
}

// Only stores the setting; the range itself moves at the next Replot. The margin is in axis units
// and is added at both ends.
void TChartAdapter::SetAxisAuto(Axis axis, bool automatic, double margin) {
  d->autoAxis[static_cast<int>(axis)] = automatic;
  d->margin[static_cast<int>(axis)] = margin;
}
bool TChartAdapter::AxisAuto(Axis axis) const { return d->autoAxis[static_cast<int>(axis)]; }

// Fits the axis to its visible series: the bottom axis takes them all, a vertical axis just those
// attached to it. Ranges 2 to 8 and 5 to 20 with margin 1 give 1 to 21. Without any data the axis
// keeps its range.
void TChartAdapter::Rescale(Axis axis) {
  bool any = false;
  double lo = 0, hi = 0;
  QCPAxis* ax = d->AxisOf(axis);
  for (QCPGraph* g : d->graphs) {
    if (!g->visible()) continue;
    if (axis != Axis::Bottom && g->valueAxis() != ax) continue;
    bool found = false;
    const QCPRange r = axis == Axis::Bottom ? g->getKeyRange(found) : g->getValueRange(found);
    if (!found) continue;
    if (!any) {
      lo = r.lower;
      hi = r.upper;
      any = true;
    } else {
      lo = std::min(lo, r.lower);
      hi = std::max(hi, r.upper);
    }
  }
  if (!any) return;
  const double m = d->margin[static_cast<int>(axis)];
  // A positive margin also gives a constant series a usable range: all values at 5 with margin 1
  // show as 4 to 6, whereas QCustomPlot ignores a range of zero width.
  ax->setRange(lo - m, hi + m);
}

double TChartAdapter::LabelIncrement(Axis axis) const {
  const QCPRange rg = d->AxisOf(axis)->range();
  return NiceIncrement(rg.size(), d->MaxLabels(axis));
}

void TChartAdapter::SetAxisLabelScale(Axis axis, double factor, int decimals) {
  ScaledTicker& t = *d->tickers[static_cast<int>(axis)];
  // A factor of zero would label every tick 0, so it falls back to 1, as do NaN and infinity.
  t.factor = std::isfinite(factor) && factor != 0 ? factor : 1;
  t.decimals = decimals;
}

QString TChartAdapter::AxisLabel(Axis axis, double value) const {
  QCPAxis* ax = d->AxisOf(axis);
  return d->tickers[static_cast<int>(axis)]->Label(value, ax->parentPlot()->locale(), ax->numberFormat().at(0),
                                                    ax->numberPrecision());
}

void TChartAdapter::SetAxisTitle(Axis axis, const QString& title) { d->AxisOf(axis)->setLabel(title); }
QString TChartAdapter::AxisTitle(Axis axis) const { return d->AxisOf(axis)->label(); }
void TChartAdapter::SetAxisVisible(Axis axis, bool visible) { d->AxisOf(axis)->setVisible(visible); }
void TChartAdapter::SetAxisLabelsVisible(Axis axis, bool visible) { d->AxisOf(axis)->setTickLabels(visible); }

// Reports the ticks of the plot's last layout, so a range set since then shows only after a
// redraw. A hidden axis, or one without labels, gives an empty list.
std::vector<QString> TChartAdapter::AxisTickLabels(Axis axis) const {
  QCPAxis* ax = d->AxisOf(axis);
  std::vector<QString> out;
  if (!ax->visible() || !ax->tickLabels()) return out;
  const QVector<double> ticks = ax->tickVector();
  const QVector<QString> labels = ax->tickVectorLabels();
  for (qsizetype i = 0; i < ticks.size() && i < labels.size(); ++i)
    if (ax->range().contains(ticks[i])) out.push_back(labels[i]);
  return out;
}

double TChartAdapter::ValueAtPixel(Axis axis, double pixel) const { return d->AxisOf(axis)->pixelToCoord(pixel); }
double TChartAdapter::PixelOfValue(Axis axis, double value) const { return d->AxisOf(axis)->coordToPixel(value); }
QRect TChartAdapter::PlotArea() const { return d->plot->axisRect()->rect(); }

void TChartAdapter::SetTitle(const QString& title) {
  d->titleText = title;
  if (d->title) d->title->setText(title);
}

void TChartAdapter::SetTitleVisible(bool visible) {
  QCPLayoutGrid* layout = d->plot->plotLayout();
  if (visible) {
    // Inserting a title that is already shown would add a second row for the same element.
    if (d->title && d->titleVisible) return;
    if (!d->title) d->title = new QCPTextElement(d->plot, d->titleText, QFont(QString(), 10, QFont::Bold));
    d->title->setText(d->titleText);
    layout->insertRow(0);
    layout->addElement(0, 0, d->title);
    d->titleVisible = true;
  } else {
    if (d->title && d->titleVisible) {
      // take() hands ownership back without deleting the element, so it can be shown again later;
      // simplify() then removes the empty row it leaves behind.
      layout->take(d->title);
      layout->simplify();
    }
    d->titleVisible = false;
  }
}

bool TChartAdapter::TitleVisible() const { return d->titleVisible && d->title; }
void TChartAdapter::SetLegendVisible(bool visible) { d->plot->legend->setVisible(visible); }
bool TChartAdapter::LegendVisible() const { return d->plot->legend->visible(); }
void TChartAdapter::SetLegendAtBottom(bool bottom) {
  d->plot->axisRect()->insetLayout()->setInsetAlignment(
      0, (bottom ? Qt::AlignBottom : Qt::AlignTop) | Qt::AlignHCenter);
}

void TChartAdapter::Replot(bool queued) {
  // Automatic axes are fitted before the redraw, so the label steps are computed from the new
  // ranges.
  for (Axis a : {Axis::Left, Axis::Right, Axis::Bottom})
    if (d->autoAxis[static_cast<int>(a)]) Rescale(a);
  ++d->replots;
  // Queued requests are merged by the plot into one redraw from the event loop, while the counter
  // above still counts each call.
  d->plot->replot(queued ? QCustomPlot::rpQueuedReplot : QCustomPlot::rpImmediateRefresh);
}

int TChartAdapter::ReplotCount() const { return d->replots; }

void TChartAdapter::SetPanning(bool horizontal, bool vertical) {
  d->panH = horizontal;
  d->panV = vertical;
  Qt::Orientations o;
  if (horizontal) o |= Qt::Horizontal;
  if (vertical) o |= Qt::Vertical;
  d->plot->axisRect()->setRangeDrag(o);
  d->plot->setInteraction(QCP::iRangeDrag, horizontal || vertical);
}
bool TChartAdapter::PanHorizontal() const { return d->panH; }
bool TChartAdapter::PanVertical() const { return d->panV; }
void TChartAdapter::SetHorizontalPanVeto(std::function<bool(const Range&)> allow) { d->veto = std::move(allow); }

void TChartAdapter::SetZoomEnabled(bool enabled) { d->zoomEnabled = enabled; }
bool TChartAdapter::ZoomEnabled() const { return d->zoomEnabled; }

void TChartAdapter::ZoomToPixelRect(const QRect& rect) {
  // Follows the same rule as a mouse zoom: only the ranges before the first zoom are kept.
  if (!d->zoomed)
    for (int i = 0; i < 3; ++i) d->saved[i] = d->AxisOf(static_cast<Axis>(i))->range();
  QCPAxisRect* ar = d->plot->axisRect();
  ar->zoom(QRectF(rect), QList<QCPAxis*>{d->plot->xAxis, d->plot->yAxis, d->plot->yAxis2});
  d->zoomed = true;
  emit Zoomed();
}

bool TChartAdapter::IsZoomed() const { return d->zoomed; }

// Goes back past all zooms in one step and returns false if there was none. It sends no signal and
// does not redraw, so the caller has to call Replot.
bool TChartAdapter::UndoZoom() {
  if (!d->zoomed) return false;
  for (int i = 0; i < 3; ++i) d->AxisOf(static_cast<Axis>(i))->setRange(d->saved[i]);
  d->zoomed = false;
  return true;
}

// Moves both ends by the percentage above 100: at 110 a range of 0 to 100 becomes 10 to 90, at 90
// it becomes -10 to 110. The right axis and the saved ranges are left alone, so UndoZoom does not
// count this as a zoom.
void TChartAdapter::ZoomByPercent(double percent) {
  for (Axis a : {Axis::Bottom, Axis::Left}) {
    QCPAxis* ax = d->AxisOf(a);
    const QCPRange r = ax->range();
    const double dlt = r.size() * (percent - 100.0) / 100.0;
    ax->setRange(r.lower + dlt, r.upper - dlt);
  }
}

QSize TChartAdapter::ChartSize() const {
  QSize s = d->plot->size();
  // A widget not yet laid out can be tiny; exports then use a fixed size instead of an unreadable
  // picture.
  if (s.width() < 16 || s.height() < 16) s = QSize(640, 400);
  return s;
}

namespace {
void SetError(QString* error, const QString& text) {
  if (error) *error = text;
}

// Writes through a temporary file that replaces `path` only when all went
// well, so a failed save leaves an existing file as it was.
bool SaveAtomically(const QString& path, QString* error, const std::function<bool(QSaveFile&, QString*)>& write) {
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly)) {
    SetError(error, f.errorString());
    return false;
  }
  // The device is checked even when the callback reports success, as image and document writers
  // may not pass on a write error. A device error replaces the callback's text.
  if (!write(f, error) || f.error() != QFileDevice::NoError) {
    if (f.error() != QFileDevice::NoError) SetError(error, f.errorString());
    f.cancelWriting();
    return false;
  }
  if (!f.commit()) {
    SetError(error, f.errorString());
    return false;
  }
  return true;
}
}  // namespace

bool TChartAdapter::ExportBmp(const QString& path, QString* error) {
  const QSize s = ChartSize();
  // Painting into a pixmap does not raise beforeReplot, so the label steps have to be refreshed by
  // hand.
  d->UpdateTickers();
  const QPixmap pm = d->plot->toPixmap(s.width(), s.height());
  return SaveAtomically(path, error, [&](QSaveFile& f, QString* err) {
    if (!pm.isNull() && pm.toImage().save(&f, "BMP")) return true;
    SetError(err, QStringLiteral("BMP"));
    return false;
  });
}

bool TChartAdapter::ExportVector(const QString& path, QString* error) {
  const QSize s = ChartSize();
  return SaveAtomically(path, error, [&](QSaveFile& f, QString* err) {
    if (path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) {
      QPdfWriter writer(&f);
      // At 72 dots per inch one device unit is one point, so the page measured in points matches
      // the target rectangle unit for unit.
      writer.setResolution(72);
      writer.setPageSize(QPageSize(QSizeF(s), QPageSize::Point));
      writer.setPageMargins(QMarginsF(0, 0, 0, 0));
      return RenderInto(&writer, QRect(QPoint(0, 0), s), err);
    }
    QSvgGenerator gen;
    gen.setOutputDevice(&f);
    gen.setSize(s);
    gen.setViewBox(QRect(QPoint(0, 0), s));
    gen.setTitle(d->titleText);
    // RenderInto ends its painter before returning, so the document is complete by the time the
    // file is committed.
    return RenderInto(&gen, QRect(QPoint(0, 0), s), err);
  });
}

bool TChartAdapter::RenderInto(QPaintDevice* device, const QRect& target, QString* error) {
  const QSize s = ChartSize();
  if (!device || target.width() <= 0 || target.height() <= 0) {
    SetError(error, QStringLiteral("empty target"));
    return false;
  }
  d->UpdateTickers();
  QCPPainter painter;
  if (!painter.begin(device)) {
    SetError(error, QStringLiteral("cannot paint on the device"));
    return false;
  }
  // Vectorized mode makes the plot emit lines and text instead of bitmaps, and the second flag
  // stops it from using cached pixmaps such as tick labels.
  painter.setMode(QCPPainter::pmVectorized);
  painter.setMode(QCPPainter::pmNoCaching);
  // Fonts are sized in points, so a device of another resolution gets the
  // chart laid out at the size that keeps text and plot in the proportions
  // of the screen, then scaled into the target.
  const double screenDpi = d->plot->logicalDpiX() > 0 ? d->plot->logicalDpiX() : 96.0;
  const double dpiScale = device->logicalDpiX() > 0 ? device->logicalDpiX() / screenDpi : 1.0;
  // For an 800 x 600 chart on a 96 dpi screen and a 72 dpi device, the scale is 0.75 and the
  // layout 600 x 450; an 800 x 600 target then enlarges it by 4/3. The minimum of 1 keeps the
  // divisions below from dividing by zero.
  const int w = std::max(1, static_cast<int>(std::lround(s.width() * dpiScale)));
  const int h = std::max(1, static_cast<int>(std::lround(s.height() * dpiScale)));
  // The translation comes first so that the target's offset is in device units and is not scaled.
  painter.translate(target.topLeft());
  painter.scale(static_cast<double>(target.width()) / w, static_cast<double>(target.height()) / h);
  d->plot->toPainter(&painter, w, h);
  if (!painter.end()) {
    SetError(error, QStringLiteral("painting failed"));
    return false;
  }
  return true;
}

}  // namespace zchart
