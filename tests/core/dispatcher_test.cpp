// Message dispatcher: what each plug-in message does, posted through the
// real message layer to the fake main window.
#include "CoreFixture.h"
#include "platform/Operation.h"
#include "platform/SerialDevices.h"
#include "platform/Tick.h"
#include "platform/Timeouts.h"
#include "shared/Messages.h"

// Feeds window messages to the app's dispatcher and checks what each does to the plug-ins and the
// main window. Messages arrive through the fake window, which passes them on to the app. The
// controller double supplies the command text, wait count and mode and collects the results handed
// back to it, while the window double records events, history and command box. The tests start
// from an open connection with no controller attached, so those that need one attach it
// themselves.
class DispatcherTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(MakeConnectedApp());
    zplat::ClearDialogLog();
  }
  // Runs the handler before returning and passes on its result, so the effects can be checked on
  // the next line. Lines from ArriveLines are posted instead and have to be waited for.
  int32_t Send(uint32_t msg, int32_t w = 0, int32_t l = 0) {
    return zw_send_message(window->WindowHandle(), msg, w, l);
  }
};

TEST_F(DispatcherTest, OwnsItsMessageNumbers) {
  // The app is called directly here, so the window is detached and passes nothing on to it
  // meanwhile.
  window->app = nullptr;
  for (uint32_t m = 1024; m <= 1050; ++m) {
    // Gaps such as 1041 and 1047 matter as much as the ranges: false leaves the message to the
    // window.
    const bool owned = m == 1025 || (m >= 1034 && m <= 1040) || (m >= 1042 && m <= 1046) || m == 1048 || m == 1049;
    app->ClosePort();  // keep the handlers from acting
    EXPECT_EQ(app->HandleMessage(m, 0, 0), owned) << m;
  }
  EXPECT_FALSE(app->HandleMessage(WM_CLOSE, 0, 0));
}

TEST_F(DispatcherTest, ReceivedLinesAreOfferedAndQueuedInOrder) {
  FakeController* ctl = AttachController();
  // A line the controller consumes is offered to it but does not reach the queue, which therefore
  // ends with two entries, not three.
  ctl->consume = {"second"};
  fakeprot::ArriveLines({"first", "second", "", "third"});
  ASSERT_TRUE(ztest::WaitFor([&] { return app->QueuedLines().size() == 2; }));
  EXPECT_EQ(app->QueuedLines(), (std::vector<std::string>{"first", "third"}));
  EXPECT_EQ(ctl->offered, (std::vector<std::string>{"first", "second", "third"})) << "empty lines are dropped";
}

TEST_F(DispatcherTest, NothingIsReadWhileNotConnected) {
  app->ClosePort();
  // Counted from after the close, so reads made while connected do not disturb the check.
  fakeprot::S().readCalls = 0;
  fakeprot::ArriveLines({"a"});
  ztest::ProcessPending();  // the announcement is delivered
  EXPECT_EQ(fakeprot::S().readCalls, 0);
  EXPECT_EQ(fakeprot::S().lines.size(), 1u) << "the line stays in the plug-in";
}

TEST_F(DispatcherTest, AFloodOfLinesIsReadInSlices) {
  std::vector<std::string> lines;
  for (int i = 0; i < 2500; ++i) lines.push_back("L" + std::to_string(i));
  // One message announces all 2500 lines, so the dispatcher has to keep itself going after each
  // slice. If it waited for another announcement, the rest would stay in the plug-in.
  fakeprot::ArriveLines(lines, false);
  ASSERT_TRUE(ztest::WaitFor([&] { return app->QueuedLines().size() == 2500; }));
  EXPECT_EQ(app->QueuedLines().front(), "L0");
  EXPECT_EQ(app->QueuedLines().back(), "L2499");
}

