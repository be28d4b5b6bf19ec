// Vexcom4 through its exports, on a pseudo-terminal whose controller end
// the test drives byte by byte.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <random>
#include <thread>

#include "SerialTestSupport.h"
#include "simserial/SerialController.h"
#include "platform/Timeouts.h"
#include "shared/Messages.h"

using namespace std::chrono_literals;
using serialtest::Recorder;

namespace {

class Vexcom4Test : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty.Ok());
    env.LinkPort(3, pty.DevicePath());
    ASSERT_TRUE(vx.Load()) << vx.lib.Error();
    ASSERT_EQ(vx.InitCom(3, 9600), 1);
  }
  void TearDown() override {
    if (vx.CloseCom) vx.CloseCom();
  }
  // What the module sent, until `n` bytes arrived (or the test gives up).
  std::string Sent(size_t n) {
    std::string s;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ztest::kWaitMs);
    while (s.size() < n && std::chrono::steady_clock::now() < until) s += pty.Read(50);
    return s;
  }
  // The module has nothing more to send: everything it sent is read.
  std::string SentSoFar() {
    std::string s;
    for (std::string more; !(more = pty.Read(0)).empty();) s += more;
    return s;
  }

  ztest::TestEnv env;
  ztest::PtyPair pty;
  // Declared last and so destroyed first: the module is gone before the terminal and the port link
  // it uses.
  serialtest::Vexcom4 vx;
};

TEST_F(Vexcom4Test, OpensEightNOneAtTheGivenRateAndSendsCommandsWithCr) {
  EXPECT_EQ(pty.BitRate(), 9600);
  EXPECT_EQ(vx.SendCommand("VER"), 1);
  EXPECT_EQ(pty.ReadUntil("\r", ztest::kWaitMs), "VER\r");
  // Longer than the 256 bytes a fixed buffer would hold: goes out whole.
  std::string longCmd(600, 'A');
  vx.SendCommand(longCmd.c_str());
  EXPECT_EQ(pty.ReadUntil("\r", ztest::kWaitMs), longCmd + "\r");
}

TEST_F(Vexcom4Test, LineIsRawInBothDirections) {
  std::string all;
  for (int b = 0; b < 256; ++b) {
    all += static_cast<char>(b);
    EXPECT_EQ(vx.SendBin(b), 1);
  }
  EXPECT_EQ(Sent(256), all);
  // XON/XOFF bytes and CR/LF come through as data while no handshake is set.
  vx.GetMotionFile(-1, 0);
  Sent(9);
  ASSERT_TRUE(pty.Write(std::string("a\x11\x13\xff\x00z\r\nend:6\r\n", 14)));
  EXPECT_EQ(vx.Wait(ztest::kWaitMs), std::string("a\x11\x13\xff", 4));
}

TEST_F(Vexcom4Test, TextLineRules) {
  struct Case {
    const char* name;
    std::string in;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"plain", "Ver 1.0\r\n", {"Ver 1.0"}},
      {"leading garbage cut", std::string("x\x07" "abc\r\n"), {"abc"}},
      {"brace before CR is no line end", "ab{\r\nxyz\r\n", {"xyz"}},
      {"empty line cut off the next", "\r\nabc\r\n", {"abc"}},
      {"single character", "p\r\n", {"p"}},
      {"two lines in one burst", "one\r\ntwo\r\n", {"one", "two"}},
      {"255 bytes without end dropped", std::string(300, 'A') + "\r\n", {std::string(45, 'A')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(pty.Write(c.in));
    for (const std::string& want : c.lines) EXPECT_EQ(vx.Wait(ztest::kWaitMs, 1), want);
    ASSERT_TRUE(pty.WaitDealtWith());
    EXPECT_EQ(vx.Wait(0, 1), "<none>");
    char buf[256];
    EXPECT_EQ(vx.ReadAnswer(buf), 0) << "no line beyond those";
    vx.ResetCom();  // nothing left in the line buffer for the next case
  }
}

TEST_F(Vexcom4Test, WaitKindsAcceptOrDropLines) {
  struct Case {
    std::string line;
    int kind;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"p", 1, true},  {"p", 0, false}, {"n", 2, false}, {"t", 4, false}, {"v", 1, true},
      {"v", 2, true},  {"e", 0, false}, {"h", 3, false}, {"v", 4, false}, {"OK", 4, true},
      {"OK", 0, true}, {"OK", 1, true}, {"OK", 3, true}, {"Unknown command", 0, true},
      {"Invalid parameter", 2, true}, {"1,:2", 0, true}, {"5000", 3, true}, {"pp", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line + " kind " + std::to_string(c.kind));
    // "OK" behind it ends a wait of every kind: a dropped line is dealt
    // with by then.
    ASSERT_TRUE(pty.Write(c.line + "\r\nOK\r\n"));
    if (c.accepted) {
      EXPECT_EQ(vx.Wait(ztest::kWaitMs, c.kind), c.line);
    }
    EXPECT_EQ(vx.Wait(ztest::kWaitMs, c.kind), "OK");
    char buf[256];
    EXPECT_EQ(vx.ReadAnswer(buf), 0) << "a dropped line must be gone";
  }
}

