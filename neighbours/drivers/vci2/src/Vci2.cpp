/*
 * Simulates CAN adapter boards: each prepared board owns a port of the simulated bus and a thread
 * that moves frames from the port into the receive queue and calls the host's handler. Calls find
 * their board by handle in a global map under g_m, release that lock, and then take the board's
 * own mutex, so the two are not held together. A host prepares a board, sets timing, queue and
 * filter, then starts it; before the start nothing is queued or sent. Cancelling takes the board
 * out of the map and ends its thread.
 */
#include "vci2/Vci2.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "simcan/Bus.h"

namespace {

struct SimBoard {
  int32_t type;
  int32_t index;
  const char* name;
};
constexpr SimBoard kBoards[] = {
    {1, 0, "Simulated IXXAT adapter 1"},
    {1, 1, "Simulated IXXAT adapter 2"},
};

// Held by shared_ptr, so a call that has already looked the board up can finish on it while
// another thread cancels it.
struct Board {
  int32_t type = 0;
  uint16_t index = 0;
  std::shared_ptr<simcan::Port> port;
  VCI_t_UsrRxIntHdlr rx = nullptr;
  VCI_t_UsrExcHdlr exc = nullptr;
  std::thread delivery;
  std::thread::id deliveryId;
  std::atomic<bool> stop{false};

