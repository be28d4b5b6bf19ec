// The trace relay of the application object: a recording request from the
// controller-type plug-in programs the simulated controller's binary trace
// mode; its answers flow back through the plug-in's TraceSample. Two kinds
// of plug-in: the real serial motion-controller package (which counts the
// samples it receives), and a recording form for the exact values.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QTimer>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "CtrlKindCodes.h"
#include "FakeMainWindow.h"
#include "SimProtControl.h"
#include "TestEnv.h"
#include "core/ZorvanApp.h"
#include "platform/ClassRegistry.h"
#include "platform/Paths.h"
#include "platform/Tick.h"
#include "platform/Timeouts.h"
#include "shared/Messages.h"

namespace {

// The simulated controller's control functions, from the plug-in the
// application object loaded (same handle).
struct SimControl : SimProtControl {
  int32_t Requests() const { return get("kvSendMotionBinRequest"); }
  int32_t BinModes() const { return get("kvSendMotionBinMode"); }
};

// A plug-in form that hands out a scripted request and records samples.
class RecordingForm : public TControllerTypBasisForm {
 public:
  void GetTraceMode(TTraceMode& mode) override {
    mode = request;
    mode.SamplePeriod = request.SamplePeriod;
  }
  void TraceSample(int32_t v1, int32_t v2, int32_t code) override { samples.push_back({v1, v2, code}); }
  void PutResult(const std::string& text) override { results.push_back(text); }
  std::vector<std::string> results;
  struct S {
    int32_t v1, v2, code;
  };
  TTraceMode request;
  std::vector<S> samples;
  int Timeouts() const {
    int n = 0;
    for (const S& s : samples)
      if (s.v1 == 0 && s.v2 == 0 && s.code == 0) ++n;
    return n;
  }
};

class TraceRelay : public ::testing::Test {
 protected:
  void SetUp() override {
    env = std::make_unique<ztest::TestEnv>();
    zplat::ClearTimeouts();
    window = std::make_unique<FakeMainWindow>();
    app = MakeAppOn(*window);
    NodeExplorer.InterfaceCount = 1;
    InterfaceKnotenTyp& e = SimProtInterface(0, "COM1", 1);
    e.Interface = "\\Serial\\Vexcom4.dll";
    e.BaudRate = 9600;
    ASSERT_EQ(app->OpenConnection(0, 0, false), TOpenResult::Connected);
    ASSERT_TRUE(sim.Bind());
    sim.reset();
  }
  void TearDown() override {
    DestroyApp(window.get(), app);
    window.reset();
    if (package) dlclose(package);
    zplat::SetTickOffset(0);
    zplat::ClearTimeouts();
    env.reset();
  }

  // The real serial motion-controller package, initialised on our window.
  TControllerTypBasisForm* LoadSerialMC() {
    const char* dist = std::getenv("ZORVAN_DIST");
    const std::string path =
        zplat::ResolveStoredPath(std::string(dist ? dist : ".") + "/Plugin/Controller", "CtrlKindSerialMC.bpl");
    package = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!package) return nullptr;
    auto* form = dynamic_cast<TControllerTypBasisForm*>(zplat::CreateForm(kControllerTypClassName, nullptr));
    if (!form) return nullptr;
    form->Init(window->WindowHandle(), SContTyp{1, "CtrlKindSerialMC", 0, 0}, 1);
    app->AttachControllerForm(form);
    return form;
  }
  RecordingForm* AttachRecorder() {
    auto* f = new RecordingForm;
    app->AttachControllerForm(f);
    return f;
  }
  void Request() { app->HandleMessage(WM_ZV_TRACE_REQUEST, 0, 0); }

  std::unique_ptr<ztest::TestEnv> env;
  std::unique_ptr<FakeMainWindow> window;
  std::unique_ptr<TZorvanApp> app;
  SimControl sim;
  void* package = nullptr;
};

// ---- with the controller-type package ----------------------------------------

struct ModeCase {
  const char* name;
  int buffer, sampletime;
  int fourth;            // what the controller gets as the fourth value
  int watchdogInterval;  // ms
  bool pacer;
};