TEST_F(DispatcherTest, PluginCommandTable) {
  struct Row {
    std::string text;
    // The wait column is the number of answer lines wanted; the protocol is given one less, so 2
    // becomes kvWaitMotionAnswer(1000,1) and 4 passes 3. A 0 does not wait at all, and 5 makes no
    // call but reports an empty result. wParam is the time limit in milliseconds, with 0 standing
    // for 1000. Mode 0 sends quietly, 1 also writes command and answer to the history, 2 puts the
    // text into the command box without sending, and 9 does nothing.
    int32_t wait, mode, wParam, verdict;
    bool editMode;
    std::vector<std::pair<int32_t, std::string>> answers;
    std::vector<std::string> calls;
    std::vector<std::string> history, commandBox, results;
  };
  // The prefix 3 is added when the text names no node: V100 becomes 3V100, 12V0 keeps its own, -1
  // EN goes out as a bare EN, and the TRANSMIT line stays as it is. In edit mode the command box
  // gets V5 without the prefix. Verdict 0 suppresses the wait and the result along with the
  // sending. In the row with wait 4 the protocol returns 2, and its text is not passed on: the
  // controller gets an empty result.
  const std::vector<Row> rows = {
      {"TRANSMIT 7E5 04", 0, 0, 0, 1, false, {}, {"kvSendMotionCommand(TRANSMIT 7E5 04)"}, {}, {}, {}},
      {"-1 EN", 0, 0, 0, 1, false, {}, {"kvSendMotionCommand(EN)"}, {}, {}, {}},
      {"V100", 0, 0, 0, 1, false, {}, {"kvSendMotionCommand(3V100)"}, {}, {}, {}},
      {"12V0", 0, 0, 0, 1, false, {}, {"kvSendMotionCommand(12V0)"}, {}, {}, {}},
      {"GV", 1, 0, 500, 1, false, {{1, "v 12"}}, {"kvSendMotionCommand(3GV)", "kvWaitMotionAnswer(500,0)"}, {}, {},
       {"v 12"}},
      {"GV", 1, 1, 0, 1, false, {{1, "v 12"}}, {"kvSendMotionCommand(3GV)", "kvWaitMotionAnswer(1000,0)"},
       {"N:3GV", "B:v 12"}, {}, {"v 12"}},
      {"GV", 2, 1, 0, 0, false, {}, {}, {}, {}, {}},
      {"", 2, 0, 0, 1, false, {{1, "ok"}}, {"kvWaitMotionAnswer(1000,1)"}, {}, {}, {"ok"}},
      {"", 4, 0, 0, 1, false, {{2, "two"}}, {"kvWaitMotionAnswer(1000,3)"}, {}, {}, {""}},
      {"", 5, 0, 0, 1, false, {}, {}, {}, {}, {""}},
      {"V5", 0, 2, 0, 1, false, {}, {}, {}, {"3V5"}, {}},
      {"V5", 0, 2, 0, 1, true, {}, {}, {}, {"V5"}, {}},
      {"V5", 0, 9, 0, 1, false, {}, {}, {}, {}, {}},
  };
  Ini.NodePrefix = "3";
  FakeController* ctl = AttachController();
  for (const auto& r : rows) {
    ctl->cmdText = r.text;
    ctl->cmdWait = r.wait;
    ctl->cmdMode = r.mode;
    ctl->verdict = r.verdict;
    ctl->results.clear();
    window->editMode = r.editMode;
    window->history.clear();
    window->commandText.clear();
    fakeprot::S().log.clear();
    // Each queued answer has to be used up by its own row, or it would turn up as the answer of
    // the next.
    for (const auto& a : r.answers) fakeprot::S().waits.push_back(a);
    EXPECT_EQ(Send(WM_ZV_PLUGIN_COMMAND, r.wParam), 1);
    const std::string label = r.text + " w" + std::to_string(r.wait) + " m" + std::to_string(r.mode);
    EXPECT_EQ(fakeprot::Calls(), r.calls) << label;
    EXPECT_EQ(window->history, r.history) << label;
    EXPECT_EQ(window->commandText, r.commandBox) << label;
    EXPECT_EQ(ctl->results, r.results) << label;
  }
  EXPECT_TRUE(env->MessageTexts().isEmpty());
}

TEST_F(DispatcherTest, PortFailureWhileWaitingForThePlugin) {
  FakeController* ctl = AttachController();
  ctl->cmdText = "GV";
  ctl->cmdWait = 1;
  // A negative wait result is a lost port. The window goes offline with the port marked and the
  // user gets the code, yet the controller still receives an empty result, so its request does not
  // stay open.
  fakeprot::S().waits.push_back({-1, ""});
  Send(WM_ZV_PLUGIN_COMMAND);
  EXPECT_EQ(window->events, std::vector<std::string>{"offline1"});
  EXPECT_EQ(env->MessageTexts(), QStringList{QString("Fehler beim Öffnen der Schnittstelle COM1 ! (Code -1)\n") + zplat::DiagnoseComPort(1).text});
  EXPECT_EQ(ctl->results, std::vector<std::string>{""});
}

TEST_F(DispatcherTest, PluginMessagesWithoutPluginAreSwallowed) {
  EXPECT_EQ(Send(WM_ZV_PLUGIN_COMMAND), 1);
  // Just the low byte goes out: 0x1234 gives 0x34, which is 52. With wParam 0 no answer is
  // awaited.
  EXPECT_EQ(Send(WM_ZV_BINARY, 0, 0x1234), 1);
  EXPECT_EQ(fakeprot::Calls(), std::vector<std::string>{"kvSendMotionBin(52)"});
}

