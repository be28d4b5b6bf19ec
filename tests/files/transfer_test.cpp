// Program and parameter downloads, listings, uploads and comparisons of the
// transfer engine against the protocol plug-in double.
#include "TransferFixture.h"
#include "core/MainStrings.h"
#include "platform/BusyCursor.h"
#include "shared/Messages.h"

using V = std::vector<std::string>;

// ---- downloads -----------------------------------------------------------------

TEST_F(TransferTest, ProgramDownloadSendsCommandAndArgumentInItsBracket) {
  // With exactly one node found the lines go out bare; with two, and also with zero, they carry
  // the prefix 4.
  struct Row {
    int32_t nodesFound;
    V sent;
  };
  // Shows how a program line is reduced before sending: comment and blanks go, a leading node
  // number is dropped, letters become capitals and a decimal part is cut. So "  3 la 1000 ;
  // target" becomes LA1000, and "LA1000.5" becomes LA1000 as well. The comment line, the empty
  // line and "'x" send nothing, which leaves four commands out of seven lines.
  const V file = {"; a program", "", "  3 la 1000 ; target", "M", "v-50", "LA1000.5", "'x"};
  const Row rows[] = {
      {1, {"LA1000", "M", "V-50", "LA1000"}},
      {2, {"4LA1000", "4M", "4V-50", "4LA1000"}},
      {0, {"4LA1000", "4M", "4V-50", "4LA1000"}},
  };
  Controller();
  for (const auto& r : rows) {
    fakeprot::S().log.clear();
    NodeExplorer.NodesFound = r.nodesFound;
    Answers({"ignored", "OK", "OK"});  // the wait after the opening query, two answers
    app->SendProgramFile(file);
    EXPECT_EQ(Sent(), r.sent) << r.nodesFound;
  }
  // The whole order, the last run.
  const V calls = fakeprot::Calls();
  // The first wait belongs to the opening query and takes "ignored". Of the three collecting
  // waits, two get an OK and the third finds the queue empty, which ends the collection. The
  // closing query and its wait still come before flow control is reset.
  const V expected = {"kvSetMotionXON()",       "Query(0)",
                      "kvWaitMotionAnswer(1000,4)", "kvSendMotionCommand(4LA1000)",
                      "kvSendMotionCommand(4M)",    "kvSendMotionCommand(4V-50)",
                      "kvSendMotionCommand(4LA1000)", "kvWaitMotionAnswer(1000,0)",
                      "kvWaitMotionAnswer(1000,0)", "kvWaitMotionAnswer(1000,0)",
                      "Query(1)",                   "kvWaitMotionAnswer(1000,4)",
                      "kvResetMotionXON()"};
  EXPECT_EQ(calls, expected);
  // The history is not cleared between runs, so three runs with two answers each give six entries.
  // The text taken by the wait after the opening query never appears here.
  EXPECT_EQ(window->history, (V{"B:OK", "B:OK", "B:OK", "B:OK", "B:OK", "B:OK"}));
}

