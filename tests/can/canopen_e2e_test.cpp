// End to end on a CANopen drive: Zorvan4's main window in a fresh set-up
// (no node stored) on the CAN connection, the default module and the CAN
// protocol plug-in from the program folder, a simulated drive with a motor
// on the in-process bus. The start-up scan finds the drive; a person opens
// the trace window and the tuning assistant from the plug-in's actions.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "CanAtStart.h"
#include "CtrlKindCodes.h"
#include "FormTraceSettings.h"
#include "TestEnv.h"
#include "TraceForm.h"
#include "TuningDriver.h"
#include "core/Records.h"
#include "core/ZorvanApp.h"
#include "platform/Registry.h"
#include "platform/Timeouts.h"
#include "simcan/Bus.h"
#include "simcan/CanOpenNode.h"
#include "tuning/TuningHost.h"
#include "ui/TMainForm.h"
#include "ui/TMainFormUi.h"

using scopelane::TTraceForm;

namespace {

constexpr int kNode = 5;

class CanopenProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProgramRecords();
    // A fresh set-up on the CAN connection (no node chosen before), whose
    // start-up scan asks only the node that is there.
    StartOnCan(kNode, kNode);
    simcan::NodeConfig cfg;
    cfg.nodeId = kNode;
    cfg.kbit = 250;  // the CAN connection's default rate
    cfg.motor = Motor();
    node = std::make_unique<simcan::CanOpenNode>(cfg);
    ASSERT_TRUE(node->Start(simcan::Bus::Local().Open("drive")));
    zplat::TRegistry u(zplat::RegRoot::CurrentUser);
    u.OpenKey(kSettingsKey, true);
    ASSERT_EQ(u.ReadString("Connection", "NodeNr", "none"), "none");
    form = std::make_unique<TMainForm>(QStringList{});
    form->ShowFirstTime();
    ASSERT_TRUE(ztest::WaitFor([] { return ZorvanApp && ZorvanApp->Connected() && ZorvanApp->ControllerForm(); }))
        << env.MessageTexts().join("|").toStdString();
    ASSERT_EQ(Ini.NodeNr, kNode) << "the start-up scan's node is chosen";
    ASSERT_EQ(NodeExplorer.ControllerTypeFile, "CtrlKindCANopen.bpl");
  }
  void TearDown() override {
    form.reset();
    node.reset();
    zplat::ClearTimeouts();
    ResetProgramRecords();
  }
  virtual bool Motor() const { return true; }
  QAction* PluginAction(const char* name) const {
    for (QToolBar* tb : form->findChildren<QToolBar*>())
      for (QAction* a : tb->actions())
        if (a->objectName() == name) return a;
    return nullptr;
  }
  // A command typed into the command box and sent; the answer reaches the
  // history.
  void Send(const QString& command) {
    form->Form()->ComboBoxKommando->setEditText(command);
    QTest::mouseClick(form->Form()->ButtonSenden, Qt::LeftButton);
  }
  // The window comes from Scopelane.so; the test compiles the same class,
  // so it reaches the window's model through the base class the two share.
  TTraceForm* OpenTraceWindow() {
    QAction* a = PluginAction("ActionTraceWindow");
    EXPECT_NE(a, nullptr) << "the plug-in offers the trace window";
    if (!a) return nullptr;
    a->trigger();
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == "TraceForm")
        if (auto* b = dynamic_cast<TTraceBasisForm*>(w)) return static_cast<TTraceForm*>(b);
    return nullptr;
  }
  static void Choose(QComboBox* box, const char* text) {
    box->setCurrentIndex(box->findText(QString::fromUtf8(text)));
    emit box->activated(box->currentIndex());
  }
  // Samples the plug-in has handed on to its windows, and the last curve-1 value.
  int32_t Relayed() const { return ZorvanApp->ControllerForm()->Query(ctrlkind::kQuerySamples); }
  int32_t LastValue1() const { return ZorvanApp->ControllerForm()->Query(ctrlkind::kQueryLastValue1); }
  // The window's recording as a person saves it ("t[ms];Y1;Y2" rows).
  std::vector<std::array<double, 3>> SavedRows(TTraceForm* w) {
    const QString file = QString::fromStdString(env.Path("trace.csv"));
    env.QueueText(file);
    w->findChild<QAction*>("acSpeichernAllASCII")->trigger();
    QFile f(file);
    std::vector<std::array<double, 3>> rows;
    if (!f.open(QIODevice::ReadOnly)) return rows;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (int i = 5; i < lines.size(); ++i) {
      const QList<QByteArray> v = lines[i].trimmed().split(';');
      // "t;Y1" without a second curve.
      if (v.size() == 2 || v.size() == 3)
        rows.push_back({v[0].toDouble(), v[1].toDouble(), v.size() == 3 ? v[2].toDouble() : 0.0});
    }
    return rows;
  }
  // The drive runs at `rpm` in profile velocity mode (object writes typed as
  // the commands of the CAN plug-in, the node prefix put in front).
  void RunDriveAt(int rpm) {
    Send("SOBJ 6060 00 3");
    Send("SOBJ 6040 00 15");
    Send("SOBJ 60FF 00 " + QString::number(rpm));
  }

  ztest::TestEnv env;
  std::unique_ptr<simcan::CanOpenNode> node;
  std::unique_ptr<TMainForm> form;
};

