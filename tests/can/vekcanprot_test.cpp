// The CAN protocol plug-in over the default module Canvoy3, with simulated
// CANopen nodes on the in-process bus: TRANSMIT and its answer lines, the
// object commands, the node scan and the LSS sequences the connection
// wizard sends.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <map>

#include "CanModule.h"
#include "ProtocolPlugin.h"
#include "TestEnv.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "platform/Tick.h"
#include "platform/Timeouts.h"
#include "shared/ProtocolContract.h"
#include "simcan/CanOpenNode.h"

using namespace cantest;

namespace {

struct Protocol : prottest::ProtocolPlugin {
  TkvSendMotionBinRequest BinRequest = nullptr;
  bool Load() {
    if (!Bind(DistDir() + "Plugin/Protocol", "\\CAN\\Vekcanprot.dll")) return false;
    BinRequest = lib.Function<TkvSendMotionBinRequest>("kvSendMotionBinRequest");
    return InitCom && SendCmd && WaitAnswer && ReadAnswer && Scan && InitInterface && CloseInterface && BinMode &&
           BinRequest;
  }
};

// The instance is made on the first call and never deleted, so the library stays loaded and its
// state carries over from test to test. If the library does not load, the failure is reported here
// once and InitCom stays null, which SetUp then checks in each test.
Protocol& Plugin() {
  static Protocol* p = [] {
    auto* x = new Protocol;
    EXPECT_TRUE(x->Load()) << x->lib.Error();
    return x;
  }();
  return *p;
}

std::string ModulePath(const char* stored) {
  return zplat::ResolveStoredPath(DistDir() + "Plugin/Interface", stored);
}

// Byte k of an answer line, read from characters 27+3k and 28+3k (from 1).
int LineByte(const std::string& line, int k) {
  // Offsets count from 0, so byte 0 sits at 26 and byte 1 at 29. In a line ending "5A 78" from
  // column 26, k=0 gives 0x5A and k=1 gives 0x78. A line that is too short, or text such as "RTR",
  // gives -1, so a missing answer fails a comparison with any byte value.
  const size_t at = 26 + 3 * static_cast<size_t>(k);
  if (line.size() < at + 2) return -1;
  unsigned v;
  return std::sscanf(line.substr(at, 2).c_str(), "%2x", &v) == 1 ? static_cast<int>(v) : -1;
}

class VekcanprotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(p.InitCom);
    // The probe is waited out for each absent ID of a range, so it stays
    // short; the identity reads go only to nodes that answered the probe.
    zplat::SetTimeout("CanScanProbe", 100);
    zplat::SetTimeout("CanScanSdo", ztest::kWaitMs);
    ASSERT_EQ(p.InitInterface(ModulePath("\\CAN\\Canvoy3.dll").c_str()), 1);
    p.EnableEvent(posts.window.Handle(), WM_ZV_ANSWER);
  }
  void TearDown() override {
    p.DisableEvent();
    p.CloseCom();
    p.CloseInterface();
    nodes.clear();
    zplat::ClearTimeouts();
  }
  simcan::CanOpenNode& AddNode(simcan::NodeConfig cfg) {
    nodes.push_back(std::make_unique<simcan::CanOpenNode>(cfg));
    nodes.back()->Start(simcan::Bus::Local().Open("node"));
    return *nodes.back();
  }
  void Open(int kbit = 500) { ASSERT_EQ(p.InitCom(0, kbit, 0), 1); }
  bool Send(const std::string& cmd) { return p.SendCmd(cmd.c_str()) & 0xFF; }
  std::string Answer(int timeoutMs = ztest::kWaitMs, int mode = 0) {
    char buf[kAnswerBufferSize];
    std::memset(buf, 'x', sizeof buf);
    const int n = p.WaitAnswer(timeoutMs, mode, buf);
    EXPECT_TRUE(n == 0 || n == 1) << "1 = a line, as the callers take it";
    return n == 1 ? std::string(buf) : std::string();
  }

  ztest::TestEnv env;
  Protocol& p = Plugin();
  PostCounter posts;
  std::vector<std::unique_ptr<simcan::CanOpenNode>> nodes;
};

TEST_F(VekcanprotTest, StoredModulePathsResolveToBuiltModules) {
  for (const char* s : {"\\CAN\\Canvoy3.dll", "\\CAN\\Canvoy2.dll", "\\CAN\\Candock.dll", "\\CAN\\Harlocan.dll",
                        "\\CAN\\Canpost.dll"}) {
    zplat::Library lib;
    EXPECT_TRUE(lib.Load(ModulePath(s))) << s << ": " << lib.Error();
  }
  zplat::Library prot;
  EXPECT_TRUE(prot.Load(zplat::ResolveStoredPath(DistDir() + "Plugin/Protocol", "\\CAN\\Vekcanprot.dll")));
}