TEST_F(TransferTest, ParameterDownloadPrefixesWholeLinesPacesAndWaitsAfterSobj) {
  // Unlike program lines, parameter lines keep their comment, case and blanks: " DEC 400" goes out
  // as "4 DEC 400". Only lines with no command at all are left out.
  const V file = {"SP3000 ; max speed", "", "; only a comment", "sobj 1 2", "3AC500", " DEC 400"};
  Controller();
  {
    // Each entry is the result of one wait and its text, used up in order. SOBJ takes the first,
    // the collection shows the second and stops at the result 2, so "late" is never fetched.
    std::lock_guard<std::mutex> g(fakeprot::S().m);
    fakeprot::S().waits.push_back({1, "SOBJ-OK"});  // the confirmation of SOBJ
    fakeprot::S().waits.push_back({1, "OK"});
    fakeprot::S().waits.push_back({2, "two"});  // not exactly 1: collection ends
    fakeprot::S().waits.push_back({1, "late"});
  }
  app->SendParameterFile(file);
  // A line with a node number of its own goes to that node, without the prefix.
  EXPECT_EQ(Sent(), (V{"4SP3000 ; max speed", "4sobj 1 2", "3AC500", "4 DEC 400"}));
  // The wait for SOBJ comes directly after its own line, before the next one is sent. Query(12)
  // follows the reset of flow control, whereas the program download makes its closing query before
  // the reset.
  const V expected = {"kvSetMotionXON()",
                      "kvSendMotionCommand(4SP3000 ; max speed)",
                      "kvSendMotionCommand(4sobj 1 2)",
                      "kvWaitMotionAnswer(1000,3)",
                      "kvSendMotionCommand(3AC500)",
                      "kvSendMotionCommand(4 DEC 400)",
                      "kvWaitMotionAnswer(1000,0)",
                      "kvWaitMotionAnswer(1000,0)",
                      "kvResetMotionXON()",
                      "Query(12)"};
  EXPECT_EQ(fakeprot::Calls(), expected);
  EXPECT_EQ(window->history, V{"B:OK"}) << "the confirmation of SOBJ is not shown";
}

// With no command to send, the queries and flow control still run in full. Nothing is queued, so
// the collection ends after a single silent wait.
TEST_F(TransferTest, DownloadOfNothingStillRunsTheBracket) {
  Controller();
  app->SendProgramFile({"; nothing", "  "});
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(fakeprot::Calls(), (V{"kvSetMotionXON()", "Query(0)", "kvWaitMotionAnswer(1000,4)",
                                  "kvWaitMotionAnswer(1000,0)", "Query(1)", "kvWaitMotionAnswer(1000,4)",
                                  "kvResetMotionXON()"}));
}

TEST_F(TransferTest, DownloadsRestoreFlowControlBracketAndCursorWhenSomethingFails) {
  QueryController* c = Controller();
  // The opening query throws. The closing query and the reset must run all the same, or the
  // plug-in and the line would stay in download state.
  c->throwOn = 0;
  tw->fileLines = {"V100"};
  // Sets a known start, so that the check after the exception tells whether the download put the
  // cursor back.
  zplat::SetBusyCursor(false);
  EXPECT_THROW(app->FileTransfer().DownloadProgram(), std::runtime_error);
  EXPECT_EQ(fakeprot::CallsOf("kvResetMotionXON").size(), 1u);
  EXPECT_EQ(fakeprot::CallsOf("Query(1)").size(), 1u) << "the plug-in's bracket is closed";
  EXPECT_FALSE(zplat::IsBusyCursor());

  fakeprot::S().log.clear();
  // The closing query itself failing.
  Answers({"x", "answer"});
  // Here the normal path has already made the closing query when the exception comes. The clean-up
  // must notice this and not make it again, while the reset is still due.
  c->throwOn = 1;
  EXPECT_THROW(app->SendProgramFile({"V100"}), std::runtime_error);
  EXPECT_EQ(fakeprot::CallsOf("kvResetMotionXON").size(), 1u);
  EXPECT_EQ(fakeprot::CallsOf("Query(1)").size(), 1u) << "no second closing query";

  fakeprot::S().log.clear();
  // Query(12) is made after flow control has been reset. The exception still reaches the caller,
  // and the clean-up must not reset a second time.
  c->throwOn = 12;
  EXPECT_THROW(app->SendParameterFile({"SP1"}), std::runtime_error);
  EXPECT_EQ(fakeprot::CallsOf("kvResetMotionXON").size(), 1u);
}

