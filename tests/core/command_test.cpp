// Command channel: parsing, the plug-in's verdict, node prefix, answers.
#include "CoreFixture.h"

// Drives the app's command channel from typed line to answer against a protocol plug-in double.
// The static parser is checked first on its own table; the other tests start from an app whose
// connection is already open. A line passes through the controller plug-in's verdict, where one is
// attached, before it reaches kvSendMotionCommand, and its answer comes back through WaitForAnswer
// or the queue of received lines. The double keeps its call log and its scripted results in the
// shared state behind fakeprot::S(), so tests set results there before acting and read the calls
// afterwards.
TEST(ParseCommandLine, Table) {
  struct Row {
    std::string line;
    int32_t node;
    std::string command, argument, trimmed;
  };
  // A leading number becomes the node only if it fits into 32 bits: 2147483647 is taken, while
  // 2147483648 gives -1 and its digits are still skipped, so the command is A either way. The
  // command is upper-cased and ends at the first character that is neither letter nor underscore.
  // The argument takes digits and minus signs, so LA1000.5 yields 1000. A semicolon or an
  // apostrophe ends parsing, but the stored line keeps the comment and loses just the outer white
  // space.
  const Row rows[] = {
      {"3V100", 3, "V", "100", "3V100"},
      {" 12 la -5000 ; x", 12, "LA", "-5000", "12 la -5000 ; x"},
      {"EN", -1, "EN", "", "EN"},
      {"; comment", -1, "", "", "; comment"},
      {"2;x", 2, "", "", "2;x"},
      {"LA1000.5", -1, "LA", "1000", "LA1000.5"},
      {"\t3V100\r", 3, "V", "100", "3V100"},
      {"99999999999V1", -1, "V", "1", "99999999999V1"},
      {"2147483647A", 2147483647, "A", "", "2147483647A"},
      {"2147483648A", -1, "A", "", "2147483648A"},
      {"v_x-", -1, "V_X", "-", "v_x-"},
      {"'x", -1, "", "", "'x"},
      {"A;5", -1, "A", "", "A;5"},
      {"EN 'c 5", -1, "EN", "", "EN 'c 5"},
      {"-1 EN", -1, "EN", "", "-1 EN"},
      {"3 la-5-3", 3, "LA", "-5-3", "3 la-5-3"},
      {"", -1, "", "", ""},
      {"\xE4V5", -1, "V", "5", "\xE4V5"},
  };
  for (const auto& r : rows) {
    CommandTyp c;
    // Stale values go in first because rows without a node or command expect -1 and an empty text,
    // which the parser has to write itself.
    c.NodeNr = 77;
    c.Command = "stale";
    TZorvanApp::ParseCommandLine(r.line, c);
    EXPECT_EQ(c.NodeNr, r.node) << r.line;
    EXPECT_EQ(c.Command, r.command) << r.line;
    EXPECT_EQ(c.Argument, r.argument) << r.line;
    EXPECT_EQ(c.Line, r.trimmed) << r.line;
  }
}

class CommandTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(MakeConnectedApp());
  }
};

TEST_F(CommandTest, WithoutPluginSentAsTyped) {
  // The prefix is set yet V100 goes out bare: with no plug-in attached nobody asks for the node to
  // be added.
  Ini.NodePrefix = "5";
  EXPECT_EQ(app->SendToController("V100"), 1);
  EXPECT_EQ(fakeprot::Calls(), std::vector<std::string>{"kvSendMotionCommand(V100)"});
}

