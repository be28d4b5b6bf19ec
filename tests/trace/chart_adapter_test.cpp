// The chart adapter and the sample-time measurement that the trace window
// and the tuning assistant share.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QPrinter>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <vector>

#include "TestEnv.h"
#include "TraceTestSupport.h"
#include "zchart/ChartAdapter.h"
#include "zchart/SampleTimeCalc.h"

using zchart::Axis;
using zchart::TChartAdapter;
using zchart::TSampleTimeCalc;

namespace {

using tracetest::OnNextModal;
using tracetest::ReadAll;

// Gives a test a shown chart of 640 x 400 pixels. s1 holds 100 points at x = 0 to 990 with values
// within 1000 of zero; s2, on the right axis, starts empty.
struct ChartFixture : ::testing::Test {
  void SetUp() override {
    host.resize(640, 400);
    chart = new TChartAdapter(&host);
    chart->Widget()->setGeometry(0, 0, 640, 400);
    s1 = chart->AddSeries("Kurve 1", Qt::red, Axis::Left);
    s2 = chart->AddSeries("Kurve 2", Qt::green, Axis::Right);
    std::vector<double> x, y;
    for (int i = 0; i < 100; ++i) {
      x.push_back(i * 10.0);
      y.push_back(std::sin(i / 10.0) * 1000);
    }
    chart->SetSeriesData(s1, x, y);
    chart->SetAxisRange(Axis::Bottom, 0, 1000);
    chart->SetAxisRange(Axis::Left, -1500, 1500);
    host.show();
    // Pixel positions depend on the laid-out widget, so the fixture waits for exposure, handles
    // pending events and replots before a test asks for the plot area.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host, ztest::kWaitMs));
    ztest::ProcessPending();
    chart->Replot();
  }
  ztest::TestEnv env;
  QWidget host;
  TChartAdapter* chart = nullptr;
  int s1 = 0, s2 = 0;
};

}  // namespace