TEST_F(TransferTest, DownloadStepsTakeTheWindowsLinesOnlyWhenItAgrees) {
  Controller();
  // The window is asked for its lines before anything is sent, and its refusal ends the action.
  // Downloads ask with true, comparisons with false.
  tw->linesAnswer = false;
  zw_send_message(window->WindowHandle(), WM_ZV_DOWNLOAD_PROGRAM, 0, 0);
  zw_send_message(window->WindowHandle(), WM_ZV_DOWNLOAD_PARAMS, 0, 0);
  EXPECT_EQ(tw->asked, (std::vector<bool>{true, true}));
  EXPECT_TRUE(fakeprot::Calls().empty()) << "a refused transfer sends nothing";
  tw->linesAnswer = true;
  tw->fileLines = {"SP100"};
  Answers({"OK"});
  zw_send_message(window->WindowHandle(), WM_ZV_DOWNLOAD_PARAMS, 0, 0);
  EXPECT_EQ(Sent(), V{"4SP100"});
  EXPECT_GE(window->repaints, 1);
  EXPECT_TRUE(zplat::DialogLog().empty()) << "a download reports nothing itself";
}

// A download that did not reach the node is a failure, not a success: the
// plug-in refusing a line, or a node that answers nothing to lines that went
// out. The window then says "Motion Controller antwortet nicht!".
TEST_F(TransferTest, DownloadThatTheNodeDoesNotAnswerIsReported) {
  using W = std::vector<std::pair<int32_t, std::string>>;
  // One table serves both kinds of download; the flag program picks the function to call. The
  // count sent includes a line that the plug-in refused, because the call was made.
  struct Row {
    const char* name;
    bool program;
    V file;
    int32_t sendResult;
    W waits;  // results of the plug-in's waits, in order; then silence
    bool delivered;
    std::size_t sent;
  };
  // One answer in any of the waits that count is enough: in "only the closing answered" the
  // collection stays silent and the closing wait alone makes it a success. The confirmation of
  // SOBJ counts in the same way. A refused line outweighs a queued OK, and a file without commands
  // succeeds even though the plug-in would refuse lines.
  const Row rows[] = {
      // Program: the wait after the opening query, the collection, the wait
      // after the closing query.
      {"program answered", true, {"V100", "M"}, 1, {{0, ""}, {1, "OK"}, {1, "OK"}}, true, 2},
      {"program: only the closing answered", true, {"V100", "M"}, 1, {{0, ""}, {0, ""}, {1, "OK"}}, true, 2},
      {"program: the node is silent", true, {"V100", "M"}, 1, {}, false, 2},
      {"program: a line refused", true, {"V100", "M", "EN"}, 0, {}, false, 1},
      {"program: nothing to send", true, {"; nur Kommentar", ""}, 0, {}, true, 0},
      // Parameters: SOBJ waits for its confirmation, then the collection.
      {"parameters answered", false, {"SP100", "AC5"}, 1, {{1, "OK"}}, true, 2},
      {"parameters: the SOBJ confirmation", false, {"SOBJ 1 2"}, 1, {{1, "OK"}}, true, 1},
      {"parameters: the node is silent", false, {"SP100", "SOBJ 1 2"}, 1, {}, false, 2},
      {"parameters: a line refused", false, {"SP100", "AC5"}, 0, {{1, "OK"}}, false, 1},
  };
  Controller();
  for (const Row& r : rows) {
    fakeprot::S().log.clear();
    {
      std::lock_guard<std::mutex> g(fakeprot::S().m);
      fakeprot::S().sendResult = r.sendResult;
      // Assigning replaces what the previous row left unread; a leftover OK would turn a silent
      // node into an answering one.
      fakeprot::S().waits.assign(r.waits.begin(), r.waits.end());
    }
    const bool delivered = r.program ? app->SendProgramFile(r.file) : app->SendParameterFile(r.file);
    EXPECT_EQ(delivered, r.delivered) << r.name;
    EXPECT_EQ(Sent().size(), r.sent) << r.name << ": a refused line ends the sending";
    EXPECT_EQ(fakeprot::CallsOf("kvResetMotionXON").size(), 1u) << r.name;
  }

  // Where a person meets it: the plug-in's download actions.
  for (uint32_t msg : {WM_ZV_DOWNLOAD_PROGRAM, WM_ZV_DOWNLOAD_PARAMS}) {
    zplat::ClearDialogLog();
    // The last row left the plug-in refusing lines. It has to accept them again, so that the error
    // box comes from the silence of the node.
    fakeprot::S().sendResult = 1;
    fakeprot::S().waits.clear();
    tw->fileLines = {"V100"};
    zplat::SetBusyCursor(false);
    zw_send_message(window->WindowHandle(), msg, 0, 0);
    EXPECT_EQ(Box().first, "Motion Controller antwortet nicht!") << msg;
    EXPECT_EQ(Box().second, zplat::MsgIcon::Error) << msg;
    EXPECT_FALSE(zplat::IsBusyCursor()) << "the box comes with the normal cursor";
  }
}

