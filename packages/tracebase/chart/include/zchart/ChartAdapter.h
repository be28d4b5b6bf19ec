#pragma once
// A narrow chart over QCustomPlot, shared by the trace window and the tuning
// assistant. A series either holds points pushed to it (SetSeriesData) or
// draws straight from its owner's model (SetSeriesSource), so a long trace
// lives once, in the model; nothing outside this library sees QCustomPlot.
//
// A source series draws every point while they are few against the plot's
// width, else per pixel column the first, lowest, highest and last value:
// the same line, with every extreme, at a cost that follows the width.
//
// Axes: the left and the bottom axis always exist, the right one is shown
// when a series is bound to it. Label increments follow one deterministic
// rule (1, 2 or 5 times a power of ten, about one label per two text lines on
// a vertical axis), so callers can compute offsets in label increments and
// see exactly those steps on the axis.
#include <QColor>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>
#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "zchart/SeriesSource.h"

#define ZCHART_API __attribute__((visibility("default")))

class QPaintDevice;
class QWidget;
class QMouseEvent;
class QWheelEvent;

namespace zchart {

enum class Axis { Left = 0, Right = 1, Bottom = 2 };

struct Range {
  double min = 0;
  double max = 0;
  double Span() const { return max - min; }
};

class ChartPlot;

class ZCHART_API TChartAdapter : public QObject {
  Q_OBJECT
 public:
  explicit TChartAdapter(QWidget* parent = nullptr);
  ~TChartAdapter() override;

  // The chart's widget, to place in a layout (owned by the parent given).
  QWidget* Widget() const;
  void SetObjectName(const QString& name);

  // ---- series ----
  // Adds a line series on the given Y axis (Left or Right); returns its index.
  int AddSeries(const QString& title, const QColor& color, Axis yAxis = Axis::Left);
  int SeriesCount() const;
  // Replaces the series' points; x must ascend. NaN values are gaps.
  void SetSeriesData(int series, const double* x, const double* y, std::size_t n);
  void SetSeriesData(int series, const std::vector<double>& x, const std::vector<double>& y);
  // Appends points whose x are not below the series' last x.
  void AppendSeriesData(int series, const double* x, const double* y, std::size_t n);
  // Overwrites the values of the points first .. first + n - 1 in place (keys stay).
  void UpdateSeriesValues(int series, std::size_t first, const double* y, std::size_t n);
  void ClearSeries(int series);
  // Draws the series from `source` (kept alive by the caller while set);
  // nullptr goes back to pushed points. Pushing points detaches a source.
  void SetSeriesSource(int series, const SeriesSource* source);
  // Points of the series (for a source series: the source's count).
  std::size_t SeriesPointCount(int series) const;
  // The vertices the series' line has at the current ranges and size, in
  // axis units (for a source series: after the column reduction above).
  std::vector<std::pair<double, double>> SeriesLine(int series) const;
  void SetSeriesTitle(int series, const QString& title);
  QString SeriesTitle(int series) const;
  void SetSeriesVisible(int series, bool visible);
  bool SeriesVisible(int series) const;
  void SetSeriesInLegend(int series, bool inLegend);
  // Data extremes of the pushed points (false when the series is empty).
  bool SeriesValueRange(int series, Range& out) const;
  bool SeriesKeyRange(int series, Range& out) const;

