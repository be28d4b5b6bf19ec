// The trace window in-process: recording, curves, trigger, axes, the
// settings dialog, export and printing, each driven through its action or
// host operation as a host or a person would.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <vector>

#include "FormTraceSettings.h"
#include "TestEnv.h"
#include "TraceTestSupport.h"
#include "TraceForm.h"
#include "platform/Messages.h"
#include "shared/Messages.h"

using namespace scopelane;
using zchart::Axis;

namespace {

using tracetest::OnNextModal;
using tracetest::ReadAll;

class TraceWindow : public ::testing::Test {
 protected:
  void SetUp() override { Make(); }
  void Make() {
    w = std::make_unique<TTraceForm>();
    const TCurveTypeEntry curves[] = {{0, "Ist-Drehzahl", "rpm"}, {1, "Strom", "mA"}, {200, "Ist-Position", "Inc"},
                                      {255, "keine", ""}};
    const TTriggerModeEntry triggers[] = {{1, "Bewegungsstart"}, {2, "Position erreicht"}};
    w->SetCurveTypes(curves, 4);
    w->SetTriggerModes(triggers, 2);
    w->SetBufferRange(1, 1000);
    w->SetSampleTimeRange(1, 31);
    w->SetTriggerDelayMax(1000);
    w->SetSampleTime(1.0f);
    w->SetHostWindow(host.Handle(), false);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get(), ztest::kWaitMs));
    ztest::ProcessPending();
  }
  // The requests posted so far, once delivered.
  int Posts() {
    ztest::ProcessPending();
    return posts;
  }
  QAction* Action(const char* name) { return w->findChild<QAction*>(name); }
  void Feed(int n, int code = 1, int from = 0, int step = 10) {
    for (int i = 0; i < n; ++i) w->NewSample(from + i * step, -(from + i * step), code);
  }
  ztest::TestEnv env;
  int posts = 0;
  zplat::MessageWindow host{[this](uint32_t msg, int32_t wp, int32_t lp) {
    if (msg == WM_ZV_TRACE_REQUEST && wp == 0 && lp == 0) ++posts;
    return 0;
  }};
  std::unique_ptr<TTraceForm> w;
};

}  // namespace

TEST_F(TraceWindow, RecordingCycleAndTheRequestForTheHost) {
  EXPECT_EQ(w->windowTitle(), "Grafische Analyse der Antriebsparameter");
  w->Settings().mode.Source2 = 1;
  const int before = Posts();
  Action("acGrafikStart")->trigger();
  EXPECT_EQ(posts, before) << "posted, not sent";
  EXPECT_EQ(Posts(), before + 1);
  TTraceMode m;
  m.SamplePeriod = 42;
  w->GetTraceMode(m);
  EXPECT_EQ(m.Running, 1);
  EXPECT_EQ(m.Source2, 1);
  EXPECT_DOUBLE_EQ(m.SamplePeriod, 1.0);
  Action("acGrafikStart")->trigger();  // already running: nothing
  EXPECT_EQ(Posts(), before + 1);
  Feed(6, 2);
  // The first sample after the reset is dropped; x grows by the period.
  const TraceCurve& c1 = w->Curve(0);
  const TraceCurve& c2 = w->Curve(1);
  ASSERT_EQ(c1.y.size(), 5u);
  EXPECT_EQ(c1.y.front(), 10);
  EXPECT_EQ(c1.x, (std::vector<double>{2, 4, 6, 8, 10}));
  EXPECT_EQ(c2.x, c1.x) << "curve 2 shares curve 1's times";
  EXPECT_EQ(c2.y.back(), -50);
  w->Redraw();
  EXPECT_EQ(w->PanelText(0), "50");
  EXPECT_EQ(w->PanelText(1), "-50");
  EXPECT_EQ(w->PanelText(3), "Tm=2.0ms");
  // A time code of 0 (the host's time-out mark) stops and is not plotted.
  w->NewSample(999, 999, 0);
  EXPECT_FALSE(w->Recording());
  EXPECT_EQ(c1.y.size(), 5u);
  w->GetTraceMode(m);
  EXPECT_EQ(m.Running, 0);
  EXPECT_TRUE(Action("acGrafikStop")->isChecked());
  // Hidden, the window never counts as recording for the host.
  Action("acGrafikStart")->trigger();
  w->hide();
  w->GetTraceMode(m);
  EXPECT_EQ(m.Running, 0);
}

