// Canvoy3, Candock and Canpost: CAN interface modules with the exports of
// the CAN contract, each on an adapter of the simulated bus (simcan)
// reached directly: no driver layer, no adapter choice, nothing stored.
// The force flag of kvInitCan is accepted and ignored.
//
// Differences a caller may see: kvSetupCanTrace filters by the trace byte
// like Canvoy2; no 100-frame rule (a full ring drops new frames); remote
// requests go out with length code 8; kvInitCan answers -3 for a rate the
// modules do not know and -2 when the bus cannot be reached; kvResetCan
// answers 1; kvCloseCan answers -1 without an open adapter, else 0.
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "shared/CanRing.h"
#include "platform/Export.h"
#include "platform/Messages.h"
#include "platform/VersionMarker.h"
#include "shared/CanContract.h"
#include "simcan/Bus.h"

ZORVAN_VERSION_MARKER("4.0.0.1");

#ifndef CANMOD_NAME
#define CANMOD_NAME "SimCan"
#endif

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;

struct Module {
  std::mutex m;  // everything below except the atomics
  std::condition_variable answered;
  std::shared_ptr<simcan::Port> port;
  std::thread receiver;
  uint64_t baseUs = 0;
  uint32_t lastStamp = 0;
  zcan::CanRing<TCanFrame> trace, general;
  TCanFrame slot{};
  bool waiting = false, arrived = false;
  uint32_t awaited = kNone;
  uint32_t traceId = kNone, traceByte = 0;
  std::atomic<ZHWND> hwnd{0};
  std::atomic<uint32_t> msg{0};
  std::atomic<bool> posting{false};

  ~Module() { Close(); }

  void Close() {
    std::shared_ptr<simcan::Port> p;
    {
      std::lock_guard<std::mutex> lk(m);
      p = port;
    }
    if (!p) return;
    p->Close();
    if (receiver.joinable()) receiver.join();
    std::lock_guard<std::mutex> lk(m);
    port.reset();
  }
};

Module g;

void Post(int32_t w) {
  if (!g.posting.load()) return;
  if (ZHWND h = g.hwnd.load()) zw_post_message(h, g.msg.load(), w, 0);
}

void Receive(std::shared_ptr<simcan::Port> port) {
  simcan::Frame f;
  while (port->Receive(f, -1)) {
    TCanFrame c{};
    c.Identifier = f.id;
    c.Length = static_cast<uint8_t>(f.len & 0x0F);
    std::memcpy(c.Data, f.data, 8);
    c.Status = f.remote ? kCanStatusRemote : 0;
    int32_t post = -1;
    {
      std::lock_guard<std::mutex> lk(g.m);
      uint32_t stamp = static_cast<uint32_t>((simcan::NowUs() - g.baseUs) / 100u);
      if (stamp < g.lastStamp) stamp = g.lastStamp;
      g.lastStamp = stamp;
      c.TimeStamp = stamp;
      if (g.waiting && f.id == g.awaited) {
        g.slot = c;
        g.arrived = true;
        g.waiting = false;
        g.awaited = kNone;
        g.answered.notify_all();
      } else if (f.id == g.traceId && (g.traceByte == 0 || g.traceByte == f.data[0])) {
        if (g.trace.Push(c)) post = 1;
      } else if (g.general.Push(c)) {
        post = 0;
      }
    }
    if (post >= 0) Post(post);
  }
}

bool KnownRate(int32_t kbit) {
  for (int r : {1000, 500, 250, 125, 100, 50, 20, 10})
    if (r == kbit) return true;
  return false;
}

// Copies only the data bytes the length allows; the caller's others stay.
void Fill(TCanFrame* out, const TCanFrame& in) {
  out->TimeStamp = in.TimeStamp;
  out->Identifier = in.Identifier;
  out->Length = in.Length;
  std::memcpy(out->Data, in.Data, static_cast<size_t>(zcan::DataBytes(in.Length)));
  out->Status = in.Status;
}

}  // namespace

ZV_EXPORT int32_t kvInitCan(int32_t kbit, uint8_t) {
  try {
    g.Close();
    if (!KnownRate(kbit)) return -3;
    auto port = simcan::OpenPort(CANMOD_NAME, kbit);
    if (!port) return -2;
    {
      std::lock_guard<std::mutex> lk(g.m);
      g.port = port;
      g.baseUs = simcan::NowUs();
      g.lastStamp = 0;
      g.trace.Clear();
      g.general.Clear();
      g.waiting = g.arrived = false;
      g.awaited = kNone;
    }
    g.receiver = std::thread(Receive, port);
    return 1;
  } catch (...) {
    return 0;
  }
}

ZV_EXPORT int32_t kvSendCanCommand(uint32_t id, const uint8_t* data, uint8_t length) {
  try {
    std::shared_ptr<simcan::Port> p;
    {
      std::lock_guard<std::mutex> lk(g.m);
      p = g.port;
    }
    if (!p || id > 0x7FF) return 0;
    if (length != kCanRemoteRequest && (length > 8 || (length > 0 && !data))) return 0;
    simcan::Frame f;
    f.id = id;
    if (length == kCanRemoteRequest) {
      f.remote = true;
      f.len = 8;
    } else {
      f.len = length;
      if (length) std::memcpy(f.data, data, length);
    }
    return p->Send(f) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

ZV_EXPORT int32_t kvWaitCanAnswer(int32_t timeoutMs, uint32_t id, TCanFrame* frame) {
  try {
    if (!frame) return 0;
    std::unique_lock<std::mutex> lk(g.m);
    if (!g.port) return 0;
    // Look at what came already and arm the wait in one hold of the lock,
    // so an answer can never slip in between.
    for (int i = g.general.read; i != g.general.write; i = zcan::CanRing<TCanFrame>::Next(i)) {
      if (g.general.entry[i].Identifier == id) {
        Fill(frame, g.general.entry[i]);
        g.general.read = zcan::CanRing<TCanFrame>::Next(i);
        return 1;
      }
    }
    g.awaited = id;
    g.waiting = true;
    g.arrived = false;
    g.answered.wait_for(lk, std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0), [] { return g.arrived; });
    const bool ok = g.arrived;
    g.arrived = g.waiting = false;
    g.awaited = kNone;
    if (ok) Fill(frame, g.slot);
    return ok ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

static int32_t TakeOldest(zcan::CanRing<TCanFrame>& ring, TCanFrame* frame) {
  if (!frame) return 0;
  std::lock_guard<std::mutex> lk(g.m);
  if (ring.Empty()) return 0;
  Fill(frame, ring.entry[ring.read]);
  ring.read = zcan::CanRing<TCanFrame>::Next(ring.read);
  return 1;
}

ZV_EXPORT int32_t kvReadCanAnswer(TCanFrame* frame) {
  try {
    return TakeOldest(g.general, frame);
  } catch (...) {
    return 0;
  }
}

ZV_EXPORT int32_t kvReadCanTracedata(TCanFrame* frame) {
  try {
    return TakeOldest(g.trace, frame);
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
    {
      std::lock_guard<std::mutex> lk(g.m);
      if (!g.port) return -1;
    }
    g.Close();
    return 0;
  } catch (...) {
    return 0;
  }
}

ZV_EXPORT int32_t kvResetCan() { return 1; }

ZV_EXPORT void kvSetupCanTrace(uint32_t traceId, uint32_t traceByte) {
  std::lock_guard<std::mutex> lk(g.m);
  g.traceId = traceId;
  g.traceByte = traceByte;
}
