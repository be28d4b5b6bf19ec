// The tuning assistant's window, its dialogs and its host operations under
// QTest on the offscreen platform, against a drive double.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QTranslator>
#include <algorithm>
#include <cstring>
#include <qcustomplot.h>

#include "Dialogs.h"
#include "GainAssistForm.h"
#include "SpinButton.h"
#include "TestEnv.h"
#include "TuningDriver.h"
#include "Strings.h"
#include "platform/Messages.h"
#include "platform/StringTable.h"
#include "shared/Messages.h"

using namespace gainpilot;
using ztest::FakeDrive;

namespace {

// Tests set drive and settings first, then act on the form inside Run, then check settings and
// drive.log after it. Members are destroyed in reverse order, so the form goes before the host
// window, the settings and the drive double, and env goes last.
class Assistant : public ::testing::Test {
 protected:
  void SetUp() override {
    // Stands in for the host program's window: it counts the WM_ZV_TRACE_REQUEST messages and
    // answers 0 to whatever arrives. It has to exist before SetHostWindow can take its handle.
    host = std::make_unique<zplat::MessageWindow>([this](uint32_t msg, int32_t, int32_t) {
      if (msg == WM_ZV_TRACE_REQUEST) ++requests;
      return 0;
    });
    form = std::make_unique<TGainAssistForm>();
    form->SetHostWindow(host->Handle());
  }
  // Passes the fixture's own drive and settings by reference or address, so what the run sends and
  // stores can still be checked once Run has returned. An ASSERT failing inside body leaves just
  // that lambda; the checks after Run still execute.
  void Run(const std::function<void()>& body) { ztest::RunAssistant(*form, drive, &settings, body); }
  // Index 2 is the position of the analysis tab in PageControl1; a tab inserted before it would
  // shift the index.
  bool AnalysisVisible() const { return form->PageControl1->isTabVisible(2); }
  // The titles the chart's legend lists, in order, joined by ",".
  std::string Legend() const {
    QStringList out;
    // If the chart's widget is not a QCustomPlot, the cast gives null, the loop is skipped and the
    // result is an empty string. Legend entries that do not belong to a plottable are passed over.
    auto* plot = qobject_cast<QCustomPlot*>(form->Chart()->Widget());
    for (int i = 0; plot && i < plot->legend->itemCount(); ++i)
      if (auto* item = qobject_cast<QCPPlottableLegendItem*>(plot->legend->item(i))) out << item->plottable()->name();
    return out.join(",").toStdString();
  }
  // One single velocity step from 0 to 1000 rpm.
  void VelocityStep() {
    // Callers need the power stage on, a Feeder delivering samples and an answer queued for the
    // safety notice unless it has been switched off. The set points differ because equal ones are
    // refused. An ASSERT failing here returns from this helper alone, so the caller carries on
    // with its next statement.
    form->EditV1->setText("0");
    form->EditV2->setText("1000");
    QTest::mouseClick(form->ButtonStartSequenceV, Qt::LeftButton);
    ASSERT_TRUE(form->SequenceRunning());
    ASSERT_TRUE(ztest::WaitFor([&] { return !form->SequenceRunning(); }));
  }