  std::mutex m;  // guards everything below
  int rate = 0;
  bool started = false;
  bool rxConfigured = false;
  bool acceptAll = false;
  uint32_t accId = 0, accMask = 0;
  size_t rxSize = 1024;
  uint16_t intLimit = 1;
  uint16_t intTimeMs = 10;
  uint64_t tsBaseUs = 0;
  uint16_t tsResUs = 100;
  std::deque<VCI_CAN_OBJ> rxq;
  uint32_t overruns = 0;
};

std::mutex g_m;
std::map<uint16_t, std::shared_ptr<Board>> g_boards;
uint16_t g_next = 0;
int32_t g_last = -1;
int32_t g_failPrepare = 0;

std::shared_ptr<Board> Find(uint16_t h) {
  std::lock_guard<std::mutex> lk(g_m);
  auto it = g_boards.find(h);
  return it == g_boards.end() ? nullptr : it->second;
}

// SJA1000 at 8 MHz: BRP = (BTR0 & 0x3F) + 1, TSEG1 = (BTR1 & 0x0F) + 1,
// TSEG2 = ((BTR1 >> 4) & 7) + 1; rate = 8 MHz / (BRP * (1 + TSEG1 + TSEG2)).
int DecodeBtr(uint8_t btr0, uint8_t btr1) {
  // For 0x00 and 0x1C this gives 1, 13 and 2, so 16 clocks per bit and 500 kbit/s. Rates that are
  // not whole kbit/s return 0: 128 clocks would make 62.5 kbit/s.
  const int brp = (btr0 & 0x3F) + 1;
  const int tseg1 = (btr1 & 0x0F) + 1;
  const int tseg2 = ((btr1 >> 4) & 7) + 1;
  const int bits = brp * (1 + tseg1 + tseg2);
  if (8000000 % bits != 0) return 0;
  const int bps = 8000000 / bits;
  return bps % 1000 == 0 ? bps / 1000 : 0;
}

// Body of the delivery thread. A round takes at most one frame, then decides whether the handler
// is due; rounds without a frame matter too, because the interrupt time must be able to run out on
// a quiet bus.
void Deliver(Board* b) {
  uint64_t pendingSinceUs = 0;  // queue non-empty since, 0 = empty
  size_t fresh = 0;             // objects added since the last call
  while (!b->stop.load()) {
    simcan::Frame f;
    const bool got = b->port->Receive(f, 2);
    // A bus that went away (the broker ended) answers at once: do not spin.
    if (!got && b->port->IsClosed()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    bool notify = false;
    {
      std::lock_guard<std::mutex> lk(b->m);
      const uint64_t now = simcan::NowUs();
      // Mask bits set to 1 must match: with accId 0x100 and accMask 0x700, id 0x123 passes and
      // 0x223 does not. Frames that come before the start or without an accept filter are
      // discarded.
      if (got && b->started && b->rxConfigured && (b->acceptAll || ((f.id ^ b->accId) & b->accMask) == 0)) {
        if (b->rxq.size() >= b->rxSize) {
          ++b->overruns;
        } else {
          VCI_CAN_OBJ o{};
          // Ticks since the board was prepared or last reset: 25000 us at a resolution of 100 us
          // gives 250.
          o.time_stamp = static_cast<uint32_t>((now - b->tsBaseUs) / (b->tsResUs ? b->tsResUs : 100));
          o.id = f.id;
          o.len_rtr = static_cast<uint8_t>((f.len & 0x0F) | (f.remote ? VCI_RTR_BIT : 0));
          std::memcpy(o.a_data, f.data, 8);
          b->rxq.push_back(o);
          ++fresh;
        }
      }
      if (b->rxq.empty()) {
        pendingSinceUs = 0;
        fresh = 0;
      } else {
        if (pendingSinceUs == 0) pendingSinceUs = now;
        // With a limit of 10 and a time of 5 ms, ten new objects trigger the handler at once,
        // while three trigger it 5 ms after the queue was first seen non-empty.
        if (fresh >= b->intLimit || now - pendingSinceUs >= static_cast<uint64_t>(b->intTimeMs) * 1000u) {
          notify = true;
          fresh = 0;
          pendingSinceUs = now;  // reminded again after the interrupt time while objects stay
        }
      }
    }
    // b->m is not recursive, so calling the handler inside the block above would deadlock as soon
    // as it read the queue.
    if (notify && b->rx) b->rx();
  }
}

}  // namespace

VCI2_API int32_t VCI2_PrepareBoard(int32_t boardType, uint16_t boardIndex, const char*, uint8_t, VCI_t_PutS,
                                   VCI_t_UsrRxIntHdlr rxHandler, VCI_t_UsrExcHdlr excHandler) {
  try {
    {
      std::lock_guard<std::mutex> lk(g_m);
      if (g_failPrepare < 0) {
        const int32_t r = g_failPrepare;
        g_failPrepare = 0;
        return r;
      }
    }
    bool known = false;
    for (const auto& sb : kBoards) known = known || (sb.type == boardType && sb.index == boardIndex);
    if (!known) return VCI_SUPP_ERR;
    auto b = std::make_shared<Board>();
    b->type = boardType;
    b->index = boardIndex;
    b->port = simcan::OpenPort("vci2", simcan::kRateOff);
    if (!b->port) return VCI_HWSW_ERR;
    b->rx = rxHandler;
    b->exc = excHandler;
    b->tsBaseUs = simcan::NowUs();
    uint16_t h;
    {
      // The search and the insertion share one lock, so two threads cannot both get the same
      // adapter. On a clash the new board and its port are dropped before a thread exists.
      std::lock_guard<std::mutex> lk(g_m);
      for (const auto& [k, other] : g_boards)
        if (other->type == boardType && other->index == boardIndex) return VCI_RES_ERR;  // in use
      h = g_next++;
      g_last = h;
      g_boards[h] = b;
    }
    Board* raw = b.get();
    b->delivery = std::thread([raw] { Deliver(raw); });
    b->deliveryId = b->delivery.get_id();
    return h;
  } catch (...) {
    return VCI_HWSW_ERR;
  }
}

VCI2_API int32_t VCI_CancelBoard(uint16_t board) {
  std::shared_ptr<Board> b;
  {
    // The board leaves the map first, so new calls no longer find it. g_m is released before the
    // join below, because a running handler may call into the layer and need it.
    std::lock_guard<std::mutex> lk(g_m);
    auto it = g_boards.find(board);
    if (it == g_boards.end()) return VCI_PARA_ERR;
    b = it->second;
    g_boards.erase(it);
  }
  b->stop = true;
  b->port->Close();
  if (b->delivery.joinable()) {
    if (std::this_thread::get_id() == b->deliveryId)
      b->delivery.detach();  // cancelled from its own callback: it ends by itself
    else
      b->delivery.join();
  }
  return VCI_OK;
}

VCI2_API int32_t VCI_ResetBoard(uint16_t board) {
  auto b = Find(board);
  if (!b) return VCI_PARA_ERR;
  std::lock_guard<std::mutex> lk(b->m);
  // Rate, queue settings and filter survive, so VCI_StartCan alone brings the board back on the
  // bus.
  b->started = false;
  b->rxq.clear();
  b->port->SetRate(simcan::kRateOff);
  b->tsBaseUs = simcan::NowUs();
  return VCI_OK;
}

VCI2_API int32_t VCI_InitCan(uint16_t board, uint8_t can, uint8_t btr0, uint8_t btr1, uint8_t) {
  auto b = Find(board);
  if (!b || can != 0) return VCI_PARA_ERR;
  const int rate = DecodeBtr(btr0, btr1);
  if (rate == 0) return VCI_PARA_ERR;
  std::lock_guard<std::mutex> lk(b->m);
  b->rate = rate;
  // The new timing takes effect with the next VCI_StartCan; until then the port is off. A timing
  // refused above has changed nothing.
  b->started = false;
  b->port->SetRate(simcan::kRateOff);
  return VCI_OK;
}

VCI2_API int32_t VCI_ConfigQueue(uint16_t board, uint8_t can, uint8_t queType, uint16_t queSize, uint16_t intLimit,
                                 uint16_t intTimeMs, uint16_t tsResUs, uint16_t* queHandle) {
  auto b = Find(board);
  if (!b || can != 0 || !queHandle || queSize == 0) return VCI_PARA_ERR;
  std::lock_guard<std::mutex> lk(b->m);
  // The queue handles are fixed, 1 for receive and 0 for transmit, and the other calls compare
  // against these numbers. Size and times given for a transmit queue are ignored.
  if (queType == VCI_RX_QUE) {
    b->rxSize = queSize;
    b->intLimit = intLimit ? intLimit : 1;
    b->intTimeMs = intTimeMs ? intTimeMs : 1;
    b->tsResUs = tsResUs ? tsResUs : 100;
    *queHandle = 1;
  } else if (queType == VCI_TX_QUE) {
    *queHandle = 0;
  } else {
    return VCI_PARA_ERR;
  }
  return VCI_OK;
}

VCI2_API int32_t VCI_AssignRxQueObj(uint16_t board, uint16_t que, uint8_t mode, uint32_t id, uint32_t mask) {
  auto b = Find(board);
  if (!b || que != 1) return VCI_PARA_ERR;
  std::lock_guard<std::mutex> lk(b->m);
  // A call replaces the previous filter, and a mode other than VCI_ACCEPT stops reception
  // altogether; objects already queued stay readable.
  b->rxConfigured = mode == VCI_ACCEPT;
  b->accId = id;
  b->accMask = mask;
  b->acceptAll = mask == 0;
  return VCI_OK;
}

VCI2_API int32_t VCI_StartCan(uint16_t board, uint8_t can) {
  auto b = Find(board);
  if (!b || can != 0) return VCI_PARA_ERR;
  std::lock_guard<std::mutex> lk(b->m);
  if (b->rate == 0) return VCI_ERR;
  b->started = true;
  b->port->SetRate(b->rate);
  return VCI_OK;
}

VCI2_API int32_t VCI_ReadQueObj(uint16_t board, uint16_t que, uint16_t count, VCI_CAN_OBJ* objects) {
  auto b = Find(board);
  if (!b || que != 1 || !objects) return VCI_PARA_ERR;
  std::lock_guard<std::mutex> lk(b->m);
  // Works on a stopped board too, so objects received earlier can still be fetched after
  // VCI_InitCan.
  int32_t n = 0;
  while (n < count && !b->rxq.empty()) {
    objects[n++] = b->rxq.front();
    b->rxq.pop_front();
  }
  return n;
}

// Lengths up to 15 pass because a remote frame carries its length code as given, but at most 8
// data bytes are copied. Ids are limited to 11 bits.
static int32_t Transmit(uint16_t board, uint16_t que, uint32_t id, uint8_t len, const uint8_t* data, bool remote) {
  auto b = Find(board);
  if (!b || que != 0 || len > 15 || id > 0x7FF) return VCI_PARA_ERR;
  {
    std::lock_guard<std::mutex> lk(b->m);
    if (!b->started) return VCI_ERR;
  }
  simcan::Frame f;
  f.id = id;
  f.len = len;
  f.remote = remote;
  if (data && !remote) std::memcpy(f.data, data, len < 8 ? len : 8);
  return b->port->Send(f) ? VCI_OK : VCI_TX_ERR;
}

VCI2_API int32_t VCI_TransmitObj(uint16_t board, uint16_t que, uint32_t id, uint8_t len, const uint8_t* data) {
  // Needed here because Transmit lets 9 to 15 through for remote frames.
  if (len > 8) return VCI_PARA_ERR;
  return Transmit(board, que, id, len, data, false);
}

VCI2_API int32_t VCI_RequestObj(uint16_t board, uint16_t que, uint32_t id, uint8_t len) {
  return Transmit(board, que, id, len, nullptr, true);
}

VCI2_API int32_t vci2sim_board_count() { return static_cast<int32_t>(std::size(kBoards)); }
VCI2_API int32_t vci2sim_board_type(int32_t i) {
  return i >= 0 && i < vci2sim_board_count() ? kBoards[i].type : 0;
}
VCI2_API int32_t vci2sim_board_index(int32_t i) {
  return i >= 0 && i < vci2sim_board_count() ? kBoards[i].index : 0;
}
VCI2_API const char* vci2sim_board_name(int32_t i) {
  return i >= 0 && i < vci2sim_board_count() ? kBoards[i].name : "";
}
VCI2_API void vci2sim_fail_next_prepare(int32_t result) {
  std::lock_guard<std::mutex> lk(g_m);
  g_failPrepare = result;
}
VCI2_API void vci2sim_raise_exception(uint16_t board, uint8_t funcNo, int32_t errCode, uint16_t extCode,
                                      const char* text) {
  auto b = Find(board);
  if (!b || !b->exc) return;
  std::string t = text ? text : "";
  // Joined at once, so the handler has finished when this returns and the captured references stay
  // valid. The caller must not hold a lock that the handler needs.
  std::thread th([&] { b->exc(funcNo, errCode, extCode, t.c_str()); });
  th.join();
}
VCI2_API int32_t vci2sim_open_boards() {
  std::lock_guard<std::mutex> lk(g_m);
  return static_cast<int32_t>(g_boards.size());
}
VCI2_API uint32_t vci2sim_rx_overruns(uint16_t board) {
  auto b = Find(board);
  if (!b) return 0;
  std::lock_guard<std::mutex> lk(b->m);
  return b->overruns;
}
VCI2_API int32_t vci2sim_rate(uint16_t board) {
  auto b = Find(board);
  if (!b) return 0;
  std::lock_guard<std::mutex> lk(b->m);
  // The rate set by VCI_InitCan, reported even while the board is stopped.
  return b->rate;
}
VCI2_API int32_t vci2sim_last_board() {
  std::lock_guard<std::mutex> lk(g_m);
  // Keeps the handle even after that board was cancelled.
  return g_last;
}