TEST_F(TraceWindow, NoSecondCurvePlotsNothingForIt) {
  EXPECT_EQ(w->Settings().mode.Source2, 255);
  Action("acGrafikStart")->trigger();
  Feed(4);
  EXPECT_EQ(w->Curve(0).y.size(), 3u);
  EXPECT_TRUE(w->Curve(1).y.empty());
  EXPECT_FALSE(Action("acSkalCurve2Autom")->isEnabled());
  EXPECT_FALSE(w->findChild<QSpinBox*>("SpinOffsetY2")->isEnabled());
}

TEST_F(TraceWindow, FixedAxisRingWrapsAndSurvivesAShrinkingBuffer) {
  w->Settings().mode.Buffer = 5;
  w->Settings().SetFixXAxis(true);
  w->SetSampleTime(0.5f);
  w->Settings().mode.Sampletime = 4;
  Action("acGrafikStart")->trigger();
  EXPECT_EQ(w->Curve(0).y.size(), 5u) << "pre-filled";
  EXPECT_EQ(w->Chart()->AxisLabel(Axis::Bottom, 3), "6.00") << "indices labelled in ms";
  Feed(7, 1, 1, 1);  // first dropped; values 2..7
  EXPECT_EQ(w->Curve(0).y.size(), 5u);
  EXPECT_EQ(w->Curve(0).y[0], 7) << "the sixth plotted sample overwrites x = 0";
  EXPECT_EQ(w->Curve(0).y[4], 6);
  EXPECT_EQ(w->RingIndex(), 1);
  // The host narrows the buffer under the running ring.
  Feed(2, 1, 0, 0);
  w->SetBufferRange(1, 2);
  for (int i = 0; i < 10; ++i) w->NewSample(i, i, 1);
  EXPECT_LT(w->RingIndex(), 5);
  w->Redraw();
}

TEST_F(TraceWindow, SingleShotTriggerRunsOnTwoThirdsOfTheSpanAndStops) {
  TTraceSettings& s = w->Settings();
  s.trigger.kind = 2;
  s.trigger.threshold = 100;
  s.XMinimum = 0;
  s.XMaximum = 300;
  Action("acGrafikStart")->trigger();
  EXPECT_EQ(w->PanelText(2), "Triggermode: Single Shot");
  w->NewSample(0, 0, 1);  // dropped
  w->NewSample(50, 0, 1);
  w->NewSample(150, 0, 1);
  EXPECT_EQ(w->PanelText(2), "Triggermode: Aufzeichnung");
  const int stop = s.trigger.stopTime;
  EXPECT_EQ(stop, 2 + 200) << "the axis ends at the newest point (x = 2), run-on 2/3 x 300";
  int fed = 0;
  while (w->Recording() && fed < 1000) {
    w->NewSample(120, 0, 1);
    ++fed;
  }
  EXPECT_FALSE(w->Recording());
  EXPECT_EQ(w->PanelText(2), "Triggermode: Aufzeichnung beendet");
  EXPECT_GE(w->Curve(0).x.back() + 1, stop);
  EXPECT_LT(w->Curve(0).x.back(), stop);
}

TEST_F(TraceWindow, ControllerTriggerEventOnlyForTheChosenModeWhileRecording) {
  TTraceSettings& s = w->Settings();
  s.trigger.kind = 3;
  s.mode.Triggermode = 2;
  w->TriggerEvent(2);  // not recording
  EXPECT_FALSE(s.trigger.fired);
  Action("acGrafikStart")->trigger();
  w->TriggerEvent(1);
  EXPECT_FALSE(s.trigger.fired);
  w->TriggerEvent(2);
  EXPECT_TRUE(s.trigger.fired);
  EXPECT_EQ(w->PanelText(2), "Triggermode: Aufzeichnung");
}

