// Harlocan: the CAN interface module for the Harlo adapters, over the
// driver library "lorvex". A receive thread of its own fills the rings
// under one lock; a waiting caller gets its answer through a condition.
//
// The wait looks into the general ring and arms itself in one hold of the
// lock, so an answer that arrives in between is never lost; the hand-over
// flag belongs to the armed wait and is cleared when a wait is armed, so an
// answer that came too late for one wait never answers the next.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "HwDialog.h"
#include "shared/CanRing.h"
#include "lorvex/Lorvex.h"
#include "platform/Export.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "platform/Tick.h"
#include "platform/VersionMarker.h"
#include "shared/CanContract.h"

ZORVAN_VERSION_MARKER("4.0.0.1");

namespace {

constexpr int32_t kTaken = -1;
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr const char* kBoardKey = "Software\\Kestrowan\\Axiscope\\3.0\\HarloBoard";

typedef NTCAN_RESULT (*TcanReadT)(NTCAN_HANDLE, CMSG_T*, int32_t*, void*);

struct Module {
  std::mutex m;  // rings, indices, answer slot, hand-over flag, previous stamp
  std::condition_variable answered;
  std::atomic<NTCAN_HANDLE> net{-1};
  std::thread receiver;
  CMSG_T slot{};
  bool arrived = false;
  std::atomic<uint32_t> awaited{kNone};
  std::atomic<uint32_t> traceId{kNone};
  zcan::CanRing<CMSG_T> trace, general;
  std::atomic<ZHWND> hwnd{0};
  std::atomic<uint32_t> msg{0};
  std::atomic<bool> posting{false};
  TcanReadT readT = nullptr;
  bool useReadT = false;
  uint64_t prevStamp = 0;
  zplat::Library driver;

  ~Module() { Close(); }

  int32_t Close() {
    const NTCAN_HANDLE h = net.exchange(-1);
    if (h < 0) return -1;
    canClose(h);  // makes the blocking read fail, which ends the thread
    if (receiver.joinable()) receiver.join();
    return 0;
  }
};

Module g;

int32_t MapDriverError(NTCAN_RESULT st) {
  switch (st) {
    case 0: return 1;
    case 1: case 50: return -2;
    case 6: case 87: return -3;
    case 1450: return -4;
    case 0xE0000002u: case 0xE0000004u: return -6;
    default: return 0;
  }
}

int BaudIndex(int32_t kbit) {
  switch (kbit) {
    case 1000: return 0;
    case 500: return 2;
    case 250: return 4;
    case 125: return 6;
    case 100: return 7;
    case 50: return 9;
    case 20: return 11;
    case 10: return 13;
    default: return -1;
  }
}

void Post(int32_t w) {
  if (!g.posting.load()) return;
  if (ZHWND h = g.hwnd.load()) zw_post_message(h, g.msg.load(), w, 0);
}

// ticks * 10000 / freq without overflowing 64 bits for large tick counts.
uint64_t TicksTo100us(uint64_t ticks, uint64_t freq) {
  return (ticks / freq) * 10000u + (ticks % freq) * 10000u / freq;
}

void ReceiveThread(NTCAN_HANDLE h) {
  uint64_t freq = 0;
  bool useT = g.useReadT && g.readT;
  if (useT && (canIoctl(h, NTCAN_IOCTL_GET_TIMESTAMP_FREQ, &freq) != NTCAN_SUCCESS || freq == 0)) useT = false;
  for (;;) {
    CMSG_T e{};
    int32_t count = 1;
    NTCAN_RESULT st;
    if (useT) {
      st = g.readT(h, &e, &count, nullptr);
    } else {
      CMSG c{};
      st = canRead(h, &c, &count, nullptr);
      std::memcpy(&e, &c, sizeof c);
    }
    if (st == NTCAN_RX_TIMEOUT) continue;
    if (st != NTCAN_SUCCESS) break;
    if (count < 1) continue;
    int32_t post = -1;
    {
      std::lock_guard<std::mutex> lk(g.m);
      uint64_t stamp = useT ? TicksTo100us(e.timestamp, freq) : static_cast<uint64_t>(zplat::GetTickCount()) * 10u;
      // Two frames in one millisecond (or more) still get rising stamps.
      if (!useT && stamp <= g.prevStamp && g.prevStamp != 0) stamp = g.prevStamp + 10;
      if (useT && stamp < g.prevStamp) stamp = g.prevStamp;
      g.prevStamp = stamp;
      e.timestamp = stamp;
      const uint32_t id = static_cast<uint32_t>(e.id);
      if (g.awaited.load() != kNone && id == g.awaited.load()) {
        g.slot = e;
        g.arrived = true;
        g.awaited.store(kNone);
        g.answered.notify_all();
      } else if (id == g.traceId.load()) {
        if (g.trace.Push(e)) post = 1;
      } else if (g.general.Push(e)) {
        post = 0;
      }
    }
    if (post >= 0) Post(post);
  }
}

void Fill(TCanFrame* f, const CMSG_T& e) {
  f->TimeStamp = static_cast<uint32_t>(e.timestamp);
  f->Identifier = static_cast<uint32_t>(e.id);
  f->Length = e.len;
  std::memcpy(f->Data, e.data, static_cast<size_t>(zcan::DataBytes(e.len)));
  f->Status = e.msg_lost ? 0x80u : 0u;
}

harlocan::BoardSetting ReadBoardSetting(bool& usable) {
  harlocan::BoardSetting s;
  usable = false;
  zplat::TRegistry reg(zplat::RegRoot::LocalMachine);
  if (!reg.OpenKeyReadOnly(kBoardKey)) return s;
  if (reg.GetDataType("NetNo") != zplat::RegType::DWord) return s;
  s.netNo = reg.ReadInteger("NetNo").value_or(-1);
  auto id = reg.ReadString("BoardId");
  if (!id) return s;
  s.boardId = id->substr(0, 15);
  usable = s.netNo != -1;
  return s;
}

void WriteBoardSetting(const harlocan::BoardSetting& s) {
  // Without the right to write per machine the choice holds for this run.
  zplat::TRegistry reg(zplat::RegRoot::LocalMachine);
  if (!reg.OpenKey(kBoardKey, true)) return;
  reg.WriteInteger("NetNo", s.netNo);
  reg.WriteString("BoardId", s.boardId.substr(0, 15));
}

}  // namespace

