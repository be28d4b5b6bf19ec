// End to end through the program: Zorvan4's main window connects to the
// simulated serial controller, the serial controller-type plug-in opens the
// trace window from its action, a person sets a trigger in the settings
// dialog and records two signals while a command moves the simulated motor,
// zooms, pans, reads values at the cursor, exports CSV, BMP and SVG, prints
// to PDF; the settings are still there after a restart.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <cstdlib>

#include "FormTraceSettings.h"
#include "SimulatedCom1.h"
#include "TestEnv.h"
#include "TraceTestSupport.h"
#include "TraceForm.h"
#include "core/Records.h"
#include "core/ZorvanApp.h"
#include "platform/ClassRegistry.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "simserial/SerialController.h"
#include "ui/TMainForm.h"
#include "ui/TMainFormUi.h"

using scopelane::TTraceForm;
using zchart::Axis;

namespace {

using tracetest::OnNextModal;
using tracetest::ReadAll;
using tracetest::Xs;
using tracetest::Ys;

QString RunTool(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(20000)) return QString();
  return QString::fromUtf8(p.readAllStandardOutput());
}

class TraceProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProgramRecords();
    ASSERT_NO_FATAL_FAILURE(StartSimulatedCom1(env, sim, {1}));
    ScanAtStart(1, 1);
    StartProgram();
  }
  void TearDown() override {
    form.reset();
    sim.Stop();
    ResetProgramRecords();
  }
  void StartProgram() {
    form = std::make_unique<TMainForm>(QStringList{});
    form->ShowFirstTime();
    ASSERT_TRUE(ztest::WaitFor([] { return ZorvanApp && ZorvanApp->Connected(); }));
  }
  void Send(const QString& command) {
    form->Form()->ComboBoxKommando->setEditText(command);
    QTest::mouseClick(form->Form()->ButtonSenden, Qt::LeftButton);
  }
  QAction* PluginAction(const char* name) {
    for (QToolBar* tb : form->findChildren<QToolBar*>())
      for (QAction* a : tb->actions())
        if (a->objectName() == name) return a;
    return nullptr;
  }
  // The window comes from Scopelane.so; the test compiles the same class
  // (the package's copy is hidden), so it reaches the window's model through
  // the base class the two share.
  TTraceForm* TraceWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == "TraceForm")
        if (auto* b = dynamic_cast<TTraceBasisForm*>(w)) return static_cast<TTraceForm*>(b);
    return nullptr;
  }
  ztest::TestEnv env;
  sim::SerialController sim;
  std::unique_ptr<TMainForm> form;
};

}  // namespace

