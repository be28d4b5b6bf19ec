#include "platform/Tick.h"
#include "platform/Timeouts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <sys/wait.h>
#include <vector>

using zplat::GetTickCount;
using zplat::SetTickOffset;
using zplat::TickDiff;
using zplat::TickElapsed;

namespace {

// Reference value read from the clock directly. The sum is formed in 64 bits and then cut to 32,
// so it wraps at the same point as the tick.
uint32_t RawMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

// Runs one test of this binary in a fresh process with extra environment
// (for settings that are read once per process); true if it passed.
bool RunChild(const char* filter, const std::vector<std::pair<const char*, const char*>>& vars) {
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    for (const auto& [n, v] : vars) setenv(n, v, 1);
    // The mark that InChild looks for; without it the selected test would skip itself, and a
    // skipped test also exits with 0.
    setenv("ZORVAN_CHILD_TEST", "1", 1);
    const std::string f = std::string("--gtest_filter=") + filter;
    // Starts the running binary again with the environment set above. execl returns just on
    // failure, and 127 then makes the caller see false.
    execl("/proc/self/exe", "child", f.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal did not exit normally and counts as failed.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool InChild() { return std::getenv("ZORVAN_CHILD_TEST") != nullptr; }

class TickTest : public ::testing::Test {
 protected:
  // Runs after a failed ASSERT too, so a shifted tick does not leak into the next test.
  void TearDown() override { SetTickOffset(0); }
  // Moves the tick so that it reads about `value` now.
  static void TickNow(uint32_t value) {
    // Clears the old offset first, so that GetTickCount gives the plain clock. The subtraction may
    // wrap: for value 10 and clock 1000 the offset is 2^32 - 990, and adding 1000 gives 10 again.
    SetTickOffset(0);
    SetTickOffset(value - GetTickCount());
  }
};

}  // namespace

// In the second case, 5 - 0xFFFFFFFB is 10 modulo 2^32: five steps up to the wrap and five after
// it.
TEST_F(TickTest, DiffIsWrapSafe) {
  struct Case {
    uint32_t now, then, diff;
  };
  const Case cases[] = {
      {100, 40, 60},  {5, 0xFFFFFFFBu, 10}, {0, 0xFFFFFFFFu, 1}, {0x7FFFFFFFu, 0, 0x7FFFFFFFu}, {7, 7, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(TickDiff(c.now, c.then), c.diff) << c.now << " - " << c.then;
}

// The bounds come from the clock read around each tick, so a thread held
// up between the reads cannot break them.
TEST_F(TickTest, FollowsTheMonotonicClockInMilliseconds) {
  const uint32_t raw = RawMs();
  const uint32_t tick = GetTickCount();
  const uint32_t raw2 = RawMs();
  EXPECT_LE(TickDiff(tick, raw), TickDiff(raw2, raw) + 1);
  while (TickDiff(RawMs(), raw2) < 50) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const uint32_t later = GetTickCount();
  const uint32_t raw3 = RawMs();
  EXPECT_GE(TickDiff(later, tick), 50u);
  EXPECT_LE(TickDiff(later, tick), TickDiff(raw3, raw) + 1);
}

TEST_F(TickTest, ElapsedAcrossTheWrap) {
  // Shortly before the wrap (again, should this thread be held up past it).
  uint32_t raw0 = 0, start = 0;
  for (int i = 0; i < 100 && start <= 0xFFFFFF00u; ++i) {
    raw0 = RawMs();
    TickNow(0xFFFFFFFFu - 40);
    start = GetTickCount();
  }
  ASSERT_GT(start, 0xFFFFFF00u);
  // Whether 5 s went by, as the clock tells around the question.
  auto notFiveSeconds = [&] {
    const bool elapsed = TickElapsed(start, 5000);
    return TickDiff(RawMs(), raw0) >= 5000 || !elapsed;
  };
  EXPECT_TRUE(notFiveSeconds());
  uint32_t now = start;
  while (TickDiff(now = GetTickCount(), start) < 100) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const uint32_t took = TickDiff(RawMs(), raw0);
  EXPECT_LT(now, start) << "the tick has wrapped";
  EXPECT_GE(TickDiff(now, start), 100u);
  EXPECT_LE(TickDiff(now, start), took + 1);
  EXPECT_TRUE(TickElapsed(start, 100));
  EXPECT_TRUE(notFiveSeconds());
}

// Each child reads one spelling of the offset: decimal, hexadecimal and malformed. 4000000000 does
// not fit a signed 32-bit number.
TEST_F(TickTest, OffsetFromTheEnvironment) {
  ASSERT_TRUE(RunChild("TickChild.EnvOffset", {{"ZORVAN_TICK_OFFSET", "4000000000"}}));
  ASSERT_TRUE(RunChild("TickChild.EnvOffsetHex", {{"ZORVAN_TICK_OFFSET", "0xFFFF0000"}}));
  ASSERT_TRUE(RunChild("TickChild.EnvOffsetGarbage", {{"ZORVAN_TICK_OFFSET", "12abc"}}));
}

TEST(TickChild, EnvOffset) {
  if (!InChild()) GTEST_SKIP() << "runs in a child process";
  // The reference sum wraps in 32 bits just as the tick does, so the two stay comparable.
  EXPECT_LE(TickDiff(GetTickCount(), RawMs() + 4000000000u), 50u);
  SetTickOffset(0);  // a test's own offset wins over the environment
  EXPECT_LE(TickDiff(GetTickCount(), RawMs()), 50u);
}

TEST(TickChild, EnvOffsetHex) {
  if (!InChild()) GTEST_SKIP() << "runs in a child process";
  EXPECT_LE(TickDiff(GetTickCount(), RawMs() + 0xFFFF0000u), 50u);
}

TEST(TickChild, EnvOffsetGarbage) {
  if (!InChild()) GTEST_SKIP() << "runs in a child process";
  EXPECT_LE(TickDiff(GetTickCount(), RawMs()), 50u);
}

// ---------------------------------------------------------------------------

TEST(Timeouts, DefaultsAndOverrides) {
  // Drops overrides that an earlier test in this process may have left.
  zplat::ClearTimeouts();
  EXPECT_EQ(zplat::TimeoutMs("UnitTestWait", 1234), 1234);
  zplat::SetTimeout("UnitTestWait", 5);
  EXPECT_EQ(zplat::TimeoutMs("UnitTestWait", 1234), 5);
  EXPECT_EQ(zplat::TimeoutMs("unittestwait", 1234), 1234) << "names are exact";
  EXPECT_EQ(zplat::TimeoutMs("Other", 7), 7);
  EXPECT_EQ(zplat::TimeoutMs(nullptr, 9), 9);
  // Zero is a real override and must not be taken for "not set".
  zplat::SetTimeout("UnitTestWait", 0);
  EXPECT_EQ(zplat::TimeoutMs("UnitTestWait", 1234), 0);
  zplat::ClearTimeouts();
  EXPECT_EQ(zplat::TimeoutMs("UnitTestWait", 1234), 1234);
}

TEST(Timeouts, FromTheEnvironment) {
  // Entries are separated by commas, with blanks around name and number ignored. Bad entries are
  // dropped one by one, so Last=30 still counts after them; 99999999999 does not fit an int.
  ASSERT_TRUE(RunChild("TimeoutsChild.Env", {{"ZORVAN_TIMEOUTS", "Answer=10, Scan = 20,Bad=x,Neg=-5,=3,Empty=,NoEq,Big=99999999999,Last=30"}}));
}

TEST(TimeoutsChild, Env) {
  if (!InChild()) GTEST_SKIP() << "runs in a child process";
  EXPECT_EQ(zplat::TimeoutMs("Answer", 1000), 10);
  EXPECT_EQ(zplat::TimeoutMs("Scan", 1000), 20);
  EXPECT_EQ(zplat::TimeoutMs("Last", 1000), 30);
  // The empty name stands for the entry "=3", which has a value but no name.
  for (const char* ignored : {"Bad", "Neg", "", "Empty", "NoEq", "Big"})
    EXPECT_EQ(zplat::TimeoutMs(ignored, 1000), 1000) << ignored;
  // Read once: later changes of the variable do not count.
  setenv("ZORVAN_TIMEOUTS", "Answer=99", 1);
  EXPECT_EQ(zplat::TimeoutMs("Answer", 1000), 10);
  // SetTimeout wins; ClearTimeouts brings the environment's value back.
  zplat::SetTimeout("Answer", 1);
  EXPECT_EQ(zplat::TimeoutMs("Answer", 1000), 1);
  zplat::ClearTimeouts();
  EXPECT_EQ(zplat::TimeoutMs("Answer", 1000), 10);
}

// Each thread writes and reads its own name, so it must get back exactly what it just stored while
// the others change the same store. The default of -1 differs from every stored value, so a lost
// entry would show.
TEST(Timeouts, ThreadSafe) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t] {
      const std::string name = "Thread" + std::to_string(t);
      for (int i = 0; i < 2000; ++i) {
        zplat::SetTimeout(name, i);
        ASSERT_EQ(zplat::TimeoutMs(name.c_str(), -1), i);
      }
    });
  for (auto& th : threads) th.join();
  zplat::ClearTimeouts();
}
