// The serial port engine on its own (a module that carries a copy of it),
// on a pseudo-terminal: port indices, device names, line settings, reads
// and the state restored at close.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "SerialTestSupport.h"
#include "serialengine/SerialEngine.h"

namespace {

// Function pointers into the module with the engine copy. Ports are passed as indices from 0,
// while LinkPort in the tests takes COM numbers from 1, so index 0 is COM1.
struct Engine {
  zplat::Library lib;
  int32_t (*Open)(uint8_t){};
  void (*OpenOnly)(uint8_t){};
  int32_t (*TakeOpenError)(uint8_t){};
  void (*Close)(uint8_t){};
  int32_t (*Valid)(uint8_t){};
  int32_t (*Write)(uint8_t, uint8_t){};
  void (*Configure)(uint8_t, uint32_t, uint8_t, uint8_t, char, uint8_t){};
  int32_t (*SetHandshake)(uint8_t, uint8_t){};
  int32_t (*ReadByte)(uint8_t, uint8_t*){};
  uint32_t (*QueueCount)(uint8_t, int32_t){};
  void (*Purge)(uint8_t, int32_t){};
  int32_t (*DeviceName)(uint8_t, char*, int32_t){};
  bool Load() {
    if (!lib.Load(ENGINECOPY_PATH)) return false;
// The pointer's own declaration supplies the type for the lookup, so a signature is written only
// once, in the member list. The first missing export ends Load with false.
#define EB(f, n) f = lib.Function<decltype(f)>(n); if (!f) return false;
    EB(Open, "ecOpen") EB(OpenOnly, "ecOpenOnly") EB(TakeOpenError, "ecTakeOpenError") EB(Close, "ecClose")
    EB(Valid, "ecValid") EB(Write, "ecWrite") EB(Configure, "ecConfigure") EB(SetHandshake, "ecSetHandshake")
    EB(ReadByte, "ecReadByte") EB(QueueCount, "ecQueueCount") EB(Purge, "ecPurge") EB(DeviceName, "ecDeviceName")
#undef EB
    return true;
  }
};

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env.LinkPort(1, pty.DevicePath());
    ASSERT_TRUE(e.Load()) << e.lib.Error();
    // A second descriptor on the same terminal. Terminal settings belong to the device and not to
    // the descriptor, so Line sees through it what the engine has set. O_NOCTTY keeps the device
    // from becoming the test's controlling terminal.
    probe = open(pty.DevicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(probe, 0);
  }
  void TearDown() override {
    // The pointer is null when Load failed, and TearDown still runs then.
    if (e.Close) e.Close(0);
    close(probe);
  }
  termios Line() {
    termios t{};
    tcgetattr(probe, &t);
    return t;
  }
  ztest::TestEnv env;
  ztest::PtyPair pty;
  Engine e;
  int probe = -1;
};

// Index 35, COM36, is the last one in range. The list takes the first two values beyond it and
// goes up to 255, the largest a uint8_t can hold. Purge and Close return nothing, so for them the
// test is that they come back at all.
TEST_F(EngineTest, IndicesAbove35AreRefusedEverywhere) {
  for (int port : {36, 37, 100, 254, 255}) {
    SCOPED_TRACE(port);
    auto p = static_cast<uint8_t>(port);
    e.OpenOnly(p);
    EXPECT_EQ(e.TakeOpenError(p), 1);
    EXPECT_EQ(e.Valid(p), 0);
    EXPECT_EQ(e.Write(p, 'x'), 0);
    uint8_t b;
    EXPECT_EQ(e.ReadByte(p, &b), 0);
    EXPECT_EQ(e.QueueCount(p, 0), 0u);
    EXPECT_EQ(e.SetHandshake(p, 0x80), 0);
    e.Purge(p, 0);
    e.Close(p);
  }
}

TEST_F(EngineTest, DeviceNamesFollowTheComRule) {
  // The number in the name is the index plus one. From COM10 on, the name needs the Windows device
  // prefix, so the change falls between index 8 and index 9.
  const std::pair<int, const char*> cases[] = {{0, "COM1"}, {8, "COM9"}, {9, "\\\\.\\COM10"}, {35, "\\\\.\\COM36"}};
  for (auto [port, want] : cases) {
    char buf[32];
    ASSERT_EQ(e.DeviceName(static_cast<uint8_t>(port), buf, sizeof buf), 1);
    EXPECT_STREQ(buf, want);
  }
}