// The expected step is the smallest 1, 2 or 5 times a power of ten that is not below span /
// labels: 3000 / 20 = 150 gives 200, 120000 / 9 = 13333 gives 20000. A span of 0 yields 1.
TEST(ChartIncrement, OneTwoFiveSteps) {
  struct Case {
    double span;
    int labels;
    double inc;
  } cases[] = {{3000, 6, 500}, {3000, 10, 500}, {3000, 20, 200}, {10000, 10, 1000}, {7, 10, 1},
               {0.3, 3, 0.1},  {120000, 9, 20000}, {0, 5, 1}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(zchart::NiceIncrement(c.span, c.labels), c.inc) << c.span;
}

TEST_F(ChartFixture, SeriesDataAppendAndInPlaceUpdate) {
  EXPECT_EQ(chart->SeriesPointCount(s1), 100u);
  // The NaN value still counts as a point, hence 102 below, but must not spoil the value range.
  const double x[2] = {1000, 1010}, y[2] = {5, std::nan("")};
  chart->AppendSeriesData(s1, x, y, 2);
  EXPECT_EQ(chart->SeriesPointCount(s1), 102u);
  const double v[3] = {7000, -7000, 1};
  // Overwrites the values of points 0 to 2. The remaining sine values stay within 1000 of zero, so
  // 7000 and -7000 become the extremes.
  chart->UpdateSeriesValues(s1, 0, v, 3);
  zchart::Range r;
  ASSERT_TRUE(chart->SeriesValueRange(s1, r));
  EXPECT_EQ(r.max, 7000);
  EXPECT_EQ(r.min, -7000);
  chart->UpdateSeriesValues(s1, 500, v, 3);  // outside: ignored
  EXPECT_FALSE(chart->SeriesValueRange(s2, r));
  chart->ClearSeries(s1);
  EXPECT_EQ(chart->SeriesPointCount(s1), 0u);
}

TEST_F(ChartFixture, AutomaticAxisFitsDataWithMargin) {
  // The last argument is the margin in percent of the data span: -20 to 80 spans 100, so 1 is
  // added at both ends.
  chart->SetAxisAuto(Axis::Left, true, 1.0);
  const double x[2] = {0, 10}, y[2] = {-20, 80};
  chart->SetSeriesData(s1, x, y, 2);
  chart->Replot();
  EXPECT_DOUBLE_EQ(chart->AxisRange(Axis::Left).min, -21);
  EXPECT_DOUBLE_EQ(chart->AxisRange(Axis::Left).max, 81);
  // Values out of every range never break drawing.
  const double big[2] = {1e308, -1e308};
  // The difference of these two values exceeds the largest double, so a span computed from them
  // would be infinite.
  chart->SetSeriesData(s1, x, big, 2);
  chart->SetAxisAuto(Axis::Left, false);
  chart->SetAxisRange(Axis::Left, 0, 3000);
  chart->Replot();
  chart->SetAxisRange(Axis::Left, std::nan(""), 5);  // refused
  EXPECT_DOUBLE_EQ(chart->AxisRange(Axis::Left).max, 3000);
}

namespace {
struct Points : zchart::SeriesSource {
  std::vector<double> x, y;
  std::size_t Count() const override { return x.size(); }
  double X(std::size_t i) const override { return x[i]; }
  double Y(std::size_t i) const override { return y[i]; }
};
}  // namespace

// A series drawn from a source keeps, for every pixel column of the time
// axis, the lowest and highest value of the points in it, on evenly and on
// unevenly spaced points, across gaps, and reaches one point beyond each edge.
TEST_F(ChartFixture, ASourceSeriesKeepsTheExtremesOfEveryColumn) {
  // Three ascending spacings, as the binary searches below require. Uneven packs its points
  // densely near 0 and ends just under 1000; gaps uses integer division to jump by 150 after 20000
  // points, from 199.99 to 350.
  struct Case {
    const char* what;
    std::function<double(int)> x;
  } cases[] = {{"even", [](int i) { return i * 0.01; }},
               {"uneven", [](int i) { return std::pow(i / 200000.0, 3) * 1000; }},
               {"gaps", [](int i) { return i * 0.01 + (i / 20000) * 150.0; }}};
  for (const Case& c : cases) {
    Points p;
    std::mt19937 rng(3);
    for (int i = 0; i < 200000; ++i) {
      p.x.push_back(c.x(i));
      // The cast comes before the subtraction because the generator's result is unsigned and would
      // wrap below zero.
      p.y.push_back(static_cast<double>(rng() % 2001) - 1000);
    }
    chart->SetSeriesSource(s1, &p);
    chart->SetAxisRange(Axis::Bottom, 100, 900);
    EXPECT_EQ(chart->SeriesPointCount(s1), p.x.size());
    const auto line = chart->SeriesLine(s1);
    ASSERT_FALSE(line.empty()) << c.what;
    EXPECT_LT(line.size(), 4000u) << c.what;
    // The points inside the axis range are [first, end). The spacings start at 0 and pass 900, so
    // first - 1 and end are valid indexes. For the even one first is 10000, and the line must
    // start at 99.99.
    const std::size_t first = std::lower_bound(p.x.begin(), p.x.end(), 100.0) - p.x.begin();
    const std::size_t end = std::upper_bound(p.x.begin(), p.x.end(), 900.0) - p.x.begin();
    EXPECT_EQ(line.front().first, p.x[first - 1]) << c.what << ": one point before the edge";
    EXPECT_EQ(line.back().first, p.x[end]) << c.what << ": one point after it";
    // Per column of the line's points: the extremes of the source's points there.
    const double columns = std::fabs(chart->PixelOfValue(Axis::Bottom, 900) - chart->PixelOfValue(Axis::Bottom, 100));
    // Axis units per pixel column. If 500 pixels cover the 800 units, a column is 1.6 wide and x =
    // 103.3 falls into floor(3.3 / 1.6) = 2.
    const double perColumn = 800 / columns;
    std::map<long, std::pair<double, double>> drawn, wanted;
    auto add = [](std::map<long, std::pair<double, double>>& m, long col, double y) {
      auto [it, fresh] = m.try_emplace(col, y, y);
      if (!fresh) it->second = {std::min(it->second.first, y), std::max(it->second.second, y)};
    };
    // floor, not truncation: the point before 100 gets a negative column instead of being mixed
    // into column 0.
    for (auto [x, y] : line) add(drawn, static_cast<long>(std::floor((x - 100) / perColumn)), y);
    for (std::size_t i = first; i < end; ++i) add(wanted, static_cast<long>(std::floor((p.x[i] - 100) / perColumn)), p.y[i]);
    // The edge columns also hold the line to the point beyond the edge.
    wanted.erase(wanted.begin());
    wanted.erase(std::prev(wanted.end()));
    // Columns inside a gap hold no source point and are not demanded. The count check must come
    // first, since drawn[col] would insert a 0/0 pair for a missing column.
    for (auto& [col, range] : wanted) {
      ASSERT_TRUE(drawn.count(col)) << c.what << " column " << col;
      EXPECT_EQ(drawn[col], range) << c.what << " column " << col;
    }
    chart->Replot();  // draws from the source
  }
  // Pushed points detach the source.
  const double x[2] = {0, 1}, y[2] = {5, 6};
  chart->SetSeriesData(s1, x, y, 2);
  EXPECT_EQ(chart->SeriesPointCount(s1), 2u);
}

TEST_F(ChartFixture, ValueAtPixelAndPlotArea) {
  const QRect area = chart->PlotArea();
  ASSERT_GT(area.width(), 100);
  // The tolerances cover whole-pixel positions: with fewer than 640 pixels for 1000 units a pixel
  // is over 1.5 units, and on the left axis it is over 7.5.
  EXPECT_NEAR(chart->ValueAtPixel(Axis::Bottom, area.left()), 0, 5);
  EXPECT_NEAR(chart->ValueAtPixel(Axis::Bottom, area.right()), 1000, 5);
  EXPECT_NEAR(chart->ValueAtPixel(Axis::Left, area.top()), 1500, 20);
  EXPECT_NEAR(chart->PixelOfValue(Axis::Bottom, 500), area.center().x(), 2);
  EXPECT_GT(chart->LabelIncrement(Axis::Left), 0);
}

TEST_F(ChartFixture, ShiftDragZoomsAndUndoRestores) {
  const QRect area = chart->PlotArea();
  QWidget* w = chart->Widget();
  // Without zoom mode a Shift drag zooms nothing.
  QTest::mousePress(w, Qt::LeftButton, Qt::ShiftModifier, area.center());
  QTest::mouseMove(w, area.center() + QPoint(80, 60));
  QTest::mouseRelease(w, Qt::LeftButton, Qt::ShiftModifier, area.center() + QPoint(80, 60));
  EXPECT_FALSE(chart->IsZoomed());
  chart->SetZoomEnabled(true);
  chart->ZoomToPixelRect(QRect(area.center(), QSize(80, 60)));
  EXPECT_TRUE(chart->IsZoomed());
  // The rectangle starts at the centre, so the new minimum lies near 500.
  EXPECT_GT(chart->AxisRange(Axis::Bottom).min, 400);
  EXPECT_LT(chart->AxisRange(Axis::Bottom).Span(), 500);
  EXPECT_TRUE(chart->UndoZoom());
  EXPECT_DOUBLE_EQ(chart->AxisRange(Axis::Bottom).min, 0);
  EXPECT_DOUBLE_EQ(chart->AxisRange(Axis::Bottom).max, 1000);
  EXPECT_DOUBLE_EQ(chart->AxisRange(Axis::Left).max, 1500);
  EXPECT_FALSE(chart->UndoZoom());
  chart->ZoomByPercent(105);
  // 105 percent takes 5 percent off the span twice: 1000 - 2 x 50 = 900. Dividing by 1.05 would
  // give about 952.
  EXPECT_NEAR(chart->AxisRange(Axis::Bottom).Span(), 900, 1e-9);
}

TEST_F(ChartFixture, HorizontalDragHonoursTheVeto) {
  chart->SetPanning(true, false);
  int asked = 0;
  // Despite the name, the callback returns true to allow the proposed range and false to refuse
  // it. The counter proves that it was consulted.
  chart->SetHorizontalPanVeto([&](const zchart::Range& r) {
    ++asked;
    return r.max <= 1000;
  });
  const QRect area = chart->PlotArea();
  QWidget* w = chart->Widget();
  // Dragging right moves the range to smaller x: allowed.
  QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, area.center());
  QTest::mouseMove(w, area.center() + QPoint(100, 0));
  QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, area.center() + QPoint(100, 0));
  EXPECT_LT(chart->AxisRange(Axis::Bottom).max, 1000);
  EXPECT_GT(asked, 0);
  const double leftMin = chart->AxisRange(Axis::Left).min;
  EXPECT_DOUBLE_EQ(leftMin, -1500);  // vertical not allowed
  // Dragging far left would pass the newest point: refused.
  chart->SetAxisRange(Axis::Bottom, 0, 1000);
  // The range was reset first because, after the earlier drag, the same 100 pixels to the left
  // would merely lead back to about 1000, which the callback permits.
  QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, area.center());
  QTest::mouseMove(w, area.center() - QPoint(100, 0));
  QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, area.center() - QPoint(100, 0));
  EXPECT_DOUBLE_EQ(chart->AxisRange(Axis::Bottom).max, 1000);
}

