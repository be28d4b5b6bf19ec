// Canvoy2 through its exports, over the VCI2 layer on the in-process bus.
#include <QApplication>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <thread>

#include "CanModule.h"
#include "ModalAnswer.h"
#include "TestEnv.h"
#include "platform/BusyCursor.h"
#include "platform/Registry.h"
#include "platform/Tick.h"
#include "vci2/Vci2.h"

using namespace cantest;

namespace {

// Per-user key under which the adapter choice is kept. The values themselves sit in its VCIBoard
// section, which is the subkey one test deletes to get a set-up without a choice.
const char* kKey = "Software\\Kestrowan\\Axiscope\\3.0";


// Both numbers are stored as strings, the form in which the tests read them back. A failed
// ASSERT_TRUE in here leaves just this helper, not the calling SetUp.
void StoreBoard(int type, int no) {
  zplat::TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(kKey, true));
  reg.WriteString("VCIBoard", "board_type", std::to_string(type));
  reg.WriteString("VCIBoard", "board_no", std::to_string(no));
}

// Searches the top-level windows afresh at each call instead of keeping a pointer, because
// kvCloseCan frees the window. Null means that no log window exists at that moment.
QWidget* LogForm() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "TFormLog") return w;
  return nullptr;
}

// The tests share one loaded module, so whatever a test sets in it would carry over to the next.
// TearDown therefore takes back the event posting and the trace identifier and closes the module.
// SetUp does not initialise it: each test does that itself, through Open() or m.Init.
class Canvoy2Test : public ModuleTest {
 protected:
  Canvoy2Test() : ModuleTest("Canvoy2") {}
  void SetUp() override {
    // A failed load is reported once, when the shared module is first used, and leaves the export
    // pointers null. This check stops the later tests before they call through one.
    ASSERT_TRUE(m.Init);
    // With an adapter stored, m.Init(rate, 0) opens it without showing the selection dialog, which
    // would block the test.
    StoreBoard(1, 0);
    peer = simcan::Bus::Local().Open("peer", 500);
  }
  void TearDown() override {
    CloseModuleAndPeer();
    zplat::SetProgramDir("");
  }
};

TEST_F(Canvoy2Test, ExchangesFramesBothWaysAndPostsGeneralFrames) {
  Open();
  const uint8_t out[3] = {0x11, 0x22, 0x33};
  EXPECT_EQ(m.Send(0x123, out, 3), 1);
  simcan::Frame f;
  ASSERT_TRUE(peer->Receive(f, ztest::kWaitMs));
  EXPECT_EQ(f.id, 0x123u);
  EXPECT_EQ(f.len, 3);
  EXPECT_EQ(f.data[2], 0x33);
  EXPECT_FALSE(f.remote);

  peer->Send(MakeFrame(0x181, {1, 2}));
  ASSERT_TRUE(WaitLines(1));
  // The record starts as 0xAA throughout, so a byte that still reads 0xAA after the call was not
  // written by the module.
  TCanFrame r = Sentinel();
  ASSERT_EQ(m.Read(&r), 1);
  EXPECT_EQ(r.Identifier, 0x181u);
  EXPECT_EQ(r.Length, 2);
  EXPECT_EQ(r.Data[0], 1);
  EXPECT_EQ(r.Data[1], 2);
  EXPECT_EQ(r.Data[2], 0xAA) << "only as many data bytes as the length says";
  EXPECT_EQ(r.Reserved[0], 0xAA);
  EXPECT_EQ(r.Status, 0u);
  EXPECT_EQ(m.Read(&r), 0);
  // No trace identifier is set up, so the frame was posted as a general one and the trace count
  // stays at zero.
  EXPECT_EQ(posts.binary, 0);
}