TEST_F(TraceWindow, RangeExceptionsReachTheHost) {
  try {
    w->SetTriggerDelayMax(40000);
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Error in TTraceForm::SetTriggerDelayMax! \n\rParameter maxVal is not in range of short!");
  }
  EXPECT_THROW(w->SetTriggerDelayMax(-1), std::exception);
  EXPECT_EQ(w->Settings().trigger.delayMax, 1000) << "nothing stored";
  EXPECT_THROW(w->SetBufferRange(10, 1), std::exception);
  EXPECT_THROW(w->SetSampleTimeRange(10, 1), std::exception);
}

TEST_F(TraceWindow, ScaleButtonsAutomaticScalingAndTheirStates) {
  TTraceSettings& s = w->Settings();
  s.Y1ZeroPointMovement = 0;
  w->findChild<QSpinBox*>("SpinOffsetY1")->setValue(0);
  w->Chart()->SetAxisRange(Axis::Left, 0, 3000);
  Action("acSkalY1Plus")->trigger();
  EXPECT_EQ(s.Y1Minimum, 0);
  EXPECT_EQ(s.Y1Maximum, 6000);
  w->Chart()->SetAxisRange(Axis::Left, 0, 3000);
  Action("acSkalY1Minus")->trigger();
  EXPECT_EQ(s.Y1Maximum, 1500);
  w->Chart()->SetAxisRange(Axis::Bottom, 0, 10000);
  Action("acSkalXPlus")->trigger();
  EXPECT_EQ(s.XMinimum, -10000);
  EXPECT_EQ(s.XMaximum, 10000);
  w->Chart()->SetAxisRange(Axis::Bottom, 0, 10000);
  Action("acSkalXMinus")->trigger();
  EXPECT_EQ(s.XMinimum, 5000);
  // Automatic Y1 disables its buttons and the offset box.
  Action("acSkalCurve1Autom")->trigger();
  EXPECT_TRUE(s.AutoscaleCurve1);
  EXPECT_FALSE(Action("acSkalY1Plus")->isEnabled());
  EXPECT_FALSE(Action("acSkalY1Minus")->isEnabled());
  EXPECT_FALSE(w->findChild<QSpinBox*>("SpinOffsetY1")->isEnabled());
  // Off again: the curve takes the axis's range and an offset from it.
  Action("acGrafikStart")->trigger();
  Feed(5, 1, 100, 100);
  w->Redraw();
  Action("acGrafikStop")->trigger();
  Action("acSkalCurve1Autom")->trigger();
  EXPECT_FALSE(s.AutoscaleCurve1);
  EXPECT_TRUE(Action("acSkalY1Plus")->isEnabled());
  // Offsets move the axis in label increments, keeping its span.
  const double span = w->Chart()->AxisRange(Axis::Left).Span();
  w->findChild<QSpinBox*>("SpinOffsetY1")->setValue(3);
  const double inc = w->Chart()->LabelIncrement(Axis::Left);
  EXPECT_NEAR(w->Chart()->AxisRange(Axis::Left).min, 3 * inc, 1e-6);
  EXPECT_NEAR(w->Chart()->AxisRange(Axis::Left).Span(), span, 1e-6);
  EXPECT_EQ(s.Y1ZeroPointMovement, 3);
}

TEST_F(TraceWindow, WhileRecordingNoZoomNoHorizontalPan) {
  Action("acGrafikStart")->trigger();
  EXPECT_FALSE(Action("acZoom")->isEnabled());
  EXPECT_FALSE(w->Chart()->PanHorizontal());
  Action("acGrafikStop")->trigger();
  EXPECT_TRUE(Action("acZoom")->isEnabled());
  EXPECT_TRUE(w->Chart()->PanHorizontal());
  Action("acZoom")->trigger();
  EXPECT_TRUE(w->Settings().zoomMode);
  EXPECT_TRUE(w->Chart()->ZoomEnabled());
  const zchart::Range before = w->Chart()->AxisRange(Axis::Bottom);
  w->Chart()->ZoomToPixelRect(w->Chart()->PlotArea().adjusted(50, 20, -50, -20));
  Action("acZoom")->trigger();  // leaving undoes the zoom
  EXPECT_FALSE(w->Chart()->IsZoomed());
  EXPECT_DOUBLE_EQ(w->Chart()->AxisRange(Axis::Bottom).max, before.max);
}