TEST_F(CanopenProgram, TheTraceWindowRecordsTheDrivesSignals) {
  TTraceForm* w = OpenTraceWindow();
  ASSERT_NE(w, nullptr);
  Choose(w->findChild<QComboBox*>("Combo_Curve1"), "Ist-Drehzahl");
  Choose(w->findChild<QComboBox*>("Combo_Curve2"), "Soll-Drehzahl");
  ASSERT_EQ(w->Settings().mode.Source1, 0);
  ASSERT_EQ(w->Settings().mode.Source2, 1);
  w->findChild<QAction*>("acGrafikStart")->trigger();
  ASSERT_TRUE(ztest::WaitFor([&] { return Relayed() > 50; }))
      << "no samples; the drive answered " << node->Drive()->TraceAnswers() << " trace requests";
  RunDriveAt(1000);
  ASSERT_TRUE(ztest::WaitFor([&] { return node->Drive()->Motor().enabled; })) << "the typed commands went out";
  ASSERT_TRUE(ztest::WaitFor([&] { return LastValue1() > 900; })) << "the recording follows the motor";
  w->findChild<QAction*>("acGrafikStop")->trigger();
  EXPECT_FALSE(w->Recording());
  const auto rows = SavedRows(w);
  ASSERT_GT(rows.size(), 50u);
  EXPECT_LT(rows.front()[1], 100) << "at rest before the command";
  EXPECT_GT(std::max_element(rows.begin(), rows.end(), [](auto& a, auto& b) { return a[1] < b[1]; })->at(1), 900);
  EXPECT_EQ(rows.back()[2], 1000) << "curve 2 is the speed set point";
  for (size_t i = 1; i < rows.size(); ++i) ASSERT_GT(rows[i][0], rows[i - 1][0]) << "row " << i;
  EXPECT_EQ(ZorvanApp->ControllerForm()->Query(ctrlkind::kQueryTraceTimeouts), 0) << "the drive never fell silent";
}

TEST_F(CanopenProgram, TheDrivesTriggerEventEndsTheRecording) {
  TTraceForm* w = OpenTraceWindow();
  ASSERT_NE(w, nullptr);
  Choose(w->findChild<QComboBox*>("Combo_Curve1"), "Ist-Drehzahl");
  // A short visible span, so the run-on after the trigger ends soon.
  for (int i = 0; i < 3; ++i) w->findChild<QAction*>("acSkalXMinus")->trigger();
  // "Triggerart": the drive's event "Bewegungsstart".
  {
    // The dialog comes from Scopelane.so, which holds its own copy of the
    // class: found by its name, not its meta-object.
    auto answer = ztest::ModalAnswer::Named<QWidget>("FormTraceSettings", [](QWidget* modal) {
      auto* d = static_cast<scopelane::TFormTraceSettings*>(modal);
      d->rbTriggerList->click();
      d->Combo_TriggerList->setCurrentIndex(d->Combo_TriggerList->findText("Bewegungsstart"));
      d->ButtonOK->click();
    });
    w->findChild<QAction*>("acEinstellungen")->trigger();
    ASSERT_TRUE(answer.Wait());
  }
  ASSERT_EQ(w->Settings().mode.Triggermode, 1);
  // The drive reports "Bewegungsstart" (code 1) when its speed passes 500 rpm.
  Send("SOBJ 2110 02 0");
  Send("SOBJ 2110 03 500");
  Send("SOBJ 2110 01 1");
  ASSERT_TRUE(ztest::WaitFor([&] { return node->Object(0x2110, 1) == 1u; }));

  w->findChild<QAction*>("acGrafikStart")->trigger();
  ASSERT_TRUE(ztest::WaitFor([&] { return Relayed() > 50; })) << "samples arrive";
  EXPECT_TRUE(w->Recording()) << "no event yet: the recording goes on";
  EXPECT_FALSE(w->Settings().trigger.fired);
  RunDriveAt(1000);
  ASSERT_TRUE(ztest::WaitFor([&] { return w->Settings().trigger.fired || !w->Recording(); }))
      << "the drive's event never reached the window";
  ASSERT_TRUE(ztest::WaitFor([&] { return !w->Recording(); })) << "the run-on after the event ends it";
  EXPECT_GT(w->Settings().trigger.stopTime, 0);
  const auto rows = SavedRows(w);
  ASSERT_FALSE(rows.empty()) << env.MessageTexts().join("|").toStdString();
  EXPECT_GT(std::max_element(rows.begin(), rows.end(), [](auto& a, auto& b) { return a[1] < b[1]; })->at(1), 500)
      << "recorded past the event";
}