  ztest::TestEnv env;
  FakeDrive drive;
  // Zeroed, so Valid is 0 and a run takes the default settings unless the test sets Valid to 1.
  AssistSettings settings{};
  int requests = 0;
  std::unique_ptr<zplat::MessageWindow> host;
  std::unique_ptr<TGainAssistForm> form;
  ztest::AssistantDialogs answers;
};

TEST_F(Assistant, UnreadableDriveStateOpensNoWindowAndSendsNothing) {
  drive.failState = true;
  // 77 differs from the default corridor of 30, so filling the record with defaults would show up
  // in the byte comparison below.
  settings.CorridorRpm = 77;
  const AssistSettings before = settings;
  // Calls RunWizard directly instead of going through Run, since no window opens in which a test
  // body could act.
  form->RunWizard(&drive, &settings);
  EXPECT_TRUE(form->Aborted());
  EXPECT_FALSE(form->isVisible());
  EXPECT_TRUE(drive.log.empty());
  EXPECT_EQ(std::memcmp(&before, &settings, sizeof settings), 0) << "the record is not written";
  form->reject();  // closing an aborted run sends nothing either
  EXPECT_TRUE(drive.log.empty());
  ASSERT_EQ(env.MessageTexts().size(), 1) << "the person is told why nothing opens";
  EXPECT_EQ(env.MessageTexts()[0], String(12523));
}

// The zeroed record has Valid 0. The drive's present gains sit at 75% of their bars whatever their
// value, here 20 for POR and 8 for PP, and the defaults are written back with Valid set to 1.
TEST_F(Assistant, InvalidRecordGivesTheDefaultsAndComesBackValid) {
  Run([&] {
    EXPECT_EQ(form->windowTitle(), QString::fromUtf8("Regler-Tuning-Assistent"));
    EXPECT_FALSE(AnalysisVisible());
    EXPECT_EQ(form->LabelPOR_Percent->text(), "20 (75%)");
    EXPECT_EQ(form->LabelPP_Percent->text(), "8 (75%)");
    EXPECT_EQ(form->LabelSP->text(), "3000");
  });
  EXPECT_EQ(settings.Valid, 1);
  EXPECT_EQ(settings.CorridorRpm, 30);
  EXPECT_EQ(settings.CorridorInc, 20);
  EXPECT_EQ(settings.HoldVelocity, 4);
  EXPECT_EQ(settings.HoldPosition, 4);
  EXPECT_EQ(settings.SpeedSource, 0);
  EXPECT_EQ(drive.log.front(), std::make_pair(int32_t{kGasiVelocity}, int32_t{0})) << "velocity page: speed 0";
}

// 70000 does not fit in 16 bits: 70000 - 65536 leaves 4464, while -1000 fits and keeps its sign.
// SP is raised to 5000 because 4464 would lie above the 3000 that the defaults test shows.
TEST_F(Assistant, StoredSpeedsComeBackAsSignedLow16BitsWithinSP) {
  drive.sp = 5000;
  settings.Valid = 1;
  settings.Speed1 = 70000;
  settings.Speed2 = -1000;
  settings.Position1 = 300;
  settings.CorridorRpm = 45;
  settings.HoldVelocity = 6;
  settings.SpeedSource = 7;
  Run([&] {
    EXPECT_EQ(form->EditV1->text(), "4464");
    EXPECT_EQ(form->EditV2->text(), "-1000") << "a stored negative speed keeps its direction";
    EXPECT_EQ(form->SpinV1->Position(), 4464);
    EXPECT_EQ(form->EditPos1->text(), "300");
    TTraceMode m;
    form->GetTraceMode(m);
    // With the velocity page open, the first trace source is the SpeedSource taken from the stored
    // record.
    EXPECT_EQ(m.Source1, 7);
    EXPECT_EQ(m.Source2, 1);
    EXPECT_EQ(m.Running, 0) << "no sequence runs";
    EXPECT_EQ(m.Buffer, 1);
    EXPECT_EQ(m.Sampletime, 1);
    EXPECT_EQ(m.SamplePeriod, 1.0);
  });
  // The record gets the reduced value back, so the 70000 is gone after one run.
  EXPECT_EQ(settings.Speed1, 4464);
  EXPECT_EQ(settings.CorridorRpm, 45);
  EXPECT_EQ(settings.HoldVelocity, 6);
}

TEST_F(Assistant, HelpWithoutAHelpFileSaysSo) {
  Run([&] { form->ActionInfo->trigger(); });
  ASSERT_EQ(env.MessageTexts().size(), 1);
  EXPECT_TRUE(env.MessageTexts()[0].contains("Hilfedatei"));
  EXPECT_EQ(form->property("HelpContext").toInt(), 52);
}

TEST_F(Assistant, ConfigurationBracketAroundTheRun) {
  drive.state.ConfigBracket = 1;
  // The empty body leaves just the commands of opening and closing. The bracket has to enclose
  // them all, including the speed 0 that comes first in a run without it.
  Run([&] {});
  ASSERT_FALSE(drive.log.empty());
  EXPECT_EQ(drive.log.front().first, kGasiConfigOpen);
  EXPECT_EQ(drive.log.back().first, kGasiConfigClose);
}

TEST_F(Assistant, ZeroUnitsPerStepCountAsOne) {
  // A step of 0 would leave the spin button stuck; counted as 1, one click up takes the entry from
  // 0 to 1 and the maximum keeps the full 100000.
  drive.state.UnitsPerStep = 0;
  Run([&] {
    EXPECT_EQ(form->SpinPos1->Maximum(), 100000);
    form->SpinPos1->Click(true);
    EXPECT_EQ(form->EditPos1->text(), "1");
  });
}

// 1000000 cut to its low 16 bits would be 1000000 - 15 x 65536 = 16960, a plausible but wrong
// limit. The range is clamped to -32768..32767 instead. The drive with velocity control in the
// test above has a maximum of 100000, beyond 16 bits.
TEST_F(Assistant, PositionOnlyDriveSpinRangeSaturatesIn16Bits) {
  drive.state.PositionOnly = 1;
  drive.state.LowestPosition = -1000000;
  drive.state.HighestPosition = 1000000;
  Run([&] {
    EXPECT_EQ(form->PageControl1->currentWidget(), form->TabSheetPosition);
    EXPECT_EQ(form->SpinPos1->Maximum(), 32767) << "not wrapped to 16960";
    EXPECT_EQ(form->SpinPos1->Minimum(), -32768);
    EXPECT_EQ(form->SpinPos1->Step(), 100);
    // The velocity tab keeps its caption on such a drive; its start button is disabled and the
    // assistant opens on the position page in mode 1.
    EXPECT_EQ(form->PageControl1->tabText(0), QString::fromUtf8("Geschw.- Regler"));
    EXPECT_FALSE(form->ButtonStartSequenceV->isEnabled());
    EXPECT_EQ(form->Mode(), 1);
  });
  EXPECT_TRUE(drive.Logged(kGasiPositionControl, 0));
}

// Bar position 75 stands for the gain the drive had at the start, 40 here, and the gain sent is 40
// x bar / 75 rounded up: 96 gives 51.2, sent as 52, and 150 gives 80. The warning comes when the
// bar is more than 20 above 75, so 95 passes and 96 asks.
TEST_F(Assistant, GainBarsSendTheRoundedUpGainAndWarnOnce) {
  drive.por = 40;
  answers.QueueNotice(true, true);  // seen once, then not again
  Run([&] {
    form->TrackBarPOR->setValue(95);
    EXPECT_EQ(answers.seen.size(), 0) << "95 is not 20 above 75";
    form->TrackBarPOR->setValue(96);
    ASSERT_EQ(answers.seen.size(), 1);
    EXPECT_TRUE(answers.seen[0].contains(QString::fromUtf8("zu hohe Reglerverstärkung")));
    // Both positions are above the threshold too, yet no further notice may appear, because the
    // single queued answer ticked the box. That choice ends up in NoGainWarning.
    form->TrackBarPOR->setValue(110);
    form->TrackBarPOR->setValue(150);
    EXPECT_EQ(form->LabelPOR_Percent->text(), "80 (150%)");
    EXPECT_EQ(answers.seen.size(), 1) << "the user chose not to see it again";
  });
  EXPECT_EQ(settings.NoGainWarning, 1);
  EXPECT_TRUE(drive.Logged(kGasiSetPOR, 80));
  EXPECT_TRUE(drive.Logged(kGasiSetPOR, 52));  // ceil(40 x 96 / 75)
}

TEST_F(Assistant, StartIsRefusedWhenThePowerStageIsOffOrTheSetPointsAreEqual) {
  drive.enabled = false;
  Run([&] {
    // The set points differ here, so the first refusal can come from the power stage alone. The
    // second attempt has the stage on and 500 in both fields, which isolates the other reason.
    form->EditV1->setText("500");
    form->EditV2->setText("1000");
    QTest::mouseClick(form->ButtonStartSequenceV, Qt::LeftButton);
    EXPECT_FALSE(form->SequenceRunning());
    drive.enabled = true;
    form->ActionEnable->trigger();
    EXPECT_TRUE(form->ActionEnable->isChecked());
    answers.QueueNotice(true, true);
    form->EditV2->setText("500");
    QTest::mouseClick(form->ButtonStartSequenceV, Qt::LeftButton);
    EXPECT_FALSE(form->SequenceRunning());
  });
  const QStringList texts = env.MessageTexts();
  ASSERT_EQ(texts.size(), 2);
  EXPECT_EQ(texts[0], "Antrieb ist ausgeschaltet!");
  EXPECT_EQ(env.Dialogs()[0].request.title, "Warnung");
  EXPECT_EQ(texts[1], QString::fromUtf8("Ungültige Einstellung - die beiden Sollwerte dürfen nicht gleich sein!"));
  EXPECT_FALSE(drive.Logged(kGasiVelocity, 500)) << "no motion command";
}

// The hook runs while the start is still waiting for its first command to return. The HO click
// must be dropped, and the close must be put off until the start has finished, since the form is
// still in use further up the call stack.
TEST_F(Assistant, NoActionStartsInsideAnother) {
  // Answers are used up in the order they were queued, so the safety notice has to come before the
  // question about the return.
  answers.QueueNotice(true, true);  // safety notice
  answers.QueueNotice(false);       // return to the start: "Nein"
  drive.state.LowestPosition = -100000;
  drive.state.HighestPosition = 100000;
  Run([&] {
    form->PageControl1->setCurrentWidget(form->TabSheetPosition);
    form->EditPos2->setText("1000");
    // A click on "HO" and a close while the start's first command is out.
    drive.during = [&] {
      QTest::mouseClick(form->ButtonHO, Qt::LeftButton);
      form->reject();
      EXPECT_TRUE(form->isVisible()) << "closes once the start is over";
    };
    QTest::mouseClick(form->ButtonStartSequencePos, Qt::LeftButton);
    // Still running right after the click, which shows that the close did not cut into the start.
    // It takes effect during the wait that follows and then stops the sequence.
    EXPECT_TRUE(form->SequenceRunning());
    EXPECT_TRUE(ztest::WaitFor([&] { return !form->isVisible(); })) << "closed once the start is over";
  });
  EXPECT_FALSE(drive.Logged(kGasiHome, 0));
  EXPECT_FALSE(form->SequenceRunning()) << "closing stopped the sequence";
}

TEST_F(Assistant, SafetyNoticeCancelledStartsNothing) {
  answers.QueueNotice(false);
  Run([&] {
    form->EditV2->setText("1000");
    QTest::mouseClick(form->ButtonStartSequenceV, Qt::LeftButton);
    EXPECT_FALSE(form->SequenceRunning());
  });
  EXPECT_FALSE(drive.Logged(kGasiVelocity, 1000));
  // Cancelling stores nothing, so the notice stays switched on for the next start.
  EXPECT_EQ(settings.NoSafetyNotice, 0);
}

TEST_F(Assistant, VelocityStepIsRecordedEvaluatedAndShown) {
  // Created before Run so that samples can reach the form while the sequence runs; without them
  // there would be no recording to evaluate.
  ztest::Feeder feeder(drive, *form);
  answers.QueueNotice(true, true);
  Run([&] {
    EXPECT_EQ(Legend(), "Istwert,Sollwert") << "the live series only";
    VelocityStep();
    EXPECT_EQ(requests, 2) << "WM_USER+21 at the start and the stop of the recording";
    ASSERT_EQ(form->RecordingCount(), 1);
    EXPECT_TRUE(AnalysisVisible());
    // Refers to the response on display, so r is read before ButtonDelete removes that recording
    // and not afterwards.
    const StepResponse& r = form->ShownResponse();
    form->PageControl1->setCurrentWidget(form->TabSheetAnalysis);
    EXPECT_EQ(form->LabelTAnr->text(), QString::number(r.riseTime) + " ms");
    EXPECT_GT(r.riseTime, 0);
    EXPECT_EQ(form->LabelError->text(), QString::number(r.overshoot) + " rpm");
    EXPECT_EQ(form->LabelStartValue->text(), "0 rpm");
    EXPECT_EQ(form->LabelEndValue->text(), "1000 rpm");
    EXPECT_EQ(form->LabelCorridor->text(), "30 rpm");
    // A velocity step does not use PP, so its label is greyed out, while POR is shown as gain and
    // percentage at the time of the recording.
    EXPECT_EQ(form->LabelPPSetting->text(), "nicht aktiv");
    EXPECT_FALSE(form->LabelPPSetting->isEnabled());
    EXPECT_EQ(form->LabelPORSetting->text(), "20 (75%)");
    // Series 0 belongs to the live view and series 2 and 4 to the recorded step. Showing a
    // recording swaps one set for the other, and deleting the last one swaps them back.
    EXPECT_TRUE(form->Chart()->Visible(2));
    EXPECT_FALSE(form->Chart()->Visible(0));
    EXPECT_EQ(form->Chart()->Count(2), r.actual.size() - 1) << "all but the last point";
    EXPECT_EQ(form->Chart()->Count(4), r.actual.size() - 1);
    EXPECT_EQ(form->Chart()->AxisTitle(ChartAxis::Left), " rpm");
    EXPECT_EQ(Legend(), "Istwert,Sollwert,Korridor") << "the step shown and its corridor";
    QTest::mouseClick(form->ButtonDelete, Qt::LeftButton);
    EXPECT_EQ(Legend(), "Istwert,Sollwert") << "back to the live view";
  });
  EXPECT_EQ(settings.NoSafetyNotice, 1) << "the ticked box stays with the host";
  // Start: speed 0 (mode), then the first target; the step to 1000; the stop.
  std::vector<std::pair<int32_t, int32_t>> motion;
  // Speed 0 occurs as mode command, as set point 1 and as stop, so position in the list is what
  // tells them apart. The exact count of five guards the indices below and also reveals an extra
  // command.
  for (auto& e : drive.log)
    if (e.first == kGasiVelocity) motion.push_back(e);
  ASSERT_EQ(motion.size(), 5u);
  EXPECT_EQ(motion[2], std::make_pair(int32_t{kGasiVelocity}, int32_t{0})) << "set point 1";
  EXPECT_EQ(motion[3], std::make_pair(int32_t{kGasiVelocity}, int32_t{1000})) << "the step";
  EXPECT_EQ(motion[4], std::make_pair(int32_t{kGasiVelocity}, int32_t{0})) << "the stop";
}

TEST_F(Assistant, HigherGainGivesMoreOvershootAndApplyStoresIt) {
  ztest::Feeder feeder(drive, *form);
  answers.QueueNotice(true, true);   // safety notice, not again
  answers.QueueNotice(true, false);  // high gain (150 %)
  answers.QueueNotice(true, false);  // high gain again when the stored position is applied
  // Off when the run opens and switched on inside it. The order checked at the end depends on the
  // power stage's state when ButtonApply is clicked, not on its state at the start.
  drive.enabled = false;
  Run([&] {
    form->ActionEnable->trigger();  // switched on during the run
    VelocityStep();
    form->TrackBarPOR->setValue(150);  // warned once (answered below)
    VelocityStep();
    ASSERT_EQ(form->RecordingCount(), 2);
    // Copies, because ShownResponse follows the selection and ButtonPrevStep changes it. The
    // newest recording is shown first, so high is read before stepping back to low.
    StepResponse low, high;
    form->PageControl1->setCurrentWidget(form->TabSheetAnalysis);
    high = form->ShownResponse();
    QTest::mouseClick(form->ButtonPrevStep, Qt::LeftButton);
    low = form->ShownResponse();
    EXPECT_EQ(low.porPosition, 75);
    EXPECT_EQ(high.porPosition, 150);
    EXPECT_GT(high.overshoot, low.overshoot);
    EXPECT_LE(high.riseTime, low.riseTime);
    // Store the gain of the second recording.
    QTest::mouseClick(form->ButtonNextStep, Qt::LeftButton);
    // Puts the bar back to 75, a gain of 20, before the log is cleared. The 40 logged afterwards
    // must therefore come from the stored recording: 20 x 150 / 75.
    form->TrackBarPOR->setValue(75);
    drive.log.clear();
    QTest::mouseClick(form->ButtonApply, Qt::LeftButton);
  });
  // Apply sets the gain, switches the power stage off, saves and switches it on again. The size is
  // a lower bound because closing the assistant may add commands behind these four.
  ASSERT_GE(drive.log.size(), 4u);
  EXPECT_EQ(drive.log[0], std::make_pair(int32_t{kGasiSetPOR}, int32_t{40}));
  EXPECT_EQ(drive.log[1], std::make_pair(int32_t{kGasiDisable}, int32_t{0})) << "off at the start, on since";
  EXPECT_EQ(drive.log[2], std::make_pair(int32_t{kGasiSave}, int32_t{0}));
  EXPECT_EQ(drive.log[3], std::make_pair(int32_t{kGasiEnable}, int32_t{0}));
}

// The analysis page exists only while there is a recording to show. A second click on ButtonDelete
// with an empty list must leave everything as it is.
TEST_F(Assistant, DeletingTheLastRecordingHidesTheAnalysisPage) {
  ztest::Feeder feeder(drive, *form);
  answers.QueueNotice(true, true);
  Run([&] {
    VelocityStep();
    form->PageControl1->setCurrentWidget(form->TabSheetAnalysis);
    QTest::mouseClick(form->ButtonDelete, Qt::LeftButton);
    EXPECT_EQ(form->RecordingCount(), 0);
    EXPECT_FALSE(AnalysisVisible());
    EXPECT_TRUE(form->Chart()->Visible(0)) << "the live view is back";
    QTest::mouseClick(form->ButtonDelete, Qt::LeftButton);  // nothing left: no harm
  });
}

// Position entries typed while the axis stands at P: an entry whose target
// lies outside the drive's range is shown as it was typed, with a notice,
// and the start commands no move; the others start the step entered.
struct PositionEntryCase {
  // Becomes the last part of the test's name, so it must be unique and consist of letters, digits
  // and underscores.
  const char* name;
  int32_t position, lowest, highest;
  const char *entry1, *entry2;
  // Worked out by hand: true if position + entry lies within lowest..highest for both entries,
  // limits included. With the axis at 1000 and a highest position of 1200, "200" is inside and
  // "500" is not.
  bool inside;
};

class PositionEntries : public Assistant, public ::testing::WithParamInterface<PositionEntryCase> {};

TEST_P(PositionEntries, NeverMoveOtherThanTheStepEntered) {
  const PositionEntryCase& c = GetParam();
  // Actual and target position are set alike, so the axis stands still at P when the run opens.
  drive.position = drive.targetPos = c.position;
  drive.state.LowestPosition = c.lowest;
  drive.state.HighestPosition = c.highest;
  answers.QueueNotice(true, true);  // safety notice
  // Entries beyond the limits are refused before the step, so nothing asks
  // about the return.
  if (c.inside) answers.QueueNotice(false);  // return to the start: "Nein"
  std::vector<std::pair<int32_t, int32_t>> moves;
  bool noticeWhileTyping = false;
  Run([&] {
    form->PageControl1->setCurrentWidget(form->TabSheetPosition);
    // Each entry replaced as a person does it: into the field, all of it
    // selected and deleted, the new value typed, on to the next field.
    for (const auto& [e, text] : {std::pair{form->EditPos1, c.entry1}, std::pair{form->EditPos2, c.entry2}}) {
      e->setFocus();
      e->selectAll();
      // With the whole text selected, one Backspace empties the field. The keys that follow then
      // pass through unfinished entries such as "-" or "-5", which must not be replaced while
      // typing.
      QTest::keyClick(e, Qt::Key_Backspace);
      QTest::keyClicks(e, text);
    }
    // Read while the focus is still in the second field, so the notice has to appear during typing
    // and not just on leaving. A first entry out of range keeps it visible while the second is
    // typed.
    noticeWhileTyping = form->LabelPosLimits->isVisible();
    form->EditPos1->setFocus();  // the second entry is finished
    EXPECT_EQ(form->EditPos1->text(), c.entry1) << "the entries stay as typed";
    EXPECT_EQ(form->EditPos2->text(), c.entry2);
    // Drops the commands of opening the page, and the moves are copied before the stop is clicked,
    // so moves holds what the start itself sent.
    drive.log.clear();
    QTest::mouseClick(form->ButtonStartSequencePos, Qt::LeftButton);
    for (auto& e : drive.log)
      if (e.first == kGasiMoveAbsolute) moves.push_back(e);
    if (form->SequenceRunning()) QTest::mouseClick(form->ButtonStopSequencePos, Qt::LeftButton);
  });
  EXPECT_EQ(noticeWhileTyping, !c.inside);
  if (c.inside) {
    // One move, since the second set point has not been reached yet. "-100" typed with the axis at
    // 1000 must command 900.
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].second, c.position + std::atoi(c.entry1)) << "the first set point, relative to the axis";
    // Compares the beginning of the text, because a message on display has its placeholders
    // already filled in.
    EXPECT_FALSE(env.MessageTexts().join("|").contains(String(12524).left(20)));
  } else {
    EXPECT_TRUE(moves.empty()) << "no move, least of all one far from the axis";
    // The limits are given relative to the axis, like the entries. For an axis at 476945 and
    // limits of -100000 and 100000 they read -576945 and -376945, so even an entry of "0" is
    // outside. The subtraction is done in 64 bits because the difference of two 32-bit values can
    // overflow.
    const QString expected = String(12524)
                                 .arg(static_cast<int64_t>(c.lowest) - c.position)
                                 .arg(static_cast<int64_t>(c.highest) - c.position);
    EXPECT_EQ(form->LabelPosLimits->text(), expected);
    // Typing shows its notice in the label; the single message box comes from the refused start.
    ASSERT_EQ(env.MessageTexts().size(), 1) << env.MessageTexts().join("|").toStdString();
    EXPECT_EQ(env.MessageTexts()[0], expected);
  }
}

