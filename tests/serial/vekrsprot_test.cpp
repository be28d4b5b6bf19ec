// Vekrsprot over Vexcom4 against the simulated drive line.
#include <chrono>
#include <cstring>
#include <thread>

#include "ProtocolSupport.h"

using namespace std::chrono_literals;

namespace {

// Drives the plug-in end to end: calls on p travel over Vexcom4 to the simulated line, and answers
// come back through Ask and Wait or as events counted by rec, with Count(0) for text lines and
// Count(1) for binary samples. The line carries motion controllers at 1, 3 and 4 and a speed
// controller at 6, which scans must leave out. To prove that nothing more arrives, several tests
// send a further text command and use its answer as a fence.
class VekrsprotTest : public serialtest::ProtocolFixture {
 protected:
  std::string PluginName() const override { return "Vekrsprot"; }
  void ConfigureLine() override {
    line.SetNodes({1, 3, 4});
    line.AddNode(6, sim::NodeKind::SpeedController);
  }
  // Collects one program listing. The "end:" line is kept as the last entry, while a time-out ends
  // the loop without one, so a listing cut short cannot equal the expected vector. Events are off
  // while it waits and are switched on again on both ways out.
  std::vector<std::string> Listing(int node, int number) {
    std::vector<std::string> out;
    p.DisableMotionComEvent();
    p.GetMotionFile(node, number);
    while (true) {
      std::string s = p.Wait();
      if (s == "<none>") break;
      out.push_back(s);
      if (s.rfind("end:", 0) == 0) break;
    }
    p.EnableMotionComEvent(rec.Handle(), WM_ZV_ANSWER);
    return out;
  }
};

TEST_F(VekrsprotTest, CommandsAndNodeAddressedAnswers) {
  EXPECT_EQ(p.Ask("3VER"), "Ver MCS3006 V3.12");
  EXPECT_EQ(p.Ask("4LA-500"), "OK");
  // No answer from a node that is not there: the next line is the next
  // command's answer.
  p.SendMotionCommand("9VER");
  EXPECT_EQ(p.Ask("1XYZ"), "Unknown command") << "no such node";
  EXPECT_EQ(p.Ask("1SP"), "Invalid parameter");
  EXPECT_TRUE(line.WaitForCommand("4LA-500", ztest::kWaitMs));
}

TEST_F(VekrsprotTest, AnswersReachTheWindowWhenNobodyWaits) {
  p.SendMotionCommand("1VER");
  ASSERT_TRUE(ztest::WaitFor([&] { return rec.Count(0) >= 1; }));
  char buf[256];
  ASSERT_NE(p.ReadMotionAnswer(buf), 0);
  EXPECT_STREQ(buf, "Ver MCS3006 V3.12");
  EXPECT_EQ(p.ReadMotionAnswer(buf), 0);
}

TEST_F(VekrsprotTest, ScanReportsTheMotionControllersOfTheRange) {
  ScanNodeRecord table[kScanTableSize];
  // The fill pattern makes untouched records recognisable: an int left alone reads 0x5A5A5A5A,
  // which the check of table[3] relies on.
  std::memset(table, 0x5A, sizeof table);
  rec.Clear();
  ASSERT_EQ(p.ScanMotionNode(0, 7, 1, table), 3);
  const int nodes[] = {1, 3, 4};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    const ScanNodeRecord& r = table[k];
    EXPECT_EQ(r.NodeNr, nodes[k]);
    EXPECT_STREQ(r.Description1, "Ver MCS3006 V3.12");
    EXPECT_EQ(std::string(r.Description2), "SN " + std::to_string(100000 + nodes[k]));
    EXPECT_STREQ(r.Description3, "COM5");
    EXPECT_EQ(r.TypeId, 31);
    EXPECT_STREQ(r.PluginName, "CtrlKindSerialMC");
    EXPECT_EQ(r.Param1, 5);
    EXPECT_EQ(r.Param2, 9600);
  }
  EXPECT_EQ(table[3].NodeNr, 0x5A5A5A5A) << "nothing written past the nodes found";
  // Each number from 0 to 7 must have been asked, also those where no node answers.
  for (int n = 0; n <= 7; ++n) EXPECT_TRUE(line.WaitForCommand(std::to_string(n) + "VER", ztest::kWaitMs)) << n;
  // Posted events still in the queue would not be counted yet, so they are delivered before the
  // zero is checked.
  ztest::ProcessPending();
  EXPECT_EQ(rec.Count(0), 0) << "the scan's answers are not the window's";
  // Events are back afterwards.
  p.SendMotionCommand("1VER");
  EXPECT_TRUE(ztest::WaitFor([&] { return rec.Count(0) == 1; }));
}

TEST_F(VekrsprotTest, ScanOfAnEmptyRangeFindsNothing) {
  ScanNodeRecord table[kScanTableSize];
  EXPECT_EQ(p.ScanMotionNode(10, 12, 1, table), 0);
  EXPECT_EQ(p.ScanMotionNode(5, 2, 1, table), 0);
  // Node 1 lies in this range, so the 0 comes from the null table and not from an empty line.
  EXPECT_EQ(p.ScanMotionNode(0, 2, 1, nullptr), 0);
}

