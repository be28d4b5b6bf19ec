// The trace window in-process: recording, curves, trigger, axes, the
// settings dialog, export and printing, each driven through its action or
// host operation as a host or a person would.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QTabWidget>
#include <QTranslator>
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
#include <map>
#include <mutex>
#include <vector>

#include "FormTraceSettings.h"
#include "TestEnv.h"
#include "TraceTestSupport.h"
#include "TraceForm.h"
#include "platform/Messages.h"
#include "platform/StringTable.h"
#include "shared/Messages.h"

using namespace scopelane;
using zchart::Axis;

namespace {

using tracetest::OnNextModal;
using tracetest::ReadAll;
using tracetest::Xs;

// Gives each test a shown window with the same curves, triggers and ranges, and a host window that
// counts the requests it receives. The trace window is declared last and so destroyed first, while
// the host window and the test environment still exist.
class TraceWindow : public ::testing::Test {
 protected:
  void SetUp() override { Make(); }
  // Kept apart from SetUp so that a test can destroy the window and build a second one on the same
  // registry. It returns void because the ASSERT macro inside needs that.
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
  // Feeds from, from + step and so on to curve 1 and the negated values to curve 2. Right after a
  // start the first of the n samples is dropped, so n - 1 points are plotted.
  void Feed(int n, int code = 1, int from = 0, int step = 10) {
    for (int i = 0; i < n; ++i) w->NewSample(from + i * step, -(from + i * step), code);
  }
  // The requests posted so far, all of them: a marker posted now arrives
  // after every one posted before it.
  int SettledPosts() {
    // The growing number tells this marker from earlier ones, so a marker delivered late cannot
    // end the wait too soon.
    const int marker = ++markersPosted;
    zw_post_message(host.Handle(), kMarker, marker, 0);
    EXPECT_TRUE(ztest::WaitFor([&] { return markerSeen == marker; })) << "the host window's messages";
    return posts;
  }
  // Has to differ from the request's message number, as the handler tells the two apart by it.
  static constexpr uint32_t kMarker = 0x7FFF;
  ztest::TestEnv env;
  int posts = 0;
  int markersPosted = 0, markerSeen = 0;
  zplat::MessageWindow host{[this](uint32_t msg, int32_t wp, int32_t lp) {
    // Only a request with both parameters 0 is counted; one posted with other values would show up
    // as a missing post.
    if (msg == WM_ZV_TRACE_REQUEST && wp == 0 && lp == 0) ++posts;
    if (msg == kMarker) markerSeen = wp;
    return 0;
  }};
  std::unique_ptr<TTraceForm> w;
};

}  // namespace

TEST_F(TraceWindow, RecordingCycleAndTheRequestForTheHost) {
  EXPECT_EQ(w->windowTitle(), "Grafische Analyse der Antriebsparameter");
  // Set before the start, because the default of 255 records no second curve.
  w->Settings().mode.Source2 = 1;
  const int before = Posts();
  Action("acGrafikStart")->trigger();
  // Reads the bare counter without processing messages. A request that was sent directly would
  // have raised it already.
  EXPECT_EQ(posts, before) << "posted, not sent";
  EXPECT_EQ(Posts(), before + 1);
  TTraceMode m;
  // A value the window would not deliver by itself, so the check for 1.0 below proves that
  // GetTraceMode writes the period.
  m.SamplePeriod = 42;
  w->GetTraceMode(m);
  EXPECT_EQ(m.Running, 1);
  EXPECT_EQ(m.Source2, 1);
  EXPECT_DOUBLE_EQ(m.SamplePeriod, 1.0);
  Action("acGrafikStart")->trigger();  // already running: nothing
  EXPECT_EQ(Posts(), before + 1);
  // The values are 0, 10 .. 50 with time code 2, which at a sample time of 1.0 ms makes a period
  // of 2 ms. The 0 is dropped, leaving 10 .. 50 at x = 2 .. 10.
  Feed(6, 2);
  // The first sample after the reset is dropped; x grows by the period.
  const TTraceCurve& c1 = w->Curve(0);
  const TTraceCurve& c2 = w->Curve(1);
  ASSERT_EQ(c1.Count(), 5u);
  EXPECT_EQ(c1.Y(0), 10);
  EXPECT_EQ(Xs(c1), (std::vector<double>{2, 4, 6, 8, 10}));
  EXPECT_EQ(Xs(c2), Xs(c1)) << "curve 2 shares curve 1's times";
  EXPECT_EQ(c2.LastValue(), -50);
  w->Redraw();
  EXPECT_EQ(w->PanelText(0), "50");
  EXPECT_EQ(w->PanelText(1), "-50");
  EXPECT_EQ(w->PanelText(3), "Tm=2.0ms");
  // A time code of 0 (the host's time-out mark) stops and is not plotted.
  w->NewSample(999, 999, 0);
  EXPECT_FALSE(w->Recording());
  EXPECT_EQ(c1.Count(), 5u);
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
  // Four samples less the dropped one make three points for curve 1, while the second values
  // passed along are ignored.
  Feed(4);
  EXPECT_EQ(w->Curve(0).Count(), 3u);
  EXPECT_TRUE(w->Curve(1).Empty());
  EXPECT_FALSE(Action("acSkalCurve2Autom")->isEnabled());
  EXPECT_FALSE(w->findChild<QSpinBox*>("SpinOffsetY2")->isEnabled());
}

