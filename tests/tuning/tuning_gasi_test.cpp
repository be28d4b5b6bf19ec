// The plug-ins' command interface for the tuning assistant: which controller
// commands each code becomes, and how the reads turn answers into records.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "TuningGasi.h"

using namespace ctrlkind;

namespace {

// Records the commands and answers from a table ("" = no answer).
struct Line {
  std::vector<std::string> sent;
  std::map<std::string, std::string> answers;
  // The returned function keeps a pointer to this Line and looks the answer up at every call. So
  // the Line has to outlive the Gasi object built on it, and a test can change answers between two
  // reads without building a new one.
  Exchanger Exchange() {
    return [this](const std::string& c) -> std::optional<std::string> {
      sent.push_back(c);
      auto it = answers.find(c);
      // Three outcomes: a command missing from the table gets a plain OK, an empty entry gives
      // nullopt for no answer, and anything else is returned word for word. The command is
      // recorded before the lookup, so unanswered ones count as sent too.
      if (it == answers.end()) return std::string("OK");
      if (it->second.empty()) return std::nullopt;
      return it->second;
    };
  }
};

// One row: a command code with its value, and the exact commands, in order, that each controller
// kind has to send for it.
struct CodeCase {
  int32_t code, value;
  std::vector<std::string> serial, canopen;
};

class Codes : public ::testing::TestWithParam<CodeCase> {};

TEST_P(Codes, BecomeTheKindsCommands) {
  const CodeCase& c = GetParam();
  // Two separate lines, so that the serial and the CANopen commands are recorded apart.
  Line s, o;
  // Position control on the serial side first asks where the drive is and then moves to that
  // place: the answer 1234 comes back as LA1234 in its row. The other rows never read it.
  s.answers["GPOS"] = "1234";
  SerialGasi(s.Exchange()).Execute(c.code, c.value);
  CANopenGasi(o.Exchange()).Execute(c.code, c.value);
  EXPECT_EQ(s.sent, c.serial);
  EXPECT_EQ(o.sent, c.canopen);
}

// Whole lists are compared, so a missing, extra or reordered command fails a row. The two
// configuration codes at the end have empty lists: they must send nothing at all.
INSTANTIATE_TEST_SUITE_P(
    , Codes,
    ::testing::Values(CodeCase{kGasiEnable, 0, {"EN"}, {" SOBJ 6040 00 15"}},
                      CodeCase{kGasiDisable, 0, {"DI"}, {" SOBJ 6040 00 6"}},
                      CodeCase{kGasiSave, 0, {"SAVE"}, {" SOBJ 1010 01 1702257011"}},
                      CodeCase{kGasiMoveAbsolute, -500, {"LA-500", "M"},
                               {" SOBJ 607A 00 -500", " SOBJ 6060 00 1", " SOBJ 6040 00 15", " SOBJ 6040 00 31"}},
                      CodeCase{kGasiPositionControl, 0, {"GPOS", "LA1234", "M"}, {" SOBJ 6060 00 1"}},
                      CodeCase{kGasiVelocity, 1000, {"V1000"}, {" SOBJ 6060 00 3", " SOBJ 60FF 00 1000"}},
                      CodeCase{kGasiSetPOR, 40, {"POR40"}, {" SOBJ 60F9 01 40"}},
                      CodeCase{kGasiSetPP, 12, {"PP12"}, {" SOBJ 60FB 01 12"}},
                      CodeCase{kGasiHome, 0, {"HO"}, {" SOBJ 6060 00 6", " SOBJ 6040 00 15", " SOBJ 6040 00 31"}},
                      CodeCase{kGasiConfigClose, 0, {}, {}}, CodeCase{kGasiConfigOpen, 0, {}, {}}));

TEST(SerialReads, ActualValuesAndState) {
  Line l;
  // GPP answers with an error text and GLR with nothing. Neither fails its read: the gain becomes
  // 0 and the upper limit its default.
  l.answers = {{"GN", "-12"}, {"GSP", "3000"}, {"GPOS", "5000"}, {"GPOR", "20"}, {"GPP", "Unknown command"},
               {"GST", "3"},  {"GLL", "-2000"}, {"GLR", ""}};
  SerialGasi g(l.Exchange());
  DriveActualValues v;
  ASSERT_TRUE(g.ReadActualValues(v));
  EXPECT_EQ(v.Speed, -12);
  EXPECT_EQ(v.MaxSpeed, 3000);
  EXPECT_EQ(v.Position, 5000);
  EXPECT_EQ(v.GainPOR, 20);
  EXPECT_EQ(v.GainPP, 0) << "a speed controller has no PP";
  DriveState s;
  ASSERT_TRUE(g.ReadDriveState(s));
  EXPECT_EQ(s.Enabled, 1);
  EXPECT_EQ(s.UnitsPerStep, 1);
  EXPECT_EQ(s.LowestPosition, -2000);
  EXPECT_EQ(s.HighestPosition, 100000) << "no answer: the default limit";
  l.answers["GST"] = "";
  EXPECT_FALSE(g.ReadDriveState(s)) << "a drive that does not answer has no state";
  // Unlike GPP above, an error text for the speed makes the whole read fail.
  l.answers["GN"] = "Invalid parameter";
  EXPECT_FALSE(g.ReadActualValues(v));
}

TEST(CANopenReads, StatuswordAndAborts) {
  Line l;
  // The keys carry the leading space of the real commands. Without it the lookup would miss and
  // the read would get OK instead of the value.
  l.answers = {{" GOBJ 6041 00", "39"},        {" GOBJ 607D 01", "SDO abort 0x06020000"}, {" GOBJ 607D 02", "50000"},
               {" GOBJ 606C 00", "-5"},        {" GOBJ 607F 00", "4000"},                  {" GOBJ 6064 00", "77"},
               {" GOBJ 60F9 01", "30"},        {" GOBJ 60FB 01", "9"}};
  CANopenGasi g(l.Exchange());
  DriveState s;
  ASSERT_TRUE(g.ReadDriveState(s));
  EXPECT_EQ(s.Enabled, 1) << "0x27: operation enabled";
  EXPECT_EQ(s.LowestPosition, -100000) << "an aborted limit: the default";
  EXPECT_EQ(s.HighestPosition, 50000);
  DriveActualValues v;
  ASSERT_TRUE(g.ReadActualValues(v));
  EXPECT_EQ(v.Speed, -5);
  EXPECT_EQ(v.MaxSpeed, 4000);
  EXPECT_EQ(v.Position, 77);
  EXPECT_EQ(v.GainPOR, 30);
  EXPECT_EQ(v.GainPP, 9);
  // Object reads answer the bytes unsigned: the signed objects come out signed.
  l.answers[" GOBJ 606C 00"] = "4294967291";
  // Values from 2^31 up stand for negative ones, found by taking off 2^32 = 4294967296: 4294965296
  // becomes -2000, and 4294867296 below becomes -100000.
  l.answers[" GOBJ 6064 00"] = "4294965296";
  l.answers[" GOBJ 607D 01"] = "4294867296";
  ASSERT_TRUE(g.ReadActualValues(v));
  EXPECT_EQ(v.Speed, -5);
  EXPECT_EQ(v.Position, -2000);
  ASSERT_TRUE(g.ReadDriveState(s));
  EXPECT_EQ(s.LowestPosition, -100000);
  // A limit that aborts falls back to its default, but without the statusword there is no state to
  // report, so the read fails.
  l.answers[" GOBJ 6041 00"] = "SDO abort 0x06020000";
  EXPECT_FALSE(g.ReadDriveState(s));
  // 35 is 0x23 and differs from the 0x27 above only in bit 2, so that bit alone turns Enabled from
  // 1 to 0.
  l.answers[" GOBJ 6041 00"] = "35";
  ASSERT_TRUE(g.ReadDriveState(s));
  EXPECT_EQ(s.Enabled, 0) << "0x23: switched on, not enabled";
}

}  // namespace
