// Opening and closing a controller many times, as the program does: the
// plug-in is loaded, binds the interface module, opens the port, talks,
// closes and is unloaded again. Every cycle must find the port free and
// give back all it took (under the leak checker, not one byte may stay).
#include <string>

#include "ProtocolSupport.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZV_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZV_LEAK_CHECK 1
#endif
#endif
#ifdef ZV_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace {

constexpr int kCycles = 25;

class OpenCloseCycleTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    line.SetNodes({1});
    line.AddNode(2, sim::NodeKind::SpeedController);
    ASSERT_TRUE(line.Open());
    env.LinkPort(5, line.SlavePath());
    line.Start();
  }
  void TearDown() override { line.Stop(); }

  // One open/close cycle; the plug-in is gone again when it returns.
  void Cycle(const std::string& askNode) {
    serialtest::Plugin p;
    ASSERT_TRUE(p.Load(GetParam())) << p.lib.Error();
    ASSERT_EQ(p.InitInterface(serialtest::DistPath("Plugin/Interface/Serial/Vexcom4.so").c_str()), 1);
    p.EnableMotionComEvent(rec.Handle(), WM_ZV_ANSWER);
    ASSERT_EQ(p.InitMotionCom(5, 9600, 0), 1) << "the port is free again";
    EXPECT_EQ(p.Ask(askNode + "VER").rfind("Ver ", 0), 0u);
    EXPECT_EQ(p.CloseMotionCom(), 1);
    EXPECT_EQ(p.CloseInterface(), 1);
  }

  ztest::TestEnv env;
  sim::SerialController line;
  serialtest::Recorder rec;
};

TEST_P(OpenCloseCycleTest, RepeatedOpenAndCloseKeepsNothing) {
  const std::string node = std::string(GetParam()) == "Vekscprot" ? "2" : "1";
  // The first cycle pays for what stays for the life of the process
  // (Qt, the locale, the dynamic loader's own tables).
  Cycle(node);
  if (HasFatalFailure()) return;
#ifdef ZV_LEAK_CHECK
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "leaks before the cycles (see the report above)";
#endif
  for (int k = 0; k < kCycles; ++k) {
    SCOPED_TRACE(k);
    Cycle(node);
    if (HasFatalFailure()) return;
  }
#ifdef ZV_LEAK_CHECK
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "the cycles left memory behind (see the report above)";
#endif
}

INSTANTIATE_TEST_SUITE_P(Plugins, OpenCloseCycleTest, ::testing::Values("Vekrsprot", "Vekscprot"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