TEST_F(DispatcherTest, Disconnect) {
  // The node count is what the controller gets back as the result of the disconnect, here the text
  // 3.
  NodeExplorer.Interfaces[0].FoundNodes = 3;
  FakeController* ctl = AttachController();
  Send(WM_ZV_DISCONNECT);
  EXPECT_FALSE(app->Connected());
  EXPECT_EQ(NodeExplorer.CurrentInterface, 0) << "the binding stays";
  EXPECT_EQ(fakeprot::Calls(), std::vector<std::string>{"kvCloseMotionCom()"});
  EXPECT_EQ(window->events, std::vector<std::string>{"offline0"});
  EXPECT_EQ(ctl->log, std::vector<std::string>{"Suspend"});
  EXPECT_EQ(ctl->results, std::vector<std::string>{"3"});
  EXPECT_EQ(window->repaints, 2);
}

TEST_F(DispatcherTest, BitRateRememberChangeRestore) {
  FakeController* ctl = AttachController();
  Send(WM_ZV_DISCONNECT);
  // lParam 1 reports no result and rate 0 opens no port, but the window still goes online. The
  // current 9600 is kept for the later -1 to restore.
  Send(WM_ZV_BITRATE, 0, 1);
  Send(WM_ZV_BITRATE, 57600, 0);
  EXPECT_EQ(Ini.ConnectionSettings[0].BaudNo, 6);
  Send(WM_ZV_BITRATE, -1, 0);
  EXPECT_EQ(NodeExplorer.Interfaces[0].BaudRate, 9600);
  EXPECT_EQ(Ini.ConnectionSettings[0].BaudNo, 6) << "restoring does not store";
  EXPECT_EQ(fakeprot::CallsOf("kvInitMotionCom"),
            (std::vector<std::string>{"kvInitMotionCom(1,57600,0)", "kvInitMotionCom(1,9600,0)"}));
  // Four messages give three results: 0 is the node count from the disconnect, and the other two
  // are the rates set by the reopenings with lParam 0.
  EXPECT_EQ(ctl->results, (std::vector<std::string>{"0", "57600", "9600"}));
  EXPECT_EQ(window->events, (std::vector<std::string>{"offline0", "online", "online", "online"}));
  // A rate outside the table changes the connection but not the stored number.
  Send(WM_ZV_BITRATE, 12345, 1);
  EXPECT_EQ(NodeExplorer.Interfaces[0].BaudRate, 12345);
  EXPECT_EQ(Ini.ConnectionSettings[0].BaudNo, 6);
  // A failed reopen: offline with the port marked, an empty result.
  fakeprot::S().initComResult = 2;
  ctl->results.clear();
  Send(WM_ZV_BITRATE, 9600, 0);
  EXPECT_EQ(window->events.back(), "offline1");
  EXPECT_EQ(ctl->results, std::vector<std::string>{""});
}

TEST_F(DispatcherTest, BitRateOfCanIsStoredInTheCanSlot) {
  // Bit 8 selects COM9, so the list holds COM9 at index 0 and CAN at index 1.
  Ini.ComPorts = 1 << 8;  // COM9
  Ini.CANPort = 1;
  app->BuildConnectionList();
  ASSERT_EQ(app->OpenConnection(1, 0, false), TOpenResult::Connected);
  Send(WM_ZV_BITRATE, 500, 1);
  // Stored numbers depend on the kind of connection: 4 stands for 500 here and for 19200 on the
  // serial port below. Each rate has to be looked up in the table of its own kind and written to
  // its own slot.
  EXPECT_EQ(Ini.ConnectionSettings[kCanSlot].BaudNo, 4);
  EXPECT_EQ(Ini.ConnectionSettings[SlotOfCom(9)].BaudNo, 3);
  ASSERT_EQ(app->OpenConnection(0, 0, false), TOpenResult::Connected);
  Send(WM_ZV_BITRATE, 19200, 1);
  EXPECT_EQ(Ini.ConnectionSettings[SlotOfCom(9)].BaudNo, 4) << "COM9 lives in slot 10";
  EXPECT_EQ(Ini.ConnectionSettings[8].BaudNo, 4);
}

TEST_F(DispatcherTest, DisconnectAndBitRateWithoutCurrentConnection) {
  ASSERT_EQ(app->OpenConnection(0, 0, false), TOpenResult::Connected);
  // The app is connected first and then switched to a plug-in that cannot be loaded, which leaves
  // no current connection, that is index -1.
  Ini.ConnectionSettings[0].Protocol = "\\Serial\\Missing.dll";
  app->BuildConnectionList();
  ASSERT_EQ(app->OpenConnection(0, 0, false), TOpenResult::ProtocolNotLoaded);
  FakeController* ctl = AttachController();
  Send(WM_ZV_DISCONNECT);
  Send(WM_ZV_BITRATE, 57600, 0);
  Send(WM_ZV_BITRATE, 57600, 1);
  EXPECT_EQ(ctl->results, (std::vector<std::string>{"0", ""}));
  EXPECT_EQ(window->events, (std::vector<std::string>{"offline0", "offline1", "online"}));
  // Still 3, so with index -1 the new rate was not written to the settings either.
  EXPECT_EQ(Ini.ConnectionSettings[0].BaudNo, 3);
}