// ---- listings ----------------------------------------------------------------

TEST_F(TransferTest, UploadFileResults) {
  // waitCalls counts the collecting waits, including the one that finds silence and the one made
  // after the end line.
  struct Row {
    const char* name;
    std::vector<std::pair<int32_t, std::string>> waits;
    int32_t result;
    V lines;
    int waitCalls;
  };
  // The line "end:n" closes a listing and its number becomes the result. One more wait follows and
  // its text is dropped: V100, M, end:5 and after take four waits but give two lines. "end:0"
  // means an empty program only when no line came before it; after V100 the result is plain 0.
  // Text, negative numbers and numbers too big for 32 bits give 0 too, while "end:12 Bytes" gives
  // 12. The match is case-sensitive, so "END:3" is an ordinary line.
  const Row rows[] = {
      {"length", {{1, "V100"}, {1, "M"}, {1, "end:5"}, {1, "after"}}, 5, {"V100", "M"}, 4},
      {"empty", {{1, "end:0"}, {1, "after"}}, kUploadEmpty, {}, 2},
      {"silent at once", {}, kUploadNoAnswer, {}, 1},
      {"silent after a line", {{1, "V100"}}, kUploadNoAnswer, {"V100"}, 2},
      {"length zero", {{1, "V100"}, {1, "end:0"}}, 0, {"V100"}, 3},
      {"length not a number", {{1, "V100"}, {1, "end:abc"}}, 0, {"V100"}, 3},
      {"negative length", {{1, "V100"}, {1, "end:-1"}}, 0, {"V100"}, 3},
      {"length too big", {{1, "V100"}, {1, "end:99999999999"}}, 0, {"V100"}, 3},
      {"digits then text", {{1, "V100"}, {1, "end:12 Bytes"}}, 12, {"V100"}, 3},
      {"END: is no end", {{1, "END:3"}, {1, "end:3"}}, 3, {"END:3"}, 3},
  };
  Controller();
  for (const auto& r : rows) {
    fakeprot::S().log.clear();
    {
      std::lock_guard<std::mutex> g(fakeprot::S().m);
      fakeprot::S().waits.assign(r.waits.begin(), r.waits.end());
    }
    // The old content must be gone in all rows, even when the node is silent at once and no line
    // arrives.
    V lines{"stale"};
    EXPECT_EQ(app->UploadFile(lines, 1), r.result) << r.name;
    EXPECT_EQ(lines, r.lines) << r.name;
    const V calls = fakeprot::Calls();
    // The checks below index from both ends of the call list, so a shorter list has to stop the
    // test here.
    ASSERT_GE(calls.size(), 5u) << r.name;
    EXPECT_EQ(calls[0], "kvDisableMotionComEvent()") << r.name;
    EXPECT_EQ(calls[1], "Query(10)") << r.name;
    EXPECT_EQ(calls[2], "kvGetMotionFile(4,1)") << r.name;
    EXPECT_EQ(calls[calls.size() - 2], "Query(11)") << r.name;
    EXPECT_EQ(calls.back(), "kvEnableMotionComEvent(1025)") << r.name;
    EXPECT_EQ(static_cast<int>(fakeprot::CallsOf("kvWaitMotionAnswer(1000,0)").size()), r.waitCalls) << r.name;
  }
  // The event is switched off during a listing so that the waits get the answers; switching it on
  // again must name the main window.
  EXPECT_EQ(fakeprot::S().hwnd, window->WindowHandle()) << "the main window gets the answers again";
}

