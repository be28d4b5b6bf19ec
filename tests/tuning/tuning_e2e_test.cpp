// End to end: Zorvan4's main window connected to the simulated serial drive
// at COM1 opens the tuning assistant from its wizard button; the assistant
// runs velocity and position steps on the simulated motor, whose response
// follows the gains; its results are checked against a computation of their
// own over the recorded samples, and "Übernehmen" stores the gain in the
// drive, read back with the parameter listing.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QToolBar>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <climits>
#include <cmath>

#include "CtrlKindCodes.h"
#include "SimulatedCom1.h"
#include "TestEnv.h"
#include "TuningDriver.h"
#include "core/Records.h"
#include "core/ZorvanApp.h"
#include "simserial/SerialController.h"
#include "tuning/TuningHost.h"
#include "ui/TMainForm.h"
#include "ui/TMainFormUi.h"

namespace {

struct Sample {
  double x, actual, setPoint;
};

struct Measured {
  bool found = false;
  long rise = 0, settling = 0, overshoot = 0;
};

long T(double v) { return static_cast<long>(std::trunc(v)); }

// The step's measures computed afresh from the samples: the last step to v1,
// rise from the last sample in the start corridor to the first in the target
// corridor, settling to the last entry into it, overshoot on the samples as
// recorded.
Measured Recompute(const std::vector<Sample>& in, long v0, long v1, long k, bool position) {
  Measured m;
  const long n = static_cast<long>(in.size());
  long end = -1;
  for (long e = n - 1; e >= 50 && end < 0; --e) {
    bool near = true;
    for (long j = e - 50; j < e && near; ++j) near = std::labs(T(in[j].setPoint - v1)) <= 10;
    if (near) end = e;
  }
  if (end < 0) return m;
  long start = -1;
  for (long j = end - 10; j >= 1 && start < 0; --j)
    if (std::labs(T(in[j].setPoint - v0)) < 10) start = j;
  if (start < 0) return m;
  const double t0 = T(in[start].x);
  const double off = position ? T(in[start].setPoint) : 0;
  v0 -= static_cast<long>(off);
  v1 -= static_cast<long>(off);
  std::vector<double> x, y, raw;
  for (long j = start; j < end; ++j) {
    x.push_back(in[j].x - t0);
    y.push_back(in[j].actual - off);
  }
  raw = y;
  for (size_t i = 1; i + 2 < y.size(); ++i) {
    const bool up = T(y[i] - (v1 - k)) < 0 && T(y[i + 1] - (v1 + k)) > 0;
    const bool down = T(y[i] - (v1 + k)) > 0 && T(y[i + 1] - (v1 - k)) < 0;
    if (up) y[i + 1] = v1 + k;
    if (down) y[i + 1] = v1 - k;
    if (up || down) x[i + 1] -= (T(x[i + 1] - x[i]) * 2) / 3;
  }
  auto inTarget = [&](size_t i) { return std::labs(T(y[i] - v1)) <= k; };
  double leave = 0, entry = 0, settle = 0;
  size_t from = 0;
  for (size_t i = 1; i < y.size(); ++i)
    if (std::labs(T(y[i] - v0)) > k) {
      leave = x[i - 1];
      from = i;
      break;
    }
  for (size_t j = from; j + 1 < y.size(); ++j)
    if (inTarget(j)) {
      entry = x[j];
      break;
    }
  for (size_t q = y.size() - 2; q >= 1; --q)
    if (!inTarget(q) && inTarget(q + 1)) {
      settle = x[q + 1];
      break;
    }
  size_t keep = raw.size(), after = 0;
  for (size_t j = 0; j < x.size(); ++j)
    if (x[j] > settle && ++after == 51) {
      keep = j + 1;
      break;
    }
  long peak = v0 < v1 ? LONG_MIN : LONG_MAX;
  for (size_t j = 0; j < keep; ++j) peak = v0 < v1 ? std::max(peak, T(raw[j])) : std::min(peak, T(raw[j]));
  m.found = true;
  m.rise = std::max(0L, T(entry - leave));
  m.settling = settle < entry ? 0 : std::max(0L, T(settle - leave));
  m.overshoot = v0 < v1 ? std::max(0L, peak - v1) : std::max(0L, v1 - peak);
  return m;
}

class TuningEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProgramRecords();
    ASSERT_NO_FATAL_FAILURE(StartSimulatedCom1(env, sim, {1}));
    ScanAtStart(1, 1);
    form = std::make_unique<TMainForm>(QStringList{});
    form->ShowFirstTime();
    ASSERT_TRUE(ztest::WaitFor([] { return ZorvanApp && ZorvanApp->Connected() && ZorvanApp->ControllerForm(); }))
        << env.MessageTexts().join("|").toStdString();
  }
  void TearDown() override {
    form.reset();
    sim.Stop();
    ResetProgramRecords();
  }
  QToolButton* TuningButton() const {
    return form->Form()->CategoryButtonsWizards->findChild<QToolButton*>("ButtonActionTuning");
  }
  template <typename W>
  W* Find(const char* name) const {
    W* w = assistant ? assistant->findChild<W*>(name) : nullptr;
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  QVariantMap Shown() const {
    QVariantMap r;
    QMetaObject::invokeMethod(assistant, "ShownStep", Q_RETURN_ARG(QVariantMap, r));
    return r;
  }
  std::vector<Sample> Samples() const {
    QVariantList l;
    QMetaObject::invokeMethod(assistant, "LiveSamples", Q_RETURN_ARG(QVariantList, l));
    std::vector<Sample> out;
    for (const QVariant& v : l) {
      const QVariantList t = v.toList();
      out.push_back({t[0].toDouble(), t[1].toDouble(), t[2].toDouble()});
    }
    return out;
  }
  // The modal assistant is up; its power stage is switched on.
  void WaitForAssistantAndEnable() {
    ASSERT_TRUE(ztest::WaitFor([&] {
      assistant = qobject_cast<TGainAssistBase*>(QApplication::activeModalWidget());
      return assistant && assistant->isVisible();
    }));
    Find<QAction>("ActionEnable")->trigger();
  }
  bool Running() const {
    TTraceMode m;
    assistant->GetTraceMode(m);
    return m.IsRunning();
  }
  // Starts the sequence of the shown page and waits for its single step.
  void RunStep(const char* startButton, int countBefore) {
    QTest::mouseClick(Find<QPushButton>(startButton), Qt::LeftButton);
    ASSERT_TRUE(Running()) << env.MessageTexts().join("|").toStdString();
    ASSERT_TRUE(ztest::WaitFor([&] { return !Running(); }));
    ASSERT_EQ(Shown()["count"].toInt(), countBefore + 1) << Samples().size() << " samples";
  }
  void ExpectMatchesRecomputation(long v0, long v1, long k, bool position) {
    const QVariantMap r = Shown();
    const Measured m = Recompute(Samples(), v0, v1, k, position);
    ASSERT_TRUE(m.found);
    EXPECT_EQ(r["rise"].toInt(), m.rise);
    EXPECT_EQ(r["settling"].toInt(), m.settling);
    EXPECT_EQ(r["overshoot"].toInt(), m.overshoot);
    EXPECT_GT(m.rise, 0);
  }

  ztest::TestEnv env;
  sim::SerialController sim;
  std::unique_ptr<TMainForm> form;
  ztest::AssistantDialogs answers;
  TGainAssistBase* assistant = nullptr;
};