TEST_F(Vexcom4Test, ZeroTimeOutReturnsAtOnceAndEndsCapture) {
  ASSERT_TRUE(pty.Write("waiting\r\n"));
  ASSERT_TRUE(pty.WaitDealtWith());  // the line is stored
  auto t0 = std::chrono::steady_clock::now();
  char buf[256] = "junk";
  EXPECT_EQ(vx.WaitAnswer(0, 0, buf), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s) << "at once";
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(vx.Wait(ztest::kWaitMs), "waiting");  // still there

  vx.GetMotionFile(1, 0);
  vx.WaitAnswer(0, 0, buf);  // ends the capture
  ASSERT_TRUE(pty.Write("a{b\r\n"));
  EXPECT_EQ(vx.Wait(ztest::kWaitMs), "b") << "a text line again, not a listing line";
}

TEST_F(Vexcom4Test, TimeOutWaitsAboutAsLongAsAsked) {
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(vx.Wait(200), "<none>");
  auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(took, 190ms);
  EXPECT_LT(took, 2000ms) << "not many times as long";
}

TEST_F(Vexcom4Test, ReadAnswerTakesLinesInOrder) {
  char buf[256];
  EXPECT_EQ(vx.ReadAnswer(buf), 0);
  EXPECT_STREQ(buf, "");
  ASSERT_TRUE(pty.Write("a1\r\nb2\r\nc3\r\n"));
  for (const char* want : {"a1", "b2", "c3"}) {
    ASSERT_TRUE(ztest::WaitWithoutEvents([&] { return vx.ReadAnswer(buf) == 1; }));
    EXPECT_STREQ(buf, want);
  }
  EXPECT_EQ(vx.ReadAnswer(buf), 0);
}

TEST_F(Vexcom4Test, PostsLinesAndBinaryAnswersToTheRegisteredWindow) {
  Recorder rec;
  vx.EnableEvent(rec.Handle(), WM_ZV_ANSWER);
  ASSERT_TRUE(pty.Write("one\r\ntwo\r\n"));
  EXPECT_TRUE(ztest::WaitFor([&] { return rec.Count(0) == 2; }));

  // No posts for lines a wait takes; posting is back afterwards.
  char buf[256];
  while (vx.ReadAnswer(buf)) {
  }
  rec.Clear();
  {
    // Arrives while the wait waits.
    ztest::WhenWaiting late(ztest::ThreadId(), [&] { pty.Write("three\r\n"); });
    EXPECT_EQ(vx.Wait(ztest::kWaitMs, 0), "three");
  }
  // (A post goes out with the line's storing, before a wait can take it.)
  ztest::ProcessPending();
  EXPECT_EQ(rec.Count(0), 0);
  ASSERT_TRUE(pty.Write("four\r\n"));
  EXPECT_TRUE(ztest::WaitFor([&] { return rec.Count(0) == 1; }));
  EXPECT_EQ(vx.Wait(ztest::kWaitMs), "four");

  // Disabled: lines are no longer announced, binary answers still are.
  vx.DisableEvent();
  rec.Clear();
  vx.SendBinMode(0, 255);
  vx.SendBinRequest();
  ASSERT_TRUE(pty.Write("line\r\n"));
  ASSERT_TRUE(pty.Write(std::string("\x05\x00\x01", 3)));
  EXPECT_TRUE(ztest::WaitFor([&] { return rec.Count(1) == 1; }));
  EXPECT_EQ(rec.Count(0), 0);
  int32_t v1 = 0, v2 = 9, st = 0;
  EXPECT_EQ(vx.ReadBinAnswer(&v1, &v2, &st), 1);
  EXPECT_EQ(v1, 5);
  EXPECT_EQ(v2, 0);
  EXPECT_EQ(st, 1);
}