TEST_F(TraceProgram, PersonRecordsTwoSignalsWhileTheMotorMovesAndExportsThem) {
  // Opened from the plug-in's action, for the connected node (the action
  // comes with the plug-in, once the start-up scan found the node).
  ASSERT_TRUE(ztest::WaitFor([&] { return PluginAction("ActionTraceWindow") != nullptr; }));
  PluginAction("ActionTraceWindow")->trigger();
  TTraceForm* w = TraceWindow();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(w->isVisible());
  ASSERT_TRUE(zplat::IsClassRegistered("TTraceForm"));
  // Curve 1 actual speed, curve 2 current.
  auto* box1 = w->findChild<QComboBox*>("Combo_Curve1");
  auto* box2 = w->findChild<QComboBox*>("Combo_Curve2");
  box1->setCurrentIndex(box1->findText("Ist-Drehzahl"));
  emit box1->activated(box1->currentIndex());
  box2->setCurrentIndex(box2->findText("Strom"));
  emit box2->activated(box2->currentIndex());
  ASSERT_EQ(w->Settings().mode.Source1, 0);
  ASSERT_EQ(w->Settings().mode.Source2, 2);  // the drive's current channel
  // A short visible span, so the trigger's run-on ends soon.
  for (int i = 0; i < 3; ++i) w->findChild<QAction*>("acSkalXMinus")->trigger();
  ASSERT_LE(w->Settings().XMaximum - w->Settings().XMinimum, 1300);
  // Trigger and acquisition in the settings dialog: single shot on curve 1
  // at 500 rpm, blocks of 50 samples every 2 ms.
  auto settings = OnNextModal([](QWidget* d) {
    ASSERT_EQ(d->objectName(), "FormTraceSettings");
    auto* dlg = static_cast<scopelane::TFormTraceSettings*>(d);
    dlg->rbSingleShot->click();
    dlg->rbCurve1->click();
    dlg->edTriggerThreshold->setText("500");
    dlg->EditBuffer->setText("50");
    dlg->ComboBoxSampleRate->setCurrentIndex(1);
    dlg->ButtonOK->click();
  });
  w->findChild<QAction*>("acEinstellungen")->trigger();
  ASSERT_EQ(w->Settings().trigger.kind, scopelane::TriggerKind::SingleShot);
  ASSERT_EQ(w->Settings().mode.Buffer, 50);
  ASSERT_EQ(w->Settings().mode.Sampletime, 2);

  sim.ClearCommands();
  w->findChild<QAction*>("acGrafikStart")->trigger();
  ASSERT_TRUE(ztest::WaitFor([&] { return w->Curve(0).Count() > 20; })) << "samples arrive";
  Send("1EN");
  Send("1V1000");
  ASSERT_TRUE(ztest::WaitFor([&] { return !w->Recording(); })) << w->Curve(0).Count() << " points";
  EXPECT_EQ(w->PanelText(2), "Triggermode: Aufzeichnung beendet");
  const std::vector<double> speedX = Xs(w->Curve(0)), speedY = Ys(w->Curve(0));
  ASSERT_GT(speedY.size(), 300u);
  EXPECT_LT(*std::min_element(speedY.begin(), speedY.end()), 100) << "at rest before the command";
  EXPECT_GT(*std::max_element(speedY.begin(), speedY.end()), 600) << "moving after it";
  EXPECT_EQ(Xs(w->Curve(1)), speedX);
  // Every sample of every block, 2 ms apart.
  for (size_t i = 1; i < speedX.size(); ++i) ASSERT_DOUBLE_EQ(speedX[i] - speedX[i - 1], 2.0) << i;

  // Zoom, undo, pan, read-out.
  w->findChild<QAction*>("acZoom")->trigger();
  w->Chart()->ZoomToPixelRect(w->Chart()->PlotArea().adjusted(40, 20, -40, -20));
  EXPECT_TRUE(w->Chart()->IsZoomed());
  w->findChild<QAction*>("acZoom")->trigger();
  EXPECT_FALSE(w->Chart()->IsZoomed());
  w->Chart()->Replot();
  const QRect area = w->Chart()->PlotArea();
  QWidget* plot = w->Chart()->Widget();
  const double maxBefore = w->Chart()->AxisRange(Axis::Bottom).max;
  QTest::mousePress(plot, Qt::LeftButton, Qt::NoModifier, area.center());
  QTest::mouseMove(plot, area.center() + QPoint(60, 0));
  QTest::mouseRelease(plot, Qt::LeftButton, Qt::NoModifier, area.center() + QPoint(60, 0));
  EXPECT_LT(w->Chart()->AxisRange(Axis::Bottom).max, maxBefore) << "panned back in time";
  EXPECT_DOUBLE_EQ(w->Settings().XMaximum, w->Chart()->AxisRange(Axis::Bottom).max);
  // Hover events straight to the chart: the main window lies over the
  // trace window on the offscreen screen, where a moved cursor would land.
  for (QPoint p : {area.center(), area.center() + QPoint(1, 0)}) {
    QMouseEvent move(QEvent::MouseMove, p, plot->mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(plot, &move);
  }
  EXPECT_TRUE(w->StatusBar()->currentMessage().startsWith("Y1 = ")) << w->StatusBar()->currentMessage().toStdString();
  EXPECT_TRUE(w->StatusBar()->currentMessage().contains("Y2 = "));

  // CSV: its rows are the samples the controller sent, in order.
  const std::string csv = env.Path("run.csv");
  env.QueueText(QString::fromStdString(csv));
  w->findChild<QAction*>("acSpeichernAllASCII")->trigger();
  QList<QByteArray> lines = ReadAll(csv).split('\n');
  ASSERT_GT(lines.size(), 300);
  EXPECT_EQ(lines[3], "Y1:  Ist-Drehzahl / Y2:  Strom\r");
  EXPECT_EQ(lines[4], "t[ms];Y1;Y2\r");
  std::vector<std::array<int32_t, 2>> rows;
  for (int i = 5; i < lines.size(); ++i) {
    const QList<QByteArray> f = lines[i].trimmed().split(';');
    if (f.size() != 3) continue;
    EXPECT_EQ(f[0].toInt(), 2 * (i - 4)) << i;
    rows.push_back({f[1].toInt(), f[2].toInt()});
  }
  ASSERT_EQ(rows.size(), speedY.size());
  const auto sent = sim.SentSamples();
  auto at = std::search(sent.begin(), sent.end(), rows.begin(), rows.end());
  if (at == sent.end()) {
    // Where the run breaks, aligned on the first row that is not 0/0.
    size_t r0 = 0;
    while (r0 < rows.size() && rows[r0] == std::array<int32_t, 2>{0, 0}) ++r0;
    auto head = r0 < rows.size() ? std::find(sent.begin(), sent.end(), rows[r0]) : sent.end();
    size_t k = r0;
    while (head != sent.end() && k < rows.size() && head + static_cast<long>(k - r0) < sent.end() &&
           *(head + static_cast<long>(k - r0)) == rows[k])
      ++k;
    std::string around;
    for (size_t j = k > 2 ? k - 2 : 0; j < std::min(rows.size(), k + 4); ++j) {
      around += std::to_string(rows[j][0]) + "/" + std::to_string(rows[j][1]);
      if (head != sent.end() && j >= r0 && head + static_cast<long>(j - r0) < sent.end())
        around += " vs " + std::to_string((*(head + static_cast<long>(j - r0)))[0]) + "/" +
                  std::to_string((*(head + static_cast<long>(j - r0)))[1]);
      around += "; ";
    }
    ADD_FAILURE() << "rows break from the samples sent at row " << k << " of " << rows.size() << " (first moving row "
                  << r0 << "): " << around << " requests " << sim.BinaryRequests() << " sent " << sent.size();
  }

  // Bitmap, vector file, print.
  const std::string bmp = env.Path("run.bmp"), svg = env.Path("run.svg"), pdf = env.Path("run.pdf");
  env.QueueText(QString::fromStdString(bmp));
  w->findChild<QAction*>("acSpeichernBitmap")->trigger();
  EXPECT_TRUE(ReadAll(bmp).startsWith("BM"));
  env.QueueText(QString::fromStdString(svg));
  w->findChild<QAction*>("acSpeichernBitmap")->trigger();
  EXPECT_TRUE(ReadAll(svg).contains("<svg"));
  env.QueueText(QString::fromStdString(pdf));  // the print dialog's answer
  w->findChild<QAction*>("acPrintDlg")->trigger();
  const QString info = RunTool("pdfinfo", {QString::fromStdString(pdf)});
  EXPECT_TRUE(info.contains("KESTROWAN Axiscope - Grafische Analyse")) << info.toStdString();
  EXPECT_TRUE(info.contains(QRegularExpression("Pages:\\s+1"))) << info.toStdString();
  const QString text = RunTool("pdftotext", {QString::fromStdString(pdf), "-"});
  EXPECT_TRUE(text.contains("Dynamische Antriebsanalyse")) << text.toStdString();
  EXPECT_TRUE(text.contains("Kurve") || text.contains("Ist-Drehzahl")) << text.toStdString();

  // A restart keeps the settings.
  form.reset();
  EXPECT_FALSE(zplat::IsClassRegistered("TTraceForm")) << "unloaded with the plug-in";
  zplat::TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly("Software\\Kestrowan\\Axiscope\\4.0\\TraceSettings"));
  EXPECT_EQ(reg.ReadString("Trigger", "TriggerKind", ""), "2");
  EXPECT_EQ(reg.ReadString("Trigger", "TriggerThreshold", ""), "500");
  EXPECT_EQ(reg.ReadString("TraceMode", "Buffer", ""), "50");
  ResetProgramRecords();
  StartProgram();
  ASSERT_TRUE(ztest::WaitFor([&] { return PluginAction("ActionTraceWindow") != nullptr; }));
  PluginAction("ActionTraceWindow")->trigger();
  w = TraceWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->Settings().trigger.kind, scopelane::TriggerKind::SingleShot);
  EXPECT_EQ(w->Settings().trigger.threshold, 500);
  EXPECT_EQ(w->Settings().mode.Source2, 2);
}