TEST_F(TraceWindow, FixedAxisRingWrapsAndSurvivesAShrinkingBuffer) {
  w->Settings().mode.Buffer = 5;
  w->Settings().SetFixXAxis(true);
  w->SetSampleTime(0.5f);
  // One index is worth 0.5 ms * 4 = 2 ms, so index 3 is labelled 6.00.
  w->Settings().mode.Sampletime = 4;
  Action("acGrafikStart")->trigger();
  EXPECT_EQ(w->Curve(0).Count(), 5u) << "pre-filled";
  EXPECT_EQ(w->Chart()->AxisLabel(Axis::Bottom, 3), "6.00") << "indices labelled in ms";
  // 1 is dropped, 2 .. 6 fill x = 0 .. 4 and 7 wraps round to x = 0, which leaves the ring index
  // at 1.
  Feed(7, 1, 1, 1);  // first dropped; values 2..7
  EXPECT_EQ(w->Curve(0).Count(), 5u);
  EXPECT_EQ(w->Curve(0).Y(0), 7) << "the sixth plotted sample overwrites x = 0";
  EXPECT_EQ(w->Curve(0).Y(4), 6);
  EXPECT_EQ(w->RingIndex(), 1);
  // The host narrows the buffer under the running ring.
  Feed(2, 1, 0, 0);
  w->SetBufferRange(1, 2);
  // Ten samples are several turns of the narrowed ring, enough to show an index that runs away.
  // The bound of 5 is the size of the ring before it shrank.
  for (int i = 0; i < 10; ++i) w->NewSample(i, i, 1);
  EXPECT_LT(w->RingIndex(), 5);
  w->Redraw();
}

TEST_F(TraceWindow, SingleShotTriggerRunsOnTwoThirdsOfTheSpanAndStops) {
  TTraceSettings& s = w->Settings();
  s.trigger.kind = TriggerKind::SingleShot;
  s.trigger.threshold = 100;
  s.XMinimum = 0;
  s.XMaximum = 300;
  Action("acGrafikStart")->trigger();
  EXPECT_EQ(w->PanelText(2), "Triggermode: Single Shot");
  w->NewSample(0, 0, 1);  // dropped
  // 50 at x = 1 lies below the threshold of 100 and 150 at x = 2 above it, so the second of them
  // fires the trigger.
  w->NewSample(50, 0, 1);
  w->NewSample(150, 0, 1);
  EXPECT_EQ(w->PanelText(2), "Triggermode: Aufzeichnung");
  const int stop = s.trigger.stopTime;
  EXPECT_EQ(stop, 2 + 200) << "the axis ends at the newest point (x = 2), run-on 2/3 x 300";
  int fed = 0;
  // 120 stays above the threshold, so no further crossing takes part. The limit of 1000 ends the
  // loop should the recording fail to stop.
  while (w->Recording() && fed < 1000) {
    w->NewSample(120, 0, 1);
    ++fed;
  }
  EXPECT_FALSE(w->Recording());
  EXPECT_EQ(w->PanelText(2), "Triggermode: Aufzeichnung beendet");
  // With a period of 1 the recording ends at the last point before the stop time: for a stop at
  // 202 that is x = 201, as the next sample would reach it.
  EXPECT_GE(w->Curve(0).LastX() + 1, stop);
  EXPECT_LT(w->Curve(0).LastX(), stop);
}

TEST_F(TraceWindow, ControllerTriggerEventOnlyForTheChosenModeWhileRecording) {
  TTraceSettings& s = w->Settings();
  s.trigger.kind = TriggerKind::ControllerEvent;
  s.mode.Triggermode = 2;
  // The mode matches here, so what keeps the trigger from firing is that nothing is being
  // recorded. The next event has it the other way round: recording, but with the wrong mode.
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
  // Caught by hand because the text is compared too; FAIL() is reached if nothing is thrown. 40000
  // lies above 32767, the largest 16-bit short.
  try {
    w->SetTriggerDelayMax(40000);
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Error in TTraceForm::SetTriggerDelayMax! \n\rParameter maxVal is not in range of short!");
  }
  // -1 would fit a short and is refused all the same. The delay set in Make() must survive both
  // refused calls.
  EXPECT_THROW(w->SetTriggerDelayMax(-1), std::exception);
  EXPECT_EQ(w->Settings().trigger.delayMax, 1000) << "nothing stored";
  EXPECT_THROW(w->SetBufferRange(10, 1), std::exception);
  EXPECT_THROW(w->SetSampleTimeRange(10, 1), std::exception);
}