TEST_F(VekcanprotTest, EveryModuleCarriesTheLssExchange) {
  AddNode({.nodeId = 4});
  for (const char* s : {"\\CAN\\Canvoy3.dll", "\\CAN\\Candock.dll", "\\CAN\\Canpost.dll"}) {
    SCOPED_TRACE(s);
    // The next module is bound straight over the previous one, with only the connection closed in
    // between.
    ASSERT_EQ(p.InitInterface(ModulePath(s).c_str()), 1);
    Open();
    // The LSS mode switch (04) has no reply, so the next line received belongs to the inquiry that
    // follows. Mode 01 puts the node into configuration state, where it answers inquiries.
    ASSERT_TRUE(Send("TRANSMIT 7E5 04 01 00 00 00 00 00 00"));
    ASSERT_TRUE(Send("TRANSMIT 7E5 5E 00 00 00 00 00 00 00"));
    const std::string line = Answer();
    EXPECT_EQ(LineByte(line, 0), 0x5E) << line;
    EXPECT_EQ(LineByte(line, 1), 4);
    // Puts the same node back into waiting state, so each module starts the exchange from the same
    // point.
    Send("TRANSMIT 7E5 04 00 00 00 00 00 00 00");
    p.CloseCom();
  }
}

TEST_F(VekcanprotTest, AnswerLineHoldsTheDataBytesInFixedColumns) {
  AddNode({.nodeId = 1, .vendor = 0x12345678});
  Open();
  ASSERT_TRUE(Send("TRANSMIT 7E5 04 01 00 00 00 00 00 00"));
  ASSERT_TRUE(Send("TRANSMIT 7E5 5A"));
  const std::string line = Answer();
  ASSERT_FALSE(line.empty());
  EXPECT_EQ(line.substr(0, 14), "RX ID=7E4 L=8 ");
  // The 32-bit vendor number travels low byte first, so 0x12345678 reads 78 56 34 12 after the
  // echoed command 5A. The request held a single byte, yet the reply is a full frame of eight.
  EXPECT_EQ(line.substr(26), "5A 78 56 34 12 00 00 00");
  Send("TRANSMIT 7E5 04 00 00 00 00 00 00 00");
}

TEST_F(VekcanprotTest, TransmitTakesBytesWithOrWithoutBlanks) {
  Open();
  auto peer = simcan::Bus::Local().Open("peer", 500);
  struct Case {
    const char* cmd;
    uint32_t id;
    std::vector<uint8_t> data;
  } cases[] = {
      {"TRANSMIT 700 12 34 56 78", 0x700, {0x12, 0x34, 0x56, 0x78}},
      {"TRANSMIT 7E5 46 A5010000000000", 0x7E5, {0x46, 0xA5, 0x01, 0, 0, 0, 0, 0}},
      {"transmit 7e5 5a", 0x7E5, {0x5A}},
      {"TRANSMIT 1 ", 0x001, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd);
    ASSERT_TRUE(Send(c.cmd));
    simcan::Frame f;
    ASSERT_TRUE(peer->Receive(f, ztest::kWaitMs));
    EXPECT_EQ(f.id, c.id);
    ASSERT_EQ(f.len, c.data.size());
    for (size_t i = 0; i < c.data.size(); ++i) EXPECT_EQ(f.data[i], c.data[i]);
  }
  ASSERT_TRUE(Send("TRANSMIT 701 R"));
  simcan::Frame f;
  ASSERT_TRUE(peer->Receive(f, ztest::kWaitMs));
  EXPECT_TRUE(f.remote);
}

TEST_F(VekcanprotTest, MalformedCommandsAreNotSent) {
  Open();
  auto peer = simcan::Bus::Local().Open("peer", 500);
  for (const char* cmd : {"TRANSMIT", "TRANSMIT XYZ 00", "TRANSMIT 7E5 0", "TRANSMIT 7E5 001122334455667788",
                          "TRANSMIT 800 00", "TRANSMIT 7E5 GG", "", "   ", "VER", "1 GOBJ", "0 GOBJ 1000 00",
                          "200 GOBJ 1000 00", "1 GOBJ 10000 00", "1 SOBJ 2000 00", "1 SOBJ 2000 00 abc"}) {
    EXPECT_FALSE(Send(cmd)) << cmd;
  }
  // A frame sent after them is the first on the bus.
  ASSERT_TRUE(Send("TRANSMIT 123 01"));
  simcan::Frame f;
  ASSERT_TRUE(peer->Receive(f, ztest::kWaitMs));
  EXPECT_EQ(f.id, 0x123u) << "a malformed command went out";
  EXPECT_FALSE(peer->TryReceive(f));
  EXPECT_EQ(p.SendCmd(nullptr), 0);
}

TEST_F(VekcanprotTest, TransmitOf9FFOpensTheLogWindowOfCanvoy2) {
  zplat::TRegistry reg;
  reg.OpenKey("Software\\Kestrowan\\Axiscope\\3.0", true);
  reg.WriteString("VCIBoard", "board_type", "1");
  ASSERT_EQ(p.InitInterface(ModulePath("\\CAN\\Canvoy2.dll").c_str()), 1);
  Open();
  // 9FF lies above the highest 11-bit identifier, 7FF, so it can never clash with a real frame.
  // The command still counts as not sent, although it has opened the window.
  EXPECT_FALSE(Send("TRANSMIT 9FF")) << "not sent";
  QWidget* log = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "TFormLog") log = w;
  ASSERT_TRUE(log);
  EXPECT_TRUE(log->isVisible());
}

