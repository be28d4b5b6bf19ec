// What every CAN module keeps of the contract, whatever its adapter: calls
// before initialisation, lengths the frame record cannot hold, bursts, a
// silent bus, and the routing of trace and general frames.
#include <atomic>
#include <thread>

#include "CanModule.h"
#include "TestEnv.h"
#include "platform/Registry.h"
#include "platform/Tick.h"

using namespace cantest;

namespace {

// Runs the same tests against each library named in kModules, loading it through CanModule and
// facing it with a peer port on the in-process bus. SetUp loads the module but does not initialise
// it, so a test that needs traffic calls Open() first. Frames from the peer land in the module's
// general or trace queue and are announced by window messages that PostCounter counts as lines or
// binary. Tests wait on those counts before they read, because reception runs on its own.
const char* kModules[] = {"Canvoy2", "Harlocan", "Canvoy3", "Candock", "Canpost"};

class ContractTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m.Load(GetParam())) << m.lib.Error();
    StoreSimulatedAdapters();
    peer = simcan::Bus::Local().Open("peer", 250);
  }
  void TearDown() override {
    if (m.Close) {
      m.Disable();
      m.SetupTrace(0xFFFFFFFFu, 0);
      m.Close();
    }
    peer->Close();
  }
  void Open() {
    // The rate has to equal the peer's 250, since ports at different rates do not hear each other.
    ASSERT_EQ(m.Init(250, 0), 1);
    m.Enable(posts.window.Handle(), WM_ZV_ANSWER);
  }
  ztest::TestEnv env;
  CanModule m;
  PostCounter posts;
  std::shared_ptr<simcan::Port> peer;
};

TEST_P(ContractTest, BeforeInitialisationEveryCallFailsQuietly) {
  TCanFrame f = Sentinel();
  uint8_t d[8] = {};
  EXPECT_NE(m.Send(0x100, d, 1), 1);
  EXPECT_NE(m.Send(0x100, nullptr, kCanRemoteRequest), 1);
  // At once, not at the end of its time-out.
  const uint32_t t0 = zplat::GetTickCount();
  EXPECT_EQ(m.Wait(ztest::kWaitMs, 0x100, &f), 0);
  EXPECT_LT(zplat::TickDiff(zplat::GetTickCount(), t0), static_cast<uint32_t>(ztest::kWaitMs / 3));
  EXPECT_EQ(m.Read(&f), 0);
  EXPECT_EQ(m.ReadTrace(&f), 0);
  EXPECT_EQ(m.Read(nullptr), 0);
  EXPECT_EQ(m.ReadTrace(nullptr), 0);
  m.Enable(0, WM_ZV_ANSWER);
  m.Disable();
  m.SetupTrace(0x100, 0);
  m.Reset();
  m.Close();
  EXPECT_EQ(f.Identifier, 0xAAAAAAAAu) << "nothing written";
}