TEST_F(Vexcom4Test, BinaryModeDecodesAllTwelveAnswerTypes) {
  struct Case {
    int s1, s2;
    std::string answer;
    int32_t v1, v2;
  };
  // A: signed 16, B: unsigned 16, C: signed 32, least significant byte first.
  const std::string a = std::string("\xfe\xff", 2);           // -2 / 65534
  const std::string c = std::string("\xfe\xff\xff\xff", 4);   // -2
  const std::vector<Case> cases = {
      {0, 255, a, -2, 0},          {16, 255, a, 65534, 0},     {200, 255, c, -2, 0},
      {15, 1, a + a, -2, -2},      {1, 199, a + a, -2, 65534}, {2, 254, a + c, -2, -2},
      {16, 0, a + a, 65534, -2},   {17, 18, a + a, 65534, 65534}, {19, 220, a + c, 65534, -2},
      {201, 3, c + a, -2, -2},     {202, 20, c + a, -2, 65534}, {254, 200, c + c, -2, -2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.s1) + "/" + std::to_string(k.s2));
    EXPECT_EQ(vx.SendBinMode(k.s1, k.s2), 1);
    EXPECT_EQ(Sent(4), std::string("\xc8", 1) + static_cast<char>(k.s1) + "\xca" + static_cast<char>(k.s2));
    vx.SendBinRequest();
    EXPECT_EQ(Sent(1), "\xc9");
    ASSERT_TRUE(pty.Write(k.answer + "\x07"));
    int32_t v1 = 0, v2 = 0, st = 0;
    ASSERT_EQ(vx.WaitBin(ztest::kWaitMs, &v1, &v2, &st), 1);
    EXPECT_EQ(v1, k.v1);
    EXPECT_EQ(v2, k.v2);
    EXPECT_EQ(st, 7);
  }
}

// A controller in block mode answers one request with a whole block; each
// answer is handed out once, in order, even when all arrived before the
// first read. Block size 1 keeps the single answer of the contract.
TEST_F(Vexcom4Test, BlockAnswersAreAllDecodedAndReadInOrder) {
  auto setBlock = vx.lib.Function<TkvSetComBinBlock>("kvSetComBinBlock");
  ASSERT_NE(setBlock, nullptr);
  auto answer = [](int v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8), '\x05'}; };
  struct Case {
    int block;
    int decoded;  // answers of a burst of five that the module takes
  } cases[] = {{1, 1}, {5, 5}, {3, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block);
    setBlock(c.block);
    vx.SendBinMode(0, 255);
    Sent(4);
    vx.SendBinRequest();
    EXPECT_EQ(Sent(1), "\xc9");
    std::string burst;
    for (int k = 1; k <= 5; ++k) burst += answer(100 * k);
    ASSERT_TRUE(pty.Write(burst));
    ASSERT_TRUE(pty.WaitDealtWith());
    int32_t v1 = 0, v2 = 0, st = 0;
    for (int k = 1; k <= c.decoded; ++k) {
      ASSERT_EQ(vx.ReadBinAnswer(&v1, &v2, &st), 1);
      EXPECT_EQ(v1, 100 * k);
      EXPECT_EQ(st, 5);
    }
    // Past the block: the last decoded answer, as before.
    vx.ReadBinAnswer(&v1, &v2, &st);
    EXPECT_EQ(v1, 100 * c.decoded);
    vx.ResetCom();
    SentSoFar();
  }
  // A repeated request in the middle of a block (the relay's watchdog) asks
  // for one more block: the answer half received is kept, both blocks count.
  setBlock(3);
  vx.SendBinMode(0, 255);
  Sent(4);
  vx.SendBinRequest();
  std::string all;
  for (int k = 1; k <= 6; ++k) all += answer(10 * k);
  auto readSix = [&] {
    for (int k = 1; k <= 6; ++k) {
      int32_t v1 = 0, v2 = 0, st = 0;
      vx.ReadBinAnswer(&v1, &v2, &st);
      EXPECT_EQ(v1, 10 * k) << k;
    }
  };
  ASSERT_TRUE(pty.Write(all.substr(0, 7)));  // one and a half answers
  ASSERT_TRUE(pty.WaitDealtWith());
  vx.SendBinRequest();
  ASSERT_TRUE(pty.Write(all.substr(7)));
  ASSERT_TRUE(pty.WaitDealtWith());
  readSix();
  // The trace programmed anew with the same block size while a block is
  // coming in (several requests for the trace in a row) loses nothing.
  vx.SendBinRequest();
  ASSERT_TRUE(pty.Write(all.substr(0, 7)));
  ASSERT_TRUE(pty.WaitDealtWith());
  setBlock(3);
  vx.SendBinRequest();
  ASSERT_TRUE(pty.Write(all.substr(7)));
  ASSERT_TRUE(pty.WaitDealtWith());
  readSix();
  setBlock(1);
}