TEST_F(TuningEndToEnd, StepsGainsAndApplyOnTheSimulatedDrive) {
  QToolButton* button = TuningButton();
  ASSERT_NE(button, nullptr) << "the plug-in offers the tuning assistant (wizard mask bit 4)";
  answers.QueueNotice(true, true);   // safety notice, not again
  answers.QueueNotice(true, false);  // high gain at 150 %
  answers.QueueNotice(true, true);   // back to the start position: "Ja", keep
  answers.QueueNotice(true, false);  // high gain when the stored position is applied
  long overshootLow = 0, overshootHigh = 0, riseLow = 0, riseHigh = 0;
  bool ran = false;
  auto answer = ztest::ModalAnswer::For<TGainAssistBase>("the tuning assistant", [&](TGainAssistBase*) {
    ASSERT_NO_FATAL_FAILURE(WaitForAssistantAndEnable());
    ran = true;
    ASSERT_TRUE(ztest::WaitFor([&] { return sim.Motor(1).enabled; }));

    // Velocity steps 0 -> 1000 rpm at 75 % and 150 % of the drive's gain.
    Find<QLineEdit>("EditV1")->setText("0");
    Find<QLineEdit>("EditV2")->setText("1000");
    ASSERT_NO_FATAL_FAILURE(RunStep("ButtonStartSequenceV", 0));
    ExpectMatchesRecomputation(0, 1000, 30, false);
    overshootLow = Shown()["overshoot"].toInt();
    riseLow = Shown()["rise"].toInt();
    auto* pages = Find<QTabWidget>("PageControl1");
    pages->setCurrentWidget(Find<QWidget>("TabSheetAnalysis"));
    EXPECT_EQ(Find<QLabel>("LabelTAnr")->text(), QString::number(riseLow) + " ms");
    EXPECT_EQ(Find<QLabel>("LabelError")->text(), QString::number(overshootLow) + " rpm");
    pages->setCurrentWidget(Find<QWidget>("TabSheetVelocity"));
    Find<QSlider>("TrackBarPOR")->setValue(150);
    ASSERT_TRUE(sim.WaitForCommand("1POR40", ztest::kWaitMs)) << "ceil(20 x 150 / 75)";
    ASSERT_NO_FATAL_FAILURE(RunStep("ButtonStartSequenceV", 1));
    ExpectMatchesRecomputation(0, 1000, 30, false);
    overshootHigh = Shown()["overshoot"].toInt();
    riseHigh = Shown()["rise"].toInt();

    // A position step of 2000 Inc from the actual position, which "HO" has
    // made 0 (the velocity steps ran it up to the drive's limit).
    pages->setCurrentWidget(Find<QWidget>("TabSheetPosition"));
    // Homed once the axis stands: a motor still settling moves on after "HO".
    ASSERT_TRUE(ztest::WaitFor([&] { return std::fabs(sim.Motor(1).velocity) < 0.5; }));
    // Read on the motor's clock held still: the drive drifting on while a
    // loaded machine gets round to the reading tells nothing about "HO".
    sim.SetManualMotorClock(true);
    QTest::mouseClick(Find<QPushButton>("ButtonHO"), Qt::LeftButton);
    EXPECT_NEAR(sim.Motor(1).position, 0, 50);
    sim.SetManualMotorClock(false);
    Find<QLineEdit>("EditPos1")->setText("0");
    Find<QLineEdit>("EditPos2")->setText("2000");
    ASSERT_NO_FATAL_FAILURE(RunStep("ButtonStartSequencePos", 2));
    EXPECT_EQ(Shown()["start"].toInt(), 0);
    EXPECT_EQ(Shown()["end"].toInt(), 2000);
    const std::vector<Sample> s = Samples();
    const long v1 = std::lround(s.back().setPoint);
    ExpectMatchesRecomputation(v1 - 2000, v1, 20, true);
    ASSERT_TRUE(ztest::WaitFor([&] { return std::labs(std::lround(sim.Motor(1).position) - (v1 - 2000)) < 30; }))
        << "back at the start position";

    // Store the gain of the 150 % recording.
    pages->setCurrentWidget(Find<QWidget>("TabSheetAnalysis"));
    QTest::mouseClick(Find<QPushButton>("ButtonPrevStep"), Qt::LeftButton);
    ASSERT_EQ(Shown()["por"].toInt(), 150);
    Find<QSlider>("TrackBarPOR")->setValue(75);
    ASSERT_TRUE(sim.WaitForCommand("1POR20", ztest::kWaitMs));
    sim.ClearCommands();
    QTest::mouseClick(Find<QPushButton>("ButtonApply"), Qt::LeftButton);
    ASSERT_TRUE(sim.WaitForCommand("1SAVE", ztest::kWaitMs));
    QTest::mouseClick(Find<QPushButton>("ButtonClose"), Qt::LeftButton);
  });
  QTest::mouseClick(button, Qt::LeftButton);
  ASSERT_TRUE(ran);
  EXPECT_EQ(answers.Pending(), 0);
  RecordProperty("overshoot_75", static_cast<int>(overshootLow));
  RecordProperty("overshoot_150", static_cast<int>(overshootHigh));
  RecordProperty("rise_75", static_cast<int>(riseLow));
  RecordProperty("rise_150", static_cast<int>(riseHigh));
  EXPECT_GT(overshootHigh, overshootLow) << "raising the gain raises the overshoot";
  EXPECT_LE(riseHigh, riseLow);
  EXPECT_EQ(sim.SavedParameter(1, "POR"), 40);
  // The parameter listing reads the stored gain back from the drive.
  std::vector<std::string> lines;
  std::string line;
  for (int i = 0; ZorvanApp->ControllerForm()->GetParameterLines(i, line); ++i) lines.push_back(line);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "POR40"), lines.end());
  EXPECT_EQ(ZorvanApp->ControllerForm()->Query(ctrlkind::kQueryTuningRuns), 1);
}

