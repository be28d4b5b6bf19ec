// End to end: a trace requested by the serial motion-controller package
// runs through the application object, the real serial protocol plug-in and
// interface module, to the simulated controller's binary trace mode and
// back into the package's TraceSample.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QTimer>
#include <memory>
#include <string>

#include "CtrlKindCodes.h"
#include "FakeMainWindow.h"
#include "SimulatedCom1.h"
#include "TestEnv.h"
#include "core/Records.h"
#include "core/ZorvanApp.h"
#include "platform/ClassRegistry.h"
#include "platform/Paths.h"
#include "platform/Timeouts.h"
#include "simserial/SerialController.h"

namespace {

class TraceEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProgramRecords();
    ASSERT_NO_FATAL_FAILURE(StartSimulatedCom1(env, sim, {1}));
    window = std::make_unique<FakeMainWindow>();
    app = MakeAppOn(*window);
    app->ReadRegistry();
    ASSERT_EQ(app->OpenConnection(0, 0, false), TOpenResult::Connected) << env.MessageTexts().join("|").toStdString();
    const std::string path = zplat::ResolveStoredPath(Ini.PluginControllerDir, "CtrlKindSerialMC.bpl");
    package = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(package, nullptr) << path;
    form = dynamic_cast<TControllerTypBasisForm*>(zplat::CreateForm(kControllerTypClassName, nullptr));
    ASSERT_NE(form, nullptr);
    form->Init(window->WindowHandle(), SContTyp{31, "CtrlKindSerialMC", 0, 0}, 1);
    app->AttachControllerForm(form);
  }
  void TearDown() override {
    DestroyApp(window.get(), app);
    window.reset();
    if (package) dlclose(package);
    sim.Stop();
    zplat::ClearTimeouts();
    ResetProgramRecords();
  }
  int32_t Samples() const { return form->Query(ctrlkind::kQuerySamples); }

  ztest::TestEnv env;
  sim::SerialController sim;
  std::unique_ptr<FakeMainWindow> window;
  std::unique_ptr<TZorvanApp> app;
  TControllerTypBasisForm* form = nullptr;
  void* package = nullptr;
};

struct E2ECase {
  const char* name;
  const char* command;  // sources 17 (sample counter) and 0, buffer, sample time
  int samples;
};

class TraceModesE2E : public TraceEndToEnd, public ::testing::WithParamInterface<E2ECase> {};

TEST_P(TraceModesE2E, SamplesFromTheSimulatedDriveReachThePlugin) {
  const E2ECase& c = GetParam();
  app->SendToController(c.command);
  ASSERT_TRUE(ztest::WaitFor([&] { return Samples() >= c.samples; }))
      << Samples() << " samples, " << sim.BinaryRequests() << " requests";
  // The drive's sample counter counts up from sample to sample.
  const int32_t first = form->Query(ctrlkind::kQueryLastValue1);
  EXPECT_TRUE(ztest::WaitFor([&] { return form->Query(ctrlkind::kQueryLastValue1) != first; }));
  app->SendToController("TRACESTOP");
  ASSERT_TRUE(ztest::WaitFor([&] { return form->Query(ctrlkind::kQueryTraceTimeouts) == 1; }));
  const int32_t requests = sim.BinaryRequests();
  ztest::ProcessPending();
  // Nothing is left that could send another request: the watchdog is off,
  // and a pacer still ticking holds its flag until an answer it never gets.
  EXPECT_FALSE(app->TraceTimer(0)->isActive());
  EXPECT_TRUE(!app->TraceTimer(1)->isActive() || app->TracePacerFlag() == 1) << "no requests after the end";
  EXPECT_LE(sim.BinaryRequests() - requests, 1) << "no requests after the end";
}

INSTANTIATE_TEST_SUITE_P(, TraceModesE2E,
                         ::testing::Values(E2ECase{"ControllerTimed", "TRACESTART 17 0 1 1", 100},
                                           E2ECase{"PcTimed", "TRACESTART 17 0 1 5", 60},
                                           // Block mode: every sample of every block
                                           // (20 every 2 ms per request) arrives.
                                           E2ECase{"Block", "TRACESTART 17 0 20 2", 200}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TraceEndToEnd, SilentDriveEndsTheTraceWithTheTimeOutMark) {
  zplat::SetTimeout("TraceWatchdog", 60);
  sim.SetSilent(true);
  app->SendToController("TRACESTART 17 0 1 1");
  ASSERT_TRUE(ztest::WaitFor([&] { return form->Query(ctrlkind::kQueryTraceTimeouts) == 1; }));
  EXPECT_EQ(Samples(), 0);
  EXPECT_EQ(form->Query(ctrlkind::kQueryTraceRunning), 0);
}

}  // namespace