TEST_F(TraceWindow, ScaleButtonsAutomaticScalingAndTheirStates) {
  TTraceSettings& s = w->Settings();
  // The offset moves the axis away from 0, so setting and box are cleared before the exact limits
  // are compared.
  s.Y1ZeroPointMovement = 0;
  w->findChild<QSpinBox*>("SpinOffsetY1")->setValue(0);
  w->Chart()->SetAxisRange(Axis::Left, 0, 3000);
  // Plus doubles the span and minus halves it, with the minimum held at 0: 3000 becomes 6000 or
  // 1500. The axis is put back to 0 .. 3000 in between, so the two steps don't build on each
  // other.
  Action("acSkalY1Plus")->trigger();
  EXPECT_EQ(s.Y1Minimum, 0);
  EXPECT_EQ(s.Y1Maximum, 6000);
  w->Chart()->SetAxisRange(Axis::Left, 0, 3000);
  Action("acSkalY1Minus")->trigger();
  EXPECT_EQ(s.Y1Maximum, 1500);
  w->Chart()->SetAxisRange(Axis::Bottom, 0, 10000);
  // On the time axis the right end stays put and the left end moves: a span of 10000 doubled
  // starts at -10000, and halved it starts at 5000.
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
  // Plots 200 .. 500 (the 100 is dropped) under automatic scaling, so the axis has a range of its
  // own for the settings to take over when scaling is switched off.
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
  // Kept from before the zoom, to show that leaving zoom mode brings back the old range and
  // doesn't just clear the zoomed flag.
  const zchart::Range before = w->Chart()->AxisRange(Axis::Bottom);
  // Zooms to the plot area less 50 pixels at either side and 20 at top and bottom.
  w->Chart()->ZoomToPixelRect(w->Chart()->PlotArea().adjusted(50, 20, -50, -20));
  Action("acZoom")->trigger();  // leaving undoes the zoom
  EXPECT_FALSE(w->Chart()->IsZoomed());
  EXPECT_DOUBLE_EQ(w->Chart()->AxisRange(Axis::Bottom).max, before.max);
}

TEST_F(TraceWindow, FarMorePointsThanPixelsAreDrawnAsColumnExtremesAndZoomShowsThemAll) {
  w->Settings().AutoscaleX = true;
  Action("acGrafikStart")->trigger();
  // The sample for i = 0 is dropped, so from there on x equals i and y is x % 977, a sawtooth
  // between 0 and 976.
  for (int i = 0; i <= 100000; ++i) w->NewSample(i % 977, 0, 1);
  w->Redraw();
  EXPECT_EQ(w->Chart()->SeriesPointCount(0), w->Curve(0).Count()) << "the chart draws from the model";
  // The series counts all 100,000 points, but the line drawn from it has to be far shorter. The
  // bound of 10,000 leaves room for wide plots.
  auto line = w->Chart()->SeriesLine(0);
  EXPECT_LT(line.size(), 10000u);
  // Compares by y, the second of each pair. Thinning by skipping points could lose 0 or 976;
  // keeping the extremes of each column cannot.
  auto [lo, hi] = std::minmax_element(line.begin(), line.end(), [](auto& a, auto& b) { return a.second < b.second; });
  EXPECT_EQ(lo->second, 0) << "the line keeps the extremes";
  EXPECT_EQ(hi->second, 976);
  // The recording has to stop first, as the zoom action is disabled while it runs.
  Action("acGrafikStop")->trigger();
  Action("acZoom")->trigger();
  // At one point per ms, 5000 .. 5200 holds 201 points. The neighbours at 4999 and 5201 are added
  // so that the line runs on to both edges of the plot.
  w->Chart()->SetAxisRange(Axis::Bottom, 5000, 5200);
  line = w->Chart()->SeriesLine(0);
  ASSERT_FALSE(line.empty());
  EXPECT_EQ(line.size(), 201u + 2) << "zoomed in: every point in view and one beyond each edge";
  EXPECT_EQ(line.front().first, 4999);
  EXPECT_EQ(line.back().first, 5201);
}

TEST_F(TraceWindow, ValuesOutsideEveryRangeNeverBreakTheDrawing) {
  w->Settings().mode.Source2 = 1;
  w->Settings().AutoscaleCurve1 = true;
  Action("acGrafikStart")->trigger();
  w->NewSample(0, 0, 1);
  // Both curves now jump from one end of the 32-bit range to the other. Their span, 4294967295,
  // does not fit an int32_t, so scaling in that type would overflow.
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
  // Typed as key strokes, so that the box's input check sees each digit; setText() would go round
  // it.
  QTest::keyClicks(box1->lineEdit(), "70000");
  EXPECT_EQ(box1->lineEdit()->text(), "7000") << "the fifth digit is refused";
  const int before = Posts();
  QTest::keyClick(box1->lineEdit(), Qt::Key_Return);
  // A code missing from the host's list is accepted as a plain number, and the box goes on showing
  // the digits since there is no name for it.
  EXPECT_EQ(w->Settings().mode.Source1, 7000);
  EXPECT_EQ(box1->currentText(), "7000");
  EXPECT_EQ(Posts(), before + 1);
  box2->setCurrentIndex(1);
  // Qt emits activated for a choice made by the user and not for setCurrentIndex(), so the test
  // emits it to have the window react.
  emit box2->activated(1);
  EXPECT_EQ(w->Settings().mode.Source2, 1);
  EXPECT_EQ(w->Chart()->SeriesTitle(1), "Strom");
  EXPECT_EQ(w->Chart()->AxisTitle(Axis::Right), "mA");
  EXPECT_TRUE(Action("acSkalCurve2Autom")->isEnabled());
}