TEST_F(TraceWindow, FarMorePointsThanPixelsAreDrawnFromBucketsAndZoomShowsThemAll) {
  w->Settings().AutoscaleX = true;
  Action("acGrafikStart")->trigger();
  for (int i = 0; i <= 100000; ++i) w->NewSample(i % 977, 0, 1);
  w->Redraw();
  const std::size_t drawn = w->Chart()->SeriesPointCount(0);
  EXPECT_LT(drawn, 10000u);
  zchart::Range r;
  ASSERT_TRUE(w->Chart()->SeriesValueRange(0, r));
  EXPECT_EQ(r.min, 0) << "the buckets keep the extremes";
  EXPECT_EQ(r.max, 976);
  Action("acGrafikStop")->trigger();
  Action("acZoom")->trigger();
  w->Chart()->SetAxisRange(Axis::Bottom, 5000, 25000);
  w->Chart()->ZoomToPixelRect(w->Chart()->PlotArea().adjusted(10, 10, -w->Chart()->PlotArea().width() / 2, -10));
  EXPECT_EQ(w->Chart()->SeriesPointCount(0), w->Curve(0).y.size()) << "zoomed in: every point";
}

TEST_F(TraceWindow, ValuesOutsideEveryRangeNeverBreakTheDrawing) {
  w->Settings().mode.Source2 = 1;
  w->Settings().AutoscaleCurve1 = true;
  Action("acGrafikStart")->trigger();
  w->NewSample(0, 0, 1);
  w->NewSample(INT32_MAX, INT32_MIN, 1);
  w->NewSample(INT32_MIN, INT32_MAX, 255);
  w->Redraw();
  EXPECT_EQ(w->PanelText(0), QString::number(INT32_MIN));
}

TEST_F(TraceWindow, CurveBoxesListTypesAndRefuseCodesOutOfRange) {
  auto* box1 = w->findChild<QComboBox*>("Combo_Curve1");
  auto* box2 = w->findChild<QComboBox*>("Combo_Curve2");
  EXPECT_EQ(box1->count(), 3) << "255 only in the second box";
  EXPECT_EQ(box2->count(), 4);
  EXPECT_EQ(box2->currentText(), "keine");
  box1->lineEdit()->setFocus();
  QTest::keyClicks(box1->lineEdit(), "70000");
  EXPECT_EQ(box1->lineEdit()->text(), "7000") << "the fifth digit is refused";
  const int before = Posts();
  QTest::keyClick(box1->lineEdit(), Qt::Key_Return);
  EXPECT_EQ(w->Settings().mode.Source1, 7000);
  EXPECT_EQ(box1->currentText(), "7000");
  EXPECT_EQ(Posts(), before + 1);
  box2->setCurrentIndex(1);
  emit box2->activated(1);
  EXPECT_EQ(w->Settings().mode.Source2, 1);
  EXPECT_EQ(w->Chart()->SeriesTitle(1), "Strom");
  EXPECT_EQ(w->Chart()->AxisTitle(Axis::Right), "mA");
  EXPECT_TRUE(Action("acSkalCurve2Autom")->isEnabled());
}

TEST_F(TraceWindow, MouseReadOutAfterThePointerRests) {
  w->Chart()->Replot();
  const QRect area = w->Chart()->PlotArea();
  QWidget* plot = w->Chart()->Widget();
  QTest::mouseMove(plot, area.center());
  QTest::mouseMove(plot, area.center() + QPoint(1, 1));
  EXPECT_TRUE(w->StatusBar()->currentMessage().startsWith("Y1 = ")) << w->StatusBar()->currentMessage().toStdString();
  EXPECT_TRUE(w->StatusBar()->currentMessage().contains("\n\rX = "));
  QTest::mouseMove(plot, area.center() + QPoint(40, 0));
  QTest::mouseMove(plot, QPoint(2, 2));  // outside the plot
  EXPECT_TRUE(w->StatusBar()->currentMessage().isEmpty());
}