// A trigger of the controller: the person picks "Triggerarten" with the
// drive's "Bewegungsstart", starts the recording and arms the drive to
// report that event when the speed passes 500 rpm; a speed command moves the
// motor, the drive sends the event, the serial plug-in hands it to the
// window, and the recording fires and ends by itself.
TEST_F(TraceProgram, ADriveTriggerEventFiresTheRecording) {
  ASSERT_TRUE(ztest::WaitFor([&] { return PluginAction("ActionTraceWindow") != nullptr; }));
  PluginAction("ActionTraceWindow")->trigger();
  TTraceForm* w = TraceWindow();
  ASSERT_NE(w, nullptr);
  auto* box1 = w->findChild<QComboBox*>("Combo_Curve1");
  box1->setCurrentIndex(box1->findText("Ist-Drehzahl"));
  emit box1->activated(box1->currentIndex());
  for (int i = 0; i < 3; ++i) w->findChild<QAction*>("acSkalXMinus")->trigger();  // a short run-on
  auto settings = OnNextModal([](QWidget* d) {
    ASSERT_EQ(d->objectName(), "FormTraceSettings");
    auto* dlg = static_cast<scopelane::TFormTraceSettings*>(d);
    dlg->rbTriggerList->click();
    dlg->Combo_TriggerList->setCurrentIndex(dlg->Combo_TriggerList->findText("Bewegungsstart"));
    dlg->EditBuffer->setText("50");
    dlg->ComboBoxSampleRate->setCurrentIndex(1);
    dlg->ButtonOK->click();
  });
  w->findChild<QAction*>("acEinstellungen")->trigger();
  ASSERT_EQ(w->Settings().trigger.kind, scopelane::TriggerKind::ControllerEvent);
  ASSERT_EQ(w->Settings().mode.Triggermode, 1);

  w->findChild<QAction*>("acGrafikStart")->trigger();
  ASSERT_TRUE(ztest::WaitFor([&] { return w->Curve(0).Count() > 20; })) << "samples arrive";
  EXPECT_EQ(w->PanelText(2), "Triggermode: Triggerereignis");
  Send("1TRIG1,0,500");
  ASSERT_TRUE(sim.WaitForCommand("1TRIG1,0,500", ztest::kWaitMs));
  Send("1EN");
  Send("1V1000");
  ASSERT_TRUE(ztest::WaitFor([&] { return w->Settings().trigger.fired || !w->Recording(); }))
      << "the drive's event fires the trigger; events sent: " << sim.TriggersSent();
  EXPECT_EQ(sim.TriggersSent(), 1);
  ASSERT_TRUE(ztest::WaitFor([&] { return !w->Recording(); })) << "the run-on ends the recording";
  EXPECT_EQ(w->PanelText(2), "Triggermode: Aufzeichnung beendet");
  const std::vector<double> speed = Ys(w->Curve(0));
  ASSERT_FALSE(speed.empty());
  EXPECT_LT(speed.front(), 100) << "at rest when recording began";
  EXPECT_GT(*std::max_element(speed.begin(), speed.end()), 500) << "past the level by the end";
  // The event line is the plug-in's, not an answer for the history.
  Send("1VER");
  ASSERT_TRUE(ztest::WaitFor([&] { return form->Form()->RichEdit1->toPlainText().contains("Ver MCS3006"); }));
  EXPECT_FALSE(form->Form()->RichEdit1->toPlainText().contains("TRIGGER"));
}