TEST_F(VekcanprotTest, ObjectCommandsAnswerDecimalValues) {
  AddNode({.nodeId = 3, .kbit = 500});
  AddNode({.nodeId = 7, .kbit = 500, .autoBaud = true});
  Open();
  ASSERT_TRUE(Send("3 GOBJ 2400 00"));
  EXPECT_EQ(Answer(ztest::kWaitMs, 3), "2") << "bit-timing index of 500 kbit/s";
  // The auto-baud node locked onto the frames it heard.
  ASSERT_TRUE(Send("7 GOBJ 2400 00"));
  EXPECT_EQ(Answer(ztest::kWaitMs, 3), "255");
  ASSERT_TRUE(Send("3 SOBJ 2000 00 123456"));
  EXPECT_EQ(Answer(ztest::kWaitMs, 3), "OK");
  ASSERT_TRUE(Send("3GOBJ 2000 00"));
  EXPECT_EQ(Answer(ztest::kWaitMs, 3), "123456");
  ASSERT_TRUE(Send("3 SOBJ 1000 00 1"));
  EXPECT_EQ(Answer(ztest::kWaitMs, 3), "SDO abort 0x06010002");
  ASSERT_TRUE(Send("3 GOBJ 6000 00"));
  EXPECT_EQ(Answer(ztest::kWaitMs, 3), "SDO abort 0x06020000");
  ASSERT_TRUE(Send("9 GOBJ 1000 00"));
  EXPECT_EQ(Answer(50, 3), "") << "no such node: no answer";
}

// The SDO frames the plug-in sent to a node, from the bus log.
std::vector<simcan::Frame> SentTo(uint32_t id) {
  std::vector<simcan::Frame> r;
  for (const simcan::Frame& f : simcan::Bus::Local().Log())
    if (f.id == id) r.push_back(f);
  return r;
}

// Clearing first keeps earlier traffic out of the counts, and the destructor switches logging off
// even when an ASSERT leaves the test early.
struct BusLog {
  BusLog() {
    simcan::Bus::Local().ClearLog();
    simcan::Bus::Local().SetLogging(true);
  }
  ~BusLog() {
    simcan::Bus::Local().SetLogging(false);
    simcan::Bus::Local().ClearLog();
  }
};

// Writes go out with the object's size, learned once from an upload; a
// negative value is sent in two's complement at that size.
TEST_F(VekcanprotTest, WritesLandWithTheObjectsSize) {
  auto& node = AddNode({.nodeId = 3, .driveProfile = true});
  Open();
  struct Case {
    const char* cmd;
    uint16_t index;
    int size;
    uint32_t raw;
  } cases[] = {
      {"3 SOBJ 2002 00 200", 0x2002, 1, 200},        {"3 SOBJ 6060 00 -1", 0x6060, 1, 0xFF},
      {"3 SOBJ 1017 00 250", 0x1017, 2, 250},        {"3 SOBJ 2001 00 -7", 0x2001, 2, 0xFFF9},
      {"3 SOBJ 2000 00 123456", 0x2000, 4, 123456},  {"3 SOBJ 607C 00 -1000", 0x607C, 4, 0xFFFFFC18},
      {"3 SOBJ 2001 00 0x7FFF", 0x2001, 2, 0x7FFF},
  };
  BusLog log;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd);
    ASSERT_TRUE(Send(c.cmd));
    EXPECT_EQ(Answer(ztest::kWaitMs, 3), "OK");
    EXPECT_EQ(node.LastDownloadSize(), c.size);
    EXPECT_EQ(node.Object(c.index, 0), c.raw);
  }
  // Answers stay unsigned; the size is learned once per object.
  simcan::Bus::Local().ClearLog();
  ASSERT_TRUE(Send("3 SOBJ 2001 00 -2"));
  EXPECT_EQ(Answer(ztest::kWaitMs, 3), "OK");
  const auto sent = SentTo(0x603);
  ASSERT_EQ(sent.size(), 1u) << "no second upload for a known size";
  EXPECT_EQ(sent[0].data[0], 0x2B);
  EXPECT_EQ(sent[0].data[4], 0xFE);
  EXPECT_EQ(sent[0].data[5], 0xFF);
  ASSERT_TRUE(Send("3 GOBJ 2001 00"));
  EXPECT_EQ(Answer(ztest::kWaitMs, 3), "65534");
}