// The empty first argument leaves out the instantiation prefix, and the lambda at the end names
// the cases after their name field instead of numbering them.
INSTANTIATE_TEST_SUITE_P(
    , PositionEntries,
    ::testing::Values(
        // After velocity steps the axis stands far beyond the default limits.
        PositionEntryCase{"AxisBeyondTheLimits", 476945, -100000, 100000, "0", "2000", false},
        PositionEntryCase{"SecondEntryBeyondTheHighest", 1000, -100000, 1200, "0", "500", false},
        PositionEntryCase{"FirstEntryBelowTheLowest", 1000, 800, 100000, "-500", "100", false},
        PositionEntryCase{"BothInside", 1000, -100000, 100000, "0", "2000", true},
        PositionEntryCase{"OnTheHighest", 1000, -100000, 1200, "-100", "200", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Assistant, PositionStepReturnsToTheStartWhenAskedAndKeepsTheAnswer) {
  ztest::Feeder feeder(drive, *form);
  // The entries count from here: "2000" must be sent as the absolute position 7000, while the
  // recorded step reads from 0 to 2000.
  drive.position = 5000;
  drive.targetPos = 5000;
  drive.state.LowestPosition = -100000;
  drive.state.HighestPosition = 100000;
  answers.QueueNotice(true, true);  // safety notice
  answers.QueueNotice(true, true);  // return: "Ja", keep the answer
  Run([&] {
    form->PageControl1->setCurrentWidget(form->TabSheetPosition);
    EXPECT_EQ(form->Mode(), 1);
    EXPECT_TRUE(form->GroupBoxHO->title().endsWith("5000  Inc")) << form->GroupBoxHO->title().toStdString();
    form->EditPos1->setText("0");
    form->EditPos2->setText("2000");
    QTest::mouseClick(form->ButtonStartSequencePos, Qt::LeftButton);
    ASSERT_TRUE(ztest::WaitFor([&] { return !form->SequenceRunning(); }));
    ASSERT_EQ(form->RecordingCount(), 1);
    const StepResponse& r = form->ShownResponse();
    EXPECT_EQ(r.startValue, 0) << "relative to the step's start";
    EXPECT_EQ(r.endValue, 2000);
    EXPECT_EQ(r.unit, " Inc");
    TTraceMode m;
    form->GetTraceMode(m);
    // On the position page the trace sources change to 200 and 201, in place of the speed sources
    // used on the velocity page.
    EXPECT_EQ(m.Source1, 200);
    EXPECT_EQ(m.Source2, 201);
    // A second sequence does not ask again.
    QTest::mouseClick(form->ButtonStartSequencePos, Qt::LeftButton);
    ASSERT_TRUE(ztest::WaitFor([&] { return !form->SequenceRunning(); }));
  });
  EXPECT_TRUE(drive.Logged(kGasiMoveAbsolute, 7000));
  int returns = 0;
  for (auto& e : drive.log) returns += e == std::make_pair(int32_t{kGasiMoveAbsolute}, int32_t{5000});
  EXPECT_GE(returns, 2) << "Ja, kept for the second sequence";
  // Both answers were used, the second one with its box ticked, so the second sequence had to do
  // without a question.
  EXPECT_EQ(answers.Pending(), 0);
}

TEST_F(Assistant, DriveThatStopsAnsweringEndsTheSequenceAndLeavesThePowerStageOff) {
  ztest::Feeder feeder(drive, *form);
  answers.QueueNotice(true, true);
  Run([&] {
    form->EditV2->setText("1000");
    // The sequence has to keep going long enough for 100 samples, so that its end can be put down
    // to the drive falling silent.
    form->rbContinuedV->setChecked(true);
    QTest::mouseClick(form->ButtonStartSequenceV, Qt::LeftButton);
    ASSERT_TRUE(form->SequenceRunning());
    // Stops answering once the recording is well under way.
    ASSERT_TRUE(ztest::WaitFor([&] { return feeder.sent.size() >= 100; })) << feeder.sent.size();
    // The samples must stop before the mark is sent, as a later sample would look like a drive
    // that answers again.
    feeder.stopped = true;
    form->NewSample(0, 0, 0);  // the host's time-out mark
    ASSERT_TRUE(ztest::WaitFor([&] { return !form->SequenceRunning(); }));
    EXPECT_FALSE(form->ActionEnable->isChecked());
  });
  EXPECT_TRUE(drive.Logged(kGasiDisable, 0));
  EXPECT_FALSE(drive.enabled);
  ASSERT_FALSE(env.MessageTexts().isEmpty());
  EXPECT_TRUE(env.MessageTexts().last().contains("antwortet nicht mehr"));
}

// ---------------------------------------------------------------- dialogs

TEST(ConfigDialog, CorridorsFollowTheSpinButtonsOnly) {
  TConfigGasiForm dlg(nullptr, false);
  // Hold times for velocity and position, then the corridors in rpm and Inc, then the unfiltered
  // box.
  dlg.SetValues(4.0, 6.0, 30, 45, true);
  EXPECT_EQ(dlg.EditIncCorridor->text(), "45");
  EXPECT_EQ(dlg.SpinIncCorridor->Position(), 45);
  EXPECT_EQ(dlg.TrackBarVDelay->value(), 4);
  EXPECT_EQ(dlg.TrackBarPosDelay->value(), 6);
  dlg.EditRpmCorridor->setText("50");
  EXPECT_EQ(dlg.RpmCorridor(), 30) << "typing does not change the corridor";
  // One click adds 5, from 45 to 50. The 30 clicks further down would reach 200 but stop at the
  // upper limit of 100.
  dlg.SpinIncCorridor->Click(true);
  EXPECT_EQ(dlg.IncCorridor(), 50);
  EXPECT_EQ(dlg.EditIncCorridor->text(), "50");
  EXPECT_TRUE(dlg.Unfiltered());
  for (int i = 0; i < 30; ++i) dlg.SpinIncCorridor->Click(true);
  EXPECT_EQ(dlg.IncCorridor(), 100);
}

TEST(ConfigDialog, PositionOnlyShowsOnlyThePositionGroup) {
  TConfigGasiForm full(nullptr, false), only(nullptr, true);
  // Both dialogs must be shown first: isVisible is false for a child of a hidden window, which
  // would make the checks on the groups meaningless.
  full.show();
  only.show();
  EXPECT_TRUE(full.GroupBoxV->isVisible());
  EXPECT_FALSE(only.GroupBoxV->isVisible());
  EXPECT_TRUE(only.GroupBoxPos->isVisible());
  EXPECT_LT(only.height(), full.height());
}

TEST_F(Assistant, SettingsDialogTakesItsResultsOnOkOnly) {
  // The name given to Queue has to belong to the settings dialog, because the static_cast checks
  // nothing. The first answer confirms: hold time 7, corridor 30 + 5 = 35 and the unfiltered box,
  // which is stored as SpeedSource 7. The second cancels, so its 2 must not arrive.
  answers.Queue("ConfigGasiForm", [](QDialog* d) {
    auto* c = static_cast<TConfigGasiForm*>(d);
    c->TrackBarVDelay->setValue(7);
    c->SpinRpmCorridor->Click(true);
    c->CheckBoxUnfiltered->setChecked(true);
    c->ButtonOK->click();
  });
  answers.Queue("ConfigGasiForm", [](QDialog* d) {
    static_cast<TConfigGasiForm*>(d)->TrackBarVDelay->setValue(2);
    static_cast<TConfigGasiForm*>(d)->ButtonAbbrechen->click();
  });
  Run([&] {
    form->ActionKonfig->trigger();
    form->ActionKonfig->trigger();
  });
  EXPECT_EQ(settings.HoldVelocity, 7);
  EXPECT_EQ(settings.CorridorRpm, 35);
  EXPECT_EQ(settings.SpeedSource, 7);
}

struct NoticeCase {
  int id;
  const char* caption;
  const char* first;   // "" = hidden
  const char* second;
  const char* box;
  // Whether ButtonAbbrechen closes the notice as accepted. That holds for 12503, where it is the
  // one visible button and carries the caption "OK".
  bool secondAccepts;
};

class Notice : public ::testing::TestWithParam<NoticeCase> {};

TEST_P(Notice, TextsButtonsAndResults) {
  const NoticeCase& c = GetParam();
  TMessageDialogForm dlg(nullptr);
  dlg.Configure(c.id);
  dlg.show();
  EXPECT_EQ(dlg.windowTitle(), QString::fromUtf8(c.caption));
  EXPECT_EQ(dlg.CheckBox1->text(), QString::fromUtf8(c.box));
  EXPECT_EQ(dlg.ButtonOK->isVisible(), *c.first != 0);
  if (*c.first) {
    EXPECT_EQ(dlg.ButtonOK->text(), QString::fromUtf8(c.first));
  }
  EXPECT_EQ(dlg.ButtonAbbrechen->text(), QString::fromUtf8(c.second));
  dlg.CheckBox1->setChecked(true);
  // Has to be set up before exec, which does not return until the dialog is closed.
  auto answer = ztest::ModalAnswer::For<TMessageDialogForm>(
      "the notice", [](TMessageDialogForm* d) { d->ButtonAbbrechen->click(); });
  EXPECT_EQ(dlg.exec() == QDialog::Accepted, c.secondAccepts);
  EXPECT_TRUE(dlg.Checked()) << "the box is read all the same";
}

INSTANTIATE_TEST_SUITE_P(
    , Notice,
    ::testing::Values(NoticeCase{12501, "Achtung!", "OK", "&Abbrechen", "Meldung nicht mehr anzeigen", false},
                      NoticeCase{12503, "Achtung!", "", "OK", "Meldung nicht mehr anzeigen", true},
                      NoticeCase{12511, "Sequenz beendet", "Ja", "Nein", "Einstellung dauerhaft übernehmen", false}));

}  // namespace

// Every text of the package's table has its English text in the program's
// language module, with the same placeholders.
TEST(GainpilotTexts, EveryNumberHasAnEnglishText) {
  // The variable must name the directory that holds Zorvan4.EN; without the module the ASSERT
  // below ends the test.
  const QString dist = QString::fromLocal8Bit(qgetenv("ZORVAN_DIST"));
  zplat::StringTable english;
  ASSERT_TRUE(english.LoadLanguageModule(dist + "/Zorvan4.EN"));
  // Numbers without a German text are skipped, so gaps in the range are allowed. The loop uses
  // EXPECT, so one run reports all the numbers that fail.
  for (int n = 12500; n <= 12599; ++n) {
    const QString german = gainpilot::String(n);
    if (german.isEmpty()) continue;
    EXPECT_TRUE(english.Contains(n)) << n;
    // A placeholder missing from the English text would leave a later .arg() without a place for
    // its value. The number of "%" signs is compared, not their order.
    EXPECT_EQ(english.Load(n).count("%"), german.count("%")) << n;
  }
}

namespace {

// Every text a person can read in a window and its children: titles, labels,
// buttons, group and tab captions, tips, actions and the chart's series.
QStringList ReadableTexts(QWidget* root) {
  QStringList t;
  auto add = [&](const QString& s) {
    if (!s.isEmpty()) t << s;
  };
  add(root->windowTitle());
  // findChildren descends through all levels but leaves out root itself, hence the prepend.
  // Visibility is not asked, so texts on hidden pages and controls are collected as well.
  QList<QWidget*> all = root->findChildren<QWidget*>();
  all.prepend(root);
  for (QWidget* w : all) {
    add(w->toolTip());
    add(w->statusTip());
    if (auto* l = qobject_cast<QLabel*>(w)) add(l->text());
    if (auto* b = qobject_cast<QAbstractButton*>(w)) add(b->text());
    if (auto* g = qobject_cast<QGroupBox*>(w)) add(g->title());
    if (auto* tabs = qobject_cast<QTabWidget*>(w))
      for (int i = 0; i < tabs->count(); ++i) add(tabs->tabText(i));
    if (auto* plot = qobject_cast<QCustomPlot*>(w))
      for (int i = 0; i < plot->graphCount(); ++i) add(plot->graph(i)->name());
    // Reaches the actions that were added to a widget; their tips can hold texts that no label or
    // button shows.
    for (QAction* a : w->actions()) {
      add(a->text());
      add(a->toolTip());
      add(a->statusTip());
    }
  }
  return t;
}

// The assistant (ordinary and position-only drive), its three notices and
// its settings dialog (both forms), as a person opens them.
QStringList AssistantTexts() {
  // Builds the windows and dialogs anew on each call, so they take their texts in the language
  // active at that moment. That lets the same function be called once for German and once for
  // English.
  QStringList texts;
  for (bool positionOnly : {false, true}) {
    FakeDrive drive;
    drive.state.PositionOnly = positionOnly ? 1 : 0;
    TGainAssistForm form;
    AssistSettings settings{};
    ztest::RunAssistant(form, drive, &settings, [&] { texts << ReadableTexts(&form); });
  }
  for (int id : {kNoticeSafety, kNoticeHighGain, kNoticeReturn}) {
    TMessageDialogForm dlg(nullptr);
    dlg.Configure(id);
    texts << ReadableTexts(&dlg) << String(id);
  }
  for (bool positionOnly : {false, true}) {
    TConfigGasiForm dlg(nullptr, positionOnly);
    texts << ReadableTexts(&dlg);
  }
  // Adds the whole table, including messages that appear in none of the windows opened above.
  // Unused numbers give empty strings, which are removed below.
  for (int n = 12500; n <= 12599; ++n) texts << String(n);
  texts.removeAll(QString());
  texts.removeDuplicates();
  return texts;
}

}  // namespace

// Started with /ENG, the program loads its language module: the assistant
// and its dialogs then show no German text.
TEST(GainpilotTexts, EnglishModeShowsNoGerman) {
  ztest::TestEnv env;
  const QString dist = QString::fromLocal8Bit(qgetenv("ZORVAN_DIST"));
  // Must be collected before the translator and the language module are installed, because it is
  // the reference for the comparison.
  const QStringList german = AssistantTexts();
  QTranslator forms;
  ASSERT_TRUE(forms.load(dist + "/Zorvan4.EN.qm"));
  // The two sources are separate: the translator serves the texts of the Qt forms, the language
  // module the numbered strings. With one of them missing, part of the texts would stay German.
  ASSERT_TRUE(QCoreApplication::installTranslator(&forms));
  ASSERT_TRUE(zplat::SetProgramLanguageModule(dist + "/Zorvan4.EN"));
  const QStringList english = AssistantTexts();
  // Both settings apply to the whole process, so they are undone before the checks; otherwise
  // tests that run later and expect German would fail.
  QCoreApplication::removeTranslator(&forms);
  zplat::ResetProgramLanguage();
  // Texts that read the same in both languages.
  const QStringList neutral = {"OK", "Ok", "Start", "Stop", "HO", "X", "rpm", "Inc", "POR:", "PP:", "ms", "y",
                               " rpm", " Inc", "Position 1", "Position 2", "Position "};
  QStringList untranslated;
  for (const QString& t : english) {
    // Skips texts without letters, such as "20 (75%)", which are the same in both languages. A
    // text with letters counts as untranslated if it also occurs in the German list and is not
    // among the neutral ones.
    const bool letters = std::any_of(t.begin(), t.end(), [](QChar c) { return c.isLetter(); });
    if (letters && german.contains(t) && !neutral.contains(t)) untranslated << t;
  }
  EXPECT_TRUE(untranslated.isEmpty()) << "German in English mode: \"" << untranslated.join("\", \"").toStdString()
                                      << "\"";
  // An empty English list would pass the check above without proving anything. This line and the
  // next confirm that each list was really gathered in its own language.
  EXPECT_TRUE(english.contains("&Cancel")) << "the safety notice's second button";
  EXPECT_TRUE(german.contains("&Abbrechen"));
}
