// The lock a wizard step holds: outside entries are refused, exactly the
// step's own next call passes, work deferred to its end runs after it.
#include <gtest/gtest.h>

#include "FakeMainWindow.h"
#include "TestEnv.h"
#include "core/SetupStep.h"

using zcore::SetupEntry;
using zcore::TSetupStep;

namespace {

struct LockRecorder : FakeMainWindow {
  std::vector<bool> locks;
  void SetConnectionActionsLocked(bool on) override { locks.push_back(on); }
};

TEST(SetupStep, OnlyTheStepsOwnCallPassesWhileItRuns) {
  LockRecorder window;
  EXPECT_EQ(TSetupStep::Enter(), SetupEntry::Normal);
  int deferred = 0;
  {
    TSetupStep step(&window);
    {
      TSetupStep nested(&window);  // a step inside a step locks once
    }
    EXPECT_TRUE(TSetupStep::Running());
    EXPECT_EQ(TSetupStep::Enter(), SetupEntry::Refused);
    TSetupStep::AllowOwnCall();
    EXPECT_EQ(TSetupStep::Enter(), SetupEntry::Own);
    EXPECT_EQ(TSetupStep::Enter(), SetupEntry::Refused) << "used up";
    TSetupStep::AllowOwnCall();
    TSetupStep::EndOwnCall();
    EXPECT_EQ(TSetupStep::Enter(), SetupEntry::Refused) << "withdrawn";
    TSetupStep::AtEnd([&] { ++deferred; });
    ztest::ProcessPending();
    EXPECT_EQ(deferred, 0);
  }
  EXPECT_FALSE(TSetupStep::Running());
  EXPECT_EQ(window.locks, (std::vector<bool>{true, false}));
  ztest::ProcessPending();
  EXPECT_EQ(deferred, 1);
  TSetupStep::AllowOwnCall();  // no step: nothing to allow
  EXPECT_EQ(TSetupStep::Enter(), SetupEntry::Normal);
}

}  // namespace