TEST_F(VekcanprotTest, ValuesTheObjectCannotHoldAreRefusedWithoutSending) {
  auto& node = AddNode({.nodeId = 3});
  Open();
  ASSERT_TRUE(Send("3 SOBJ 2002 00 7"));
  ASSERT_EQ(Answer(ztest::kWaitMs, 3), "OK");
  struct Case {
    const char* cmd;
    const char* answer;
  } cases[] = {
      {"3 SOBJ 2002 00 256", "SDO refused: value 256 does not fit object 2002:00 (1 byte)"},
      {"3 SOBJ 2002 00 -129", "SDO refused: value -129 does not fit object 2002:00 (1 byte)"},
      {"3 SOBJ 1017 00 70000", "SDO refused: value 70000 does not fit object 1017:00 (2 bytes)"},
      {"3 SOBJ 2000 00 4294967296", "SDO refused: value 4294967296 does not fit object 2000:00 (4 bytes)"},
      {"3 SOBJ 1008 00 5", "SDO refused: value 5 does not fit object 1008:00 (25 bytes)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd);
    {
      BusLog log;
      ASSERT_TRUE(Send(c.cmd));
      EXPECT_EQ(Answer(ztest::kWaitMs, 3), c.answer);
      for (const simcan::Frame& f : SentTo(0x603)) EXPECT_NE(f.data[0] >> 5, 1) << "no download went out";
    }
    EXPECT_EQ(node.Object(0x2002, 0), 7u);
  }
  ASSERT_TRUE(Send("3 SOBJ 2002 00 -128"));
  EXPECT_EQ(Answer(ztest::kWaitMs, 3), "OK");
  EXPECT_EQ(node.Object(0x2002, 0), 0x80u);
  ASSERT_TRUE(Send("3 SOBJ 2002 00 255"));
  EXPECT_EQ(Answer(ztest::kWaitMs, 3), "OK");
  // Typed without a wait, the refusal arrives as a received line.
  const int before = posts.lines;
  ASSERT_TRUE(Send("3 SOBJ 2002 00 1000"));
  ASSERT_TRUE(ztest::WaitFor([&] { return posts.lines > before; }));
  char buf[kAnswerBufferSize];
  ASSERT_EQ(p.ReadAnswer(buf), 1);
  EXPECT_EQ(std::string(buf), "SDO refused: value 1000 does not fit object 2002:00 (1 byte)");
}

// What a real server answers to the four-byte write the plug-in used to send.
TEST_F(VekcanprotTest, TheNodeAbortsAWriteOfTheWrongSize) {
  AddNode({.nodeId = 3});
  Open();
  struct Case {
    const char* frame;
    uint32_t code;
  } cases[] = {
      {"TRANSMIT 603 23 17 10 00 FA 00 00 00", 0x06070010},  // four bytes to a 16-bit object
      {"TRANSMIT 603 2F 00 20 00 01 00 00 00", 0x06070010},  // one byte to a 32-bit object
      {"TRANSMIT 603 2B 00 10 00 01 00 00 00", 0x06010002},  // read only
      {"TRANSMIT 603 2B 00 60 00 01 00 00 00", 0x06020000},  // no such object
      {"TRANSMIT 603 2B 17 10 05 01 00 00 00", 0x06090011},  // no such sub-index
      {"TRANSMIT 603 60 00 00 00 00 00 00 00", 0x05040001},  // a segment without a transfer
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frame);
    ASSERT_TRUE(Send(c.frame));
    const std::string line = Answer();
    EXPECT_EQ(LineByte(line, 0), 0x80) << line;
    const uint32_t code = static_cast<uint32_t>(LineByte(line, 4)) | static_cast<uint32_t>(LineByte(line, 5)) << 8 |
                          static_cast<uint32_t>(LineByte(line, 6)) << 16 | static_cast<uint32_t>(LineByte(line, 7)) << 24;
    EXPECT_EQ(code, c.code) << line;
  }
}

TEST_F(VekcanprotTest, LongObjectsAreReadWholeBySegments) {
  // Names that end inside, at the end of, and one after a segment of seven bytes.
  for (const char* name : {"Drive", "Servo-7", "Servo-08", "Thirteen byte", "Fourteen bytes", "A servo drive of 30 chars....."}) {
    SCOPED_TRACE(name);
    nodes.clear();
    AddNode({.nodeId = 6, .deviceName = name});
    Open();
    ASSERT_TRUE(Send("6 GOBJ 1008 00"));
    EXPECT_EQ(Answer(ztest::kWaitMs, 3), name);
    ASSERT_TRUE(Send("6 GOBJ 1017 00"));
    EXPECT_EQ(Answer(ztest::kWaitMs, 3), "0") << "the transfer is closed";
    p.CloseCom();
  }
}

TEST_F(VekcanprotTest, ASegmentedUploadThatGoesWrongEndsWithAnAbortLine) {
  struct Case {
    const char* name;
    simcan::SdoFaults faults;
    const char* answer;
    bool weAbort;
  } cases[] = {
      {"the server aborts", {.abortAtSegment = 1, .abortCode = 0x08000020}, "SDO abort 0x08000020", false},
      {"a wrong toggle bit", {.badToggleAtSegment = 2}, "SDO abort 0x05030000", true},
      {"a silent server", {.silentAtSegment = 1}, "SDO abort 0x05040000", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    nodes.clear();
    AddNode({.nodeId = 6, .deviceName = "A name of three segments", .sdoFaults = c.faults});
    Open();
    BusLog log;
    ASSERT_TRUE(Send("6 GOBJ 1008 00"));
    const uint32_t t0 = zplat::GetTickCount();
    // The wait's time-out is each segment's: a silent server ends the
    // exchange after one of them, not after the sum. A server that answers
    // gets a wait it cannot run out of on a loaded machine.
    const bool silent = c.faults.silentAtSegment >= 0;
    EXPECT_EQ(Answer(silent ? 1000 : ztest::kWaitMs, 3), c.answer);
    if (silent) {
      EXPECT_LT(zplat::TickDiff(zplat::GetTickCount(), t0), 5000u) << "each segment within the time-out";
    }
    const auto sent = SentTo(0x606);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().data[0] == 0x80, c.weAbort);
    // The next exchange works.
    ASSERT_TRUE(Send("6 SOBJ 2002 00 9"));
    EXPECT_EQ(Answer(ztest::kWaitMs, 3), "OK");
    ASSERT_TRUE(Send("6 GOBJ 2002 00"));
    EXPECT_EQ(Answer(ztest::kWaitMs, 3), "9");
    p.CloseCom();
  }
}