TEST_F(Canvoy2Test, EveryTableRateTalksOnlyToItsRate) {
  for (int kbit : {1000, 500, 250, 125, 100, 50, 20, 10}) {
    SCOPED_TRACE(kbit);
    peer->SetRate(kbit);
    // The second port must run at a rate other than the one under test: 500 in general, 250 when
    // 500 itself is tested. It stays silent if the module really switched its rate.
    auto other = simcan::Bus::Local().Open("other", kbit == 500 ? 250 : 500);
    ASSERT_EQ(m.Init(kbit, 0), 1);
    const uint8_t b = 7;
    ASSERT_EQ(m.Send(0x100, &b, 1), 1);
    simcan::Frame f;
    EXPECT_TRUE(peer->Receive(f, ztest::kWaitMs));
    EXPECT_FALSE(other->TryReceive(f)) << "the bus delivers to every port of the rate within the send";
    m.Close();
  }
}

TEST_F(Canvoy2Test, UnsupportedRateFailsAndKeepsNoBoard) {
  // The count is compared with its value at the start, so the test does not depend on boards
  // opened elsewhere in the process.
  const int before = vci2sim_open_boards();
  EXPECT_NE(m.Init(800, 0), 1);
  EXPECT_EQ(vci2sim_open_boards(), before);
  // A retry at a good rate works (nothing left half-open).
  EXPECT_EQ(m.Init(500, 0), 1);
  // A second init without a close in between must not hold a second board: the count ends at
  // before + 1, not before + 2.
  EXPECT_EQ(m.Init(500, 0), 1);
  EXPECT_EQ(vci2sim_open_boards(), before + 1);
}

TEST_F(Canvoy2Test, DriverFailureOnPrepareIsReturned) {
  vci2sim_fail_next_prepare(-4);
  // The driver's own code comes back unchanged. It is nonzero, so callers have to compare the
  // result with 1 instead of testing it for truth.
  EXPECT_EQ(m.Init(500, 0), -4);
}

TEST_F(Canvoy2Test, TraceByteSplitsTraceIdentifierFrames) {
  Open();
  // The second argument is compared with the first data byte. Of the two frames below, {5, 1} goes
  // to the trace ring and {6, 1} to the general ring, although both carry identifier 0x285.
  m.SetupTrace(0x285, 5);
  peer->Send(MakeFrame(0x285, {5, 1}));
  peer->Send(MakeFrame(0x285, {6, 1}));
  ASSERT_TRUE(ztest::WaitFor([&] { return posts.binary >= 1 && posts.lines >= 1; }));
  TCanFrame t = Sentinel(), g = Sentinel();
  ASSERT_EQ(m.ReadTrace(&t), 1);
  EXPECT_EQ(t.Data[0], 5);
  ASSERT_EQ(m.Read(&g), 1);
  EXPECT_EQ(g.Data[0], 6);
  EXPECT_EQ(m.ReadTrace(&t), 0);

  m.SetupTrace(0x285, 0);  // 0: every frame of the identifier
  peer->Send(MakeFrame(0x285, {9}));
  // The counters run on through the test, so the second trace frame shows as a count of 2.
  ASSERT_TRUE(ztest::WaitFor([&] { return posts.binary >= 2; }));
  EXPECT_EQ(m.ReadTrace(&t), 1);
  EXPECT_EQ(t.Data[0], 9);
}

TEST_F(Canvoy2Test, GeneralRingKeepsAtMost101UnreadFromTheCallback) {
  Open();
  // The marker frame needs an identifier of its own in the trace ring; in the full general ring it
  // would be dropped like the others.
  m.SetupTrace(0x3FF, 0);
  for (int i = 0; i < 130; ++i) peer->Send(MakeFrame(0x200, {static_cast<uint8_t>(i)}));
  // A trace frame behind them is in once all 130 are dealt with.
  peer->Send(MakeFrame(0x3FF, {}));
  ASSERT_TRUE(WaitLines(101));
  ASSERT_TRUE(ztest::WaitFor([&] { return posts.binary >= 1; }));
  int n = 0;
  TCanFrame r{};
  uint8_t last = 0;
  while (m.Read(&r) == 1) {
    EXPECT_EQ(r.Data[0], n) << "frames keep their order";
    last = r.Data[0];
    ++n;
  }
  // Frames 0 to 100 are kept and the 29 sent after them, 101 to 129, are dropped: a full ring
  // refuses new frames and does not overwrite old ones.
  EXPECT_EQ(n, 101);
  EXPECT_EQ(last, 100);
}