// Calls the settings function directly on a termios value, so it needs neither the module nor a
// terminal.
TEST(LineSettings, ParityDataAndStopBits) {
  struct Case {
    uint8_t data, stop;
    char parity;
    tcflag_t size, set, clear;
  };
  // Mark and space parity both use CMSPAR and differ in PARODD. The last two rows cover values
  // outside the usual ones: X and a lower-case n mean no parity, and 3 stop bits leave CSTOPB off.
  const Case cases[] = {
      {8, 1, 'N', CS8, 0, PARENB | CSTOPB},
      {7, 1, 'E', CS7, PARENB, PARODD | CMSPAR},
      {7, 2, 'O', CS7, PARENB | PARODD | CSTOPB, CMSPAR},
      {8, 1, 'M', CS8, PARENB | PARODD | CMSPAR, 0},
      {8, 1, 'S', CS8, PARENB | CMSPAR, PARODD},
      {5, 2, 'X', CS5, CSTOPB, PARENB},
      {6, 3, 'n', CS6, 0, PARENB | CSTOPB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.parity) + std::to_string(c.data) + std::to_string(c.stop));
    termios t{};
    // Starts from flags that the function has to remove. With PARENB and CSTOPB already on, the
    // 8N1 row passes only if they are actively cleared.
    t.c_cflag = PARENB | CSTOPB | CRTSCTS;
    t.c_lflag = ICANON | ECHO;
    t.c_iflag = ICRNL | IXON;
    serialengine::ApplyLineSettings(t, 57600, c.data, c.stop, c.parity);
    EXPECT_EQ(t.c_cflag & CSIZE, c.size);
    EXPECT_EQ(t.c_cflag & c.set, c.set);
    EXPECT_EQ(t.c_cflag & c.clear, 0u);
    EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B57600));
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(t.c_iflag & (ICRNL | IXON), 0u);
    EXPECT_EQ(t.c_cc[VMIN], 0);
    EXPECT_EQ(t.c_cc[VSTART], 0x11);
    EXPECT_EQ(t.c_cc[VSTOP], 0x13);
  }
}

TEST_F(EngineTest, ConfigureSetsTheLine) {
  ASSERT_EQ(e.Open(0), 1);
  // Open has already set 9600 baud with one stop bit, so the values checked below can only come
  // from this call.
  e.Configure(0, 38400, 8, 2, 'N', 0);
  termios t = Line();
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B38400));
  EXPECT_NE(t.c_cflag & CSTOPB, 0u);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(t.c_iflag & (ICRNL | IXON | ISTRIP), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
}

TEST_F(EngineTest, HandshakeFlags) {
  ASSERT_EQ(e.Open(0), 1);
  EXPECT_EQ(e.SetHandshake(0, 0x80), 1);
  EXPECT_EQ(Line().c_iflag & (IXON | IXOFF), static_cast<tcflag_t>(IXON | IXOFF));
  EXPECT_EQ(e.SetHandshake(0, 0), 1);
  EXPECT_EQ(Line().c_iflag & (IXON | IXOFF), 0u);
  EXPECT_EQ(e.SetHandshake(0, 0x20), 0) << "DTR/DSR flow control has no terminal form";
}

TEST_F(EngineTest, ReadsTakeWhatArrivedAndNeverWait) {
  ASSERT_EQ(e.Open(0), 1);
  uint8_t b = 0;
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(e.ReadByte(0, &b), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(2000)) << "at once";
  // The length is given because the string begins with a zero byte. A terminal left in its usual
  // mode could turn the carriage return into a line feed, so the three bytes also show that input
  // passes unchanged.
  pty.Write(std::string("\x00\x0d\xff", 3));
  EXPECT_TRUE(ztest::WaitWithoutEvents([&] { return e.QueueCount(0, 0) == 3u; })) << e.QueueCount(0, 0);
  std::string got;
  while (e.ReadByte(0, &b)) got += static_cast<char>(b);
  EXPECT_EQ(got, std::string("\x00\x0d\xff", 3));
  pty.Write("abc");
  // Bytes cross the pseudo-terminal with a delay. Without this wait they could arrive after the
  // purge and be read by the last check.
  EXPECT_TRUE(ztest::WaitWithoutEvents([&] { return e.QueueCount(0, 0) == 3u; })) << "arrived before the purge";
  e.Purge(0, 0);
  EXPECT_EQ(e.ReadByte(0, &b), 0);
}

TEST_F(EngineTest, CloseRestoresTheSettingsFoundAtOpen) {
  termios before = Line();
  // Gives the device a speed and a line mode that Configure will change, so that finding them
  // again after Close proves they were restored and not merely left alone.
  cfsetospeed(&before, B4800);
  cfsetispeed(&before, B4800);
  before.c_lflag |= ICANON;
  tcsetattr(probe, TCSANOW, &before);
  ASSERT_EQ(e.Open(0), 1);
  e.Configure(0, 115200, 8, 1, 'N', 0x80);
  termios during = Line();
  EXPECT_EQ(cfgetospeed(&during), static_cast<speed_t>(B115200));
  e.Close(0);
  termios after = Line();
  EXPECT_EQ(cfgetospeed(&after), static_cast<speed_t>(B4800));
  EXPECT_NE(after.c_lflag & ICANON, 0u);
  EXPECT_EQ(e.Valid(0), 0);
  EXPECT_EQ(e.Open(0), 1) << "free again after close";
}

// A FIFO and /dev/null can both be opened as files but are not terminals, and index 3 has no
// device linked. OpenOnly is used because Open takes the error itself and returns only 0 or 1.
TEST_F(EngineTest, OnlyTerminalsArePorts) {
  std::string fifo = env.Path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  env.LinkPort(2, fifo);
  e.OpenOnly(1);
  EXPECT_EQ(e.TakeOpenError(1), 1);
  env.LinkPort(3, "/dev/null");
  e.OpenOnly(2);
  EXPECT_EQ(e.TakeOpenError(2), 1);
  e.OpenOnly(3);  // COM4 not linked
  EXPECT_EQ(e.TakeOpenError(3), 1);
}

}  // namespace