TEST_F(VekcanprotTest, ScanReportsTheNodesWithTheirIdentity) {
  AddNode({.nodeId = 2, .vendor = 0x1A5, .product = 0x77, .revision = 3, .serial = 1001});
  AddNode({.nodeId = 5, .serial = 1002});
  AddNode({.nodeId = 255, .serial = 1003});  // not configured: not found
  AddNode({.nodeId = 12, .serial = 1004});   // outside the range
  Open();
  std::vector<ScanNodeRecord> table(kScanTableSize);
  ASSERT_EQ(p.Scan(1, 10, 0, table.data()), 2);
  EXPECT_EQ(table[0].NodeNr, 2);
  EXPECT_STREQ(table[0].Description1, "Vendor-ID 0x000001A5");
  EXPECT_STREQ(table[0].Description2, "Product 0x00000077 Rev. 0x00000003");
  EXPECT_STREQ(table[0].Description3, "Serial 1001");
  EXPECT_EQ(table[0].TypeId, 402);
  EXPECT_STREQ(table[0].PluginName, "CtrlKindCANopen");
  EXPECT_EQ(table[0].Param1, 0x1A5);
  EXPECT_EQ(table[0].Param2, 0x77);
  EXPECT_EQ(table[1].NodeNr, 5);
  EXPECT_EQ(p.Scan(12, 12, 0, table.data()), 1);
  EXPECT_EQ(p.Scan(20, 30, 0, table.data()), 0);
  // Clipping leaves nodes 2, 5 and 12. The unconfigured node at 255 is outside the range in any
  // case.
  EXPECT_EQ(p.Scan(-5, 1000, 0, table.data()), 3) << "the range is clipped to 1-127";
  EXPECT_EQ(p.Scan(1, 10, 0, nullptr), 0);
}

TEST_F(VekcanprotTest, ScanReportsABusyReceiveRing) {
  AddNode({.nodeId = 1});
  Open();
  auto chatter = simcan::Bus::Local().Open("chatter", 500);
  for (int i = 0; i < 80; ++i) chatter->Send(MakeFrame(0x181, {1}));
  ASSERT_TRUE(ztest::WaitFor([&] { return posts.lines >= 80; }));
  std::vector<ScanNodeRecord> table(kScanTableSize);
  EXPECT_EQ(p.Scan(1, 10, 0, table.data()), -1);
  EXPECT_EQ(p.Scan(1, 10, 0, table.data()), 1) << "drained by the first attempt";
}

TEST_F(VekcanprotTest, ReceivedFramesArePostedAndReadAsLines) {
  Open();
  auto peer = simcan::Bus::Local().Open("peer", 500);
  peer->Send(MakeFrame(0x185, {0xDE, 0xAD}));
  auto rtr = MakeFrame(0x186, {}, true);
  peer->Send(rtr);
  ASSERT_TRUE(ztest::WaitFor([&] { return posts.lines >= 2; }));
  char buf[kAnswerBufferSize];
  ASSERT_EQ(p.ReadAnswer(buf), 1);
  std::string line = buf;
  EXPECT_EQ(line.substr(0, 13), "RX ID=185 L=2");
  EXPECT_EQ(LineByte(line, 0), 0xDE);
  EXPECT_EQ(LineByte(line, 1), 0xAD);
  ASSERT_EQ(p.ReadAnswer(buf), 1);
  EXPECT_EQ(std::string(buf).substr(26), "RTR");
  EXPECT_EQ(p.ReadAnswer(buf), 0);
}

// A remote frame read through each of the five modules, each of which
// marks it its own way.
TEST_F(VekcanprotTest, RemoteFramesAreShownAsSuchOverEveryModule) {
  StoreSimulatedAdapters();
  auto peer = simcan::Bus::Local().Open("peer", 500);
  for (const char* s : {"\\CAN\\Canvoy3.dll", "\\CAN\\Canvoy2.dll", "\\CAN\\Candock.dll", "\\CAN\\Harlocan.dll",
                        "\\CAN\\Canpost.dll"}) {
    SCOPED_TRACE(s);
    ASSERT_EQ(p.InitInterface(ModulePath(s).c_str()), 1);
    p.EnableEvent(posts.window.Handle(), WM_ZV_ANSWER);
    Open();
    auto rtr = MakeFrame(0x705, {}, true);
    rtr.len = 1;
    peer->Send(rtr);
    peer->Send(MakeFrame(0x705, {}));  // a data frame without data is no remote frame
    std::vector<std::string> lines;
    char buf[kAnswerBufferSize];
    ASSERT_TRUE(ztest::WaitFor([&] {
      while (p.ReadAnswer(buf) == 1) lines.push_back(buf);
      return lines.size() >= 2;
    }));
    EXPECT_EQ(lines[0].substr(0, 13), "RX ID=705 L=1");
    EXPECT_EQ(lines[0].substr(26), "RTR") << lines[0];
    EXPECT_EQ(lines[1].substr(0, 13), "RX ID=705 L=0");
    EXPECT_EQ(lines[1].find("RTR"), std::string::npos) << lines[1];
    p.CloseCom();
  }
}