TEST_F(TransferTest, ListingBracketHoldsWhenThePluginFails) {
  QueryController* c = Controller();
  // The query that opens the listing throws. Its counterpart, Query(11), and the re-enabling of
  // the event must still follow, with the event last.
  c->throwOn = 10;
  V lines;
  EXPECT_THROW(app->UploadFile(lines, 0), std::runtime_error);
  EXPECT_EQ(fakeprot::Calls().back(), "kvEnableMotionComEvent(1025)");
  EXPECT_EQ(fakeprot::CallsOf("Query(11)").size(), 1u);
}

TEST_F(TransferTest, ParameterListingSkipsEmptyLinesAndNeedsNoQueries) {
  QueryController* c = Controller();
  c->parameters = {"SP3000", "", "AC500"};
  V lines{"stale"};
  app->ReadParameterListing(lines);
  EXPECT_EQ(lines, (V{"SP3000", "AC500"}));
  EXPECT_TRUE(fakeprot::CallsOf("Query").empty());
  // The empty entry is skipped and does not end the reading: three entries take four calls.
  EXPECT_EQ(fakeprot::CallsOf("GetParameterLines").size(), 4u);
  // Without a controller type there is no source for the lines, and the list is emptied instead of
  // keeping the previous result.
  app->UnloadControllerType();
  app->ReadParameterListing(lines);
  EXPECT_TRUE(lines.empty());
}

TEST_F(TransferTest, CompareWithControllerModes) {
  // result is 0 for no difference, a line number counted from 1, or one of the upload codes passed
  // through unchanged.
  struct Row {
    int32_t mode;
    V file;
    std::vector<std::pair<int32_t, std::string>> waits;
    int32_t result;
  };
  // In mode 0 the lines are compared here. Comment lines are skipped but still counted, so LA5
  // against M is reported as 3. A file that runs on past the listing gives 0. In mode 1 the
  // listing itself marks a difference with "PC--": "DI PC--" is the fourth line listed, yet the
  // result is 3, the place of DI in the file.
  const Row rows[] = {
      {0, {"V100", "M"}, {{1, "V100"}, {1, "M"}, {1, "end:5"}}, 0},
      {0, {"; c", "V100", "LA5"}, {{1, "V100"}, {1, "M"}, {1, "end:5"}}, 3},
      {0, {"V100", "M", "EXTRA"}, {{1, "V100"}, {1, "M"}, {1, "end:5"}}, 0},
      {0, {"V100"}, {{1, "end:0"}}, kUploadEmpty},
      {0, {"V100"}, {{1, "V100"}}, kUploadNoAnswer},
      {1, {"V100", "M", "DI"}, {{1, "V100"}, {1, "X1"}, {1, "M"}, {1, "DI PC--"}, {1, "end:5"}}, 3},
      {1, {"V100", "M"}, {{1, "V100 PC--"}, {1, "M"}, {1, "end:5"}}, 1},
      {1, {"V100", "M"}, {{1, "V100"}, {1, "M"}, {1, "end:5"}}, 0},
  };
  Controller();
  for (const auto& r : rows) {
    fakeprot::S().log.clear();
    {
      std::lock_guard<std::mutex> g(fakeprot::S().m);
      fakeprot::S().waits.assign(r.waits.begin(), r.waits.end());
    }
    EXPECT_EQ(app->CompareWithController(r.file, r.mode), r.result) << r.mode << " " << r.file.size();
    EXPECT_EQ(fakeprot::CallsOf("kvGetMotionFile").at(0), "kvGetMotionFile(4," + std::to_string(r.mode) + ")");
  }
}

// ---- uploads into the window ------------------------------------------------------