TEST_F(Vexcom4Test, SelectorsOutsideTheTableKeepTheAnswerType) {
  vx.SendBinMode(200, 255);  // type 3, five bytes
  Sent(4);
  EXPECT_EQ(vx.SendBinMode(300, 255), 1);
  EXPECT_EQ(Sent(4), std::string("\xc8\x2c\xca\xff", 4));
  vx.SendBinRequest();
  Sent(1);
  ASSERT_TRUE(pty.Write(std::string("\x10\x27\x00\x00\x02", 5)));
  int32_t v1 = 0, v2 = 0, st = 0;
  ASSERT_EQ(vx.WaitBin(ztest::kWaitMs, &v1, &v2, &st), 1);
  EXPECT_EQ(v1, 10000);
}

TEST_F(Vexcom4Test, ArmedBinaryAnswerIsNotTakenForATextLine) {
  vx.SendBinMode(200, 200);  // nine bytes
  Sent(4);
  vx.SendBinRequest();
  Sent(1);
  ASSERT_TRUE(pty.Write(std::string("\x01\x41\x0d\x0a\x00\x00\x00\x00\x03", 9)));
  int32_t v1 = 0, v2 = 0, st = 0;
  ASSERT_EQ(vx.WaitBin(ztest::kWaitMs, &v1, &v2, &st), 1);
  EXPECT_EQ(v1, 0x0a0d4101);
  EXPECT_EQ(v2, 0);
  EXPECT_EQ(st, 3);
  // The answer is decoded: a line out of its bytes would be stored by now.
  char buf[256];
  EXPECT_EQ(vx.ReadAnswer(buf), 0) << buf;
}

TEST_F(Vexcom4Test, StatusByteCrOrLfIsNeverRecognised) {
  vx.SendBinMode(0, 255);
  Sent(4);
  for (char bad : {'\r', '\n'}) {
    vx.SendBinRequest();
    // Takes the request off the line, so that the later check sees only the one the time-out
    // sends.
    Sent(1);
    ASSERT_TRUE(pty.Write(std::string("\x01\x02", 2) + bad));
    int32_t v1, v2, st;
    EXPECT_EQ(vx.WaitBin(200, &v1, &v2, &st), 0);
    EXPECT_EQ(Sent(1), "\xc9") << "a time-out sends one more request";
  }
}

TEST_F(Vexcom4Test, AnswerBeforeTheWaitIsNotLostToTheAnnouncement) {
  Recorder rec;
  vx.EnableEvent(rec.Handle(), WM_ZV_ANSWER);
  vx.SendBinMode(16, 255);
  Sent(4);
  vx.SendBinRequest();
  Sent(1);
  ASSERT_TRUE(pty.Write(std::string("\x34\x12\x05", 3)));
  ASSERT_TRUE(ztest::WaitFor([&] { return rec.Count(1) == 1; }));
  int32_t v1 = 0, v2 = 0, st = 0;
  ASSERT_EQ(vx.WaitBin(ztest::kWaitMs, &v1, &v2, &st), 1);
  EXPECT_EQ(v1, 0x1234);
  EXPECT_EQ(st, 5);
  // Taken once: the next wait needs a new answer.
  EXPECT_EQ(vx.WaitBin(100, &v1, &v2, &st), 0);
}