TEST_F(VekcanprotTest, TraceFramesBecomeBinaryAnswers) {
  zplat::SetTimeout("CanTraceSdo", 20);
  Open();
  // The node a command addresses is the one traced; nobody answers there.
  ASSERT_TRUE(Send("4 GOBJ 1000 00"));
  EXPECT_EQ(Answer(20), "");
  ASSERT_EQ(p.BinMode(0, 255, 1, 1, 0, 0), 1);
  auto peer = simcan::Bus::Local().Open("peer", 500);
  // Signed 24-bit values: 16 and -1, then 476945 and -8388608.
  peer->Send(MakeFrame(0x284, {0x10, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 7}));
  peer->Send(MakeFrame(0x284, {0x11, 0x47, 0x07, 0x00, 0x00, 0x80, 31}));
  ASSERT_TRUE(ztest::WaitFor([&] { return posts.binary >= 2; }));
  int32_t a = 0, b = 0, c = 0;
  ASSERT_EQ(p.ReadBin(&a, &b, &c), 1);
  EXPECT_EQ(a, 16);
  EXPECT_EQ(b, -1);
  EXPECT_EQ(c, 7);
  ASSERT_EQ(p.ReadBin(&a, &b, &c), 1);
  EXPECT_EQ(a, 476945);
  EXPECT_EQ(b, -8388608);
  EXPECT_EQ(c, 31);
}

// Object commands typed into the command box are sent without a wait for
// their answer: the program reads the received lines when the answer frame
// has come, and that finishes the transfer (a download first learns the
// object's size); a command typed before ends the open transfer.
TEST_F(VekcanprotTest, TypedObjectCommandsAreCarriedToTheirEnd) {
  auto& node = AddNode({.nodeId = 5, .kbit = 500});
  Open();
  ASSERT_TRUE(Send("5 SOBJ 2001 00 -7"));
  ASSERT_TRUE(Send("5 SOBJ 2002 00 9"));
  ASSERT_TRUE(Send("5 GOBJ 1018 04"));
  std::vector<std::string> lines;
  char buf[kAnswerBufferSize];
  ASSERT_TRUE(ztest::WaitFor([&] {
    while (p.ReadAnswer(buf) == 1) lines.push_back(buf);
    return lines.size() >= 3;
  })) << lines.size() << " lines";
  EXPECT_EQ(lines, (std::vector<std::string>{"OK", "OK", "1"}));
  EXPECT_EQ(node.Object(0x2001, 0), 0xFFF9u);
  EXPECT_EQ(node.Object(0x2002, 0), 9u);
}

// A trace set up while a typed command's transfer is open: the set-up's
// own exchanges with the node leave that command its answer.
TEST_F(VekcanprotTest, ATraceSetUpKeepsTheAnswerOfAnOpenCommand) {
  auto& node = AddNode({.nodeId = 5, .kbit = 500, .motor = true});
  Open();
  ASSERT_TRUE(Send("5 GOBJ 1018 04"));
  ASSERT_EQ(p.BinMode(200, 201, 1, 2, 0, 0), 1);
  EXPECT_EQ(node.Object(0x2100, 1), 200u);
  EXPECT_EQ(node.Object(0x2100, 4), 2u);
  std::vector<std::string> lines;
  char buf[kAnswerBufferSize];
  ASSERT_TRUE(ztest::WaitFor([&] {
    while (p.ReadAnswer(buf) == 1) lines.push_back(buf);
    return std::find(lines.begin(), lines.end(), "1") != lines.end();
  })) << "the command's answer; lines read: " << lines.size();
}

// Which node a trace goes to: the program hands a scan the node chosen
// before it (0 in a fresh set-up) and chooses after it; the controller-type
// plug-in then addresses the chosen node with its commands.
struct TraceNodeCase {
  const char* name;
  std::vector<int> nodes;  // simulated drives on the bus
  int handed;              // NodeNr handed to the scan
  int addressed;           // node of an object command after the scan, 0 = none
  int traced;              // the node that must get the trace
};

class TraceNode : public VekcanprotTest, public ::testing::WithParamInterface<TraceNodeCase> {};