TEST_F(TuningEndToEnd, ADriveThatFallsSilentEndsTheSequenceWithThePowerStageOff) {
  sim.ClearCommands();
  answers.QueueNotice(true, true);
  bool ran = false;
  auto answer = ztest::ModalAnswer::For<TGainAssistBase>("the tuning assistant", [&](TGainAssistBase*) {
    ASSERT_NO_FATAL_FAILURE(WaitForAssistantAndEnable());
    ran = true;
    Find<QLineEdit>("EditV2")->setText("1000");
    Find<QRadioButton>("rbContinuedV")->setChecked(true);
    QTest::mouseClick(Find<QPushButton>("ButtonStartSequenceV"), Qt::LeftButton);
    ASSERT_TRUE(Running());
    // Falls silent once the recording is well under way.
    ASSERT_TRUE(ztest::WaitFor([&] { return Samples().size() >= 100; })) << Samples().size();
    sim.SetSilent(true);
    ASSERT_TRUE(ztest::WaitFor([&] { return !Running(); }));
    EXPECT_FALSE(Find<QAction>("ActionEnable")->isChecked());
    sim.SetSilent(false);
    QTest::mouseClick(Find<QPushButton>("ButtonClose"), Qt::LeftButton);
  });
  // This time from the plug-in's own action in the main window's tool bar.
  auto* action = ZorvanApp->ControllerForm()->findChild<QAction*>("ActionTuningAssistant");
  ASSERT_NE(action, nullptr);
  EXPECT_TRUE(form->Form()->ActionToolBar1->actions().contains(action)) << "the plug-in put it into the tool bar";
  action->trigger();
  ASSERT_TRUE(ran);
  EXPECT_TRUE(sim.WaitForCommand("1DI", ztest::kWaitMs)) << "the power stage is switched off";
  EXPECT_FALSE(sim.Motor(1).enabled);
  EXPECT_TRUE(env.MessageTexts().join("|").contains("antwortet nicht mehr")) << env.MessageTexts().join("|").toStdString();
}

}  // namespace