TEST_F(TraceWindow, SettingsDialogSetsATriggerAndTheRecordingRestarts) {
  auto settings = OnNextModal([](QWidget* d) {
    auto* dlg = qobject_cast<TFormTraceSettings*>(d);
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(d->windowTitle(), "Trace-Einstellungen");
    dlg->rbSingleShot->click();
    EXPECT_TRUE(dlg->edTriggerThreshold->isEnabled());
    EXPECT_FALSE(dlg->Combo_TriggerList->isEnabled());
    dlg->rbCurve2->click();
    dlg->edTriggerThreshold->setText("250");
    dlg->EditBuffer->setText("1");
    dlg->ButtonOK->click();
  });
  const int before = Posts();
  Action("acEinstellungen")->trigger();
  TTraceSettings& s = w->Settings();
  EXPECT_EQ(s.trigger.kind, 2);
  EXPECT_EQ(s.trigger.source, 2);
  EXPECT_EQ(s.trigger.threshold, 250);
  EXPECT_EQ(s.mode.Triggermode, 0);
  EXPECT_GE(Posts(), before + 1);
  EXPECT_EQ(w->PanelText(2), "Triggermode: Single Shot");
}

TEST_F(TraceWindow, SettingsDialogNamesTheFieldThatFails) {
  struct Case {
    std::function<void(TFormTraceSettings*)> edit;
    QString message;
  };
  const std::vector<Case> cases = {
      {[](TFormTraceSettings* d) {
         d->rbSingleShot->click();
         d->edTriggerThreshold->setText("-");
       },
       "Triggerschwelle:\n\rDer Wert \"-\" ist nicht im Bereich von -2147483648 bis 2147483647!"},
      {[](TFormTraceSettings* d) {
         d->rbTriggerList->click();
         d->Combo_TriggerList->setCurrentIndex(-1);
         d->Combo_TriggerList->setEditText("");
       },
       QString::fromUtf8("Triggerarten\n\rEs ist kein Trigger ausgewählt!")},
      {[](TFormTraceSettings* d) {
         d->EditBuffer->setText("");
         d->EditBuffersize->setText("5");
       },
       QString::fromUtf8("Gesamt Puffergröße:\n\rDer Wert \"5\" ist nicht im Bereich von 100 bis 2147483647!")},
  };
  for (const Case& c : cases) {
    env.QueueButton(zplat::IDOK);
    auto settings = OnNextModal([&](QWidget* d) {
      auto* dlg = qobject_cast<TFormTraceSettings*>(d);
      c.edit(dlg);
      dlg->ButtonOK->click();
      EXPECT_TRUE(dlg->isVisible()) << "the dialog stays open";
      dlg->ButtonCancel->click();
    });
    const int before = static_cast<int>(env.MessageTexts().size());
    Action("acEinstellungen")->trigger();
    ASSERT_EQ(env.MessageTexts().size(), before + 1);
    EXPECT_EQ(env.MessageTexts().back().toStdString(), c.message.toStdString());
  }
  EXPECT_EQ(w->Settings().trigger.kind, 1) << "cancel changes nothing";
}

TEST_F(TraceWindow, DialogListsResolutionsAndCaptionsTheFixedAxis) {
  w->SetSampleTimeRange(1, 4);
  w->SetSampleTime(0.5f);
  w->Settings().mode.Buffer = 20;
  w->Settings().mode.Sampletime = 2;
  TFormTraceSettings d(w.get(), 0.5f, w->Settings(), w->TriggerModes());
  ASSERT_EQ(d.ComboBoxSampleRate->count(), 4);
  EXPECT_EQ(d.ComboBoxSampleRate->itemText(0), "0.5");
  EXPECT_EQ(d.ComboBoxSampleRate->itemText(3), "2");
  EXPECT_EQ(d.ComboBoxSampleRate->currentIndex(), 1);
  EXPECT_FALSE(d.rbTimeBasePC->isEnabled()) << "a buffer above 1";
  d.rbTriggerList->click();
  EXPECT_TRUE(d.cbFixXAxis->isEnabled());
  EXPECT_EQ(d.cbFixXAxis->text(), "feste X-Achse (20 ms)");
  d.rbContinued->click();
  EXPECT_FALSE(d.cbFixXAxis->isEnabled());
  EXPECT_EQ(d.cbFixXAxis->text(), "feste X-Achse");
}