class TraceModes : public TraceRelay, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(TraceModes, SamplesReachThePluginWithoutLossOrStorm) {
  const ModeCase& c = GetParam();
  TControllerTypBasisForm* form = LoadSerialMC();
  ASSERT_NE(form, nullptr);
  const std::string cmd =
      "TRACESTART 3 4 " + std::to_string(c.buffer) + " " + std::to_string(c.sampletime);
  app->SendToController(cmd);
  ASSERT_TRUE(ztest::WaitFor([&] { return sim.BinModes() == 1; }));
  EXPECT_EQ(sim.get("mode0"), 3);
  EXPECT_EQ(sim.get("mode1"), 4);
  EXPECT_EQ(sim.get("mode2"), c.buffer);
  EXPECT_EQ(sim.get("mode3"), c.fourth);
  EXPECT_EQ(app->TraceTimer(0)->interval(), c.watchdogInterval);
  EXPECT_EQ(app->TraceTimer(1)->isActive(), c.pacer);
  if (c.pacer) {
    EXPECT_EQ(app->TraceTimer(1)->interval(), c.sampletime);
  }

  ASSERT_TRUE(ztest::WaitFor([&] { return form->Query(ctrlkind::kQuerySamples) >= 300; }))
      << form->Query(ctrlkind::kQuerySamples);
  app->SendToController("TRACESTOP");
  // The stop has reached the relay and the answers still on the way are drained.
  ASSERT_TRUE(ztest::WaitFor([&] { return !app->TraceMode().IsRunning() && sim.get("queued") == 0; }));
  ztest::ProcessPending();
  const int32_t samples = form->Query(ctrlkind::kQuerySamples);
  const int32_t requests = sim.Requests();
  const int32_t perRequest = c.buffer > 1 ? c.buffer : 1;
  // Every answer the controller gave was passed on (at most what was still
  // on the way when the request stopped is dropped) ...
  // (PC-timed: an answer that comes within the same millisecond as the
  // previous pass is dropped by design, so allow a few.)
  if (c.pacer) {
    EXPECT_GE(samples, (requests - 1) * 9 / 10);
  } else {
    EXPECT_GE(samples, (requests - 1) * perRequest);
  }
  // ... and no more requests went out than the samples asked for.
  // (After the stop the pacer may send one more; PC-timed, the answers
  // dropped by design above had their requests too.)
  if (c.pacer) {
    EXPECT_LE(requests, samples * 10 / 9 + 3);
  } else {
    EXPECT_LE(requests, samples / perRequest + 3);
  }
  EXPECT_EQ(form->Query(ctrlkind::kQueryTraceTimeouts), 0);
}