// At their default sizes both windows show their tool bars whole: the main
// window's with the plug-in's "Trace-Fenster..." (also when the person
// takes the window out of its maximized state), and the trace window's.
TEST_F(TraceProgram, BothWindowsShowTheirToolBarsWhole) {
  auto whole = [](QToolBar* tb) {
    for (QAction* a : tb->actions()) {
      QWidget* button = tb->widgetForAction(a);
      if (a->isVisible() && (!button || !button->isVisible())) return false;
    }
    return true;
  };
  ASSERT_TRUE(ztest::WaitFor([&] { return PluginAction("ActionTraceWindow") != nullptr; }));
  QToolBar* main = form->findChild<QToolBar*>("ActionToolBar1");
  ASSERT_NE(main, nullptr);
  EXPECT_TRUE(ztest::WaitFor([&] { return whole(main); })) << "maximized, " << form->width() << " wide";
  // Out of the maximized state: once the window has its normal size.
  struct Resizes : QObject {
    int seen = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Resize) ++seen;
      return false;
    }
  } resizes;
  form->installEventFilter(&resizes);
  form->showNormal();
  EXPECT_TRUE(ztest::WaitFor([&] { return resizes.seen > 0 && !form->isMaximized() && whole(main); }))
      << "normal, " << form->width() << " wide";
  form->removeEventFilter(&resizes);
  PluginAction("ActionTraceWindow")->trigger();
  TTraceForm* w = TraceWindow();
  ASSERT_NE(w, nullptr);
  for (const char* name : {"ToolBarGeneral", "ToolBarCurveTypes"}) {
    QToolBar* tb = w->findChild<QToolBar*>(name);
    ASSERT_NE(tb, nullptr);
    EXPECT_TRUE(ztest::WaitFor([&] { return whole(tb); })) << name << ", " << w->width() << " wide";
  }
}