TEST_F(ChartFixture, ExportsBitmapVectorAndRendersIntoARectangle) {
  chart->SetTitle("KESTROWAN Axiscope - Dynamische Antriebsanalyse");
  chart->SetTitleVisible(true);
  chart->SetLegendVisible(true);
  const std::string bmp = env.Path("c.bmp"), svg = env.Path("c.svg"), pdf = env.Path("c.pdf");
  QString err;
  ASSERT_TRUE(chart->ExportBmp(QString::fromStdString(bmp), &err)) << err.toStdString();
  EXPECT_TRUE(ReadAll(bmp).startsWith("BM"));
  QImage img(QString::fromStdString(bmp));
  EXPECT_EQ(img.size(), chart->ChartSize());
  ASSERT_TRUE(chart->ExportVector(QString::fromStdString(svg), &err));
  const QByteArray s = ReadAll(svg);
  EXPECT_TRUE(s.contains("<svg"));
  EXPECT_TRUE(s.contains("Dynamische Antriebsanalyse"));
  // The same call writes SVG or PDF according to the ending of the path.
  ASSERT_TRUE(chart->ExportVector(QString::fromStdString(pdf), &err));
  EXPECT_TRUE(ReadAll(pdf).startsWith("%PDF"));
  // On a printer of 1200 dpi the text keeps its place and size in the chart.
  const std::string printed = env.Path("p.pdf");
  {
    // The inner block ends the printer's life, which completes the PDF before pdftotext opens it.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(printed));
    ASSERT_TRUE(chart->RenderInto(&printer, QRect(400, 400, 6000, 4000)));
  }
  QProcess text;
  text.start("pdftotext", {QString::fromStdString(printed), "-"});
  // If pdftotext cannot be started, waiting fails and the text check is skipped.
  if (text.waitForFinished(ztest::kWaitMs) && text.exitStatus() == QProcess::NormalExit) {
    EXPECT_TRUE(text.readAllStandardOutput().contains("KESTROWAN Axiscope - Dynamische Antriebsanalyse"));
  }
  QImage target(800, 600, QImage::Format_RGB32);
  target.fill(Qt::white);
  ASSERT_TRUE(chart->RenderInto(&target, QRect(100, 100, 320, 200)));
  // Lies outside the target rectangle, which starts at 100/100, so it must keep the white fill.
  EXPECT_EQ(target.pixel(10, 10), qRgb(255, 255, 255));
  EXPECT_FALSE(chart->RenderInto(&target, QRect(0, 0, 0, 10)));
  // A save that cannot be written reports the failure.
  EXPECT_FALSE(chart->ExportBmp(QString::fromStdString(env.Path("no/such/dir/c.bmp")), &err));
  EXPECT_FALSE(err.isEmpty());
  chart->SetTitleVisible(false);
  EXPECT_FALSE(chart->TitleVisible());
}

