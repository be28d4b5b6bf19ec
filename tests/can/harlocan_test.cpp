// Harlocan through its exports, over the lorvex layer on the in-process bus.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <atomic>
#include <thread>

#include "CanModule.h"
#include "ModalAnswer.h"
#include "TestEnv.h"
#include "lorvex/Lorvex.h"
#include "platform/Registry.h"
#include "platform/Tick.h"

using namespace cantest;

namespace {

// Init takes its net from here: with the key deleted, or NetNo held as text, it asks through the
// hardware dialog instead. The tests change and read the values directly, so names and types must
// match what the module uses.
const char* kBoardKey = "Software\\Kestrowan\\Axiscope\\3.0\\HarloBoard";


// Gives the module a stored choice, so that Init with a zero second argument opens the net without
// a dialog. NetNo has to be written as an integer, because a text value counts as no choice. A
// failed ASSERT leaves only this function; the caller carries on.
void StoreNet(int net, const std::string& board = "SIMBOARD") {
  zplat::TRegistry reg(zplat::RegRoot::LocalMachine);
  ASSERT_TRUE(reg.OpenKey(kBoardKey, true));
  reg.WriteInteger("NetNo", net);
  reg.WriteString("BoardId", board);
}

// Copied out of the dialog while it is up, for checks made after Init has returned. If no dialog
// came, shown stays false and the rest stays empty.
struct DialogSeen {
  bool shown = false;
  QString title, lib;
  QStringList rows, entries;
  QString preselected;
};

// Answers the hardware dialog: picks `entry` (empty = leave it) and
// presses `button` (looking until the dialog is gone).
[[nodiscard]] ztest::ModalAnswer AnswerDialog(DialogSeen* seen, QString entry, const char* button) {
  // The lambda copies the pointer, not the record, so *seen has to outlive the returned object.
  // The tests declare the record first and end the answer's scope before they check it.
  return ztest::ModalAnswer::Named<QWidget>("HarloHwDialog", [=](QWidget* w) {
    seen->shown = true;
    seen->title = w->windowTitle();
    auto* list = w->findChild<QTreeWidget*>("ListView");
    for (int r = 0; list && r < list->topLevelItemCount(); ++r) {
      QStringList cells;
      // Six columns make one string, so a test can compare a whole row at once, such as "
      // 1|SIMBOARD-1|3.1.05|N/A|1.2.03|N/A".
      for (int c = 0; c < 6; ++c) cells << list->topLevelItem(r)->text(c);
      seen->rows << cells.join("|");
    }
    auto* combo = w->findChild<QComboBox*>("ComboBox");
    for (int k = 0; combo && k < combo->count(); ++k) seen->entries << combo->itemText(k);
    // Read before the selection is changed below, so this is what the dialog itself offered.
    if (combo) seen->preselected = combo->currentText();
    if (auto* l = w->findChild<QLabel*>("LibVersion")) seen->lib = l->text();
    // findText gives -1 for a text that is not in the list, and that index clears the selection.
    if (combo && !entry.isEmpty()) combo->setCurrentIndex(combo->findText(entry));
    // The click comes last: it can end the dialog, and everything above still needs its widgets.
    if (auto* b = w->findChild<QPushButton*>(button)) b->click();
  });
}

// Starts each test with a reset driver simulation, net 0 stored and a peer at 500 kbit/s. The
// peer's rate matters, as the bus delivers only between ports of the same rate.
class HarlocanTest : public ModuleTest {
 protected:
  HarlocanTest() : ModuleTest("Harlocan") {}
  void SetUp() override {
    // A fatal failure here skips the test body, but TearDown still runs.
    ASSERT_TRUE(m.Init);
    lorvexsim_reset();
    StoreNet(0);
    peer = simcan::Bus::Local().Open("peer", 500);
  }
  void TearDown() override {
    // The module is closed before the simulation is reset, so it gives up its net while the driver
    // state it opened is still there.
    CloseModuleAndPeer();
    lorvexsim_reset();
  }
};

TEST_F(HarlocanTest, ExchangesFramesAndKeepsTheRemoteBit) {
  Open();
  // 2048 is 2 to the power of 11: every standard identifier from 0 to 0x7FF.
  EXPECT_EQ(lorvexsim_enabled_ids(), 2048);
  const uint8_t d[2] = {0xA1, 0xB2};
  EXPECT_EQ(m.Send(0x7E5, d, 2), 1);
  simcan::Frame f;
  ASSERT_TRUE(peer->Receive(f, ztest::kWaitMs));
  EXPECT_EQ(f.id, 0x7E5u);
  EXPECT_EQ(f.len, 2);
  EXPECT_EQ(f.data[1], 0xB2);

  EXPECT_EQ(m.Send(0x701, nullptr, kCanRemoteRequest), 1);
  ASSERT_TRUE(peer->Receive(f, ztest::kWaitMs));
  EXPECT_TRUE(f.remote);
  EXPECT_EQ(f.len, 8) << "length byte 0x18";

  auto rtr = MakeFrame(0x702, {}, true);
  // A remote frame has no data but still states a length. 2 here is read back below as 0x10 | 2 =
  // 0x12.
  rtr.len = 2;
  peer->Send(rtr);
  peer->Send(MakeFrame(0x181, {1, 2, 3}));
  ASSERT_TRUE(WaitLines(2));
  // The record is filled with 0xAA beforehand, so bytes that Read leaves alone can be told from
  // bytes it wrote. It is filled again before the second Read, or leftovers of the first could
  // pass for results.
  TCanFrame r = Sentinel();
  ASSERT_EQ(m.Read(&r), 1);
  EXPECT_EQ(r.Length, 0x12) << "the remote bit stays in the length byte";
  EXPECT_EQ(r.Data[2], 0xAA) << "n = low four bits of the length byte";
  EXPECT_EQ(r.Status, 0u);
  r = Sentinel();
  ASSERT_EQ(m.Read(&r), 1);
  EXPECT_EQ(r.Length, 3);
  EXPECT_EQ(r.Data[2], 3);
  EXPECT_EQ(r.Data[3], 0xAA);
  EXPECT_EQ(r.Reserved[0], 0xAA);
}

TEST_F(HarlocanTest, RatesAndTheirDriverIndices) {
  for (int kbit : {1000, 500, 250, 125, 100, 50, 20, 10}) {
    SCOPED_TRACE(kbit);
    ASSERT_EQ(m.Init(kbit, 0), 1);
    EXPECT_EQ(lorvexsim_rate(), kbit);
    // Closed in every round, so that each rate is set on a newly opened net.
    m.Close();
  }
  EXPECT_EQ(m.Init(800, 0), -3);
  EXPECT_EQ(lorvexsim_open_handles(), 0) << "nothing opened for an unknown rate";
}

TEST_F(HarlocanTest, DriverStatusIsMapped) {
  // 1 and 50 share a result, as do 6 and 87, and the two 0xE000000x values. 5 belongs to none of
  // the groups and gives 0, which is still not the 1 of success.
  struct Case {
    uint32_t status;
    int32_t result;
  } cases[] = {{1, -2}, {50, -2}, {6, -3}, {87, -3}, {1450, -4}, {0xE0000002u, -6}, {0xE0000004u, -6}, {5, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    lorvexsim_fail_next("canOpen", c.status);
    EXPECT_EQ(m.Init(500, 0), c.result);
    // This time canOpen succeeds and the step after it fails, so Init holds a handle that it must
    // give back.
    lorvexsim_fail_next("canSetBaudrate", c.status);
    EXPECT_EQ(m.Init(500, 0), c.result);
    EXPECT_EQ(lorvexsim_open_handles(), 0) << "a failed rate setting closes the net again";
  }
  Open();
  lorvexsim_fail_next("canWrite", 0xE0000002u);
  const uint8_t b = 1;
  EXPECT_EQ(m.Send(0x100, &b, 1), -6);
}

TEST_F(HarlocanTest, CloseEndsTheReceiveThreadPromptly) {
  // Close tells whether there was anything to close: -1 with no net open, 0 when it closed one,
  // and -1 again after that.
  EXPECT_EQ(m.Close(), -1);
  Open();
  const uint32_t t0 = zplat::GetTickCount();
  EXPECT_EQ(m.Close(), 0);
  EXPECT_LT(zplat::TickDiff(zplat::GetTickCount(), t0), 3000u) << "promptly, not at a time-out of its own";
  EXPECT_EQ(lorvexsim_open_handles(), 0);
  EXPECT_EQ(m.Close(), -1);
  // Opening twice keeps one net.
  Open();
  Open();
  EXPECT_EQ(lorvexsim_open_handles(), 1);
}

TEST_F(HarlocanTest, AnswerAlreadyReceivedIsReturnedAtOnce) {
  Open();
  peer->Send(MakeFrame(0x100, {1}));
  peer->Send(MakeFrame(0x7E4, {0x5E, 7}));
  peer->Send(MakeFrame(0x300, {3}));
  // All three frames must be in before the wait starts; otherwise it could really have to wait,
  // and the time limit below would prove nothing.
  ASSERT_TRUE(WaitLines(3));
  TCanFrame r{};
  const uint32_t t0 = zplat::GetTickCount();
  ASSERT_EQ(m.Wait(ztest::kWaitMs, 0x7E4, &r), 1);
  EXPECT_LT(zplat::TickDiff(zplat::GetTickCount(), t0), static_cast<uint32_t>(ztest::kWaitMs / 3)) << "at once";
  EXPECT_EQ(r.Data[1], 7);
  ASSERT_EQ(m.Read(&r), 1);
  EXPECT_EQ(r.Identifier, 0x300u) << "the frame before the answer went with it";
  EXPECT_EQ(m.Read(&r), 0);
}

TEST_F(HarlocanTest, AnswerArrivingDuringTheWaitIsHandedOver) {
  Open();
  TCanFrame r{};
  int res = 0;
  {
    // The frame is sent from another thread once this one is blocked in Wait, so it cannot be in
    // the ring beforehand. That makes this the hand-over path and not the lookup of the test
    // above.
    ztest::WhenWaiting t(ztest::ThreadId(), [&] { peer->Send(MakeFrame(0x585, {0x4F, 0, 0x24, 0, 9})); });
    res = m.Wait(ztest::kWaitMs, 0x585, &r);
  }
  ASSERT_EQ(res, 1);
  EXPECT_EQ(r.Data[4], 9);
  ztest::ProcessPending();
  // A frame handed to a waiting caller is not announced to the window as a general frame as well.
  EXPECT_EQ(posts.lines, 0);
}

// Aims at the moment a wait times out: answers come about every 300 microseconds while the wait
// lasts 1 ms, so some arrive just as it gives up. Such a frame must not be kept for the next wait,
// which asks for another identifier.
TEST_F(HarlocanTest, LateAnswerNeverAnswersTheNextWait) {
  Open();
  std::atomic<bool> stop{false};
  std::thread chatter([&] {
    while (!stop) {
      peer->Send(MakeFrame(0x7E4, {0x11}));
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  });
  int wrong = 0;
  for (int i = 0; i < 300; ++i) {
    TCanFrame r = Sentinel();
    // The result is ignored on purpose, since both an answer and a time-out are valid here.
    m.Wait(1, 0x7E4, &r);
    TCanFrame s = Sentinel();
    // Nobody sends 0x585, so a result of 1 or a changed record means a 0x7E4 frame got through.
    // Misses are counted, not asserted: an ASSERT would return with the thread still joinable, and
    // that ends the process.
    if (m.Wait(0, 0x585, &s) == 1 || s.Identifier != 0xAAAAAAAAu) ++wrong;
    // Emptied in each round, so that the chatter does not pile up in the ring.
    while (m.Read(&r) == 1) {
    }
  }
  stop = true;
  chatter.join();
  EXPECT_EQ(wrong, 0);
}

TEST_F(HarlocanTest, TraceIdentifierTakesEveryFrameOfIt) {
  Open();
  m.SetupTrace(0x281, 5);  // the second argument means nothing here
  // 6 goes first because the second argument is 5: if that selected by the data byte, the first
  // ReadTrace would give 5.
  peer->Send(MakeFrame(0x281, {6}));
  peer->Send(MakeFrame(0x281, {5}));
  ASSERT_TRUE(ztest::WaitFor([&] { return posts.binary >= 2; }));
  TCanFrame r{};
  EXPECT_EQ(m.ReadTrace(&r), 1);
  EXPECT_EQ(r.Data[0], 6);
  EXPECT_EQ(m.ReadTrace(&r), 1);
  EXPECT_EQ(m.ReadTrace(&r), 0);
  EXPECT_EQ(m.Read(&r), 0);
}

TEST_F(HarlocanTest, LostMessagesAreFlaggedInTheStatus) {
  Open();
  // Set before any frame is sent. The loss shows once, on the next frame received (0x80), and the
  // frame after it is clear again.
  lorvexsim_mark_lost(3);
  peer->Send(MakeFrame(0x181, {1}));
  peer->Send(MakeFrame(0x182, {1}));
  ASSERT_TRUE(WaitLines(2));
  TCanFrame r{};
  ASSERT_EQ(m.Read(&r), 1);
  EXPECT_EQ(r.Status, 0x80u);
  ASSERT_EQ(m.Read(&r), 1);
  EXPECT_EQ(r.Status, 0u);
}

TEST_F(HarlocanTest, BurstsThatOverrunTheRingDropNewFrames) {
  Open();
  m.SetupTrace(0x3FF, 0);
  // The frame number is spread over two bytes, as 600 does not fit in one: 300 goes out as 0x2C,
  // 0x01.
  for (int i = 0; i < 600; ++i) peer->Send(MakeFrame(0x200, {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)}));
  // A trace frame behind them is in once all 600 are dealt with.
  peer->Send(MakeFrame(0x3FF, {}));
  ASSERT_TRUE(WaitLines(254));
  ASSERT_TRUE(ztest::WaitFor([&] { return posts.binary >= 1; }));
  int n = 0;
  TCanFrame r{};
  while (m.Read(&r) == 1) {
    // The numbers must run from 0 to 253 without a gap. If old frames were overwritten instead,
    // the first one read would be 346. Nothing is read before the whole burst is in, as reading
    // would make room for later frames.
    EXPECT_EQ(r.Data[0] | r.Data[1] << 8, n);
    ++n;
  }
  EXPECT_EQ(n, 254);
}

TEST_F(HarlocanTest, TickStampsRiseByAMillisecondWhenFramesShareOne) {
  lorvexsim_set_timestamps(0);
  Open();
  for (int i = 0; i < 5; ++i) peer->Send(MakeFrame(0x100, {}));
  ASSERT_TRUE(WaitLines(5));
  TCanFrame r{};
  std::vector<uint32_t> stamps;
  while (m.Read(&r) == 1) stamps.push_back(r.TimeStamp);
  ASSERT_EQ(stamps.size(), 5u);
  for (size_t i = 1; i < stamps.size(); ++i) {
    EXPECT_GT(stamps[i], stamps[i - 1]) << "never the same, never backwards";
    // Stamps count tenths of a millisecond, so a step of one millisecond is 10.
    EXPECT_EQ((stamps[i] - stamps[i - 1]) % 10, 0u);
  }
}

TEST_F(HarlocanTest, DriverStampsStayRightForLargeTickCounts) {
  lorvexsim_set_tick_offset(0x7000000000000000ull);  // ticks * 10000 would overflow
  Open();
  // The second frame goes out 50 ms after the first has arrived; the
  // stamps lie between what the clock says around that.
  const uint32_t sent = zplat::GetTickCount();
  peer->Send(MakeFrame(0x100, {}));
  ASSERT_TRUE(WaitLines(1));
  const uint32_t arrived = zplat::GetTickCount();
  ASSERT_TRUE(ztest::WaitWithoutEvents([&] { return zplat::TickDiff(zplat::GetTickCount(), arrived) >= 50; }));
  peer->Send(MakeFrame(0x101, {}));
  ASSERT_TRUE(WaitLines(2));
  const uint32_t took = zplat::TickDiff(zplat::GetTickCount(), sent);
  TCanFrame a{}, b{};
  ASSERT_EQ(m.Read(&a), 1);
  ASSERT_EQ(m.Read(&b), 1);
  const uint32_t d = b.TimeStamp - a.TimeStamp;
  // 50 ms are 500 units; one millisecond, 10 units, is allowed for rounding.
  EXPECT_GE(d, 490u);
  // took runs from before the first send until after the second arrival, so it cannot be shorter
  // than the real distance. With took = 60 the limit is 610.
  EXPECT_LE(d, 10 * took + 10);
}

TEST_F(HarlocanTest, CalledBeforeInitialisation) {
  TCanFrame r{};
  const uint8_t b = 1;
  EXPECT_NE(m.Send(0x100, &b, 1), 1);
  EXPECT_EQ(m.Wait(5000, 0x100, &r), 0);
  EXPECT_EQ(m.Read(&r), 0);
  EXPECT_EQ(m.ReadTrace(&r), 0);
  EXPECT_EQ(m.Read(nullptr), 0);
  EXPECT_EQ(m.Reset(), 0);
}

TEST_F(HarlocanTest, RefusesLengthsTheMessageCannotHold) {
  Open();
  uint8_t data[16] = {};
  // The buffer has 16 bytes, so lengths such as 100 and 254 have to be refused before the data is
  // copied.
  for (int len : {9, 15, 100, 254}) EXPECT_NE(m.Send(0x100, data, static_cast<uint8_t>(len)), 1) << len;
  // A frame sent after them is the first on the bus.
  ASSERT_EQ(m.Send(0x123, data, 1), 1);
  simcan::Frame f;
  ASSERT_TRUE(peer->Receive(f, ztest::kWaitMs));
  EXPECT_EQ(f.id, 0x123u) << "a refused frame went out";
  EXPECT_FALSE(peer->TryReceive(f));
}

TEST_F(HarlocanTest, HardwareDialogListsTheNetsAndStoresTheChoice) {
  {
    zplat::TRegistry reg(zplat::RegRoot::LocalMachine);
    // SetUp has stored net 0; without the key Init has to ask.
    reg.DeleteKey(kBoardKey);
  }
  lorvexsim_set_firmware(1, 0);
  DialogSeen seen;
  {
    // Has to exist before Init is called, because Init does not return until the dialog has been
    // answered.
    auto answer = AnswerDialog(&seen, "Net 001 (SIMBOARD-1)", "OK");
    peer->SetRate(500);
    ASSERT_EQ(m.Init(500, 0), 1);
  }
  ASSERT_TRUE(seen.shown);
  EXPECT_EQ(seen.title, "CAN Hardware");
  // The list pads the net number with blanks, the combo box entries with zeros.
  EXPECT_EQ(seen.rows, QStringList({"  0|SIMBOARD|3.1.05|2.1.04|1.2.03|BC000291", "  1|SIMBOARD-1|3.1.05|N/A|1.2.03|N/A"}));
  EXPECT_EQ(seen.entries, QStringList({"Net 000 (SIMBOARD)", "Net 001 (SIMBOARD-1)"}));
  EXPECT_EQ(seen.preselected, "") << "nothing stored, nothing preselected";
  EXPECT_EQ(seen.lib, "1.1.00");
  zplat::TRegistry reg(zplat::RegRoot::LocalMachine);
  ASSERT_TRUE(reg.OpenKeyReadOnly(kBoardKey));
  // The type is part of the result: a NetNo stored as text would bring the dialog up again at the
  // next Init.
  EXPECT_EQ(reg.GetDataType("NetNo"), zplat::RegType::DWord);
  EXPECT_EQ(reg.ReadInteger("NetNo"), 1);
  EXPECT_EQ(reg.ReadString("BoardId"), "SIMBOARD-1");
}

TEST_F(HarlocanTest, WrongValueTypeOrForceFlagAsksAgainAndCancelKeepsTheSetting) {
  {
    zplat::TRegistry reg(zplat::RegRoot::LocalMachine);
    reg.OpenKey(kBoardKey, true);
    reg.WriteString("NetNo", "1");  // text, not a DWORD
  }
  DialogSeen first;
  {
    auto answer = AnswerDialog(&first, "Net 000 (SIMBOARD)", "OK");
    ASSERT_EQ(m.Init(500, 0), 1);
  }
  EXPECT_TRUE(first.shown);
  m.Close();
  DialogSeen second;
  {
    auto answer = AnswerDialog(&second, "Net 001 (SIMBOARD-1)", "Cancel");
    // A valid choice is stored by now, so it is the second argument, 1, that brings up the dialog.
    // Net 001 is picked and then cancelled, and Init still succeeds with the stored net 0.
    ASSERT_EQ(m.Init(500, 1), 1);
  }
  EXPECT_TRUE(second.shown);
  EXPECT_EQ(second.preselected, "Net 000 (SIMBOARD)");
  zplat::TRegistry reg(zplat::RegRoot::LocalMachine);
  ASSERT_TRUE(reg.OpenKeyReadOnly(kBoardKey));
  EXPECT_EQ(reg.ReadInteger("NetNo"), 0);
}

TEST_F(HarlocanTest, BoardNamesAreReadBackWithinSixteenBytes) {
  // The driver's name passes through three forms. The entry shows up to 16 characters; the stored
  // name ends at a blank, at a ')' or after 15 characters, which leaves room for the terminator in
  // 16 bytes. The 19 letters A to S thus show as A to P and are stored as A to O.
  struct Case {
    const char* driverId;
    const char* entry;
    const char* stored;
  } cases[] = {
      {"ABCDEFGHIJKLMNOPQRS", "Net 000 (ABCDEFGHIJKLMNOP)", "ABCDEFGHIJKLMNO"},  // unterminated field
      {"WIDE BOARD", "Net 000 (WIDE BOARD)", "WIDE"},                        // the name ends at a blank
      {"X)Y", "Net 000 (X)Y)", "X"},                                           // cut at the first ')'
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.driverId);
    lorvexsim_set_board_id(0, c.driverId);
    DialogSeen seen;
    {
      auto answer = AnswerDialog(&seen, c.entry, "OK");
      ASSERT_EQ(m.Init(500, 1), 1);
    }
    ASSERT_TRUE(seen.entries.contains(c.entry)) << seen.entries.join(",").toStdString();
    // The second cell of the row holds no more than the first ten characters of the name.
    EXPECT_EQ(seen.rows.value(0).section('|', 1, 1), QString(c.driverId).left(10));
    zplat::TRegistry reg(zplat::RegRoot::LocalMachine);
    ASSERT_TRUE(reg.OpenKeyReadOnly(kBoardKey));
    EXPECT_EQ(reg.ReadString("BoardId"), c.stored);
    EXPECT_EQ(reg.ReadInteger("NetNo"), 0);
    m.Close();
  }
}

TEST_F(HarlocanTest, CancelledFirstChoiceLeavesNoNetToOpen) {
  {
    zplat::TRegistry reg(zplat::RegRoot::LocalMachine);
    reg.DeleteKey(kBoardKey);
  }
  DialogSeen seen;
  {
    // The empty entry leaves the combo box as the dialog set it up, and Cancel stores nothing.
    auto answer = AnswerDialog(&seen, "", "Cancel");
    EXPECT_EQ(m.Init(500, 0), -3) << "net -1 cannot be opened";
  }
  EXPECT_TRUE(seen.shown);
  EXPECT_EQ(lorvexsim_open_handles(), 0);
}

}  // namespace