TEST_F(Vexcom4Test, WaitBinWithZeroTimeOutSendsNothing) {
  int32_t v1, v2, st;
  EXPECT_EQ(vx.WaitBin(0, &v1, &v2, &st), 0);
  // A byte sent after is the first on the line.
  vx.SendBin(0x41);
  EXPECT_EQ(Sent(1), "A");
}

TEST_F(Vexcom4Test, CutBinaryAnswerIsClearedByTheNextRequest) {
  vx.SendBinMode(200, 255);
  Sent(4);
  vx.SendBinRequest();
  Sent(1);
  ASSERT_TRUE(pty.Write(std::string("\x01\x02\x03", 3)));  // two bytes short
  int32_t v1 = 0, v2 = 0, st = 0;
  EXPECT_EQ(vx.WaitBin(200, &v1, &v2, &st), 0);
  Sent(1);
  vx.SendBinRequest();
  Sent(1);
  ASSERT_TRUE(pty.Write(std::string("\x2a\x00\x00\x00\x04", 5)));
  ASSERT_EQ(vx.WaitBin(ztest::kWaitMs, &v1, &v2, &st), 1);
  EXPECT_EQ(v1, 42);
  EXPECT_EQ(st, 4);
  ASSERT_TRUE(pty.Write("Ver 2\r\n"));
  EXPECT_EQ(vx.Wait(ztest::kWaitMs), "Ver 2");
}

TEST_F(Vexcom4Test, MotionFileRequestsAndCapture) {
  vx.GetMotionFile(3, 0);
  EXPECT_EQ(pty.ReadUntil("\r", ztest::kWaitMs), "3GPROGSEQ\r");
  vx.GetMotionFile(-1, 2);
  EXPECT_EQ(pty.ReadUntil("\r", ztest::kWaitMs), "GPROGSEQ2\r");
  // Braces and bytes above 0x7A are kept in a listing; a bare LF drops a
  // partial line; capture ends with the LF after "end:".
  ASSERT_TRUE(pty.Write("PROG {x}\r\nlost\nJMP 1 ~\r\nend:12\r\nafter{\r\nplain\r\n"));
  EXPECT_EQ(vx.Wait(ztest::kWaitMs), "PROG {x}");
  EXPECT_EQ(vx.Wait(ztest::kWaitMs), "JMP 1 ~");
  EXPECT_EQ(vx.Wait(ztest::kWaitMs), "end:12");
  EXPECT_EQ(vx.Wait(ztest::kWaitMs), "plain");
}

TEST_F(Vexcom4Test, XoffHoldsCommandsUntilXonWithoutLosingBytes) {
  EXPECT_NE(vx.SetXON(), 0);
  ASSERT_TRUE(pty.Write("\x13"));
  ASSERT_TRUE(ztest::WaitWithoutEvents([&] { return pty.ProgramEndHeld(); })) << "the XOFF takes hold";
  std::atomic<int> senderId{0};
  std::thread sender([&] {
    senderId = ztest::ThreadId();
    for (int i = 0; i < 5; ++i) vx.SendCommand(("LINE" + std::to_string(i)).c_str());
  });
  // Once the sender waits for the line, what it got out is all there is.
  EXPECT_TRUE(ztest::WaitWithoutEvents([&] { return senderId != 0 && ztest::ThreadWaiting(senderId); }));
  EXPECT_EQ(pty.Read(0), "") << "nothing may go out during XOFF";
  ASSERT_TRUE(pty.Write("\x11"));
  std::string got = pty.ReadUntil("LINE4\r", ztest::kWaitMs);
  sender.join();
  EXPECT_EQ(got, "LINE0\rLINE1\rLINE2\rLINE3\rLINE4\r");
  // XON/XOFF bytes are flow control now, not data.
  ASSERT_TRUE(pty.Write("a\x13\x11" "b\r\n"));
  EXPECT_EQ(vx.Wait(ztest::kWaitMs), "ab");
  EXPECT_NE(vx.ResetXON(), 0);
}