TEST_F(TransferTest, UploadProgramReports) {
  struct Row {
    int32_t lParam;
    std::vector<std::pair<int32_t, std::string>> waits;
    QString text;
    zplat::MsgIcon icon;
    V upload;
  };
  // The message parameter selects the unit shown: 0 gives Byte and 7 gives Word. Lines received
  // before the node fell silent still reach the window, together with the error box. A length of 0
  // after a line is neither success nor a known code, hence the text with the bare number.
  const Row rows[] = {
      {0, {{1, "V100"}, {1, "M"}, {1, "end:5"}}, zcore::LoadStr(32) + " 5 Byte", zplat::MsgIcon::None, {"V100", "M"}},
      {7, {{1, "V100"}, {1, "end:2"}}, zcore::LoadStr(32) + " 2 Word", zplat::MsgIcon::None, {"V100"}},
      {0, {{1, "V100"}}, zcore::LoadStr(12), zplat::MsgIcon::Error, {"V100"}},
      {0, {{1, "end:0"}}, zcore::LoadStr(53), zplat::MsgIcon::Error, {}},
      {0, {{1, "V100"}, {1, "end:0"}}, "Unknown Errorcode 0", zplat::MsgIcon::Error, {"V100"}},
  };
  Controller();
  for (const auto& r : rows) {
    zplat::ClearDialogLog();
    fakeprot::S().log.clear();
    {
      std::lock_guard<std::mutex> g(fakeprot::S().m);
      fakeprot::S().waits.assign(r.waits.begin(), r.waits.end());
    }
    zw_send_message(window->WindowHandle(), WM_ZV_UPLOAD_PROGRAM, 1, r.lParam);
    EXPECT_EQ(Box(), std::make_pair(r.text, r.icon)) << r.text.toStdString();
    EXPECT_EQ(tw->upload, r.upload);
    EXPECT_EQ(fakeprot::CallsOf("kvGetMotionFile").at(0), "kvGetMotionFile(4,1)");
    EXPECT_FALSE(zplat::IsBusyCursor());
  }
  // Five rows, five questions to the window, each with kind 1. The two parameter uploads ask with
  // kind 2.
  EXPECT_EQ(tw->prepared, (std::vector<int32_t>(5, 1)));
}

TEST_F(TransferTest, CancelledUploadSendsNothing) {
  Controller();
  // The window is asked before the node, so a cancelled upload leaves the connection untouched and
  // shows no box.
  tw->prepareAnswer = false;
  for (uint32_t m : {WM_ZV_UPLOAD_PROGRAM, WM_ZV_UPLOAD_PARAMS, WM_ZV_UPLOAD_PARAMFILE})
    zw_send_message(window->WindowHandle(), m, 0, 0);
  EXPECT_EQ(tw->prepared, (std::vector<int32_t>{1, 2, 2}));
  EXPECT_TRUE(fakeprot::Calls().empty());
  EXPECT_TRUE(zplat::DialogLog().empty());
}

TEST_F(TransferTest, UploadParametersAndParameterFileLayout) {
  QueryController* c = Controller();
  c->parameters = {"SP3000", "AC500"};
  app->FileTransfer().UploadParameters();
  EXPECT_EQ(tw->upload, (V{"SP3000", "AC500"}));
  EXPECT_TRUE(zplat::DialogLog().empty());

  // The program listing comes from the queued answers, the parameters from the plug-in. The text
  // "after" is used up by the extra wait behind the end line.
  Answers({"V100", "M", "end:5", "after"});
  app->FileTransfer().UploadParameterFile();
  EXPECT_EQ(tw->upload, (V{";Program Sequence:", "PROGSEQ", "V100", "M", "END", "", ";Parameter Listing:", "SP3000", "AC500"}));
  EXPECT_TRUE(zplat::DialogLog().empty());

  // A node without a program is no error in this upload: END follows PROGSEQ directly and the
  // parameters are still listed. The plain program upload shows an error box in the same case.
  Answers({"end:0", "after"});
  app->FileTransfer().UploadParameterFile();
  EXPECT_EQ(tw->upload, (V{";Program Sequence:", "PROGSEQ", "END", "", ";Parameter Listing:", "SP3000", "AC500"}));
  EXPECT_TRUE(zplat::DialogLog().empty());

  // Silence after V100 still closes the program section with END, but the parameter section is
  // left out and the error is shown.
  Answers({"V100"});
  app->FileTransfer().UploadParameterFile();
  EXPECT_EQ(tw->upload, (V{";Program Sequence:", "PROGSEQ", "V100", "END"}));
  EXPECT_EQ(Box(), std::make_pair(zcore::LoadStr(12), zplat::MsgIcon::Error));
  EXPECT_EQ(tw->prepared, (std::vector<int32_t>(4, 2)));
}