TEST_F(DispatcherTest, BinaryExchangeAndScanRequest) {
  FakeController* ctl = AttachController();
  // The four values are the return code, two values and a last number; the controller is given the
  // first value, -42, as text.
  fakeprot::S().bins.push_back({1, -42, 7, 3});
  // With wParam 1 the exchange is set up, requested and awaited. The low byte of lParam, 5,
  // becomes the first argument of the mode call.
  Send(WM_ZV_BINARY, 1, 0x70005);
  EXPECT_EQ(fakeprot::Calls(), (std::vector<std::string>{"kvSendMotionBinMode(5,255,0,0,0,0)",
                                                         "kvSendMotionBinRequest()", "kvWaitMotionBin(1000)"}));
  EXPECT_EQ(ctl->results, std::vector<std::string>{"-42"});
  Send(WM_ZV_BINARY, 1, 5);  // no answer: nothing reported
  EXPECT_EQ(ctl->results.size(), 1u);
  Send(WM_ZV_SCAN_ALL);
  EXPECT_EQ(window->events, std::vector<std::string>{"scan0"});
}

// Transfers and scans asked for while another operation lets events through
// are refused; once it has ended the same requests work.
TEST_F(DispatcherTest, TransferAndScanRequestsInsideAnOperationAreRefused) {
  AttachController();
  {
    // Marks an operation as running until the closing brace, so the scan request after the block
    // is outside it and goes through.
    zplat::OperationScope running;
    for (uint32_t m : {WM_ZV_UPLOAD_PARAMS, WM_ZV_DOWNLOAD_PARAMS, WM_ZV_COMPARE_PARAMS, WM_ZV_UPLOAD_PROGRAM,
                       WM_ZV_DOWNLOAD_PROGRAM, WM_ZV_COMPARE_PROGRAM, WM_ZV_UPLOAD_PARAMFILE, WM_ZV_COMPARE_PARAMFILE,
                       WM_ZV_SCAN_ALL})
      EXPECT_EQ(Send(m), 1) << m;
  }
  EXPECT_TRUE(fakeprot::CallsOf("kvGetMotionFile").empty());
  EXPECT_TRUE(window->events.empty());
  EXPECT_TRUE(env->MessageTexts().isEmpty());
  Send(WM_ZV_SCAN_ALL);
  EXPECT_EQ(window->events, std::vector<std::string>{"scan0"});
}

// The plug-in's own exchange waits while the answer to a command that went
// out for someone else is owed; inside a call of ours it is served.
TEST_F(DispatcherTest, PluginExchangeWaitsWhileAnAnswerIsOwed) {
  FakeController* ctl = AttachController();
  ctl->cmdText = "VER";
  ctl->cmdWait = 1;
  // A command sent without a wait behind it leaves its answer owed, which is the state the
  // plug-in's request has to respect.
  ASSERT_GT(app->SendToController("GSN"), 0);
  EXPECT_TRUE(app->AnswerOwed());
  fakeprot::S().log.clear();
  Send(WM_ZV_PLUGIN_COMMAND);
  EXPECT_TRUE(fakeprot::Calls().empty()) << "refused: nothing sent, nothing waited for";
  EXPECT_TRUE(ctl->results.empty());
  // Queued after the refusal on purpose: an exchange served too early would have found no answer
  // here, and in use could have taken the one meant for the first sender.
  fakeprot::S().waits.push_back({1, "100003"});
  std::string answer;
  // Receiving the answer settles the debt, after which the same plug-in request is served.
  EXPECT_EQ(app->WaitForAnswer(500, 0, answer), 1);
  EXPECT_EQ(answer, "100003") << "the owner gets its answer";
  EXPECT_FALSE(app->AnswerOwed());
  fakeprot::S().waits.push_back({1, "Ver"});
  Send(WM_ZV_PLUGIN_COMMAND);
  EXPECT_EQ(ctl->results, std::vector<std::string>{"Ver"});

  // An answer nobody waits for is owed only for a while.
  zplat::SetTimeout("AnswerOwed", 50);
  ASSERT_GT(app->SendToController("GSN"), 0);
  EXPECT_TRUE(app->AnswerOwed());
  // 80 is past the limit of 50, so the debt lapses without the test having to sleep.
  zplat::SetTickOffset(80);  // the while passes on the tick counter
  EXPECT_FALSE(app->AnswerOwed());
  // Offset and time limits are kept outside the fixture, so they are put back for the tests that
  // follow.
  zplat::SetTickOffset(0);
  zplat::ClearTimeouts();
}