TEST_F(Vexcom4Test, LineHeldLongerThanTheWriteTimeOutSkipsTheRestAtOnce) {
  zplat::SetTimeout("SerialWriteByte", 300);
  EXPECT_NE(vx.SetXON(), 0);
  ASSERT_TRUE(pty.Write("\x13"));
  ASSERT_TRUE(ztest::WaitWithoutEvents([&] { return pty.ProgramEndHeld(); })) << "the XOFF takes hold";
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(vx.SendCommand("ABCDEFGH"), 1);
  // One byte's time-out, not one for each of the eight.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 1800ms);
  ASSERT_TRUE(pty.Write("\x11"));
  // Nothing of the skipped rest follows the XON: the next command is the
  // first on the line.
  vx.SendCommand("VER");
  EXPECT_EQ(pty.ReadUntil("\r", ztest::kWaitMs), "VER\r");
  zplat::ClearTimeouts();
}

TEST_F(Vexcom4Test, FullRingDropsTheNewestLines) {
  vx.DisableEvent();
  std::string burst;
  for (int i = 0; i < 3600; ++i) burst += "L" + std::to_string(i) + "\r\n";
  ASSERT_TRUE(pty.Write(burst));
  ASSERT_TRUE(pty.WaitDealtWith());
  char buf[256];
  int n = 0;
  std::string last;
  while (vx.ReadAnswer(buf)) {
    if (n < 3) {
      EXPECT_EQ(std::string(buf), "L" + std::to_string(n));
    }
    last = buf;
    ++n;
  }
  EXPECT_EQ(n, 3499);
  EXPECT_EQ(last, "L3498");
  ASSERT_TRUE(pty.Write("fresh\r\n"));
  EXPECT_EQ(vx.Wait(ztest::kWaitMs), "fresh");
}

TEST_F(Vexcom4Test, GarbageNeverWedgesTheModule) {
  std::mt19937 rng(7);
  std::string junk(64 * 1024, '\0');
  for (char& ch : junk) ch = static_cast<char>(rng() & 0xFF);
  vx.SendBinMode(200, 200);
  Sent(4);
  vx.SendBinRequest();
  Sent(1);
  ASSERT_TRUE(pty.Write(junk));
  ASSERT_TRUE(pty.Write(std::string(1000, 'Z')));
  ASSERT_TRUE(pty.WaitDealtWith());
  char buf[256];
  while (vx.ReadAnswer(buf)) EXPECT_LE(std::strlen(buf), 253u);
  ASSERT_TRUE(pty.Write("\r\nVer 3\r\n"));
  bool seen = false;
  for (int i = 0; i < 20 && !seen; ++i) seen = vx.Wait(ztest::kWaitMs, 1) == "Ver 3";
  EXPECT_TRUE(seen);
}