TEST_F(CanopenProgram, TheTuningAssistantRunsAVelocityStepToItsEnd) {
  auto* action = ZorvanApp->ControllerForm()->findChild<QAction*>("ActionTuningAssistant");
  ASSERT_NE(action, nullptr);
  EXPECT_TRUE(form->Form()->ActionToolBar1->actions().contains(action)) << "the plug-in put it into the tool bar";
  ztest::AssistantDialogs answers;
  answers.QueueNotice(true, true);  // the safety notice, not again
  bool ran = false;
  QVariantMap step;
  auto answer = ztest::ModalAnswer::For<TGainAssistBase>("the tuning assistant", [&](TGainAssistBase* assistant) {
    ran = true;
    auto running = [&] {
      TTraceMode m;
      assistant->GetTraceMode(m);
      return m.IsRunning();
    };
    assistant->findChild<QAction*>("ActionEnable")->trigger();
    ASSERT_TRUE(node->Drive()->Motor().enabled) << "the power stage is on";
    assistant->findChild<QLineEdit*>("EditV1")->setText("0");
    assistant->findChild<QLineEdit*>("EditV2")->setText("1000");
    QTest::mouseClick(assistant->findChild<QPushButton*>("ButtonStartSequenceV"), Qt::LeftButton);
    ASSERT_TRUE(running());
    ASSERT_TRUE(ztest::WaitFor([&] { return !running(); })) << "the step never ended";
    QMetaObject::invokeMethod(assistant, "ShownStep", Q_RETURN_ARG(QVariantMap, step));
    QTest::mouseClick(assistant->findChild<QPushButton*>("ButtonClose"), Qt::LeftButton);
  });
  action->trigger();
  ASSERT_TRUE(ran);
  EXPECT_FALSE(env.MessageTexts().join("|").contains("antwortet nicht mehr")) << env.MessageTexts().join("|").toStdString();
  ASSERT_EQ(step["count"].toInt(), 1) << "the step was recorded and evaluated";
  EXPECT_EQ(step["start"].toInt(), 0);
  EXPECT_EQ(step["end"].toInt(), 1000);
  EXPECT_GT(step["rise"].toInt(), 0);
  EXPECT_TRUE(node->Drive()->Motor().enabled) << "the power stage stays on after a step that ended";
  EXPECT_EQ(answers.Pending(), 0);
}

// A node without a drive profile has no readable drive state.
class CanopenNodeWithoutDrive : public CanopenProgram {
 protected:
  bool Motor() const override { return false; }
};

TEST_F(CanopenNodeWithoutDrive, TuningSaysWhyItDoesNotOpen) {
  QToolButton* button = form->Form()->CategoryButtonsWizards->findChild<QToolButton*>("ButtonActionTuning");
  ASSERT_NE(button, nullptr) << "the plug-in offers the tuning assistant";
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  const QStringList texts = env.MessageTexts();
  ASSERT_EQ(texts.size(), 1) << texts.join("|").toStdString();
  EXPECT_TRUE(texts[0].contains("Zustand des Antriebs")) << texts[0].toStdString();
}

}  // namespace