TEST_F(CommandTest, VerdictsOfThePlugin) {
  struct Row {
    bool script;
    int32_t verdict;
    int32_t sendResult;
    int32_t result;
    const char* sent;  // nullptr: nothing sent
    bool beforeSend, asked;
  };
  // Verdict 0 or below stops the command before the plug-in hears of the sending. 1 sends it as
  // typed, 2 puts the prefix in front, and 3 or 7 both return 3 with nothing sent. Of the send
  // result the low byte counts: 0x100 is a failure and gives 0, 0x101 a success. A running script
  // skips the question, so verdict 2 still sends V100 without the prefix.
  const Row rows[] = {
      {false, 0, 1, 0, nullptr, false, true},      {false, -2, 1, 0, nullptr, false, true},
      {false, 1, 1, 1, "V100", true, true},        {false, 2, 1, 2, "5V100", true, true},
      {false, 3, 1, 3, nullptr, true, true},       {false, 7, 1, 3, nullptr, true, true},
      {false, 1, 0, 0, "V100", true, true},        {false, 1, 0x100, 0, "V100", true, true},
      {false, 2, 0x101, 2, "5V100", true, true},   {true, 0, 1, 1, "V100", true, false},
      {true, 2, 1, 1, "V100", true, false},
  };
  Ini.NodePrefix = "5";
  FakeController* ctl = AttachController();
  for (const auto& r : rows) {
    window->scriptRunning = r.script;
    ctl->verdict = r.verdict;
    ctl->log.clear();
    ctl->filtered.clear();
    fakeprot::S().sendResult = r.sendResult;
    fakeprot::S().log.clear();
    EXPECT_EQ(app->SendToController("V100"), r.result) << r.verdict;
    if (r.sent) {
      EXPECT_EQ(fakeprot::Calls(), std::vector<std::string>{std::string("kvSendMotionCommand(") + r.sent + ")"});
    } else {
      EXPECT_TRUE(fakeprot::Calls().empty());
    }
    EXPECT_EQ(ctl->log.size(), r.beforeSend ? 1u : 0u);
    // Asserted, not expected, because the next check reads element 0.
    ASSERT_EQ(ctl->filtered.size(), r.asked ? 1u : 0u);
    if (r.asked) {
      EXPECT_EQ(ctl->filtered[0].Command, "V");
    }
  }
}

TEST_F(CommandTest, WaitForAnswer) {
  std::string answer;
  fakeprot::S().waits.push_back({5, "pos 12"});
  EXPECT_EQ(app->WaitForAnswer(1000, 4, answer), 5);
  EXPECT_EQ(answer, "pos 12");
  EXPECT_EQ(fakeprot::Calls().back(), "kvWaitMotionAnswer(1000,4)");
  // A failed wait may still leave text behind; the caller must see 0 and an empty answer, not the
  // junk.
  fakeprot::S().waits.push_back({-1, "junk"});
  EXPECT_EQ(app->WaitForAnswer(1000, 0, answer), 0);
  EXPECT_EQ(answer, "");
  EXPECT_EQ(app->WaitForAnswer(10, 0, answer), 0) << "time-out";
  // A plug-in that fills the whole buffer without a terminating zero.
  fakeprot::S().waits.push_back({1, std::string(300, 'x')});
  EXPECT_EQ(app->WaitForAnswer(1000, 0, answer), 1);
  EXPECT_EQ(answer.size(), 255u);
}

TEST_F(CommandTest, TakeReceivedLinesEmptiesTheQueue) {
  // The old entry shows that the caller's list is replaced, not appended to, even when the queue
  // is empty.
  std::vector<std::string> lines{"old"};
  app->TakeReceivedLines(lines);
  EXPECT_TRUE(lines.empty());
  app->QueueReceivedLines({"a", "b"});
  app->TakeReceivedLines(lines);
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(app->QueuedLines().empty());
}

TEST_F(CommandTest, BackgroundCallsNeedPluginAndConnection) {
  app->SuspendBackground();
  app->ResumeBackground();  // no plug-in: nothing happens
  FakeController* ctl = AttachController();
  app->SuspendBackground();
  app->ResumeBackground();
  app->ClosePort();
  app->ResumeBackground();
  // Of three rounds one leaves a trace: the first ran before a plug-in was attached, and the last
  // Resume came after the port was closed.
  EXPECT_EQ(ctl->log, (std::vector<std::string>{"Suspend", "Resume"}));
}