TEST_F(TransferTest, UploadRestoresCursorAndEventWhenTheWindowFails) {
  Controller();
  // The listing is complete when the write throws, so this covers the stretch after the transfer,
  // where the cursor is still to be restored.
  tw->throwOnWrite = true;
  Answers({"V100", "end:4", "x"});
  EXPECT_THROW(app->FileTransfer().UploadProgram(true, 0), std::runtime_error);
  EXPECT_FALSE(zplat::IsBusyCursor());
  EXPECT_EQ(fakeprot::Calls().back(), "kvEnableMotionComEvent(1025)");
}

// ---- comparisons ------------------------------------------------------------------

struct CompareRow {
  // A row holds both sides of a comparison, the lines of the window and what the controller lists,
  // followed by the one box expected.
  const char* name;
  V file;
  std::vector<std::pair<int32_t, std::string>> waits;  // program listing
  V parameters;
  QString text;
  zplat::MsgIcon icon;
};

// Drives comparisons through window messages, as a user action would. Run sets both sides afresh
// for a row and then checks the box, the way the window was asked and the cursor. It needs the
// controller that SetUp stores in ctl.
class CompareTest : public TransferTest {
 protected:
  void Run(uint32_t msg, const CompareRow& r) {
    zplat::ClearDialogLog();
    fakeprot::S().log.clear();
    ctl->parameters = r.parameters;
    tw->fileLines = r.file;
    {
      std::lock_guard<std::mutex> g(fakeprot::S().m);
      fakeprot::S().waits.assign(r.waits.begin(), r.waits.end());
    }
    zw_send_message(window->WindowHandle(), msg, 0, 0);
    EXPECT_EQ(Box(), std::make_pair(r.text, r.icon)) << r.name;
    EXPECT_EQ(tw->asked.back(), false) << r.name;
    EXPECT_FALSE(zplat::IsBusyCursor()) << r.name;
  }
  void SetUp() override {
    // The base fixture has to be set up first, because Controller() builds on it.
    TransferTest::SetUp();
    ctl = Controller();
  }
  QueryController* ctl = nullptr;
  // Initialised when the fixture is constructed, before SetUp runs, so the string must be
  // available without any set-up.
  const QString differ = zcore::LoadStr(27);
};

TEST_F(CompareTest, Program) {
  const std::vector<std::pair<int32_t, std::string>> listing = {{1, "LA1000"}, {1, "M"}, {1, "end:8"}, {1, ""}};
  const CompareRow rows[] = {
      {"equal", {"; prog", "2 la 1000 ; go", "", "M"}, listing, {}, zcore::LoadStr(28), zplat::MsgIcon::None},
      {"differs", {"LA1000", "; x", "V5"}, listing, {}, differ + "\nLine 3: V5", zplat::MsgIcon::Warning},
      {"one line more", {"LA1000", "M", "DI"}, listing, {}, differ + "\nLine 3: DI", zplat::MsgIcon::Warning},
      {"one line fewer", {"LA1000"}, listing, {}, differ, zplat::MsgIcon::Warning},
      {"no command line", {"; only"}, listing, {}, differ, zplat::MsgIcon::Warning},
      {"silent", {"LA1000"}, {}, {}, zcore::LoadStr(12), zplat::MsgIcon::Error},
      {"empty", {"LA1000"}, {{1, "end:0"}}, {}, zcore::LoadStr(53), zplat::MsgIcon::Error},
      {"length 0", {"LA1000"}, {{1, "LA1000"}, {1, "end:0"}}, {}, "Unknown Errorcode 0", zplat::MsgIcon::Error},
  };
  for (const auto& r : rows) Run(WM_ZV_COMPARE_PROGRAM, r);
}