TEST_F(Canvoy2Test, TraceRingOverrunDropsNewFramesInsteadOfEmptyingTheRing) {
  Open();
  m.SetupTrace(0x300, 0);
  // The running number exceeds one byte, so it is split, low byte first. Number 300 travels as
  // 0x2C, 0x01 and is put together again below as 44 | 256.
  for (int i = 0; i < 400; ++i) peer->Send(MakeFrame(0x300, {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)}));
  // A general frame behind them is in once all 400 are dealt with.
  peer->Send(MakeFrame(0x111, {}));
  ASSERT_TRUE(ztest::WaitFor([&] { return posts.binary >= 254; }));
  ASSERT_TRUE(WaitLines(1));
  int n = 0;
  TCanFrame r{};
  while (m.ReadTrace(&r) == 1) {
    EXPECT_EQ(r.Data[0] | r.Data[1] << 8, n);
    ++n;
  }
  // Numbers 0 to 253 survive, in order, and the remaining 146 are lost. A ring that wrapped onto
  // its read position would look empty instead.
  EXPECT_EQ(n, 254);
}

TEST_F(Canvoy2Test, WaitTakesAnAnswerAlreadyInTheRingAndDiscardsEarlierFrames) {
  Open();
  peer->Send(MakeFrame(0x100, {1}));
  peer->Send(MakeFrame(0x200, {2}));
  peer->Send(MakeFrame(0x300, {3}));
  // All three frames have to be in the ring before the wait starts, or the test would not show
  // what happens to frames already there.
  ASSERT_TRUE(WaitLines(3));
  TCanFrame r = Sentinel();
  ASSERT_EQ(m.Wait(ztest::kWaitMs, 0x200, &r), 1);
  EXPECT_EQ(r.Identifier, 0x200u);
  EXPECT_EQ(r.Data[0], 2);
  // The wait used up 0x100 along with its answer 0x200. What came after the answer stays readable.
  ASSERT_EQ(m.Read(&r), 1);
  EXPECT_EQ(r.Identifier, 0x300u);
  EXPECT_EQ(m.Read(&r), 0);
}

TEST_F(Canvoy2Test, WaitReceivesAnAnswerThatArrivesDuringIt) {
  Open();
  TCanFrame r = Sentinel();
  int res = 0;
  {
    // The answer is sent from the helper while this thread is inside m.Wait, so it cannot be found
    // in the ring beforehand.
    ztest::WhenWaiting answer(ztest::ThreadId(), [&] { peer->Send(MakeFrame(0x7E4, {0x5A, 1, 2, 3, 4, 0, 0, 0})); });
    res = m.Wait(ztest::kWaitMs, 0x7E4, &r);
  }
  ASSERT_EQ(res, 1);
  EXPECT_EQ(r.Identifier, 0x7E4u);
  EXPECT_EQ(r.Length, 8);
  EXPECT_EQ(r.Data[0], 0x5A);
  // Posts still queued are delivered first; otherwise a wrong post could arrive after the count
  // was checked.
  ztest::ProcessPending();
  EXPECT_EQ(posts.lines, 0) << "nothing is posted for the answer slot";
  EXPECT_EQ(m.Read(&r), 0);
}

