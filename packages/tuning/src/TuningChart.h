#pragma once
// The assistant's chart: eight line series in a fixed order (0/1 the live
// recording, 2/3 a stored step, 4-7 its corridors), a left and a bottom
// axis, the legend at the top. A thin facade, so the form never sees the
// chart library.
#include <QObject>
#include <QString>

#include "core/StepEvaluation.h"

class QWidget;

namespace gainpilot {

enum class ChartAxis { Left, Bottom };

struct ChartRange {
  double min = 0;
  double max = 0;
};

class TuningChart : public QObject {
  Q_OBJECT
 public:
  static constexpr int kSeries = 8;
  explicit TuningChart(QWidget* parent);
  ~TuningChart() override;

  QWidget* Widget() const;
  void SetData(int series, const Series& data);
  void SetData(int series, const double* x, const double* y, std::size_t n);
  // Appends points whose x are not below the series' last x.
  void Append(int series, const double* x, const double* y, std::size_t n);
  void Clear(int series);
  std::size_t Count(int series) const;
  void SetVisible(int series, bool visible);
  bool Visible(int series) const;
  void SetInLegend(int series, bool inLegend);
  QString Title(int series) const;
  void SetRange(ChartAxis axis, double min, double max);
  ChartRange Range(ChartAxis axis) const;
  void SetAxisTitle(ChartAxis axis, const QString& title);
  QString AxisTitle(ChartAxis axis) const;
  // Each bound moves inward by span x (percent - 100) / 100.
  void ZoomByPercent(double percent);
  void Replot();
  int ReplotCount() const;

 signals:
  // Wheel turned over the chart; delta > 0 = up.
  void Wheel(int delta);

 private:
  struct Impl;
  Impl* d_;
};

}  // namespace gainpilot
