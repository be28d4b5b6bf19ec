// An outside program creates Zorvan4.VexcomClass over the session bus and
// works the simulated serial controller through it: commands and answers,
// node scan and connection choice, program files, binary values and a trace.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include "AutomationBus.h"
#include "TestEnv.h"
#include "core/AutomationServer.h"
#include "simserial/SerialController.h"

namespace {

class AutomationEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "needs a private session bus";
    env = std::make_unique<ztest::TestEnv>();
    sim.SetNodes({1, 2, 3});
    ASSERT_TRUE(sim.Open());
    env->LinkPort(1, sim.SlavePath());
    sim.Start();
    zorvan = std::make_unique<ZorvanUnderTest>(*env, false);
    ASSERT_TRUE(zorvan->Start());
    ASSERT_TRUE(mc.Create()) << mc.LastError.toStdString();
  }
  void TearDown() override {
    zorvan.reset();
    sim.Stop();
    ztest::WaitFor([] { return !NameHasOwner("com.kestrowan.Zorvan4"); });
    env.reset();
  }
  QString WriteFile(const std::string& name, const std::string& text) {
    const std::string p = env->Path(name);
    std::ofstream(p, std::ios::binary) << text;
    return QString::fromStdString(p);
  }
  std::unique_ptr<ztest::TestEnv> env;
  sim::SerialController sim;
  std::unique_ptr<ZorvanUnderTest> zorvan;
  AutomationClient mc;
};

TEST_F(AutomationEndToEnd, CommandsScanAndConnections) {
  mc.Call("SendCommand", {QString("2GSN")});
  EXPECT_EQ(mc.Value("WaitAnswer", {20000, 0}).toString(), "100002");
  EXPECT_EQ(mc.Call("NodeScan", {}, 120000).type(), QDBusMessage::ReplyMessage) << mc.LastError.toStdString();
  EXPECT_EQ(mc.Value("SelectInterface", {QString("COM1"), 0}, 60000).toInt(), 1) << mc.LastError.toStdString();
  // The first node of COM1 is chosen: its number goes in front of commands.
  mc.Call("SendCommand", {QString("GSN")});
  EXPECT_EQ(mc.Value("WaitAnswer", {20000, 0}).toString(), "100001");
  mc.Call("SelectInterfaceNo", {1}, 60000);
  mc.Call("SendCommand", {QString("3VER")});
  EXPECT_EQ(mc.Value("WaitAnswer", {20000, 0}).toString(), "Ver MCS3006 V3.12");
  mc.Call("CloseCom");
  EXPECT_EQ(mc.Value("OpenCom", {}, 30000).toInt(), 1);
  mc.Call("SendCommand", {QString("1GTYP")});
  EXPECT_EQ(mc.Value("WaitAnswer", {20000, 0}).toString(), "31");
  EXPECT_TRUE(zorvan->Running());
}

TEST_F(AutomationEndToEnd, ProgramFilesReachTheNodeAndCompare) {
  // A program file holds only the program lines; the controller-type
  // plug-in opens and closes the node's program entry around them.
  const QString prog = WriteFile("p.mcl", "; Test\r\nV100\r\nLA2000 ; Ziel\r\nM\r\n");
  EXPECT_EQ(mc.Call("SendProgFile", {2, prog}, 60000).type(), QDBusMessage::ReplyMessage);
  EXPECT_EQ(sim.Program(2), (std::vector<std::string>{"V100", "LA2000", "M"}));
  EXPECT_TRUE(sim.Program(1).empty());
  const QString same = WriteFile("same.mcl", "V100\r\nLA2000\r\nM\r\n");
  const QString part = WriteFile("part.mcl", "V100\r\n");
  const QString other = WriteFile("o.mcl", "V100\r\nLA3000\r\n");
  EXPECT_EQ(mc.Value("CompareProgFile", {2, same}, 60000).toInt(), 0) << zorvan->DialogLog().toStdString();
  EXPECT_EQ(mc.Value("CompareProgFile", {2, part}, 60000).toInt(), 0);
  EXPECT_EQ(mc.Value("CompareProgFile", {2, other}, 60000).toInt(), 1);
  EXPECT_EQ(mc.Value("CompareProgFile", {2, WriteFile("x.mcl", "")}, 60000).toInt(), 1);
  // Node 3 holds no program.
  EXPECT_EQ(mc.Value("CompareProgFile", {3, same}, 60000).toInt(), -2);
}