TEST_F(Canvoy2Test, FramesArrivingDuringAWaitStillReachTheRings) {
  Open();
  m.SetupTrace(0x300, 0);
  TCanFrame r{};
  {
    ztest::WhenWaiting traffic(ztest::ThreadId(), [&] {
      peer->Send(MakeFrame(0x111, {1}));
      peer->Send(MakeFrame(0x300, {2}));
      // The awaited frame goes last, so the other two pass through the module while the wait is
      // still pending.
      peer->Send(MakeFrame(0x7E4, {3}));
    });
    ASSERT_EQ(m.Wait(ztest::kWaitMs, 0x7E4, &r), 1);
  }
  ASSERT_TRUE(ztest::WaitFor([&] { return posts.lines >= 1 && posts.binary >= 1; }));
  EXPECT_EQ(m.Read(&r), 1);
  EXPECT_EQ(r.Identifier, 0x111u);
  EXPECT_EQ(m.ReadTrace(&r), 1);
  EXPECT_EQ(r.Identifier, 0x300u);
}

TEST_F(Canvoy2Test, TimedOutWaitNeverHandsItsLateAnswerToTheNextWait) {
  Open();
  TCanFrame r = Sentinel();
  const uint32_t t0 = zplat::GetTickCount();
  EXPECT_EQ(m.Wait(60, 0x7E4, &r), 0);
  // 5 ms of slack below the 60 ms asked for allow for the coarseness of the tick count.
  EXPECT_GE(zplat::TickDiff(zplat::GetTickCount(), t0), 55u);
  EXPECT_EQ(r.Identifier, 0xAAAAAAAAu) << "nothing written while the log is hidden";
  peer->Send(MakeFrame(0x7E4, {0x5E, 3}));
  ASSERT_TRUE(WaitLines(1));
  // A wait that finds no match leaves the ring as it was: the 0x7E4 frame passed over here is
  // still there for the next wait. Earlier frames are discarded when a match is found.
  EXPECT_EQ(m.Wait(60, 0x585, &r), 0);
  EXPECT_EQ(r.Identifier, 0xAAAAAAAAu);
  // The late frame is an ordinary general frame; a wait for it finds it.
  EXPECT_EQ(m.Wait(ztest::kWaitMs, 0x7E4, &r), 1);
  EXPECT_EQ(r.Data[1], 3);
}

TEST_F(Canvoy2Test, RemoteFramesBothWays) {
  Open();
  // The remote marker takes the place of the length, and no data pointer is needed. The frame
  // reaches the bus with length 8.
  EXPECT_EQ(m.Send(0x701, nullptr, kCanRemoteRequest), 1);
  simcan::Frame f;
  ASSERT_TRUE(peer->Receive(f, ztest::kWaitMs));
  EXPECT_TRUE(f.remote);
  EXPECT_EQ(f.id, 0x701u);
  EXPECT_EQ(f.len, 8);

  // MakeFrame takes the length from the number of bytes, so a remote frame that asks for 4 bytes
  // without carrying any gets its length set by hand.
  auto rtr = MakeFrame(0x702, {}, true);
  rtr.len = 4;
  peer->Send(rtr);
  ASSERT_TRUE(WaitLines(1));
  TCanFrame r = Sentinel();
  ASSERT_EQ(m.Read(&r), 1);
  EXPECT_EQ(r.Length, 4) << "reported without the remote bit";
  EXPECT_EQ(r.Status, kCanStatusRemote) << "the status marks it";
}

TEST_F(Canvoy2Test, LengthCodesAboveEightNeverWriteMoreThanEightBytes) {
  Open();
  for (uint8_t len = 9; len <= 15; ++len) {
    auto f = MakeFrame(0x222, {1, 2, 3, 4, 5, 6, 7, 8});
    f.len = len;
    peer->Send(f);
  }
  ASSERT_TRUE(WaitLines(7));
  for (uint8_t len = 9; len <= 15; ++len) {
    TCanFrame r = Sentinel();
    ASSERT_EQ(m.Read(&r), 1);
    // The length code is passed on uncut, while at most 8 data bytes are written. Code that loops
    // over Data up to Length has to stop at 8 itself.
    EXPECT_EQ(r.Length, len);
    EXPECT_EQ(r.Data[7], 8);
    EXPECT_EQ(r.Reserved[0], 0xAA);
    EXPECT_EQ(r.Reserved[2], 0xAA);
  }
}