TEST_P(ContractTest, LengthsAboveEightAreRefusedOnSendAndClippedOnReceive) {
  Open();
  uint8_t d[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  for (int len = 9; len < 255; len += 7) EXPECT_NE(m.Send(0x100, d, static_cast<uint8_t>(len)), 1) << len;
  EXPECT_EQ(m.Send(0x100, d, 8), 1);
  simcan::Frame f;
  ASSERT_TRUE(peer->Receive(f, ztest::kWaitMs));
  EXPECT_EQ(f.len, 8) << "the refused ones, sent before, never went out";
  EXPECT_FALSE(peer->TryReceive(f)) << "the refused ones never went out";
  for (uint8_t len = 9; len <= 15; ++len) {
    auto g = MakeFrame(0x333, {1, 2, 3, 4, 5, 6, 7, 8});
    g.len = len;
    peer->Send(g);
  }
  ASSERT_TRUE(ztest::WaitFor([&] { return posts.lines >= 7; }));
  for (int i = 0; i < 7; ++i) {
    TCanFrame r = Sentinel();
    ASSERT_EQ(m.Read(&r), 1);
    EXPECT_EQ(r.Data[7], 8);
    EXPECT_EQ(r.Reserved[0], 0xAA);
    EXPECT_EQ(r.Reserved[1], 0xAA);
    EXPECT_EQ(r.Reserved[2], 0xAA);
  }
}

TEST_P(ContractTest, SilentBusEndsTheWaitAtItsTimeOut) {
  Open();
  TCanFrame f{};
  const uint32_t t0 = zplat::GetTickCount();
  EXPECT_EQ(m.Wait(80, 0x7E4, &f), 0);
  const uint32_t took = zplat::TickDiff(zplat::GetTickCount(), t0);
  EXPECT_GE(took, 75u);
  EXPECT_LT(took, 10000u) << "ends at its time-out, not long after";
  EXPECT_EQ(m.Wait(0, 0x7E4, &f), 0);
}

TEST_P(ContractTest, BurstBeyondTheRingsLeavesTheModuleWorking) {
  Open();
  m.SetupTrace(0x281, 0);
  for (int i = 0; i < 3000; ++i) {
    peer->Send(MakeFrame(i % 2 ? 0x281 : 0x181, {static_cast<uint8_t>(i)}));
  }
  // Still answering: once the wait waits, the answer is sent again and
  // again until the wait has it (the adapter may still drop some while the
  // burst fills its queue). Every answer comes after the whole burst, so
  // the burst is dealt with once the wait has one.
  TCanFrame f{};
  std::atomic<bool> answered{false};
  const int self = ztest::ThreadId();
  std::thread t([&] {
    ztest::WaitWithoutEvents([&] { return answered.load() || ztest::ThreadWaiting(self); });
    while (!answered.load()) {
      peer->Send(MakeFrame(0x7E4, {0x5E, 1}));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  EXPECT_EQ(m.Wait(ztest::kWaitMs, 0x7E4, &f), 1);
  answered = true;
  t.join();
  EXPECT_EQ(f.Data[1], 1);
  // The rings hold what they can of the burst (answers sent once too often
  // may still come in; they are not the burst's).
  int general = 0, trace = 0;
  while (m.Read(&f) == 1)
    if (f.Identifier == 0x181) ++general;
  while (m.ReadTrace(&f) == 1) ++trace;
  EXPECT_GT(general, 0);
  EXPECT_LE(general, kCanRingSize - 1);
  EXPECT_GT(trace, 0);
  EXPECT_LE(trace, kCanRingSize - 1);
}

TEST_P(ContractTest, TraceAndGeneralFramesArePostedWithTheirWParam) {
  Open();
  m.SetupTrace(0x281, 0);
  peer->Send(MakeFrame(0x281, {1}));
  peer->Send(MakeFrame(0x181, {2}));
  ASSERT_TRUE(ztest::WaitFor([&] { return posts.lines >= 1 && posts.binary >= 1; }));
  m.Disable();
  peer->Send(MakeFrame(0x181, {3}));
  peer->Send(MakeFrame(0x181, {4}));
  TCanFrame f{};
  EXPECT_EQ(m.ReadTrace(&f), 1);
  EXPECT_EQ(f.Identifier, 0x281u);
  EXPECT_EQ(m.Read(&f), 1);
  EXPECT_EQ(f.Data[0], 2);
  ASSERT_TRUE(ztest::WaitFor([&] { return m.Read(&f) == 1; }));
  EXPECT_EQ(f.Data[0], 3);
  // Frame 4 behind it is in too: frame 3 was dealt with whole, post or not.
  ASSERT_TRUE(ztest::WaitFor([&] { return m.Read(&f) == 1; }));
  EXPECT_EQ(f.Data[0], 4);
  ztest::ProcessPending();
  EXPECT_EQ(posts.lines, 1) << "no posts after kvDisableCanEvent";
}

INSTANTIATE_TEST_SUITE_P(Modules, ContractTest, ::testing::ValuesIn(kModules),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
