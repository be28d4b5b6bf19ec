// The simulated CAN bus, its broker and the simulated CANopen node.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "CanModule.h"
#include "TestEnv.h"
#include "simcan/Bus.h"
#include "simcan/CanOpenNode.h"

using namespace cantest;

namespace {

bool Expect(simcan::Port& p, uint32_t id, simcan::Frame& f, int ms = ztest::kWaitMs) {
  while (p.Receive(f, ms))
    if (f.id == id) return true;
  return false;
}

TEST(SimBus, DeliversOnlyBetweenPortsOfTheSameRate) {
  simcan::Bus bus;
  auto a = bus.Open("a", 500), b = bus.Open("b", 500), c = bus.Open("c", 250), any = bus.Open("any", simcan::kRateAny),
       off = bus.Open("off", simcan::kRateOff);
  EXPECT_TRUE(a->Send(MakeFrame(0x123, {1, 2})));
  // (The bus delivers within the send.)
  simcan::Frame f;
  ASSERT_TRUE(b->TryReceive(f));
  EXPECT_EQ(f.id, 0x123u);
  EXPECT_EQ(f.rate, 500);
  EXPECT_TRUE(any->TryReceive(f)) << "a port at any rate hears every rate";
  EXPECT_FALSE(c->TryReceive(f));
  EXPECT_FALSE(off->Receive(f, 0));
  EXPECT_FALSE(a->Receive(f, 0)) << "the sender does not hear itself";
  EXPECT_FALSE(off->Send(MakeFrame(1, {}))) << "off the bus";
  EXPECT_FALSE(any->Send(MakeFrame(1, {}))) << "no rate to send at";
}

TEST(SimBus, FullInboxDropsAndCountsAndCloseWakesTheReader) {
  simcan::Bus bus;
  auto a = bus.Open("a", 125), b = bus.Open("b", 125);
  b->SetCapacity(10);
  for (int i = 0; i < 25; ++i) a->Send(MakeFrame(0x100, {static_cast<uint8_t>(i)}));
  EXPECT_EQ(b->Pending(), 10u);
  EXPECT_EQ(b->Dropped(), 15u);
  simcan::Frame f;
  int n = 0;
  {
    // Closed once the reader waits for more.
    ztest::WhenWaiting closer(ztest::ThreadId(), [&] { b->Close(); });
    while (b->Receive(f, -1)) ++n;
  }
  EXPECT_EQ(n, 10);
  EXPECT_TRUE(b->IsClosed());
  EXPECT_FALSE(b->Send(MakeFrame(1, {})));
  EXPECT_EQ(bus.PortCount(), 1u);
}

TEST(SimBus, LogKeepsEveryFrameInOrder) {
  simcan::Bus bus;
  bus.SetLogging(true);
  auto a = bus.Open("a", 500);
  // No other port is open, so the log records what was sent, whether or not somebody received it.
  for (uint32_t id : {1u, 2u, 3u}) a->Send(MakeFrame(id, {}));
  auto log = bus.Log();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_LT(log[0].seq, log[1].seq);
  EXPECT_EQ(log[2].id, 3u);
  // The sequence number rises strictly, but two frames may fall in the same microsecond, so equal
  // times are allowed.
  EXPECT_LE(log[0].sentUs, log[2].sentUs);
}

std::string SocketPath(const ztest::TestEnv& env) { return env.Path("bus.sock"); }

// A port of the broker runs at its rate when SetRate (here inside
// OpenPort) returns: a frame sent right after it reaches the port.
TEST(SimBroker, ARateChangeIsAppliedBeforeItReturns) {
  ztest::TestEnv env;
  simcan::Bus bus;
  simcan::Broker broker(bus);
  ASSERT_TRUE(broker.Start(SocketPath(env)));
  setenv("ZORVAN_CANBUS", SocketPath(env).c_str(), 1);
  auto sender = bus.Open("sender", 500);
  int missed = 0;
  for (int round = 0; round < 60; ++round) {
    auto port = simcan::OpenPort("probe", 500);
    ASSERT_TRUE(port);
    ASSERT_TRUE(sender->Send(MakeFrame(0x123, {static_cast<uint8_t>(round)})));
    simcan::Frame f;
    if (!Expect(*port, 0x123, f)) ++missed;
    // Changing the rate again is acknowledged the same way.
    port->SetRate(250);
    sender->SetRate(250);
    ASSERT_TRUE(sender->Send(MakeFrame(0x124, {})));
    if (!Expect(*port, 0x124, f)) ++missed;
    sender->SetRate(500);
    port->Close();
  }
  unsetenv("ZORVAN_CANBUS");
  EXPECT_EQ(missed, 0);
}

TEST(SimBroker, ServesTheBusToClientPorts) {
  ztest::TestEnv env;
  simcan::Bus bus;
  simcan::Broker broker(bus);
  ASSERT_TRUE(broker.Start(SocketPath(env)));
  auto local = bus.Open("local", 500);
  setenv("ZORVAN_CANBUS", SocketPath(env).c_str(), 1);
  auto remote = simcan::OpenPort("remote", 500);
  auto slow = simcan::OpenPort("slow", 250);
  unsetenv("ZORVAN_CANBUS");
  ASSERT_TRUE(remote && slow);
  ASSERT_TRUE(ztest::WaitFor([&] { return bus.PortCount() == 3; }));
  ASSERT_TRUE(remote->Send(MakeFrame(0x7E5, {0x5A})));
  simcan::Frame f;
  ASSERT_TRUE(local->Receive(f, ztest::kWaitMs));
  EXPECT_EQ(f.id, 0x7E5u);
  EXPECT_EQ(f.len, 1);
  EXPECT_EQ(f.data[0], 0x5A);
  local->Send(MakeFrame(0x7E4, {1, 2, 3, 4, 5, 6, 7, 8}));
  ASSERT_TRUE(remote->Receive(f, ztest::kWaitMs));
  EXPECT_EQ(f.data[7], 8);
  // A frame at its own rate, sent after, is the first the slow port hears.
  auto local250 = bus.Open("local250", 250);
  local250->Send(MakeFrame(0x7E6, {}));
  ASSERT_TRUE(slow->Receive(f, ztest::kWaitMs));
  EXPECT_EQ(f.id, 0x7E6u) << "the broker keeps the rates apart";
  broker.Stop();
  EXPECT_TRUE(ztest::WaitFor([&] { return remote->IsClosed(); })) << "a client notices the broker going";
}

TEST(SimBroker, UnreachableBrokerGivesNoPort) {
  ztest::TestEnv env;
  setenv("ZORVAN_CANBUS", env.Path("nobody.sock").c_str(), 1);
  EXPECT_EQ(simcan::OpenPort("x", 500), nullptr);
  // A path of 200 characters does not fit a Unix socket address, so opening has to fail and not go
  // on with a shortened path.
  setenv("ZORVAN_CANBUS", std::string(200, 'x').c_str(), 1);
  EXPECT_EQ(simcan::OpenPort("x", 500), nullptr);
  unsetenv("ZORVAN_CANBUS");
}

// The simcanbus program: a broker with nodes in a process of its own.
TEST(SimCanBusProgram, NodesAnswerAcrossProcesses) {
  ztest::TestEnv env;
  const std::string sock = SocketPath(env);
  ztest::ChildProcess bus({SIMCANBUS_PATH, "--socket", sock, "--nodes", "2", "--first-id", "3", "--rate", "250"});
  ASSERT_TRUE(bus.Started());
  setenv("ZORVAN_CANBUS", sock.c_str(), 1);
  std::shared_ptr<simcan::Port> port;
  ztest::WaitFor([&] { return (port = simcan::OpenPort("test", 250)) != nullptr; });
  unsetenv("ZORVAN_CANBUS");
  ASSERT_TRUE(port);
  for (uint32_t node : {3u, 4u}) {
    port->Send(MakeFrame(0x600 + node, {0x40, 0x18, 0x10, 0x04, 0, 0, 0, 0}));
    simcan::Frame f;
    ASSERT_TRUE(Expect(*port, 0x580 + node, f)) << node;
    EXPECT_EQ(f.data[0], 0x43);
    EXPECT_EQ(f.data[4] | f.data[5] << 8, static_cast<int>(node - 2)) << "serial numbers 1, 2";
  }
  port.reset();
  const int status = bus.End(SIGTERM);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// ------------------------------------------------------------- the node

class NodeTest : public ::testing::Test {
 protected:
  simcan::CanOpenNode& Add(simcan::NodeConfig cfg) {
    nodes.push_back(std::make_unique<simcan::CanOpenNode>(cfg));
    ports.push_back(bus.Open("node"));
    nodes.back()->Start(ports.back());
    return *nodes.back();
  }
  void Lss(std::initializer_list<uint8_t> bytes) { master->Send(MakeFrame(0x7E5, bytes)); }
  // Every running node has dealt with what was sent so far: each has taken
  // a frame sent after it (nobody's), and a node takes its frames one after
  // another. Its answers are then with the master (the bus delivers within
  // the send).
  void Settle() {
    master->Send(MakeFrame(0x7FF, {}));
    ASSERT_TRUE(ztest::WaitWithoutEvents([&] {
      for (const auto& p : ports)
        if (!p->IsClosed() && p->Pending() > 0) return false;
      return true;
    }));
  }
  // The next LSS answer (id 0: none came, once every node has dealt with
  // the request).
  simcan::Frame Answer() {
    simcan::Frame f;
    if (!Expect(*master, 0x7E4, f)) f = simcan::Frame{};
    return f;
  }
  simcan::Frame AnswerOrNone() {
    Settle();
    simcan::Frame f;
    if (!Expect(*master, 0x7E4, f, 0)) f = simcan::Frame{};
    return f;
  }
  simcan::Frame Sdo(int node, std::initializer_list<uint8_t> bytes, int ms = ztest::kWaitMs) {
    master->Send(MakeFrame(0x600 + node, bytes));
    simcan::Frame f;
    if (!Expect(*master, 0x580 + node, f, ms)) f = simcan::Frame{};
    return f;
  }
  simcan::Bus bus;
  std::shared_ptr<simcan::Port> master = bus.Open("master", 500);
  std::vector<std::shared_ptr<simcan::Port>> ports;
  std::vector<std::unique_ptr<simcan::CanOpenNode>> nodes;
};

TEST_F(NodeTest, InquiriesNeedTheConfigurationState) {
  Add({.nodeId = 9, .vendor = 0x11223344, .product = 0x55, .revision = 0x66, .serial = 0x77});
  Lss({0x5A});
  EXPECT_EQ(AnswerOrNone().id, 0u) << "waiting state: no answer";
  Lss({0x04, 0x01, 0, 0, 0, 0, 0, 0});
  struct Case {
    uint8_t cs;
    uint32_t value;
  } cases[] = {{0x5A, 0x11223344}, {0x5B, 0x55}, {0x5C, 0x66}, {0x5D, 0x77}, {0x5E, 9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cs);
    Lss({c.cs});
    const auto a = Answer();
    ASSERT_EQ(a.id, 0x7E4u);
    EXPECT_EQ(a.len, 8);
    EXPECT_EQ(a.data[0], c.cs);
    const uint32_t v = c.cs == 0x5E ? a.data[1] : (a.data[1] | a.data[2] << 8 | a.data[3] << 16 | a.data[4] << 24);
    EXPECT_EQ(v, c.value);
  }
}

TEST_F(NodeTest, ConfigureRejectsInvalidValues) {
  auto& n = Add({.nodeId = 1});
  Lss({0x04, 0x01});
  struct Case {
    std::initializer_list<uint8_t> req;
    uint8_t error;
  } cases[] = {{{0x11, 0x00}, 1}, {{0x11, 0x80}, 1}, {{0x11, 0x7F}, 0}, {{0x11, 0xFF}, 0},
               {{0x13, 0x00, 0x05}, 1}, {{0x13, 0x01, 0x02}, 1}, {{0x13, 0x00, 0x09}, 1}, {{0x13, 0x00, 0x08}, 0},
               {{0x13, 0x00, 0xFF}, 0}};
  for (const auto& c : cases) {
    Lss(c.req);
    const auto a = Answer();
    EXPECT_EQ(a.data[0], *c.req.begin());
    EXPECT_EQ(a.data[1], c.error) << int(*c.req.begin()) << " " << int(*(c.req.begin() + 1));
  }
  EXPECT_EQ(n.PendingNodeId(), 0xFF);
  EXPECT_EQ(n.NodeId(), 1) << "pending until a reset";
}

TEST_F(NodeTest, BitTimingActivationAndStoreSurviveAPowerCycle) {
  auto& n = Add({.nodeId = 4, .kbit = 500});
  Lss({0x04, 0x01});
  Lss({0x13, 0x00, 0x03});  // 250 kbit/s
  EXPECT_EQ(Answer().data[1], 0);
  Lss({0x17});
  EXPECT_EQ(Answer().data[1], 0);
  Lss({0x15});
  ASSERT_TRUE(ztest::WaitFor([&] { return n.Rate() == 250; }));
  Lss({0x5E});
  EXPECT_EQ(AnswerOrNone().id, 0u) << "the master still talks at 500";
  master->SetRate(250);
  Lss({0x5E});
  EXPECT_EQ(Answer().data[1], 4);
  n.PowerCycle();
  EXPECT_EQ(n.Rate(), 250);
  EXPECT_EQ(n.StoredBitTiming(), 3);
}

TEST_F(NodeTest, AutomaticBitRateLocksOntoTheFirstFrame) {
  auto& n = Add({.nodeId = 6, .kbit = 0, .autoBaud = true});
  master->SetRate(125);
  master->Send(MakeFrame(0x700, {0x12, 0x34, 0x56, 0x78}));
  ASSERT_TRUE(ztest::WaitFor([&] { return n.Rate() == 125; }));
  const auto a = Sdo(6, {0x40, 0x00, 0x24, 0x00});
  EXPECT_EQ(a.data[0], 0x4F) << "one byte";
  EXPECT_EQ(a.data[4], 255);
}

TEST_F(NodeTest, SdoServesItsSmallDictionary) {
  Add({.nodeId = 2, .deviceType = 0x00020192});
  // The order matters, because one node serves all cases: the heartbeat reads 0, is written as
  // 0xE8, 0x03, which is 0x03E8, and then reads 1000.
  struct Case {
    std::initializer_list<uint8_t> req;
    uint8_t cs;
    uint32_t value;
  } cases[] = {
      {{0x40, 0x00, 0x10, 0x00}, 0x43, 0x00020192},  // device type
      {{0x40, 0x18, 0x10, 0x00}, 0x4F, 4},           // identity entries
      {{0x40, 0x17, 0x10, 0x00}, 0x4B, 0},           // heartbeat, two bytes
      {{0x40, 0x00, 0x60, 0x00}, 0x80, 0x06020000},  // no such object
      {{0x40, 0x18, 0x10, 0x07}, 0x80, 0x06090011},  // no such sub-index
      {{0x2B, 0x17, 0x10, 0x00, 0xE8, 0x03}, 0x60, 0},
      {{0x40, 0x17, 0x10, 0x00}, 0x4B, 1000},
      {{0x23, 0x00, 0x10, 0x00, 1, 2, 3, 4}, 0x80, 0x06010002},  // read only
      {{0x21, 0x00, 0x20, 0x00}, 0x80, 0x05040001},              // segmented: not offered
      {{0xE0, 0x00, 0x20, 0x00}, 0x80, 0x05040001},
  };
  for (const auto& c : cases) {
    const auto a = Sdo(2, c.req);
    ASSERT_EQ(a.id, 0x582u);
    EXPECT_EQ(a.data[0], c.cs);
    // An answer of 0x80 carries its abort code in the same four bytes as a value, so one
    // comparison serves both. 0x06020000 arrives as 0, 0, 2, 6.
    const uint32_t v = a.data[4] | a.data[5] << 8 | a.data[6] << 16 | static_cast<uint32_t>(a.data[7]) << 24;
    EXPECT_EQ(v, c.value);
  }
}

TEST_F(NodeTest, IdentifyRemoteSlaveMatchesRanges) {
  Add({.nodeId = 1, .vendor = 5, .product = 6, .revision = 7, .serial = 100});
  auto identify = [&](uint32_t revLo, uint32_t revHi, uint32_t serLo, uint32_t serHi) {
    const uint32_t v[6] = {5, 6, revLo, revHi, serLo, serHi};
    for (int i = 0; i < 6; ++i)
      Lss({static_cast<uint8_t>(0x46 + i), static_cast<uint8_t>(v[i]), static_cast<uint8_t>(v[i] >> 8),
           static_cast<uint8_t>(v[i] >> 16), static_cast<uint8_t>(v[i] >> 24)});
    return AnswerOrNone().data[0] == 0x4F;
  };
  EXPECT_TRUE(identify(0, 0xFFFFFFFF, 100, 100));
  EXPECT_TRUE(identify(7, 7, 50, 150));
  EXPECT_FALSE(identify(8, 9, 100, 100));
  EXPECT_FALSE(identify(0, 0xFFFFFFFF, 101, 200));
}

TEST_F(NodeTest, NodesDoNotAnswerAfterStop) {
  auto& n = Add({.nodeId = 1});
  n.Stop();
  // Stopped, it has closed its port: nothing can answer later.
  EXPECT_EQ(Sdo(1, {0x40, 0x00, 0x10, 0x00}, 0).id, 0u);
}

// Fastscan finds the identity of the one unconfigured node bit by bit, as
// a master such as the Python CANopen stack asks: every part's bits from
// 31 down to 0, then that part again with all bits to confirm it. The
// last confirmation is answered too, whatever the lowest bit.
TEST_F(NodeTest, FastscanFindsAnUnconfiguredNode) {
  for (uint32_t serial : {0x80000001u, 0x80000002u}) {
    SCOPED_TRACE(serial);
    nodes.clear();
    auto& n = Add({.nodeId = 255, .vendor = 0x000001A5, .product = 0x0BADF00D, .revision = 0x00010002,
                   .serial = serial});
    Add({.nodeId = 3, .serial = 5});  // configured: keeps quiet
    auto ask = [&](uint32_t id, int bit, int sub, int next) {
      Lss({0x51, static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id >> 16),
           static_cast<uint8_t>(id >> 24), static_cast<uint8_t>(bit), static_cast<uint8_t>(sub),
           static_cast<uint8_t>(next)});
      return AnswerOrNone().data[0] == 0x4F;
    };
    ASSERT_TRUE(ask(0, 0x80, 0, 0));
    uint32_t found[4] = {};
    for (int sub = 0; sub < 4; ++sub) {
      uint32_t id = 0;
      for (int bit = 31; bit >= 0; --bit) {
        if (!ask(id, bit, sub, sub)) id |= 1u << bit;
      }
      ASSERT_TRUE(ask(id, 0, sub, (sub + 1) & 3)) << sub;
      found[sub] = id;
    }
    EXPECT_EQ(found[0], 0x000001A5u);
    EXPECT_EQ(found[1], 0x0BADF00Du);
    EXPECT_EQ(found[2], 0x00010002u);
    EXPECT_EQ(found[3], serial);
    EXPECT_EQ(n.State(), simcan::CanOpenNode::LssState::Configuration);
    Lss({0x11, 0x22});
    EXPECT_EQ(Answer().data[1], 0);
  }
}

// CiA 305: a configured node-ID is pending; NMT reset communication makes
// it active, reset node (like a power cycle) activates the stored one, and
// a node that had none takes it on the switch back to waiting. Each reset
// ends with the boot-up message of the node-ID now active.
TEST_F(NodeTest, ANewNodeIdTakesEffectAtAReset) {
  struct Case {
    const char* name;
    int startId;
    bool store;
    std::vector<uint8_t> nmt;  // sent after the switch back to waiting; empty = none
    int active;                // node-ID afterwards
    bool bootUp;
  } cases[] = {
      {"no reset", 4, true, {}, 4, false},
      {"reset communication of the node", 4, false, {0x82, 4}, 9, true},
      {"reset communication of all", 4, false, {0x82, 0}, 9, true},
      {"reset communication of another node", 4, false, {0x82, 5}, 4, false},
      {"reset node without store", 4, false, {0x81, 0}, 4, true},
      {"reset node after store", 4, true, {0x81, 4}, 9, true},
      {"a node that had none", 255, false, {}, 9, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nodes.clear();
    bus.SetLogging(true);
    bus.ClearLog();
    auto& n = Add({.nodeId = c.startId});
    Lss({0x04, 0x01});
    Lss({0x11, 9});
    ASSERT_EQ(Answer().data[1], 0);
    if (c.store) {
      Lss({0x17});
      ASSERT_EQ(Answer().data[1], 0);
    }
    Lss({0x04, 0x00});
    if (!c.nmt.empty()) master->Send(MakeFrame(0x000, {c.nmt[0], c.nmt[1]}));
    // The node answers at the node-ID it works with once it has handled
    // everything before.
    const auto a = Sdo(c.active, {0x40, 0x00, 0x10, 0x00});
    ASSERT_EQ(a.id, 0x580u + static_cast<uint32_t>(c.active));
    EXPECT_EQ(n.NodeId(), c.active);
    bool bootUp = false;
    for (const auto& f : bus.Log())
      if (f.id == 0x700u + static_cast<uint32_t>(c.active) && f.len == 1 && f.data[0] == 0) bootUp = true;
    EXPECT_EQ(bootUp, c.bootUp);
    EXPECT_EQ(n.State(), simcan::CanOpenNode::LssState::Waiting);
  }
}

TEST_F(NodeTest, ShortAndOverlongFramesAreHandledSafely) {
  Add({.nodeId = 1});
  Lss({0x04, 0x01});
  auto f = MakeFrame(0x7E5, {0x5E, 0, 0, 0, 0, 0, 0, 0});
  // The frame record still has just eight data bytes, so the node must treat it as a frame of
  // eight and answer as usual.
  f.len = 15;  // a length code above eight
  master->Send(f);
  EXPECT_EQ(Answer().data[1], 1);
  master->Send(MakeFrame(0x601, {}));  // empty SDO request
  simcan::Frame a;
  ASSERT_TRUE(Expect(*master, 0x581, a, 300));
  // A request without even a command byte is answered with an abort, so the client is not left
  // waiting.
  EXPECT_EQ(a.data[0], 0x80);
}

}  // namespace