TEST_F(Canvoy2Test, RefusesSendsItCannotMakeSafely) {
  Open();
  uint8_t data[16] = {};
  for (int len : {9, 15, 200, 254}) EXPECT_NE(m.Send(0x100, data, static_cast<uint8_t>(len)), 1) << len;
  EXPECT_NE(m.Send(0x100, nullptr, 3), 1);
  // Both identifiers lie above 0x7FF, the highest 11-bit one. 0x9FF opens the log when sent with
  // length 0; with a data byte it is refused like 0x900.
  EXPECT_NE(m.Send(0x900, data, 1), 1);
  EXPECT_NE(m.Send(0x9FF, data, 1), 1);
  // A frame sent after them is the first on the bus.
  ASSERT_EQ(m.Send(0x123, data, 1), 1);
  simcan::Frame f;
  ASSERT_TRUE(peer->Receive(f, ztest::kWaitMs));
  EXPECT_EQ(f.id, 0x123u) << "a refused frame went out";
  EXPECT_FALSE(peer->TryReceive(f));
}

TEST_F(Canvoy2Test, IdentifierFFFOpensTheLogAndLaterCallsAreLogged) {
  Open();
  // The log window exists, hidden, as soon as the module is initialised; the special send below
  // just shows it.
  QWidget* form = LogForm();
  ASSERT_TRUE(form);
  EXPECT_EQ(form->windowTitle(), QString::fromUtf8("CAN-Kommunikationsprotokoll"));
  EXPECT_EQ(form->size(), QSize(608, 373));
  EXPECT_FALSE(form->isVisible());
  const uint8_t d[2] = {0x01, 0xAB};
  m.Send(0x9FF, d, 0);
  EXPECT_TRUE(form->isVisible());
  m.Send(0x081, d, 2);
  m.Send(0x081, nullptr, kCanRemoteRequest);
  peer->Send(MakeFrame(0x7E4, {0x5E, 0x02}));
  ASSERT_TRUE(WaitLines(1));
  TCanFrame r{};
  m.Read(&r);
  EXPECT_EQ(m.Wait(20, 0x585, &r), 0);
  auto* memo = form->findChild<QPlainTextEdit*>("Memo1");
  ASSERT_TRUE(memo);
  const QStringList lines = memo->toPlainText().split('\n');
  // One line each for the data send, the remote request, the received frame and the timed-out
  // wait. The send that opened the log leaves no line.
  ASSERT_EQ(lines.size(), 4) << memo->toPlainText().toStdString();
  // The identifier is padded with blanks to three places, so 0x081 appears as " 81" and lines up
  // with 7E4.
  EXPECT_EQ(lines[0], "Id: 0x 81   Send-Data: 01 AB");
  EXPECT_EQ(lines[1], "Id: 0x 81   Request-Data");
  EXPECT_EQ(lines[2], "Id: 0x7E4   Receive-Data: 5E 02");
  // The slot still holds the last answer of whatever wait came before.
  EXPECT_TRUE(lines[3].startsWith("Keine Antwort, Letzte Empfangsdaten: Id: 0x")) << lines[3].toStdString();
  EXPECT_TRUE(lines[3].contains("   Receive-Data:"));
  m.Close();
  EXPECT_FALSE(LogForm()) << "closing frees the log window";
}