TEST_F(Vexcom4Test, NullBuffersAndTextsAreHarmless) {
  EXPECT_EQ(vx.SendCommand(nullptr), 1);
  EXPECT_EQ(pty.ReadUntil("\r", ztest::kWaitMs), "\r");
  ASSERT_TRUE(pty.Write("x1\r\n"));
  EXPECT_EQ(vx.WaitAnswer(ztest::kWaitMs, 0, nullptr), 1);
  EXPECT_EQ(vx.ReadAnswer(nullptr), 0);
  EXPECT_EQ(vx.WaitBin(10, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(vx.ReadBinAnswer(nullptr, nullptr, nullptr), 1);
}

TEST_F(Vexcom4Test, DeviceVanishingEndsCleanlyAndReopenFails) {
  const int threads = ztest::ThreadCount();
  pty.CloseController();
  // The module's event thread sees the line go and ends.
  ASSERT_TRUE(ztest::WaitWithoutEvents([&] { return ztest::ThreadCount() < threads; }));
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(vx.SendCommand("VER"), 1);
  EXPECT_EQ(vx.Wait(100), "<none>");
  EXPECT_EQ(vx.InitCom(3, 9600), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s) << "none hangs";
  vx.CloseCom();
}

TEST_F(Vexcom4Test, ResetReopensTheRememberedPort) {
  vx.CloseCom();
  EXPECT_EQ(vx.SendBin(0x41), 0) << "no port held after close";
  // ResetCom uses 0 for success, unlike InitCom, where 1 is success; the byte sent next proves
  // that the port is open.
  EXPECT_EQ(vx.ResetCom(), 0);
  EXPECT_EQ(vx.SendBin(0x41), 1);
  EXPECT_EQ(Sent(1), "A");
  // A second init while holding the port does not leak it.
  EXPECT_EQ(vx.InitCom(3, 19200), 1);
  EXPECT_EQ(pty.BitRate(), 19200);
}

TEST(Vexcom4Init, RefusesNumbersOutsideTheRangeAndMissingPorts) {
  ztest::TestEnv env;
  serialtest::Vexcom4 vx;
  ASSERT_TRUE(vx.Load());
  std::ofstream(env.Path("plain")) << "not a tty";
  // COM4 leads to an ordinary file: it can be found and opened, but it is no terminal and must be
  // refused. COM5 has no link at all.
  env.LinkPort(4, env.Path("plain"));
  for (int com : {0, 37, 255, 5, 4}) {
    SCOPED_TRACE(com);
    EXPECT_EQ(vx.InitCom(static_cast<uint8_t>(com), 9600), 0);
    EXPECT_EQ(vx.SendBin(1), 0);
    EXPECT_EQ(vx.SetXON(), 0);
  }
  // SendCommand returns 1 even without a port, while SendBin above returns 0.
  EXPECT_EQ(vx.SendCommand("X"), 1);
}

TEST(Vexcom4Init, UnloadingWithThePortOpenClosesIt) {
  ztest::TestEnv env;
  ztest::PtyPair pty;
  env.LinkPort(2, pty.DevicePath());
  const int threads = ztest::ThreadCount();
  {
    serialtest::Vexcom4 vx;
    ASSERT_TRUE(vx.Load());
    ASSERT_EQ(vx.InitCom(2, 9600), 1);
    vx.EnableEvent(0, WM_ZV_ANSWER);
    pty.Write("busy\r\n");
  }
  // No event thread left to run into unmapped code.
  EXPECT_EQ(ztest::ThreadCount(), threads);
  pty.Write("more\r\n");
  serialtest::Vexcom4 again;
  ASSERT_TRUE(again.Load());
  EXPECT_EQ(again.InitCom(2, 9600), 1);
  again.CloseCom();
}

}  // namespace

namespace {

// Vexcom4 against the simulated controller, misbehaving on purpose.
class Vexcom4SimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    line.SetNodes({1, 2});
    ASSERT_TRUE(line.Open());
    env.LinkPort(6, line.SlavePath());
    line.Start();
    ASSERT_TRUE(vx.Load());
    ASSERT_EQ(vx.InitCom(6, 57600), 1);
  }
  void TearDown() override {
    vx.CloseCom();
    line.Stop();
  }
  std::string Ask(const std::string& cmd, int ms = ztest::kWaitMs, int kind = 0) {
    vx.SendCommand(cmd.c_str());
    return vx.Wait(static_cast<uint32_t>(ms), kind);
  }
  ztest::TestEnv env;
  sim::SerialController line;
  serialtest::Vexcom4 vx;
};