  // ---- axes ----
  void SetAxisRange(Axis axis, double min, double max);
  Range AxisRange(Axis axis) const;
  // Shifts the axis by delta, keeping its span.
  void ScrollAxis(Axis axis, double delta);
  // Automatic axes are fitted to the data of their series, with the margin
  // added on both sides, whenever Rescale or Replot runs.
  void SetAxisAuto(Axis axis, bool automatic, double margin = 1.0);
  bool AxisAuto(Axis axis) const;
  void Rescale(Axis axis);
  // The step between two labels of the axis for its current range and size.
  double LabelIncrement(Axis axis) const;
  // Labels show value x factor with the given decimals (a fixed X axis of
  // sample indices labelled in ms); factor 1 and decimals -1: the value itself.
  void SetAxisLabelScale(Axis axis, double factor, int decimals);
  QString AxisLabel(Axis axis, double value) const;
  void SetAxisTitle(Axis axis, const QString& title);
  QString AxisTitle(Axis axis) const;
  void SetAxisVisible(Axis axis, bool visible);
  // Tick labels on or off (the axis line and ticks stay).
  void SetAxisLabelsVisible(Axis axis, bool visible);
  // The labels the axis showed at the last redraw, of the ticks in range.
  std::vector<QString> AxisTickLabels(Axis axis) const;
  // Pixel of the chart widget -> value of the axis (x for Bottom, y otherwise).
  double ValueAtPixel(Axis axis, double pixel) const;
  double PixelOfValue(Axis axis, double value) const;
  // The plot area inside the axes, in widget pixels.
  QRect PlotArea() const;

  // ---- chart ----
  void SetTitle(const QString& title);
  void SetTitleVisible(bool visible);
  bool TitleVisible() const;
  void SetLegendVisible(bool visible);
  bool LegendVisible() const;
  // Legend below (true) or above (false) the plot area.
  void SetLegendAtBottom(bool bottom);
  // Redraws now (or on the next event loop turn when queued).
  void Replot(bool queued = false);
  // Number of redraws done so far (tests, benchmarks).
  int ReplotCount() const;

  // ---- interaction ----
  // Axes that a left-button drag moves.
  void SetPanning(bool horizontal, bool vertical);
  bool PanHorizontal() const;
  bool PanVertical() const;
  // A drag of the bottom axis to a new range is kept only when this returns true.
  void SetHorizontalPanVeto(std::function<bool(const Range& newRange)> allow);
  // Shift + left drag zooms into the rectangle while zoom is enabled.
  void SetZoomEnabled(bool enabled);
  bool ZoomEnabled() const;
  // Zooms all axes into the given pixel rectangle (what the rubber band does).
  void ZoomToPixelRect(const QRect& rect);
  bool IsZoomed() const;
  // Restores the ranges from before the first zoom; false when not zoomed.
  bool UndoZoom();
  // Each bound of the bottom and left axes moves inward by span x (percent - 100) / 100.
  void ZoomByPercent(double percent);

  // ---- output ----
  // Bitmap of the chart at its current size; written to a temporary file and
  // renamed, so a failed save leaves an existing file as it was.
  bool ExportBmp(const QString& path, QString* error = nullptr);
  // Vector file: SVG, or PDF when the name ends in ".pdf"; same safety.
  bool ExportVector(const QString& path, QString* error = nullptr);
  // Draws the chart, laid out at its widget size, scaled into the rectangle
  // of the device (a printer, an image, a PDF writer). Opens and closes its
  // own painter on the device: for a printer this is one whole job.
  bool RenderInto(QPaintDevice* device, const QRect& target, QString* error = nullptr);
  // Widget size used for exports and printing.
  QSize ChartSize() const;

 signals:
  void MouseMoved(QPoint pos, Qt::MouseButtons buttons);
  void MousePressed(QPoint pos, Qt::MouseButton button, Qt::KeyboardModifiers mods);
  void MouseReleased(QPoint pos, Qt::MouseButton button);
  void MouseLeft();
  void WheelTurned(QPoint pos, int delta);
  void Resized();
  void Zoomed();
  // After a drag moved an axis (between press and release).
  void AxisDragged(zchart::Axis axis);

 private:
  friend class ChartPlot;
  struct Impl;
  std::unique_ptr<Impl> d;
};

// The label-increment rule on its own, for callers and tests: the smallest
// 1, 2 or 5 x 10^k that is at least span / maxLabels.
ZCHART_API double NiceIncrement(double span, int maxLabels);

}  // namespace zchart