TEST_F(TraceWindow, MouseReadOutAfterThePointerRests) {
  // Lays out the chart, so that the plot area read next is the current one.
  w->Chart()->Replot();
  const QRect area = w->Chart()->PlotArea();
  QWidget* plot = w->Chart()->Widget();
  QTest::mouseMove(plot, area.center());
  // Moves by a single pixel in each direction, near enough to the last position to count as
  // resting for the read-out.
  QTest::mouseMove(plot, area.center() + QPoint(1, 1));
  EXPECT_TRUE(w->StatusBar()->currentMessage().startsWith("Y1 = ")) << w->StatusBar()->currentMessage().toStdString();
  EXPECT_TRUE(w->StatusBar()->currentMessage().contains("\n\rX = "));
  QTest::mouseMove(plot, area.center() + QPoint(40, 0));
  // Still inside the widget but in the margin beside the plot area, where there is no value to
  // show and the message has to go.
  QTest::mouseMove(plot, QPoint(2, 2));  // outside the plot
  EXPECT_TRUE(w->StatusBar()->currentMessage().isEmpty());
}

TEST_F(TraceWindow, SettingsDialogSetsATriggerAndTheRecordingRestarts) {
  // The handler has to be in place before the action opens the dialog, because trigger() comes
  // back only once the dialog is closed.
  auto settings = OnNextModal([](QWidget* d) {
    auto* dlg = qobject_cast<TFormTraceSettings*>(d);
    // A failed ASSERT in here leaves the lambda, not the test.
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
  // Each choice made in the dialog is looked up in the settings: curve 2 becomes source 2, and a
  // single shot leaves the controller's trigger mode at 0.
  EXPECT_EQ(s.trigger.kind, TriggerKind::SingleShot);
  EXPECT_EQ(s.trigger.source, 2);
  EXPECT_EQ(s.trigger.threshold, 250);
  EXPECT_EQ(s.mode.Triggermode, 0);
  // At least one post is enough here; SettingsOkPostsTheRequestOnce checks the exact number.
  EXPECT_GE(Posts(), before + 1);
  EXPECT_EQ(w->PanelText(2), "Triggermode: Single Shot");
}

TEST_F(TraceWindow, SettingsDialogNamesTheFieldThatFails) {
  // One wrong input per case with the message it has to bring up, which begins with the name of
  // the field.
  struct Case {
    std::function<void(TFormTraceSettings*)> edit;
    QString message;
  };
  const std::vector<Case> cases = {
      {[](TFormTraceSettings* d) {
         d->rbSingleShot->click();
         // A lone minus sign is a possible beginning of a number but not a number, so it is
         // refused on OK.
         d->edTriggerThreshold->setText("-");
       },
       "Triggerschwelle:\n\rDer Wert \"-\" ist nicht im Bereich von -2147483648 bis 2147483647!"},
      {[](TFormTraceSettings* d) {
         d->rbTriggerList->click();
         // With no entry selected and no text typed, the trigger kind is chosen but the trigger
         // itself is not.
         d->Combo_TriggerList->setCurrentIndex(-1);
         d->Combo_TriggerList->setEditText("");
       },
       QString::fromUtf8("Triggerarten\n\rEs ist kein Trigger ausgewählt!")},
      {[](TFormTraceSettings* d) {
         d->EditBuffer->setText("");
         // 5 is a proper number but below the lower limit of 100, so this case fails on the range.
         d->EditBuffersize->setText("5");
       },
       QString::fromUtf8("Gesamt Puffergröße:\n\rDer Wert \"5\" ist nicht im Bereich von 100 bis 2147483647!")},
  };
  for (const Case& c : cases) {
    // Queued beforehand, because the message box opens inside the click on OK and needs its answer
    // there.
    env.QueueButton(zplat::IDOK);
    auto settings = OnNextModal([&](QWidget* d) {
      auto* dlg = qobject_cast<TFormTraceSettings*>(d);
      c.edit(dlg);
      dlg->ButtonOK->click();
      EXPECT_TRUE(dlg->isVisible()) << "the dialog stays open";
      // The dialog is still open after the refused OK. Cancel closes it, so that the action can
      // return.
      dlg->ButtonCancel->click();
    });
    const int before = static_cast<int>(env.MessageTexts().size());
    Action("acEinstellungen")->trigger();
    ASSERT_EQ(env.MessageTexts().size(), before + 1);
    EXPECT_EQ(env.MessageTexts().back().toStdString(), c.message.toStdString());
  }
  // The cases clicked other trigger kinds before they were cancelled, so a dialog that wrote to
  // the window's settings at once would fail here.
  EXPECT_EQ(w->Settings().trigger.kind, TriggerKind::Continuous) << "cancel changes nothing";
}

TEST_F(TraceWindow, DialogListsResolutionsAndCaptionsTheFixedAxis) {
  w->SetSampleTimeRange(1, 4);
  w->SetSampleTime(0.5f);
  w->Settings().mode.Buffer = 20;
  w->Settings().mode.Sampletime = 2;
  // Built directly and never shown, so its controls can be read without a modal handler.
  TFormTraceSettings d(w.get(), 0.5f, w->Settings(), w->TriggerModes());
  // The factors 1 .. 4 times 0.5 ms give 0.5, 1, 1.5 and 2. The setting of 2 is the second entry,
  // index 1.
  ASSERT_EQ(d.ComboBoxSampleRate->count(), 4);
  EXPECT_EQ(d.ComboBoxSampleRate->itemText(0), "0.5");
  EXPECT_EQ(d.ComboBoxSampleRate->itemText(3), "2");
  EXPECT_EQ(d.ComboBoxSampleRate->currentIndex(), 1);
  EXPECT_FALSE(d.rbTimeBasePC->isEnabled()) << "a buffer above 1";
  // The fixed axis can be chosen for a controller trigger. Its caption gives the length of one
  // turn: 20 samples * 2 * 0.5 ms = 20 ms.
  d.rbTriggerList->click();
  EXPECT_TRUE(d.cbFixXAxis->isEnabled());
  EXPECT_EQ(d.cbFixXAxis->text(), "feste X-Achse (20 ms)");
  // Back to continuous, the box is disabled and the caption loses its length.
  d.rbContinued->click();
  EXPECT_FALSE(d.cbFixXAxis->isEnabled());
  EXPECT_EQ(d.cbFixXAxis->text(), "feste X-Achse");
}

TEST_F(TraceWindow, ExportCsvBitmapVectorAndPrint) {
  w->Settings().mode.Source2 = 1;
  // Brings the box in line with the setting made above, since writing the setting does not move
  // the box.
  w->findChild<QComboBox*>("Combo_Curve2")->setCurrentIndex(1);
  Action("acGrafikStart")->trigger();
  // The values are 0, 7 .. 70; the 0 is dropped, which leaves ten rows with x = 1 .. 10.
  Feed(11, 1, 0, 7);
  ASSERT_TRUE(w->Recording());
  // CSV: stops the recording first.
  const std::string csv = env.Path("trace.csv");
  // Answers the file dialog, so it has to be queued before the action opens it.
  env.QueueText(QString::fromStdString(csv));
  Action("acSpeichernAllASCII")->trigger();
  EXPECT_FALSE(w->Recording());
  const QList<QByteArray> lines = ReadAll(csv).split('\n');
  // Five lines of heading, ten rows and the empty piece after the last line break make 16. The
  // lines end in CR LF, so splitting at LF leaves the \r on each.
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
    // Puts a file under the name that results once ".bmp" is added. Its content shows later
    // whether it was replaced.
    QFile old(QString::fromStdString(bmp));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
  }
  // Two answers are queued: the name for the file dialog, then No to the question about replacing
  // the file.
  env.QueueText(QString::fromStdString(env.Path("chart")));
  env.QueueButton(zplat::IDNO);
  Action("acSpeichernBitmap")->trigger();
  EXPECT_EQ(ReadAll(bmp), "old");
  EXPECT_TRUE(env.MessageTexts().back().contains("existiert bereits"));
  env.QueueText(QString::fromStdString(env.Path("chart")));
  env.QueueButton(zplat::IDYES);
  Action("acSpeichernBitmap")->trigger();
  // BMP files start with the letters BM, so this shows that the old text has gone and a picture
  // has taken its place.
  EXPECT_TRUE(ReadAll(bmp).startsWith("BM"));
  EXPECT_FALSE(w->Chart()->TitleVisible()) << "title hidden again";
  EXPECT_FALSE(w->Chart()->LegendVisible());
  // The extension selects the vector format. SVG is text, so the chart's title can be searched for
  // in the file.
  const std::string svg = env.Path("chart.svg");
  env.QueueText(QString::fromStdString(svg));
  Action("acSpeichernBitmap")->trigger();
  EXPECT_TRUE(ReadAll(svg).contains("Dynamische Antriebsanalyse"));
  // A save that cannot be written is reported, not shown as done.
  const int boxes = static_cast<int>(env.MessageTexts().size());
  // The directory does not exist, so the file cannot be created. The number of boxes taken before
  // shows that the failure is reported once.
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
  // pdfinfo may not be installed. waitForFinished() then returns false and the check of title and
  // page count is left out.
  if (info.waitForFinished(ztest::kWaitMs)) {
    const QString out = QString::fromUtf8(info.readAllStandardOutput());
    EXPECT_TRUE(out.contains("KESTROWAN Axiscope - Grafische Analyse")) << out.toStdString();
    EXPECT_TRUE(out.contains(QRegularExpression("Pages:\\s+1"))) << out.toStdString();
  }
}

TEST_F(TraceWindow, SettingsSurviveARestart) {
  // This reference ends with the window: after the reset below, the settings have to be fetched
  // from the new one.
  TTraceSettings& s = w->Settings();
  s.trigger.kind = TriggerKind::SingleShot;
  s.trigger.threshold = 77;
  s.mode.Source1 = 200;
  s.AutoscaleCurve2 = true;
  w.reset();  // writes the registry
  // The second window reads the same registry, as the test environment lives on.
  Make();
  EXPECT_EQ(w->Settings().trigger.kind, TriggerKind::SingleShot);
  EXPECT_EQ(w->Settings().trigger.threshold, 77);
  EXPECT_EQ(w->Settings().mode.Source1, 200);
  EXPECT_TRUE(w->Settings().AutoscaleCurve2);
  // The stored code 200 has to select its entry in the box again, not just come back as a number.
  EXPECT_EQ(w->findChild<QComboBox*>("Combo_Curve1")->currentText(), "Ist-Position");
}

// After a zoom by Shift + drag the time axis is labelled in the steps of the
// range it shows, however narrow; the right axis has no labels while curve 2
// is "keine".
TEST_F(TraceWindow, AxesAreLabelledInTheirStepsAfterAMouseZoom) {
  Action("acGrafikStart")->trigger();
  // The first sample is dropped, so the points run from x = 1 to 10000.
  Feed(10001, 1, 0, 1);
  Action("acGrafikStop")->trigger();
  w->Chart()->Replot();
  EXPECT_TRUE(w->Chart()->AxisTickLabels(Axis::Right).empty()) << "curve 2 is \"keine\"";
  // Works out the labels the axis should carry, from the first multiple of the increment in the
  // range to the last. A range from 1234 with an increment of 200 starts at 7 * 200 = 1400. Fewer
  // than two labels count as a failure, so an empty axis cannot pass.
  auto labelledInSteps = [&] {
    const zchart::Range r = w->Chart()->AxisRange(Axis::Bottom);
    const double inc = w->Chart()->LabelIncrement(Axis::Bottom);
    std::vector<QString> expected;
    for (double v = std::ceil(r.min / inc) * inc; v <= r.max; v += inc) expected.push_back(QString::number(v));
    return expected.size() >= 2 && w->Chart()->AxisTickLabels(Axis::Bottom) == expected;
  };
  ASSERT_TRUE(labelledInSteps());
  Action("acZoom")->trigger();
  const QRect a = w->Chart()->PlotArea();
  QWidget* plot = w->Chart()->Widget();
  for (int permille : {180, 94}) {  // about 1,800 and 900 ms of the 10,000 in view
    // The drag starts 40 pixels inside the plot and spans the given share of its width in
    // thousandths.
    const QPoint from(a.left() + 40, a.top() + 20), to(a.left() + 40 + a.width() * permille / 1000, a.bottom() - 20);
    // Read again in each round, so that the second zoom is measured against the range the first
    // one left.
    const double spanBefore = w->Chart()->AxisRange(Axis::Bottom).Span();
    QTest::mousePress(plot, Qt::LeftButton, Qt::ShiftModifier, from);
    QTest::mouseMove(plot, to);
    QTest::mouseRelease(plot, Qt::LeftButton, Qt::ShiftModifier, to);
    ASSERT_LT(w->Chart()->AxisRange(Axis::Bottom).Span(), spanBefore * 0.5) << "zoomed in";
    // Polled, not read once, so labels that are updated a little after the mouse is released still
    // count.
    EXPECT_TRUE(ztest::WaitFor(labelledInSteps)) << permille;
  }
  // With a second curve the right axis is labelled.
  auto* box2 = w->findChild<QComboBox*>("Combo_Curve2");
  // Looked up by name because the position in the box depends on the host's list. The signal is
  // emitted by hand, as setCurrentIndex() does not send it.
  box2->setCurrentIndex(box2->findText("Strom"));
  emit box2->activated(box2->currentIndex());
  w->Chart()->Replot();
  EXPECT_FALSE(w->Chart()->AxisTickLabels(Axis::Right).empty());
}

// "Fensterinhalt als ASCII-Tabelle" writes the points in view, the last
// visible one included, and none when none is in view.
TEST_F(TraceWindow, WindowContentExportWritesOnlyThePointsInView) {
  Action("acGrafikStart")->trigger();
  Feed(101, 1, 0, 1);  // x 1 .. 100, y = x
  Action("acGrafikStop")->trigger();
  struct Case {
    double min, max;
    std::vector<std::string> rows;
  };
  // The first two views lie before and after the curve and have no rows. 10 .. 12 includes the
  // points on both edges, and 99.5 .. 150 holds just the last one.
  const std::vector<Case> cases = {
      {-5000, -4000, {}}, {200, 300, {}}, {10, 12, {"10;10", "11;11", "12;12"}}, {99.5, 150, {"100;100"}}};
  for (const Case& c : cases) {
    w->Chart()->SetAxisRange(Axis::Bottom, c.min, c.max);
    const std::string csv = env.Path("view.csv");
    // The cases share one file name; removing the file makes sure the rows read back were written
    // by this case.
    QFile::remove(QString::fromStdString(csv));
    env.QueueText(QString::fromStdString(csv));
    Action("acSpeichernCurrentViewASCII")->trigger();
    QList<QByteArray> lines = ReadAll(csv).split('\n');
    // The heading is written even when no point is in view. With curve 2 on "keine" the table has
    // a single value column.
    ASSERT_GE(lines.size(), 5) << c.min;
    EXPECT_EQ(lines[4], "t[ms];Y1\r");
    std::vector<std::string> rows;
    // Rows begin after the five heading lines. The empty piece after the last line break is
    // skipped, and trimming takes off the \r.
    for (int i = 5; i < lines.size(); ++i)
      if (!lines[i].isEmpty()) rows.push_back(lines[i].trimmed().toStdString());
    EXPECT_EQ(rows, c.rows) << c.min << ".." << c.max;
  }
}

// OK in the settings dialog tells the host once, with or without a
// recording running.
TEST_F(TraceWindow, SettingsOkPostsTheRequestOnce) {
  for (bool running : {false, true}) {
    if (running) Action("acGrafikStart")->trigger();
    ASSERT_EQ(w->Recording(), running);
    // An exact count needs the posts of the start to have arrived first; otherwise they would be
    // counted as the dialog's.
    const int before = SettledPosts();
    auto settings = OnNextModal([](QWidget* d) { qobject_cast<TFormTraceSettings*>(d)->ButtonOK->click(); });
    Action("acEinstellungen")->trigger();
    EXPECT_FALSE(w->Recording());
    EXPECT_EQ(SettledPosts(), before + 1) << (running ? "recording" : "stopped");
  }
}

// A controller event fires the trigger; the recording runs on and stops by
// itself. The panel then reads by the trigger's state: on a fixed X axis the
// stop clears the trigger (the kind shows), on a free one the run-on has
// finished (as after a single shot).
TEST_F(TraceWindow, AControllerEventEndsTheRecordingAndThePanelSaysHow) {
  struct Case {
    bool fixedAxis;
    const char* after;
  } cases[] = {{true, "Triggermode: Triggerereignis"}, {false, "Triggermode: Aufzeichnung beendet"}};
  // Both cases use the same window, so each sets the kind, the buffer and the axis range again
  // before it starts.
  for (const Case& c : cases) {
    TTraceSettings& s = w->Settings();
    s.trigger.kind = TriggerKind::ControllerEvent;
    s.mode.Triggermode = 1;
    s.mode.Buffer = 20;
    s.SetFixXAxis(c.fixedAxis);
    s.XMinimum = 0;
    s.XMaximum = 300;
    Action("acGrafikStart")->trigger();
    EXPECT_EQ(w->PanelText(2), "Triggermode: Triggerereignis");
    // 29 points are kept, more than one turn of the ring of 20, and the recording must still be
    // running as no event has come.
    Feed(30);
    ASSERT_TRUE(w->Recording()) << "no event yet";
    w->TriggerEvent(1);
    EXPECT_EQ(w->PanelText(2), "Triggermode: Aufzeichnung");
    int fed = 0;
    // The limit keeps a recording that never stops from hanging the test; the exact count is
    // checked below.
    for (; w->Recording() && fed < 10000; ++fed) w->NewSample(fed, 0, 1);
    EXPECT_FALSE(w->Recording()) << (c.fixedAxis ? "fixed" : "free");
    EXPECT_EQ(w->PanelText(2).toStdString(), c.after) << (c.fixedAxis ? "fixed" : "free");
    // One turn of the ring after the reset (its first sample dropped), or
    // 2/3 of the 300 ms in view after the newest point (x 29, stop at 229).
    EXPECT_EQ(fed, c.fixedAxis ? 21 : 199);
  }
}

namespace {

// Every text a person reads on a window: its title, actions (caption, tip,
// status tip, tool-bar text), menus, labels (the status panels among them),
// buttons, group boxes and tabs, keyed by where it stands. Combo box items
// are left out: they are the host's curve and trigger names.
std::map<std::string, QString> ShownTexts(QWidget* root) {
  std::map<std::string, QString> texts;
  auto put = [&](const std::string& key, const QString& text) {
    // Blank texts get no entry, so a text that is blank in one language alone changes the number
    // of entries.
    if (!text.trimmed().isEmpty()) texts[key] = text;
  };
  put("title", root->windowTitle());
  int i = 0;
  for (QAction* a : root->findChildren<QAction*>()) {
    // The running number keeps apart actions that share a name or have none. It relies on
    // findChildren() returning the same order for two windows built alike.
    const std::string k = "action " + std::to_string(i++) + " " + a->objectName().toStdString();
    put(k + " text", a->text());
    put(k + " tip", a->toolTip());
    put(k + " status tip", a->statusTip());
    put(k + " tool-bar text", a->iconText());
  }
  i = 0;
  for (QWidget* w : root->findChildren<QWidget*>()) {
    const std::string k = std::to_string(i++) + " " + w->metaObject()->className() + " " + w->objectName().toStdString();
    // A widget that is none of these kinds adds nothing. Each tab gets a key of its own, since one
    // tab widget holds several texts.
    if (auto* m = qobject_cast<QMenu*>(w)) put(k, m->title());
    if (auto* l = qobject_cast<QLabel*>(w)) put(k, l->text());
    if (auto* b = qobject_cast<QAbstractButton*>(w)) put(k, b->text());
    if (auto* g = qobject_cast<QGroupBox*>(w)) put(k, g->title());
    if (auto* t = qobject_cast<QTabWidget*>(w))
      for (int p = 0; p < t->count(); ++p) put(k + " tab " + std::to_string(p), t->tabText(p));
  }
  return texts;
}

}  // namespace

// In English mode the trace window, its panel, its settings dialog and its
// boxes read English: every text the German window shows differs, unless it
// is the same word in both languages.
TEST(TraceWindowEnglish, NoTextIsLeftInGerman) {
  ztest::TestEnv env;
  // The environment variable has to name the directory that holds the English files; without them
  // the test fails at the loading steps.
  const QString dist = QString::fromLocal8Bit(qgetenv("ZORVAN_DIST"));
  zplat::MessageWindow host([](uint32_t, int32_t, int32_t) { return 0; });
  // Builds a fresh window for each language, so the two sets of texts come from windows made in
  // the same way.
  auto open = [&] {
    auto w = std::make_unique<TTraceForm>();
    const TCurveTypeEntry curves[] = {{0, "Ist-Drehzahl", "rpm"}, {255, "keine", ""}};
    const TTriggerModeEntry triggers[] = {{1, "Bewegungsstart"}};
    w->SetCurveTypes(curves, 2);
    w->SetTriggerModes(triggers, 1);
    w->SetBufferRange(1, 1000);
    w->SetTriggerDelayMax(1000);
    w->SetHostWindow(host.Handle(), false);
    return w;
  };
  auto shown = [&](TTraceForm& w) {
    // Collected before the dialog exists. The dialog is a child of the window, and its texts would
    // otherwise be listed under the window as well.
    std::map<std::string, QString> texts = ShownTexts(&w);
    TFormTraceSettings dialog(&w, 1.0f, w.Settings(), w.TriggerModes());
    for (auto& [k, v] : ShownTexts(&dialog)) texts["dialog " + k] = v;
    return texts;
  };
  std::unique_ptr<TTraceForm> german = open();
  // Taken before the translator is installed, as the German side of the comparison.
  const std::map<std::string, QString> before = shown(*german);
  german.reset();

  QTranslator forms;
  ASSERT_TRUE(forms.load(dist + "/Zorvan4.EN.qm"));
  ASSERT_TRUE(QCoreApplication::installTranslator(&forms));
  ASSERT_TRUE(zplat::SetProgramLanguageModule(dist + "/Zorvan4.EN"));
  // Restores German on every way out from here, failed ASSERTs included, so that later tests don't
  // run in English. Declared after the translator and before the window, it acts once the window
  // is gone and while the translator still exists.
  struct German {
    QTranslator& t;
    ~German() {
      QCoreApplication::removeTranslator(&t);
      zplat::ResetProgramLanguage();
    }
  } back{forms};

  std::unique_ptr<TTraceForm> w = open();
  const std::map<std::string, QString> after = shown(*w);
  // Words that read the same in both languages; any other text that equals its German one counts
  // as left untranslated.
  const QStringList same = {"&Start", "Sto&p", "&Zoom", "&Trace", "Trace", "&OK", "Start", "Stop", "Zoom", "Controller",
                            "PC", "Trigger", "Single Shot", "ms", "Min: 1", "Max: 1000", "ToolBarGeneral",
                            "ToolBarCurveTypes", "Auto Y1", "Auto Y2", "Auto X", "Y1+", "Y1-", "Y2+", "Y2-",
                            "X+", "X-"};
  // With equal sizes and every English key found among the German ones, the two sets of keys are
  // the same and no text has been lost.
  ASSERT_EQ(after.size(), before.size());
  for (const auto& [key, text] : after) {
    auto it = before.find(key);
    ASSERT_NE(it, before.end()) << key;
    // Reports without ending the test, so that one run lists all the texts still in German.
    if (text == it->second && !same.contains(text)) ADD_FAILURE() << key << ": \"" << text.toStdString() << "\"";
  }
  EXPECT_EQ(w->windowTitle(), "Graphical analysis of the drive parameters");
  EXPECT_EQ(w->PanelText(2), "Trigger mode: Continuous");
  // The trigger's texts are checked on a settings object of its own, which goes through its states
  // without a recording: waiting, fired, finished.
  TTriggerSettings t(50, 120000);
  t.kind = TriggerKind::ControllerEvent;
  EXPECT_EQ(t.StateText(), "Trigger mode: Trigger event");
  t.Fire(0, 300);
  EXPECT_EQ(t.StateText(), "Trigger mode: Recording");
  // 1000 lies far beyond the 0 .. 300 given to Fire, so the run-on is over.
  t.StopTest(1000);
  EXPECT_EQ(t.StateText(), "Trigger mode: Recording finished");
  // The save dialog and the box after a failed save.
  w->Settings().mode.Source1 = 0;
  env.QueueText(QString::fromStdString(env.Path("missing/dir/x.csv")));
  w->findChild<QAction*>("acSpeichernAllASCII")->trigger();
  // The save dialog is the last but one and the error box the last. The check on the size has to
  // come first, because size() - 2 is unsigned and would wrap round with fewer than two.
  ASSERT_GE(env.Dialogs().size(), 2u);
  EXPECT_EQ(env.Dialogs()[env.Dialogs().size() - 2].request.title, "Save analysis chart as CSV file");
  EXPECT_TRUE(env.MessageTexts().back().startsWith("The file")) << env.MessageTexts().back().toStdString();
}
