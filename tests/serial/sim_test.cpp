// The simulated drive line on its own: the controller end as a program sees
// it through the slave device.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "TestEnv.h"
#include "gtest/gtest.h"
#include "simserial/SerialController.h"

using namespace std::chrono_literals;

namespace {

// Plays the program's side of the line: the fixture starts the simulated controller, then opens
// its slave device as a raw terminal at 9600. Ask sends one command and returns the first line
// that comes back, so an unexpected extra answer can show up as the result of a later Ask. Tests
// of the dynamics switch to a manual motor clock, where motor time passes through
// AdvanceMotorClock while commands still travel in real time.
class SimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(line.Open());
    line.Start();
    fd = open(line.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    termios t{};
    tcgetattr(fd, &t);
    // Raw mode stops the terminal from echoing and from turning CR into LF, which would spoil the
    // search for CRLF.
    cfmakeraw(&t);
    cfsetspeed(&t, B9600);
    tcsetattr(fd, TCSANOW, &t);
  }
  void TearDown() override {
    line.Stop();
    close(fd);
  }
  std::string Ask(const std::string& cmd, int ms = ztest::kWaitMs) {
    std::string c = cmd + "\r";
    if (write(fd, c.data(), c.size()) != static_cast<ssize_t>(c.size())) return "<write>";
    std::string got;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (got.find("\r\n") == std::string::npos && std::chrono::steady_clock::now() < until) {
      pollfd p{fd, POLLIN, 0};
      poll(&p, 1, 20);
      char buf[256];
      ssize_t n = read(fd, buf, sizeof buf);
      // The descriptor is non-blocking, so a slice without data gives -1 here and must not reach
      // append.
      if (n > 0) got.append(buf, static_cast<size_t>(n));
    }
    auto e = got.find("\r\n");
    return e == std::string::npos ? "<none>" : got.substr(0, e);
  }
  sim::SerialController line;
  int fd = -1;
};

// The dynamics on the motor's own clock, which the test moves on.
TEST_F(SimTest, VelocityFollowsTheSpeedLoopAndStopsWhenDisabled) {
  line.SetManualMotorClock(true);
  EXPECT_EQ(Ask("EN"), "OK");
  EXPECT_EQ(Ask("V1000"), "OK");
  bool accelerating = false;
  for (int i = 0; i < 10; ++i) {
    line.AdvanceMotorClock(10);
    sim::MotorState m = line.Motor(1);
    EXPECT_LE(m.velocity, 1100) << "a little overshoot at the default gain, no more";
    EXPECT_LE(m.current, 10000 + 1) << "the current limit holds";
    // One sample below 900 with positive current is enough; a motor that jumped straight to its
    // set speed would fail.
    if (m.velocity < 900 && m.current > 0) accelerating = true;
  }
  EXPECT_TRUE(accelerating);
  line.AdvanceMotorClock(400);
  EXPECT_NEAR(line.Motor(1).velocity, 1000, 10);
  EXPECT_EQ(Ask("DI"), "OK");
  line.AdvanceMotorClock(400);
  EXPECT_NEAR(line.Motor(1).velocity, 0, 5);
}

TEST_F(SimTest, RaisingTheVelocityGainRaisesTheOvershoot) {
  // The peak of a 0 -> 1000 rpm step, sampled every ms, at two gains.
  line.SetManualMotorClock(true);
  auto peak = [&](int por) {
    EXPECT_EQ(Ask("POR" + std::to_string(por)), "OK");
    EXPECT_EQ(Ask("EN"), "OK");
    EXPECT_EQ(Ask("V0"), "OK");
    // Lets the motor come to rest, so the second call measures the same step from zero as the
    // first.
    line.AdvanceMotorClock(300);
    EXPECT_EQ(Ask("V1000"), "OK");
    double top = 0;
    for (int i = 0; i < 300; ++i) {
      line.AdvanceMotorClock(1);
      top = std::max(top, line.Motor(1).velocity);
    }
    return top;
  };
  const double low = peak(15);
  const double high = peak(30);
  EXPECT_GT(high, low + 20) << low << " vs " << high;
  EXPECT_GT(high, 1050);
}

TEST_F(SimTest, PositionModeSettlesOnTheTarget) {
  line.SetManualMotorClock(true);
  EXPECT_EQ(Ask("EN"), "OK");
  EXPECT_EQ(Ask("LA3000"), "OK");
  EXPECT_EQ(Ask("M"), "OK");
  line.AdvanceMotorClock(1500);
  EXPECT_NEAR(std::stod(Ask("GPOS")), 3000, 30);
  // Being near the target is not enough: a motor just passing through 3000 would still have speed.
  EXPECT_NEAR(line.Motor(1).velocity, 0, 10);
}

TEST_F(SimTest, SilenceAndGarbageAtTheWrongRate) {
  line.SetBaud(115200);
  EXPECT_EQ(Ask("VER", 200), "<none>");
  line.SetGarbageAtWrongRate(true);
  std::string c = "VER\r";
  ASSERT_EQ(write(fd, c.data(), c.size()), 4);
  char buf[64];
  EXPECT_TRUE(ztest::WaitWithoutEvents([&] { return read(fd, buf, sizeof buf) > 0; })) << "garbage comes back";
  termios t{};
  tcgetattr(fd, &t);
  cfsetspeed(&t, B115200);
  tcsetattr(fd, TCSANOW, &t);
  EXPECT_EQ(Ask("VER"), "Ver MCS3006 V3.12");
  EXPECT_EQ(line.HostBaud(), 115200);
}

TEST_F(SimTest, SilentModeRecordsButDoesNotAnswer) {
  line.SetSilent(true);
  EXPECT_EQ(Ask("VER", 200), "<none>");
  // The command did arrive, so the missing answer is due to silent mode and not to a lost command.
  EXPECT_TRUE(line.WaitForCommand("VER", ztest::kWaitMs));
  line.SetSilent(false);
  EXPECT_EQ(Ask("VER"), "Ver MCS3006 V3.12");
}

TEST_F(SimTest, UnaddressedCommandsReachEveryNodeButOneAnswers) {
  line.SetNodes({2, 5});
  EXPECT_EQ(Ask("SP1234"), "OK");
  EXPECT_EQ(line.Parameter(2, "SP"), 1234);
  EXPECT_EQ(line.Parameter(5, "SP"), 1234);
  EXPECT_EQ(Ask("GSP"), "1234");
  // The answer to the next command is the next line.
  EXPECT_EQ(Ask("5GSN"), "100005") << "no second answer left on the line";
}

TEST_F(SimTest, CommentsAfterACommandAreIgnored) {
  line.SetNodes({2});
  EXPECT_EQ(Ask("2AC700 ; ramp"), "OK");
  EXPECT_EQ(line.Parameter(2, "AC"), 700);
  EXPECT_EQ(Ask("2SP900 'fast"), "OK");
  EXPECT_EQ(line.Parameter(2, "SP"), 900);
  // No answer to it: the answer to the next command is the next line.
  ASSERT_EQ(write(fd, "; only a comment\r", 17), 17);
  EXPECT_EQ(Ask("2GAC"), "700");
}

}  // namespace