TEST_F(TraceWindow, ExportCsvBitmapVectorAndPrint) {
  w->Settings().mode.Source2 = 1;
  w->findChild<QComboBox*>("Combo_Curve2")->setCurrentIndex(1);
  Action("acGrafikStart")->trigger();
  Feed(11, 1, 0, 7);
  ASSERT_TRUE(w->Recording());
  // CSV: stops the recording first.
  const std::string csv = env.Path("trace.csv");
  env.QueueText(QString::fromStdString(csv));
  Action("acSpeichernAllASCII")->trigger();
  EXPECT_FALSE(w->Recording());
  const QList<QByteArray> lines = ReadAll(csv).split('\n');
  ASSERT_GE(lines.size(), 16);
  EXPECT_EQ(lines[0], "KESTROWAN Axiscope - Dynamische Antriebsanalyse\r");
  EXPECT_EQ(lines[3], "Y1:  Ist-Drehzahl / Y2:  Strom\r");
  EXPECT_EQ(lines[4], "t[ms];Y1;Y2\r");
  EXPECT_EQ(lines[5], "1;7;-7\r");
  EXPECT_EQ(lines[14], "10;70;-70\r");
  // Bitmap: a name without a known extension gets ".bmp"; an existing file
  // is replaced only when the user says yes.
  const std::string bmp = env.Path("chart.bmp");
  {
    QFile old(QString::fromStdString(bmp));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
  }
  env.QueueText(QString::fromStdString(env.Path("chart")));
  env.QueueButton(zplat::IDNO);
  Action("acSpeichernBitmap")->trigger();
  EXPECT_EQ(ReadAll(bmp), "old");
  EXPECT_TRUE(env.MessageTexts().back().contains("existiert bereits"));
  env.QueueText(QString::fromStdString(env.Path("chart")));
  env.QueueButton(zplat::IDYES);
  Action("acSpeichernBitmap")->trigger();
  EXPECT_TRUE(ReadAll(bmp).startsWith("BM"));
  EXPECT_FALSE(w->Chart()->TitleVisible()) << "title hidden again";
  EXPECT_FALSE(w->Chart()->LegendVisible());
  const std::string svg = env.Path("chart.svg");
  env.QueueText(QString::fromStdString(svg));
  Action("acSpeichernBitmap")->trigger();
  EXPECT_TRUE(ReadAll(svg).contains("Dynamische Antriebsanalyse"));
  // A save that cannot be written is reported, not shown as done.
  const int boxes = static_cast<int>(env.MessageTexts().size());
  env.QueueText(QString::fromStdString(env.Path("missing/dir/x.csv")));
  Action("acSpeichernAllASCII")->trigger();
  ASSERT_EQ(env.MessageTexts().size(), boxes + 1);
  EXPECT_TRUE(env.MessageTexts().back().contains("konnte nicht gespeichert werden"));
  // Print to PDF.
  const std::string pdf = env.Path("print.pdf");
  env.QueueText(QString::fromStdString(pdf));  // the print dialog's answer
  Action("acPrintDlg")->trigger();
  EXPECT_TRUE(ReadAll(pdf).startsWith("%PDF"));
  QProcess info;
  info.start("pdfinfo", {QString::fromStdString(pdf)});
  if (info.waitForFinished(ztest::kWaitMs)) {
    const QString out = QString::fromUtf8(info.readAllStandardOutput());
    EXPECT_TRUE(out.contains("KESTROWAN Axiscope - Grafische Analyse")) << out.toStdString();
    EXPECT_TRUE(out.contains(QRegularExpression("Pages:\\s+1"))) << out.toStdString();
  }
}

TEST_F(TraceWindow, SettingsSurviveARestart) {
  TTraceSettings& s = w->Settings();
  s.trigger.kind = 2;
  s.trigger.threshold = 77;
  s.mode.Source1 = 200;
  s.AutoscaleCurve2 = true;
  w.reset();  // writes the registry
  Make();
  EXPECT_EQ(w->Settings().trigger.kind, 2);
  EXPECT_EQ(w->Settings().trigger.threshold, 77);
  EXPECT_EQ(w->Settings().mode.Source1, 200);
  EXPECT_TRUE(w->Settings().AutoscaleCurve2);
  EXPECT_EQ(w->findChild<QComboBox*>("Combo_Curve1")->currentText(), "Ist-Position");
}