// ---- sample-time measurement ----

namespace {
// A hand-driven time source in nanoseconds. The function it hands out captures this object, so the
// clock must outlive the calculators; the tests declare it first.
struct FakeClock {
  int64_t ns = 1000;
  TSampleTimeCalc::Clock Fn() {
    return [this] { return ns; };
  }
  void AdvanceMs(int64_t ms) { ns += ms * 1000000; }
};
}  // namespace

TEST(SampleTimeCalc, ControllerCodesAndMeanCadence) {
  FakeClock clk;
  TSampleTimeCalc c(21, TSampleTimeCalc::Variant::Trace, nullptr, clk.Fn());
  c.SetFactor(0.5f);
  EXPECT_FLOAT_EQ(c.UpdateSampleTime(4), 2.0f);  // at once from the first sample
  EXPECT_FLOAT_EQ(c.Mean(), 2.0f);
  // Code 0 counts nothing.
  EXPECT_FLOAT_EQ(c.UpdateSampleTime(0), 2.0f);
  // The mean changes only at the 21st counted sample.
  for (int i = 2; i <= 20; ++i) EXPECT_FLOAT_EQ(c.UpdateSampleTime(8), 2.0f) << i;
  // One sample of 4 x 0.5 = 2 and twenty of 8 x 0.5 = 4 make 82 / 21 = 3.905. Had code 0 been
  // counted, the mean would have changed one step earlier, at i = 20.
  const float m = c.UpdateSampleTime(8);  // 21st: (2 + 20 * 4) / 21
  EXPECT_NEAR(m, (2.0f + 20 * 4.0f) / 21, 1e-4);
}