ZV_EXPORT int32_t kvInitCan(int32_t kbit, uint8_t forceSelection) {
  try {
    g.Close();  // a net still held is closed first, never leaked
    bool usable = false;
    harlocan::BoardSetting setting = ReadBoardSetting(usable);
    if (!usable || forceSelection) {
      harlocan::SelectHardware(setting);
      WriteBoardSetting(setting);
    }
    if (!g.driver.IsLoaded()) g.driver.Load(zplat::ProgramDir() + "lorvex.so");
    g.readT = g.driver.IsLoaded() ? g.driver.Function<TcanReadT>("canReadT") : nullptr;
    const int index = BaudIndex(kbit);
    if (index < 0) return -3;
    NTCAN_HANDLE h = -1;
    NTCAN_RESULT st = canOpen(setting.netNo, 0, 20, 1024, 0, 0, &h);
    if (st != NTCAN_SUCCESS) return MapDriverError(st);
    CAN_IF_STATUS status{};
    g.useReadT = g.readT && canStatus(h, &status) == NTCAN_SUCCESS && (status.features & NTCAN_FEATURE_TIMESTAMP);
    st = canSetBaudrate(h, static_cast<uint32_t>(index));
    if (st != NTCAN_SUCCESS) {
      canClose(h);
      return MapDriverError(st);
    }
    for (int32_t id = 0; id < 2048; ++id) canIdAdd(h, id);
    {
      std::lock_guard<std::mutex> lk(g.m);
      g.trace.Clear();
      g.general.Clear();
      g.arrived = false;
      g.awaited = kNone;
      g.prevStamp = 0;
    }
    g.net = h;
    g.receiver = std::thread(ReceiveThread, h);
    return 1;
  } catch (...) {
    return 0;
  }
}

ZV_EXPORT int32_t kvSendCanCommand(uint32_t id, const uint8_t* data, uint8_t length) {
  try {
    const NTCAN_HANDLE h = g.net.load();
    if (h < 0) return 0;
    CMSG c{};
    c.id = static_cast<int32_t>(id);
    if (length == kCanRemoteRequest) {
      c.len = 0x18;
    } else {
      // The message holds eight data bytes; longer lengths are refused.
      if (length > 8 || (length > 0 && !data)) return 0;
      c.len = length;
      if (length) std::memcpy(c.data, data, length);
    }
    int32_t count = 1;
    return MapDriverError(canWrite(h, &c, &count, nullptr));
  } catch (...) {
    return 0;
  }
}

ZV_EXPORT int32_t kvWaitCanAnswer(int32_t timeoutMs, uint32_t id, TCanFrame* frame) {
  try {
    if (!frame || g.net.load() < 0) return 0;
    std::unique_lock<std::mutex> lk(g.m);
    for (int i = g.general.read; i != g.general.write; i = zcan::CanRing<CMSG_T>::Next(i)) {
      CMSG_T& e = g.general.entry[i];
      if (e.id != kTaken && static_cast<uint32_t>(e.id) == id) {
        Fill(frame, e);
        e.id = kTaken;
        g.general.read = zcan::CanRing<CMSG_T>::Next(i);
        return 1;
      }
    }
    g.arrived = false;
    g.awaited.store(id);
    const bool ok = g.answered.wait_for(lk, std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0),
                                        [] { return g.arrived; });
    g.awaited.store(kNone);
    g.arrived = false;
    if (!ok) return 0;
    Fill(frame, g.slot);
    return 1;
  } catch (...) {
    return 0;
  }
}

ZV_EXPORT int32_t kvReadCanAnswer(TCanFrame* frame) {
  try {
    if (!frame) return 0;
    std::lock_guard<std::mutex> lk(g.m);
    auto& r = g.general;
    while (r.read != r.write && r.entry[r.read].id == kTaken) r.read = zcan::CanRing<CMSG_T>::Next(r.read);
    if (r.Empty()) return 0;
    Fill(frame, r.entry[r.read]);
    r.read = zcan::CanRing<CMSG_T>::Next(r.read);
    return 1;
  } catch (...) {
    return 0;
  }
}

ZV_EXPORT int32_t kvReadCanTracedata(TCanFrame* frame) {
  try {
    if (!frame) return 0;
    std::lock_guard<std::mutex> lk(g.m);
    auto& r = g.trace;
    if (r.Empty()) return 0;
    Fill(frame, r.entry[r.read]);
    r.read = zcan::CanRing<CMSG_T>::Next(r.read);
    return 1;
  } catch (...) {
    return 0;
  }
}

ZV_EXPORT void kvEnableCanEvent(ZHWND hwnd, uint32_t msg) {
  g.hwnd = hwnd;
  g.msg = msg;
  g.posting = true;
}

ZV_EXPORT void kvDisableCanEvent() { g.posting = false; }

ZV_EXPORT int32_t kvCloseCan() {
  try {
    return g.Close();
  } catch (...) {
    return 0;
  }
}

ZV_EXPORT int32_t kvResetCan() { return 0; }

// One argument in this module; a second one from the caller is ignored.
ZV_EXPORT void kvSetupCanTrace(uint32_t traceId, uint32_t) { g.traceId = traceId; }