TEST_F(VekrsprotTest, BusyLineAnswersMinusOneUntilTheProgramsStop) {
  line.SetChatter(40);
  ScanNodeRecord table[kScanTableSize];
  // -1 tells a busy line apart from 0, a scan that found nothing.
  EXPECT_EQ(p.ScanMotionNode(0, 4, 1, table), -1);
  // Its "OK" comes after the last chatter line.
  p.SendMotionCommand("DIPROG");
  std::string s;
  do s = p.Wait(ztest::kWaitMs, 1);
  while (s != "OK" && s != "<none>");
  ASSERT_EQ(s, "OK");
  EXPECT_EQ(p.ScanMotionNode(0, 4, 1, table), 3);
}

TEST_F(VekrsprotTest, ProgramIsStoredAndListedBack) {
  EXPECT_NE(p.SetMotionXON(), 0);
  line.SetXoffOnProgramLines(true, 20);
  // Five commands go out but one "OK" is expected, after END. The stored lines carry neither the
  // node number nor the PROGSEQ and END around them.
  for (const char* l : {"3PROGSEQ", "3LA1000", "3M", "3V0", "3END"}) p.SendMotionCommand(l);
  EXPECT_EQ(p.Wait(), "OK");
  EXPECT_NE(p.ResetMotionXON(), 0);
  EXPECT_EQ(line.Program(3), (std::vector<std::string>{"LA1000", "M", "V0"}));
  EXPECT_TRUE(line.Program(1).empty());

  // The number after "end:" is the count of characters in the program lines: LA1000, M and V0 give
  // 6 + 1 + 2 = 9.
  EXPECT_EQ(Listing(3, 0), (std::vector<std::string>{"LA1000", "M", "V0", "end:9"}));
  line.SetProgramCounter(3, 1);
  // The counter starts at zero, so 1 marks the second line. The " PC--" mark is not part of the
  // program, and the total stays 9.
  EXPECT_EQ(Listing(3, 1), (std::vector<std::string>{"LA1000", "M PC--", "V0", "end:9"}));
  EXPECT_EQ(Listing(4, 0), (std::vector<std::string>{"end:0"}));
  EXPECT_TRUE(line.WaitForCommand("3GPROGSEQ1", ztest::kWaitMs));
}

TEST_F(VekrsprotTest, ListingKeepsLinesWithBracesAndTextParsingResumes) {
  line.SetProgram(1, {"IF {x} JMP 2", "A~B"});
  // 12 characters and 3 make 15. Outside a listing, braces and "~" would cut the line, so the text
  // answer below also shows that the listing mode has ended.
  EXPECT_EQ(Listing(1, 0), (std::vector<std::string>{"IF {x} JMP 2", "A~B", "end:15"}));
  EXPECT_EQ(p.Ask("1GSP"), "3000");
}

TEST_F(VekrsprotTest, ParametersChangeAndAreListed) {
  EXPECT_EQ(p.Ask("1SP4000"), "OK");
  EXPECT_EQ(p.Ask("1GSP"), "4000");
  EXPECT_EQ(line.Parameter(1, "SP"), 4000);
  EXPECT_EQ(line.Parameter(3, "SP"), 3000);
  p.SendMotionCommand("1GPARLIST");
  std::vector<std::string> got;
  for (std::string s = p.Wait(); s != "<none>"; s = p.Wait()) {
    got.push_back(s);
    if (s.rfind("end:", 0) == 0) break;
  }
  // Here the number after "end:" counts the parameters, eight of them, not characters as in a
  // program listing.
  EXPECT_EQ(got, (std::vector<std::string>{"AC500", "DEC500", "I50", "LL-100000", "LR100000", "POR20", "PP8",
                                           "SP4000", "end:8"}));
  EXPECT_EQ(p.Ask("1SOBJ 6040 0 15", ztest::kWaitMs, 3), "OK");
}

TEST_F(VekrsprotTest, BinaryReadsFollowTheSimulatedMotor) {
  // 400 ms on the motor's clock after the command.
  line.SetManualMotorClock(true);
  EXPECT_EQ(p.Ask("1EN"), "OK");
  EXPECT_EQ(p.Ask("1V1000"), "OK");
  line.AdvanceMotorClock(400);
  p.SendMotionBinMode(0, 200, 0, 0, 0, 0);
  p.SendMotionBinRequest();
  int32_t v = 0, pos = 0, code = 0;
  ASSERT_EQ(p.WaitMotionBin(ztest::kWaitMs, &v, &pos, &code), 1);
  EXPECT_NEAR(v, 1000, 20);
  // At 1000 rpm the motor covers 50000 increments a second, so 400 ms at full speed would give
  // 20000; the lower bound leaves room for the run-up.
  EXPECT_GT(pos, 10000);  // 3000 increments per revolution
  EXPECT_EQ(code, 1);
  EXPECT_EQ(p.Ask("1V0"), "OK");
}