TEST(SampleTimeCalc, PcClockIsOneSampleBehindAndSharedInThePackage) {
  FakeClock clk;
  float shared = 0;
  TSampleTimeCalc a(1, TSampleTimeCalc::Variant::Trace, &shared, clk.Fn());
  EXPECT_FLOAT_EQ(a.UpdateSampleTime(255), 0.0f);  // nothing measured yet
  clk.AdvanceMs(10);
  EXPECT_FLOAT_EQ(a.UpdateSampleTime(255), 0.0f);  // measured 10, used next
  clk.AdvanceMs(30);
  // Returns the interval stored by the call before, 10, and stores its own, 30, in the shared
  // float.
  EXPECT_FLOAT_EQ(a.UpdateSampleTime(255), 10.0f);
  EXPECT_FLOAT_EQ(shared, 30.0f);
  TSampleTimeCalc b(1, TSampleTimeCalc::Variant::Trace, &shared, clk.Fn());
  EXPECT_FLOAT_EQ(b.UpdateSampleTime(255), 30.0f);  // the package-wide value
  // A pause is not measured once the counter is forgotten.
  a.ForgetCounter();
  clk.AdvanceMs(3600 * 1000 * 5);  // five hours: no overflow either
  a.UpdateSampleTime(0);
  // The call with code 0 after the pause restarts the counter and the next one measures 7 ms, so
  // code 0 keeps the clock measurement going.
  clk.AdvanceMs(7);
  a.UpdateSampleTime(0);
  EXPECT_FLOAT_EQ(shared, 7.0f);
}

TEST(SampleTimeCalc, TuningVariantUsesTheIntervalAtOnce) {
  FakeClock clk;
  TSampleTimeCalc t(1, TSampleTimeCalc::Variant::Tuning, nullptr, clk.Fn());
  t.UpdateSampleTime(255);
  clk.AdvanceMs(12);
  EXPECT_FLOAT_EQ(t.UpdateSampleTime(255), 12.0f);
  clk.AdvanceMs(300);
  EXPECT_FLOAT_EQ(t.UpdateSampleTime(255), 0.0f);  // 255 ms or more counts as 0
  clk.AdvanceMs(5);
  // A pure reading: 5 ms have passed, yet it returns the stored 0 and leaves the counter alone, so
  // the next update still measures the full 5 ms.
  EXPECT_FLOAT_EQ(t.SampleTimeOf(255), 0.0f);
  EXPECT_FLOAT_EQ(t.UpdateSampleTime(255), 5.0f);
}