TEST_F(Vexcom4SimTest, AnswersAfterGarbageFloodsAndCutAnswers) {
  EXPECT_EQ(Ask("2VER"), "Ver MCS3006 V3.12");
  line.SendGarbage(64 * 1024, 3);
  line.FloodLines(5000);
  line.SendRaw(std::string(400, 'Q') + "\r\n");
  // The module has chewed through all of it (what the reset then throws
  // away it has read, not skipped).
  ASSERT_TRUE(ztest::WaitTerminalDealtWith(line.SlavePath()));
  vx.ResetCom();
  EXPECT_EQ(Ask("1GSP"), "3000");

  line.SetCutBinaryAnswer(3);
  const int requests = line.BinaryRequests();
  vx.SendBinMode(200, 0);
  vx.SendBinRequest();
  int32_t a = 0, b = 0, c = 0;
  EXPECT_EQ(vx.WaitBin(300, &a, &b, &c), 0);
  // The request and the one the time-out sent are answered, cut, and the
  // cut answers are in before the next request.
  ASSERT_TRUE(ztest::WaitWithoutEvents([&] { return line.BinaryRequests() >= requests + 2; }));
  ASSERT_TRUE(ztest::WaitTerminalDealtWith(line.SlavePath()));
  // After a pause longer than a time code can tell (31 ms), the drive's
  // next sample starts a new run: its code is the sample time, 1.
  const auto cutAt = std::chrono::steady_clock::now();
  ASSERT_TRUE(ztest::WaitWithoutEvents([&] { return std::chrono::steady_clock::now() - cutAt > 40ms; }));
  line.SetCutBinaryAnswer(0);
  vx.SendBinRequest();
  EXPECT_EQ(vx.WaitBin(ztest::kWaitMs, &a, &b, &c), 1);
  EXPECT_EQ(c, 1);
  EXPECT_EQ(Ask("2GTYP"), "31");
}

TEST_F(Vexcom4SimTest, ControllerHonoursXoffFromTheProgram) {
  ASSERT_NE(vx.SetXON(), 0);
  vx.SendBin(0x13);
  vx.SendCommand("1VER");
  // The controller has the command and has done with it, and the module
  // has taken all there is: no answer.
  ASSERT_TRUE(line.WaitForCommand("1VER", ztest::kWaitMs));
  ASSERT_TRUE(ztest::WaitTerminalDealtWith(line.SlavePath()));
  char buf[256];
  EXPECT_EQ(vx.ReadAnswer(buf), 0) << "held by the XOFF: " << buf;
  vx.SendBin(0x11);
  EXPECT_EQ(vx.Wait(ztest::kWaitMs), "Ver MCS3006 V3.12");
  vx.ResetXON();
  vx.SendBin(0x13);  // without flow control only a stray byte
  EXPECT_EQ(Ask("1VER"), "Ver MCS3006 V3.12");
}

TEST_F(Vexcom4SimTest, SingleLetterStatusAndOkAnswers) {
  EXPECT_EQ(Ask("1EN", ztest::kWaitMs, 4), "OK");
  EXPECT_EQ(Ask("1FOO", ztest::kWaitMs, 4), "Unknown command");
  EXPECT_EQ(Ask("1SP", ztest::kWaitMs, 4), "Invalid parameter");
  // "OK" behind them ends any wait.
  line.SendRaw("p\r\nv\r\nOK\r\n");
  EXPECT_EQ(vx.Wait(ztest::kWaitMs, 0), "OK") << "status letters do not end an ordinary wait";
  line.SendRaw("p\r\nv\r\n");
  EXPECT_EQ(vx.Wait(ztest::kWaitMs, 2), "v");
  line.SendRaw("p\r\n");
  EXPECT_EQ(vx.Wait(ztest::kWaitMs, 1), "p");
}

TEST_F(Vexcom4SimTest, ProgramListingThroughTheCaptureWithXonXoff) {
  ASSERT_NE(vx.SetXON(), 0);
  line.SetXoffOnProgramLines(true, 10);
  for (const char* l : {"1PROGSEQ", "1A{1}", "1LA-5", "1END"}) vx.SendCommand(l);
  EXPECT_EQ(vx.Wait(ztest::kWaitMs), "OK");
  vx.ResetXON();
  EXPECT_EQ(line.Program(1), (std::vector<std::string>{"A{1}", "LA-5"}));
  vx.GetMotionFile(1, 0);
  EXPECT_EQ(vx.Wait(ztest::kWaitMs), "A{1}");
  EXPECT_EQ(vx.Wait(ztest::kWaitMs), "LA-5");
  EXPECT_EQ(vx.Wait(ztest::kWaitMs), "end:8");
  EXPECT_EQ(Ask("1GPROGSEQ"), "LA-5") << "outside capture the braced line is no text line";
}

}  // namespace