TEST_F(Canvoy2Test, CalledBeforeInitialisationFailsAtOnce) {
  TCanFrame r = Sentinel();
  const uint8_t d = 1;
  EXPECT_EQ(m.Send(0x100, &d, 1), 0);
  const uint32_t t0 = zplat::GetTickCount();
  EXPECT_EQ(m.Wait(ztest::kWaitMs, 0x100, &r), 0);
  // A third of the time limit is a loose bound, yet enough to tell an immediate return from a wait
  // that ran its full time.
  EXPECT_LT(zplat::TickDiff(zplat::GetTickCount(), t0), static_cast<uint32_t>(ztest::kWaitMs / 3)) << "at once";
  EXPECT_EQ(m.Read(&r), 0);
  EXPECT_EQ(m.ReadTrace(&r), 0);
  EXPECT_NE(m.Reset(), 1);
  EXPECT_EQ(m.Wait(10, 0x100, nullptr), 0);
  EXPECT_EQ(m.Read(nullptr), 0);
}

TEST_F(Canvoy2Test, TimeStampsCountHundredsOfMicrosecondsAndNeverRunBackwards) {
  Open();
  // The second frame goes out 50 ms after the first has arrived; the
  // stamps lie between what the clock says around that.
  const uint32_t sent = zplat::GetTickCount();
  peer->Send(MakeFrame(0x100, {}));
  ASSERT_TRUE(WaitLines(1));
  const uint32_t arrived = zplat::GetTickCount();
  ASSERT_TRUE(ztest::WaitWithoutEvents([&] { return zplat::TickDiff(zplat::GetTickCount(), arrived) >= 50; }));
  for (int i = 0; i < 20; ++i) peer->Send(MakeFrame(0x101, {}));
  ASSERT_TRUE(WaitLines(21));
  const uint32_t took = zplat::TickDiff(zplat::GetTickCount(), sent);
  TCanFrame a{}, b{};
  ASSERT_EQ(m.Read(&a), 1);
  ASSERT_EQ(m.Read(&b), 1);
  // 50 ms are 500 units of 100 microseconds; 490 leaves 1 ms for rounding. The difference is
  // unsigned, so a stamp that ran backwards would wrap to a huge value and fail the upper bound in
  // the next check.
  EXPECT_GE(b.TimeStamp - a.TimeStamp, 490u);
  // The limit converts the measured milliseconds to stamp units and adds 1 ms: with took = 60 it
  // is 610.
  EXPECT_LE(b.TimeStamp - a.TimeStamp, 10 * took + 10);
  uint32_t prev = b.TimeStamp;
  while (m.Read(&b) == 1) {
    EXPECT_GE(b.TimeStamp, prev);
    prev = b.TimeStamp;
  }
}

TEST_F(Canvoy2Test, ResetCallsTheDriver) {
  Open();
  // The same call gives something other than 1 before initialisation, so 1 shows that an open
  // board was reached.
  EXPECT_EQ(m.Reset(), 1);
}

TEST_F(Canvoy2Test, DriverExceptionIsShownWithTheFunctionName) {
  Open();
  // Function number 2 is translated to a name, while 99 has none and becomes "unknown". The %s in
  // the text must appear literally in the message, which shows that driver text is not used as a
  // format string.
  vci2sim_raise_exception(static_cast<uint16_t>(vci2sim_last_board()), 2, -5, 7, "boom %s");
  vci2sim_raise_exception(static_cast<uint16_t>(vci2sim_last_board()), 99, 1, 2, "x");
  ASSERT_TRUE(ztest::WaitFor([&] { return env.MessageTexts().size() >= 2; }));
  EXPECT_EQ(env.MessageTexts()[0], "VCI-Exception: VCI_Prepareboard (-5 / 7) [boom %s]\n");
  EXPECT_EQ(env.MessageTexts()[1], "VCI-Exception: unknown (1 / 2) [x]\n");
}

// The hardware selection dialog: picks the row and presses the button
// (looking until the dialog is gone).
[[nodiscard]] ztest::ModalAnswer AnswerSelection(int row, const char* button) {
  // The row is set before the click, because the click ends the dialog. A row or button that is
  // not found is passed over.
  return ztest::ModalAnswer::Named<QWidget>("XatSelectHardware", [row, button](QWidget* w) {
    if (auto* list = w->findChild<QListWidget*>("BoardList")) list->setCurrentRow(row);
    if (auto* b = w->findChild<QPushButton*>(button)) b->click();
  });
}