TEST_P(TraceNode, TheTraceGoesToTheNodeTheProgramTalksTo) {
  const TraceNodeCase& c = GetParam();
  std::map<int, simcan::CanOpenNode*> drives;
  for (int id : c.nodes) drives[id] = &AddNode({.nodeId = id, .kbit = 500, .motor = true});
  Open();
  std::vector<ScanNodeRecord> table(kScanTableSize);
  zplat::SetTimeout("CanScanProbe", 500);  // generous on a loaded machine; 3-8 holds few empty IDs
  ASSERT_EQ(p.Scan(3, 8, c.handed, table.data()), static_cast<int>(c.nodes.size()));
  if (c.addressed) {
    ASSERT_TRUE(Send(std::to_string(c.addressed) + " GOBJ 1000 00"));
    ASSERT_NE(Answer(), "");
  }
  // Actual position and position set point, one sample per request, 2 ms.
  ASSERT_EQ(p.BinMode(200, 201, 1, 2, 0, 0), 1);
  ASSERT_EQ(p.BinRequest(), 1);
  ASSERT_TRUE(ztest::WaitFor([&] { return posts.binary >= 1; })) << "no trace frame";
  int32_t a = -1, b = -1, code = 0;
  ASSERT_EQ(p.ReadBin(&a, &b, &code), 1);
  EXPECT_EQ(a, 0) << "the motor at rest at position 0";
  EXPECT_EQ(b, 0);
  EXPECT_EQ(code, 2) << "the first sample of a run tells the sample time";
  for (auto& [id, node] : drives) {
    SCOPED_TRACE(id);
    EXPECT_EQ(node->Drive()->TraceAnswers(), id == c.traced ? 1 : 0);
    EXPECT_EQ(node->Object(0x2100, 1), id == c.traced ? 200u : 0u) << "the sources go to the traced node";
    EXPECT_EQ(node->Object(0x2100, 4), id == c.traced ? 2u : 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    , TraceNode,
    ::testing::Values(TraceNodeCase{"FreshSetUp", {5}, 0, 0, 5}, TraceNodeCase{"StoredChoiceFound", {5, 7}, 7, 0, 7},
                      TraceNodeCase{"StoredChoiceGone", {5, 7}, 3, 0, 5},
                      TraceNodeCase{"ChosenAfterTheScan", {5, 7}, 0, 7, 7}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VekcanprotTest, OpeningFailuresAreReported) {
  EXPECT_EQ(p.InitCom(1, 9600, 0), 2) << "a serial port is not for this plug-in";
  EXPECT_NE(p.InitCom(0, 800, 0), 1);
  EXPECT_EQ(p.SendCmd("TRANSMIT 7E5 5A"), 0) << "nothing goes out while closed";
  char buf[kAnswerBufferSize];
  EXPECT_EQ(p.WaitAnswer(10, 0, buf), 0);
  // Unbinding the module changes the result of InitCom from a refused setting to -2, so the checks
  // that need a bound module come first.
  p.CloseInterface();
  EXPECT_EQ(p.InitCom(0, 500, 0), -2) << "no module bound";
  EXPECT_EQ(p.InitInterface((DistDir() + "Plugin/Interface/CAN/Missing.so").c_str()), 0);
  EXPECT_EQ(p.InitInterface(nullptr), 0);
}

// The wizard's global configuration of one unconfigured drive.
TEST_F(VekcanprotTest, GlobalLssConfigurationGivesTheDriveItsNodeId) {
  auto& node = AddNode({.nodeId = 255, .kbit = 500});
  Open();
  ASSERT_TRUE(Send("TRANSMIT 7E5 04 01 00 00 00 00 00 00"));
  ASSERT_TRUE(Send("TRANSMIT 7E5 5E 00 00 00 00 00 00 00"));
  std::string a = Answer();
  EXPECT_EQ(LineByte(a, 0), 0x5E);
  EXPECT_EQ(LineByte(a, 1), 0xFF);
  ASSERT_TRUE(Send("TRANSMIT 7E5 11 0A 00 00 00 00 00 00"));
  a = Answer();
  EXPECT_EQ(LineByte(a, 0), 0x11);
  EXPECT_EQ(LineByte(a, 1), 0);
  ASSERT_TRUE(Send("TRANSMIT 7E5 13 00 03 00 00 00 00 00"));
  EXPECT_EQ(LineByte(Answer(), 1), 0);
  ASSERT_TRUE(Send("TRANSMIT 7E5 17 00 00 00 00 00 00 00"));
  a = Answer();
  EXPECT_EQ(LineByte(a, 0), 0x17);
  EXPECT_EQ(LineByte(a, 1), 0);
  ASSERT_TRUE(Send("TRANSMIT 7E5 04 00 00 00 00 00 00 00"));
  ASSERT_TRUE(ztest::WaitFor([&] { return node.NodeId() == 10; }));
  EXPECT_EQ(node.StoredNodeId(), 10);
  EXPECT_EQ(node.StoredBitTiming(), 3);
  std::vector<ScanNodeRecord> table(kScanTableSize);
  ASSERT_EQ(p.Scan(1, 10, 0, table.data()), 1);
  EXPECT_EQ(table[0].NodeNr, 10);
}

TEST_F(VekcanprotTest, BitRateSearchFindsTheDriveAtItsRate) {
  const simcan::CanOpenNode& node = AddNode({.nodeId = 1, .kbit = 250});
  int found = -1;
  for (int kbit : {500, 1000, 20, 50, 125, 250}) {
    Open(kbit);
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(Send("TRANSMIT 700 12 34 56 78"));
    Send("TRANSMIT 7E5 04 01 00 00 00 00 00 00");
    Send("TRANSMIT 7E5 5A");
    // At a wrong rate nobody hears, and the wait runs out; at the drive's
    // the answer must come, so that wait is one a loaded machine keeps.
    if (LineByte(Answer(kbit == node.Rate() ? ztest::kWaitMs : 200), 0) == 0x5A) {
      found = kbit;
      break;
    }
    p.CloseCom();
  }
  EXPECT_EQ(found, 250);
}

TEST_F(VekcanprotTest, SelectiveSwitchPicksOnlyTheAddressedDrive) {
  auto& a = AddNode({.nodeId = 255, .vendor = 0x1A5, .product = 0x100, .serial = 258});
  auto& b = AddNode({.nodeId = 255, .vendor = 0x1A5, .product = 0x100, .serial = 259});
  Open();
  for (const char* c : {"TRANSMIT 7E5 46 A5010000000000", "TRANSMIT 7E5 47 00010000000000",
                        "TRANSMIT 7E5 48 00000000000000", "TRANSMIT 7E5 49 FFFFFFFF000000",
                        "TRANSMIT 7E5 4A 02010000000000", "TRANSMIT 7E5 4B 02010000000000"})
    ASSERT_TRUE(Send(c));
  EXPECT_EQ(LineByte(Answer(), 0), 0x4F);
  for (const char* c : {"TRANSMIT 7E5 40 A5010000000000", "TRANSMIT 7E5 41 00010000000000",
                        "TRANSMIT 7E5 42 00000000000000", "TRANSMIT 7E5 43 02010000000000"})
    ASSERT_TRUE(Send(c));
  EXPECT_EQ(LineByte(Answer(), 0), 0x44);
  EXPECT_EQ(a.State(), simcan::CanOpenNode::LssState::Configuration);
  EXPECT_EQ(b.State(), simcan::CanOpenNode::LssState::Waiting);
  ASSERT_TRUE(Send("TRANSMIT 7E5 11 21 00 00 00 00 00 00"));
  EXPECT_EQ(LineByte(Answer(), 0), 0x11);
  ASSERT_TRUE(Send("TRANSMIT 7E5 17 00 00 00 00 00 00 00"));
  EXPECT_EQ(LineByte(Answer(), 0), 0x17);
  ASSERT_TRUE(Send("TRANSMIT 7E5 04 00 00 00 00 00 00 00"));
  ASSERT_TRUE(ztest::WaitFor([&] { return a.NodeId() == 0x21; }));
  EXPECT_EQ(b.NodeId(), 255);
}

TEST_F(VekcanprotTest, FailedStoreIsAnsweredWithItsErrorCode) {
  auto& node = AddNode({.nodeId = 1, .storeError = 2});
  Open();
  Send("TRANSMIT 7E5 04 01 00 00 00 00 00 00");
  ASSERT_TRUE(Send("TRANSMIT 7E5 17 00 00 00 00 00 00 00"));
  const std::string a = Answer();
  EXPECT_EQ(LineByte(a, 0), 0x17);
  EXPECT_EQ(LineByte(a, 1), 2);
  EXPECT_EQ(node.StoredNodeId(), 1);
}

// The program side and the nodes in separate processes: the module finds
// the broker through ZORVAN_CANBUS.
TEST_F(VekcanprotTest, ScansNodesOfASimulatedBusInAnotherProcess) {
  const std::string sock = env.Path("bus.sock");
  ztest::ChildProcess bus({SIMCANBUS_PATH, "--socket", sock, "--nodes", "3", "--first-id", "2", "--rate", "125"});
  ASSERT_TRUE(bus.Started());
  setenv("ZORVAN_CANBUS", sock.c_str(), 1);
  // The broker takes connections (its socket file comes a moment before).
  ASSERT_TRUE(ztest::WaitFor([&] { return simcan::OpenPort("probe", 125) != nullptr; }));
  for (const char* module : {"\\CAN\\Canvoy3.dll", "\\CAN\\Canvoy2.dll"}) {
    SCOPED_TRACE(module);
    zplat::TRegistry reg;
    reg.OpenKey("Software\\Kestrowan\\Axiscope\\3.0", true);
    reg.WriteString("VCIBoard", "board_type", "1");
    ASSERT_EQ(p.InitInterface(ModulePath(module).c_str()), 1);
    ASSERT_EQ(p.InitCom(0, 125, 0), 1);
    std::vector<ScanNodeRecord> table(kScanTableSize);
    ASSERT_EQ(p.Scan(1, 10, 0, table.data()), 3);
    EXPECT_EQ(table[0].NodeNr, 2);
    EXPECT_EQ(table[2].NodeNr, 4);
    EXPECT_STREQ(table[2].Description3, "Serial 3");
    ASSERT_TRUE(Send("TRANSMIT 7E5 04 01 00 00 00 00 00 00"));
    ASSERT_TRUE(Send("TRANSMIT 7E5 5A"));
    EXPECT_EQ(LineByte(Answer(), 0), 0x5A);
    Send("TRANSMIT 7E5 04 00 00 00 00 00 00 00");
    p.CloseCom();
  }
  // The bus process goes away under an open connection: every call fails
  // at once or after its time-out, none hangs, closing still works.
  for (const char* module : {"\\CAN\\Canvoy3.dll", "\\CAN\\Canvoy2.dll", "\\CAN\\Harlocan.dll"}) {
    SCOPED_TRACE(module);
    if (std::string(module).find("Harlocan") != std::string::npos) {
      zplat::TRegistry reg(zplat::RegRoot::LocalMachine);
      reg.OpenKey("Software\\Kestrowan\\Axiscope\\3.0\\HarloBoard", true);
      reg.WriteInteger("NetNo", 0);
      reg.WriteString("BoardId", "SIMBOARD");
    }
    ASSERT_EQ(p.InitInterface(ModulePath(module).c_str()), 1);
    ASSERT_EQ(p.InitCom(0, 125, 0), 1);
  }
  unsetenv("ZORVAN_CANBUS");
  bus.End(SIGKILL);
  // The module notices the bus going.
  EXPECT_TRUE(ztest::WaitFor([&] { return !Send("TRANSMIT 7E5 5A"); }));
  const uint32_t t0 = zplat::GetTickCount();
  EXPECT_FALSE(Send("TRANSMIT 7E5 5A"));
  EXPECT_EQ(Answer(100), "");
  std::vector<ScanNodeRecord> table(kScanTableSize);
  EXPECT_EQ(p.Scan(1, 3, 0, table.data()), 0);
  p.CloseCom();
  EXPECT_LT(zplat::TickDiff(zplat::GetTickCount(), t0), 10000u) << "none hangs";
}

}  // namespace