TEST_F(CompareTest, Parameters) {
  const V params = {"SP3000", "AC500", "LL-100000"};
  // The file may list fewer parameters than the controller, in a different order: AC500 and
  // LL-100000 are enough for a match. Each line is compared whole, so "SP3000 ; max" differs from
  // SP3000. A file without any command counts as different.
  const CompareRow rows[] = {
      {"equal", {"AC500", "; c", "LL-100000"}, {}, params, zcore::LoadStr(51), zplat::MsgIcon::None},
      {"comment counts", {"AC500", "SP3000 ; max"}, {}, params, differ + "\nLine 2: SP3000 ; max", zplat::MsgIcon::Warning},
      {"value differs", {"SP2000"}, {}, params, differ + "\nLine 1: SP2000", zplat::MsgIcon::Warning},
      {"no command line", {""}, {}, params, differ, zplat::MsgIcon::Warning},
  };
  for (const auto& r : rows) Run(WM_ZV_COMPARE_PARAMS, r);
}

TEST_F(CompareTest, ParameterFile) {
  const std::vector<std::pair<int32_t, std::string>> listing = {{1, "V100"}, {1, "M"}, {1, "end:5"}, {1, ""}};
  const V params = {"SP3000", "AC500"};
  const V good = {";Program Sequence:", "PROGSEQ", "V100", "M", "END", "", ";Parameter Listing:", "SP3000", "4AC500 ; c"};
  const CompareRow rows[] = {
      {"equal", good, listing, params, zcore::LoadStr(51), zplat::MsgIcon::None},
      {"no PROGSEQ", {"V100", "M", "END", "SP3000"}, listing, params, zcore::LoadStr(78), zplat::MsgIcon::Warning},
      {"no END", {"PROGSEQ", "V100", "M"}, listing, params, zcore::LoadStr(78), zplat::MsgIcon::Warning},
      {"program differs", {"PROGSEQ", "V100", "DI", "END", "SP3000"}, listing, params, differ + "\nLine 3: DI",
       zplat::MsgIcon::Warning},
      {"program longer", {"PROGSEQ", "V100", "M", "EN", "END", "SP3000"}, listing, params, differ + "\nLine 4: EN",
       zplat::MsgIcon::Warning},
      {"program shorter", {"PROGSEQ", "V100", "END", "SP3000"}, listing, params, differ, zplat::MsgIcon::Warning},
      {"nothing compared", {"PROGSEQ", "END", "SP3000"}, listing, params, differ, zplat::MsgIcon::Warning},
      {"node has no program", {"PROGSEQ", "V100", "END", "SP3000"}, {{1, "end:0"}, {1, ""}}, params,
       zcore::LoadStr(53), zplat::MsgIcon::Warning},
      {"both without program", {"PROGSEQ", "END", "SP3000"}, {{1, "end:0"}, {1, ""}}, params, zcore::LoadStr(51),
       zplat::MsgIcon::None},
      {"parameter differs", {"PROGSEQ", "V100", "M", "END", "SP3000", "3 AC 400 ; slow"}, listing, params,
       differ + "\nLine 6: AC400", zplat::MsgIcon::Warning},
      {"no parameters", {"PROGSEQ", "V100", "M", "END"}, listing, params, differ, zplat::MsgIcon::Warning},
      {"silent", good, {}, params, zcore::LoadStr(12), zplat::MsgIcon::Error},
  };
  for (const auto& r : rows) Run(WM_ZV_COMPARE_PARAMFILE, r);
}

TEST_F(CompareTest, RefusedLinesCompareNothing) {
  // All three comparisons must stop at the window's refusal, before any call to the plug-in and
  // without a message.
  tw->linesAnswer = false;
  for (uint32_t m : {WM_ZV_COMPARE_PROGRAM, WM_ZV_COMPARE_PARAMS, WM_ZV_COMPARE_PARAMFILE})
    zw_send_message(window->WindowHandle(), m, 0, 0);
  EXPECT_TRUE(fakeprot::Calls().empty());
  EXPECT_TRUE(zplat::DialogLog().empty());
}