INSTANTIATE_TEST_SUITE_P(, TraceModes,
                         ::testing::Values(ModeCase{"Block100x2", 100, 2, 2, 700, false},
                                           ModeCase{"Block2x1", 2, 1, 1, 502, false},
                                           ModeCase{"ControllerTimed", 1, 1, 1, 500, false},
                                           ModeCase{"PcTimed", 1, 5, 1, 500, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TraceRelay, SilentControllerGetsTwoRepeatsThenTheTimeOutMark) {
  zplat::SetTimeout("TraceWatchdog", 40);
  sim.set("silent", 1);
  TControllerTypBasisForm* form = LoadSerialMC();
  ASSERT_NE(form, nullptr);
  app->SendToController("TRACESTART 0 255 1 1");
  ASSERT_TRUE(ztest::WaitFor([&] { return form->Query(ctrlkind::kQueryTraceTimeouts) == 1; }));
  EXPECT_EQ(sim.Requests(), 3);  // the start and two repeats
  ztest::ProcessPending();
  // Nothing is left that could repeat or mark again.
  EXPECT_FALSE(app->TraceTimer(0)->isActive());
  EXPECT_FALSE(app->TraceTimer(1)->isActive());
  EXPECT_EQ(form->Query(ctrlkind::kQueryTraceTimeouts), 1);
  EXPECT_EQ(sim.Requests(), 3);
}

TEST_F(TraceRelay, RequestNotRunningSendsNothing) {
  RecordingForm* f = AttachRecorder();
  for (uint8_t running : {uint8_t(0), uint8_t(2), uint8_t(255)}) {
    f->request.Running = running;
    Request();
  }
  EXPECT_EQ(sim.BinModes(), 0);
  EXPECT_EQ(sim.Requests(), 0);
}

TEST_F(TraceRelay, NothingWithoutPluginOrConnection) {
  Request();
  EXPECT_EQ(sim.BinModes(), 0);
  RecordingForm* f = AttachRecorder();
  f->request.Running = 1;
  app->ClosePort();
  Request();
  EXPECT_EQ(sim.BinModes(), 0);
}

TEST_F(TraceRelay, AnswersAreDrainedButDroppedWhenNotRunning) {
  RecordingForm* f = AttachRecorder();
  app->SendBinMode(1, 2, 0, 0);
  app->SendBinRequest();  // one answer stored, WM_USER+1/1 posted
  ASSERT_EQ(sim.get("queued"), 1);
  EXPECT_TRUE(ztest::WaitFor([&] { return sim.get("queued") == 0; }));
  EXPECT_TRUE(f->samples.empty());
}

TEST_F(TraceRelay, StoppingEndsWithOneTimeOutMark) {
  // Long enough that a running trace never falls silent for six ticks.
  zplat::SetTimeout("TraceWatchdog", 100);
  RecordingForm* f = AttachRecorder();
  f->request.Running = 1;
  f->request.Buffer = 10;
  f->request.Sampletime = 1;
  Request();
  ASSERT_TRUE(ztest::WaitFor([&] { return f->samples.size() >= 50; }));
  f->request.Running = 0;
  Request();
  ASSERT_TRUE(ztest::WaitFor([&] { return f->Timeouts() == 1; }));
  ztest::ProcessPending();
  // Nothing is left that could mark again.
  EXPECT_FALSE(app->TraceTimer(0)->isActive());
  EXPECT_FALSE(app->TraceTimer(1)->isActive());
  EXPECT_EQ(f->Timeouts(), 1);
}

// ---- exact values with the recording form -------------------------------------

TEST_F(TraceRelay, PcTimedCodeIsElapsedTimeInPeriods) {
  RecordingForm* f = AttachRecorder();
  f->request.Running = 1;
  f->request.Buffer = 1;
  f->request.Sampletime = 10;
  f->request.SamplePeriod = 10.0;
  // Across the tick's wrap: the difference is taken unsigned.
  zplat::SetTickOffset(0);
  const uint32_t base = zplat::GetTickCount();
  zplat::SetTickOffset(0xFFFFFFF0u - base);
  Request();  // the start's request leaves one answer waiting
  EXPECT_EQ(sim.get("mode3"), 1);
  EXPECT_EQ(app->TraceTimer(1)->interval(), 10);
  zplat::SetTickOffset(0xFFFFFFF0u - base + 25);
  app->HandleMessage(WM_ZV_ANSWER, 1, 0);
  ASSERT_EQ(f->samples.size(), 1u);
  EXPECT_EQ(f->samples[0].code, 2);
  EXPECT_EQ(app->TracePacerFlag(), 0);
  EXPECT_FALSE(app->TraceTimer(0)->isActive());  // the pacer sends the next request
}

TEST_F(TraceRelay, PcTimedSampleShorterThanAPeriodIsDropped) {
  RecordingForm* f = AttachRecorder();
  f->request.Running = 1;
  f->request.Buffer = 1;
  f->request.Sampletime = 10;
  f->request.SamplePeriod = 1000.0;
  Request();
  app->HandleMessage(WM_ZV_ANSWER, 1, 0);
  EXPECT_TRUE(f->samples.empty());
}

TEST_F(TraceRelay, UnsetOrInvalidPeriodNeverDivides) {
  for (double period : {0.0, -5.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    RecordingForm* f = AttachRecorder();
    f->request.Running = 1;
    f->request.Buffer = 1;
    f->request.Sampletime = 5;
    f->request.SamplePeriod = period;
    zplat::SetTickOffset(0);
    Request();
    zplat::SetTickOffset(40);
    app->HandleMessage(WM_ZV_ANSWER, 1, 0);
    // An unusable period counts as 1 ms.
    ASSERT_EQ(f->samples.size(), 1u) << period;
    EXPECT_GE(f->samples[0].code, 40) << period;
    EXPECT_LT(f->samples[0].code, 1000) << period;
    f->request.Running = 0;
    Request();
  }
}

TEST_F(TraceRelay, BlockModeRequestsOncePerBuffer) {
  RecordingForm* f = AttachRecorder();
  f->request.Running = 1;
  f->request.Buffer = 100;
  f->request.Sampletime = 2;
  Request();
  EXPECT_EQ(app->TraceTimer(0)->interval(), 700);
  EXPECT_EQ(sim.Requests(), 1);
  for (int i = 0; i < 99; ++i) app->HandleMessage(WM_ZV_ANSWER, 1, 0);
  EXPECT_EQ(sim.Requests(), 1);
  app->HandleMessage(WM_ZV_ANSWER, 1, 0);
  EXPECT_EQ(sim.Requests(), 2);
  EXPECT_EQ(f->samples.size(), 100u);
  EXPECT_EQ(f->samples[0].code, 2);
  EXPECT_TRUE(app->TraceTimer(0)->isActive());
}

TEST_F(TraceRelay, ZeroTimeCodeDoesNotStallTheTrace) {
  // Controller-timed: a sample without a time code is not passed on; the
  // watchdog still repeats the request and finally ends the trace.
  zplat::SetTimeout("TraceWatchdog", 30);
  sim.set("timecode", 0);
  RecordingForm* f = AttachRecorder();
  f->request.Running = 1;
  Request();
  ASSERT_TRUE(ztest::WaitFor([&] { return f->Timeouts() == 1; }));
  EXPECT_EQ(f->samples.size(), 1u);  // only the mark
  EXPECT_EQ(sim.Requests(), 3);
}

TEST_F(TraceRelay, NewTraceAfterSilentOneGetsItsRepeats) {
  zplat::SetTimeout("TraceWatchdog", 30);
  sim.set("silent", 1);
  RecordingForm* f = AttachRecorder();
  f->request.Running = 1;
  Request();
  ASSERT_TRUE(ztest::WaitFor([&] { return app->TraceWatchdogTicks() >= 4; }));
  // Restarted before the first one gave up.
  const int32_t before = sim.Requests();
  Request();
  EXPECT_EQ(app->TraceWatchdogTicks(), 0);
  ASSERT_TRUE(ztest::WaitFor([&] { return f->Timeouts() == 1; }));
  EXPECT_EQ(sim.Requests() - before, 3);
}

TEST_F(TraceRelay, PacerKeepsOneRequestOutstanding) {
  zplat::SetTimeout("TraceWatchdog", 30);
  sim.set("silent", 1);
  RecordingForm* f = AttachRecorder();
  f->request.Running = 1;
  f->request.Buffer = 1;
  f->request.Sampletime = 5;
  f->request.SamplePeriod = 5.0;
  Request();
  EXPECT_EQ(app->TracePacerFlag(), 1);
  // Until the watchdog gives up (six of its ticks, each longer than many of
  // the pacer's) the flag stays set without an answer: the pacer sends
  // nothing more, the watchdog repeats at most twice.
  ASSERT_TRUE(ztest::WaitFor([&] { return f->Timeouts() == 1; }));
  EXPECT_LE(sim.Requests(), 3);
}

TEST_F(TraceRelay, SingleBinaryExchanges) {
  RecordingForm* f = AttachRecorder();
  // WM_USER+22 wParam 1: the selected value goes back to the plug-in.
  app->HandleMessage(WM_ZV_BINARY, 1, 0x10007);
  EXPECT_EQ(sim.get("mode0"), 7);
  EXPECT_EQ(sim.get("mode1"), 255);
  ASSERT_EQ(f->results.size(), 1u);
  EXPECT_NE(f->results[0], "");
  int32_t v1 = 0, v2 = 0, tc = 0;
  app->SendBinRequest();
  EXPECT_EQ(app->WaitBinAnswer(100, v1, v2, tc), 1);
  EXPECT_EQ(v2, -v1);
  EXPECT_EQ(app->WaitBinAnswer(10, v1, v2, tc), 0);
  app->SendBinByte(44);
  EXPECT_EQ(sim.get("kvSendMotionBin"), 1);
  app->SetXon(true);
  app->SetXon(false);
  EXPECT_EQ(sim.get("kvSetMotionXON"), 1);
  EXPECT_EQ(sim.get("kvResetMotionXON"), 1);
}

}  // namespace