TEST_F(Canvoy2Test, NoStoredAdapterAsksForOneAndStoresTheChoice) {
  {
    // SetUp has just stored an adapter, so the section is removed again to reach the state without
    // a choice.
    zplat::TRegistry reg;
    reg.OpenKey(kKey, true);
    reg.DeleteKey(std::string(kKey) + "\\VCIBoard");
  }
  {
    // Init blocks inside the modal dialog, so the answer has to be armed beforehand and its object
    // kept alive until Init returns.
    auto answer = AnswerSelection(1, "OK");
    ASSERT_EQ(m.Init(500, 0), 1);
  }
  EXPECT_FALSE(zplat::IsBusyCursor()) << "the hourglass is reset";
  zplat::TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(kKey, false));
  // Rows count from 0: row 1 is stored as board_no 1 and is the entry named "adapter 2".
  EXPECT_EQ(reg.ReadString("VCIBoard", "board_no", "?"), "1");
  EXPECT_EQ(reg.ReadString("VCIBoard", "board_type", "?"), "1");
  EXPECT_EQ(reg.ReadString("VCIBoard", "sz_brd_name", "?"), "Simulated IXXAT adapter 2");
  EXPECT_NE(reg.ReadString("VCIBoard", "sz_manufacturer", ""), "");
  EXPECT_NE(reg.ReadString("VCIBoard", "sz_brd_info", ""), "");
  EXPECT_EQ(reg.ReadString("VCIBoard", "sz_CardAddString", "absent"), "absent");
  m.Close();
  // The stored adapter is used from then on without asking.
  EXPECT_EQ(m.Init(500, 0), 1);
  // No answer is armed for this second init, so a dialog would have been left open or recorded
  // here.
  EXPECT_TRUE(env.Dialogs().empty());
}

TEST_F(Canvoy2Test, ForcedSelectionCancelledKeepsTheStoredAdapter) {
  {
    auto answer = AnswerSelection(1, "Cancel");
    // Row 1 is marked before Cancel is pressed, yet Init succeeds with the adapter SetUp stored,
    // and board_no stays 0.
    EXPECT_EQ(m.Init(500, 1), 1);
  }
  zplat::TRegistry reg;
  reg.OpenKey(kKey, false);
  EXPECT_EQ(reg.ReadString("VCIBoard", "board_no", "?"), "0");
}

// The hardware selection needs widgets; a process without them gets a
// failed init instead of an abort.
TEST_F(Canvoy2Test, HardwareSelectionWithoutWidgetsFailsTheInitCleanly) {
  // This test program has a QApplication of its own, so the case without widgets needs a separate
  // process.
  QProcess helper;
  helper.start(CANVOY2_NOWIDGETS, {QString::fromStdString(DistDir())});
  ASSERT_TRUE(helper.waitForFinished(20000));
  EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit) << helper.readAllStandardError().toStdString();
  // The helper ends with 2, 3 or 4 if its argument, the module or an export is missing; 0 means it
  // got as far as closing the module.
  EXPECT_EQ(helper.exitCode(), 0);
  EXPECT_EQ(helper.readAllStandardOutput().trimmed().toStdString(), "kvInitCan=0");
}

TEST_F(Canvoy2Test, MissingHardwareRegistryLibraryIsReported) {
  // The program folder now points to the test's own directory, where the library is not found. The
  // forced selection in the next call is what makes the module look for it.
  zplat::SetProgramDir(env.Root());
  EXPECT_EQ(m.Init(500, 1), 0);
  EXPECT_EQ(env.MessageTexts(), QStringList{"Cannot load XAT10Reg.DLL"});
  EXPECT_EQ(vci2sim_open_boards(), 0);
}

}  // namespace