// The controller dies during a long download: the call gets an error, and
// the person at the window a box. (Before, the call returned normally.)
TEST_F(AutomationEndToEnd, ADownloadCutShortByADeadControllerIsAnError) {
  constexpr std::size_t kLines = 20000, kKillAfter = 2000;
  std::string text;
  for (std::size_t i = 0; i < kLines; ++i) text += "LA" + std::to_string(i) + "\r\n";
  const QString prog = WriteFile("long.mcl", text);
  std::atomic<bool> gone{false};
  std::thread killer([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (sim.Program(2).size() < kKillAfter && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    sim.Vanish();
    gone = true;
  });
  const QDBusMessage r = mc.Call("SendProgFile", {2, prog}, 120000);
  killer.join();
  ASSERT_TRUE(gone);
  EXPECT_LT(sim.Program(2).size(), kLines);
  ASSERT_EQ(r.type(), QDBusMessage::ErrorMessage);
  EXPECT_EQ(r.errorName(), zauto::kErrorName);
  EXPECT_EQ(r.errorMessage(), QString::fromUtf8("Motion Controller antwortet nicht!"));
  EXPECT_TRUE(zorvan->DialogLog().contains(QString::fromUtf8("Motion Controller antwortet nicht!")))
      << zorvan->DialogLog().toStdString();
}

TEST_F(AutomationEndToEnd, BinaryValuesAndATrace) {
  // Signal 17 is the drive's sample counter.
  EXPECT_EQ(mc.Call("SetBinMode", {17, 255}, 10000).type(), QDBusMessage::ReplyMessage);
  EXPECT_EQ(mc.Property("BinVal1").toInt(), 0);
  ASSERT_EQ(mc.Value("BinRequest", {20000}).toInt(), 1);
  const int first = mc.Property("BinVal1").toInt();
  ASSERT_EQ(mc.Value("BinRequest", {20000}).toInt(), 1);
  EXPECT_GT(mc.Property("BinVal1").toInt(), first);
  EXPECT_GE(mc.Property("BinTimecode").toInt(), 1);

  // A recording that the controller-type package asks for: the program
  // relays it without any further call.
  const int before = sim.BinaryRequests();
  mc.Call("SendCommand", {QString("TRACESTART 17 0 1 1")});
  EXPECT_TRUE(ztest::WaitFor([&] { return sim.BinaryRequests() > before + 50; })) << sim.BinaryRequests();
  mc.Call("SendCommand", {QString("TRACESTOP")});
  // A command's answer comes over the same line after every request sent
  // before it: one round trip once the stop is in, one more after that.
  auto roundTrip = [&] {
    mc.Call("SendCommand", {QString("1GTYP")});
    return mc.Value("WaitAnswer", {20000, 0}).toString() == "31";
  };
  ASSERT_TRUE(roundTrip());
  const int after = sim.BinaryRequests();
  ASSERT_TRUE(roundTrip());
  EXPECT_LE(sim.BinaryRequests() - after, 1);
}

// The controller-type plug-in's background status query must not take the
// answer an outside client is owed between SendCommand and WaitAnswer.
// With no quiet time the query is due at once after the connection opens;
// the client takes its time between its two calls, as after a slow send.
TEST(AutomationHoldOff, BackgroundQueryLeavesTheClientsAnswer) {
  ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "needs a private session bus";
  auto env = std::make_unique<ztest::TestEnv>();
  sim::SerialController sim;
  sim.SetNodes({1, 2});
  ASSERT_TRUE(sim.Open());
  env->LinkPort(1, sim.SlavePath());
  sim.Start();
  auto zorvan = std::make_unique<ZorvanUnderTest>(*env, false);
  zorvan->SetEnv("ZORVAN_TIMEOUTS", "CtrlKindQuiet=0");
  ASSERT_TRUE(zorvan->Start());
  AutomationClient mc;
  ASSERT_TRUE(mc.Create()) << mc.LastError.toStdString();
  int wrong = 0;
  for (int i = 0; i < 6; ++i) {
    mc.Call("CloseCom");
    ASSERT_EQ(mc.Value("OpenCom", {}, 30000).toInt(), 1);  // the plug-in's refresh is due now
    mc.Call("SendCommand", {QString("2GSN")});
    // The client's own pause between its calls, the case under test (no
    // wait for the program: it may do what it likes meanwhile).
    ztest::Pump(450);
    if (i == 5) sim.ClearCommands();
    const QString answer = mc.Value("WaitAnswer", {20000, 0}).toString();
    if (answer != "100002") ++wrong;
    EXPECT_EQ(answer, "100002") << "round " << i;
  }
  EXPECT_EQ(wrong, 0);
  // The query it held back runs afterwards.
  EXPECT_TRUE(sim.WaitForCommand("1VER", ztest::kWaitMs));
  zorvan.reset();
  sim.Stop();
  ztest::WaitFor([] { return !NameHasOwner("com.kestrowan.Zorvan4"); });
}

}  // namespace