TEST_F(VekrsprotTest, BlockTraceSendsItsSizeAndSamplesArePosted) {
  p.SendMotionBinMode(17, 255, 5, 2, 0, 0);
  EXPECT_TRUE(line.WaitForCommand("BINTRACE5,2", ztest::kWaitMs));
  rec.Clear();
  // One request brings the whole block: five samples, each posted and read
  // in turn (the sample counter counts up by one).
  p.SendMotionBinRequest();
  ASSERT_TRUE(ztest::WaitFor([&] { return rec.Count(1) == 5; })) << rec.Count(1);
  int32_t first = 0;
  for (int k = 0; k < 5; ++k) {
    int32_t a = 0, b = 9, c = 0;
    EXPECT_NE(p.ReadMotionBinAnswer(&a, &b, &c), 0);
    // The counter's starting value is not fixed, so the first sample sets the base and the others
    // are compared with it.
    if (k == 0) first = a;
    EXPECT_EQ(a, first + k);
    // b starts at 9, so a 0 here was written by the call and is not a leftover.
    EXPECT_EQ(b, 0);
    EXPECT_EQ(c, 2);
  }
  // A text answer comes after anything more the block had sent.
  EXPECT_EQ(p.Ask("1GSP"), "3000");
  ztest::ProcessPending();
  EXPECT_EQ(rec.Count(1), 5) << "a block, not more";
  // Back to single samples: the size goes out once more, then not again.
  line.ClearCommands();
  p.SendMotionBinMode(0, 255, 1, 1, 0, 0);
  p.SendMotionBinMode(0, 255, 1, 1, 0, 0);
  EXPECT_TRUE(line.WaitForCommand("BINTRACE1,1", ztest::kWaitMs));
  // A command behind them has reached the controller after any repeat.
  EXPECT_EQ(p.Ask("1GSP"), "3000");
  // Two identical mode calls leave a single BINTRACE1,1, since the size is sent just when it
  // changes.
  EXPECT_EQ(line.Commands(), (std::vector<std::string>{"BINTRACE1,1", "1GSP"}));
}

TEST_F(VekrsprotTest, WrongBitRateGetsNoAnswerUntilTheRateMatches) {
  line.SetBaud(19200);
  EXPECT_EQ(p.Ask("1VER", 300), "<none>");
  // Opens again at the new rate without a close in between; the plug-in must give up its own hold
  // on the port first.
  ASSERT_EQ(p.InitMotionCom(5, 19200, 0), 1);
  EXPECT_EQ(line.HostBaud(), 19200);
  EXPECT_EQ(p.Ask("1VER"), "Ver MCS3006 V3.12");
}

TEST_F(VekrsprotTest, ClosedPortSendsNothing) {
  p.CloseMotionCom();
  EXPECT_EQ(p.SendMotionCommand("1VER"), 0);
  EXPECT_EQ(p.SendMotionBin(0xC9), 0);
  EXPECT_EQ(p.GetMotionFile(1, 0), 0);
  ScanNodeRecord table[kScanTableSize];
  EXPECT_EQ(p.ScanMotionNode(0, 3, 1, table), 0);
  // The interface stays bound after CloseMotionCom, so the port opens again without another
  // InitInterface.
  EXPECT_EQ(p.InitMotionCom(5, 9600, 0), 1);
  EXPECT_EQ(p.Ask("1VER"), "Ver MCS3006 V3.12");
}

// Walks through the results of InitMotionCom in the order in which setup can fail: 4 while no
// interface is bound, 2 for arguments it rejects, 3 when the port cannot be opened. The fixture is
// not used because it would bind the interface beforehand.
TEST(VekrsprotSetup, InitResultsWithoutInterfaceOrPort) {
  ztest::TestEnv env;
  serialtest::Plugin p;
  ASSERT_TRUE(p.Load("Vekrsprot"));
  EXPECT_EQ(p.InitMotionCom(5, 9600, 0), 4);
  EXPECT_EQ(p.SendMotionCommand("VER"), 0);
  // Filled beforehand so that the check for "" shows the failed wait clearing the buffer.
  char buf[256] = "x";
  EXPECT_EQ(p.WaitMotionAnswer(10, 0, buf), 0);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(p.InitInterface("relative/Vexcom4.so"), 0);
  EXPECT_EQ(p.InitInterface(serialtest::DistPath("Plugin/Interface/Serial/Missing.so").c_str()), 0);
  EXPECT_EQ(p.InitInterface(nullptr), 0);
  ASSERT_GT(p.InitInterface(serialtest::DistPath("Plugin/Interface/Serial/Vexcom4.so").c_str()), 0);
  EXPECT_EQ(p.InitMotionCom(0, 500, 0), 2);
  // Vexcom4 takes the port as a uint8_t, where 256 would wrap to 0, so the range has to be checked
  // before the number is narrowed.
  EXPECT_EQ(p.InitMotionCom(256, 9600, 0), 2);
  EXPECT_EQ(p.InitMotionCom(5, 9600, 0), 3) << "COM5 is not linked";
  EXPECT_EQ(p.InitMotionCom(5, 9600, 1), 2);
  EXPECT_NE(p.CloseInterface(), 0);
}

}  // namespace
