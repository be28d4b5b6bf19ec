/*
 * Emulates the driver's C interface on top of simulated bus ports. canOpen puts a Handle into
 * g_handles, and the other calls look it up by number and work on its port. A new port has its
 * rate off and no identifiers enabled, so canSetBaudrate and canIdAdd come before useful reading.
 * The lorvexsim functions change global settings that later driver calls pick up.
 */
#include "lorvex/Lorvex.h"

#include <algorithm>
#include <atomic>
#include <bitset>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "simcan/Bus.h"

namespace {

struct Net {
  uint32_t serial;
  uint16_t firmware;
  std::string boardId;  // empty = the default name
};

// net and port are set before the handle enters the table and stay fixed afterwards; m guards ids
// and rate.
struct Handle {
  int32_t net = 0;
  std::shared_ptr<simcan::Port> port;  // none for status-only handles
  std::mutex m;
  std::bitset<2048> ids;
  int rate = 0;
};

// Guards the handle table and the simulation settings. It is never held together with a handle's
// own mutex, nor during a blocking receive.
std::mutex g_m;
std::map<NTCAN_HANDLE, std::shared_ptr<Handle>> g_handles;
// Counts up without reusing numbers, so a closed handle does not come to mean a newer one.
NTCAN_HANDLE g_next = 1;
NTCAN_HANDLE g_last = 0;
int32_t g_nets = 2;
// Holds only nets changed by a setter; InfoOf supplies defaults for the others.
std::map<int32_t, Net> g_netInfo;
bool g_timestamps = true;
uint64_t g_tickOffset = 0;
std::map<std::string, uint32_t> g_fail;
// Shared by all handles: the next message delivered on whichever handle takes the count and clears
// it.
uint8_t g_lost = 0;

// Indexed by the driver's rate index; 0 marks an index that is refused. Index 6 gives 125, index 1
// is invalid.
constexpr int kRates[] = {1000, 0, 500, 0, 250, 0, 125, 100, 0, 50, 0, 20, 0, 10};

// Takes no lock itself: the caller must hold g_m, which is not recursive. Returns a copy that the
// setters modify and store back.
Net InfoOf(int32_t net) {
  auto it = g_netInfo.find(net);
  if (it != g_netInfo.end()) return it->second;
  return Net{net == 0 ? 0x12000123u : 0u, static_cast<uint16_t>(net == 0 ? 0x2104 : 0), std::string()};
}

// A planned failure is used up by the first matching call. status is written only when the result
// is true.
bool TakeFailure(const char* fn, uint32_t& status) {
  std::lock_guard<std::mutex> lk(g_m);
  auto it = g_fail.find(fn);
  if (it == g_fail.end()) return false;
  status = it->second;
  g_fail.erase(it);
  return true;
}

// The returned shared_ptr keeps the handle and its port alive even if canClose removes the entry
// while a read is still blocked.
std::shared_ptr<Handle> Find(NTCAN_HANDLE h) {
  std::lock_guard<std::mutex> lk(g_m);
  auto it = g_handles.find(h);
  return it == g_handles.end() ? nullptr : it->second;
}

// Blocks for one frame of an enabled identifier; RX_TIMEOUT every 100 ms.
NTCAN_RESULT ReadOne(NTCAN_HANDLE h, CMSG_T& out) {
  auto hd = Find(h);
  if (!hd || !hd->port) return NTCAN_INVALID_HANDLE;
  for (;;) {
    simcan::Frame f;
    // A false result means either a closed port or a quiet 100 ms, and IsClosed tells them apart.
    // A frame skipped below starts a new wait, so the timeout measures silence on the port, not
    // the absence of enabled identifiers.
    if (!hd->port->Receive(f, 100)) return hd->port->IsClosed() ? NTCAN_INVALID_HANDLE : NTCAN_RX_TIMEOUT;
    {
      std::lock_guard<std::mutex> lk(hd->m);
      // The range is tested first because bitset::test throws for 2048 and above.
      if (f.id >= 2048 || !hd->ids.test(f.id)) continue;
    }
    std::memset(&out, 0, sizeof out);
    out.id = static_cast<int32_t>(f.id);
    // Packs length and remote flag into one byte: a remote frame of length 8 becomes 0x18.
    out.len = static_cast<uint8_t>((f.len & 0x0F) | (f.remote ? NTCAN_RTR : 0));
    std::memcpy(out.data, f.data, 8);
    {
      std::lock_guard<std::mutex> lk(g_m);
      out.msg_lost = g_lost;
      g_lost = 0;
      // Microseconds become nanoseconds to match the 1 GHz reported by canIoctl: 1500 us gives
      // 1500000 ticks before the offset.
      out.timestamp = simcan::NowUs() * 1000u + g_tickOffset;
    }
    return NTCAN_SUCCESS;
  }
}

}  // namespace

// A planned failure is taken before the arguments are checked, so it is used up even by an invalid
// call.
LORVEX_API NTCAN_RESULT canOpen(int32_t net, uint32_t, int32_t txQueue, int32_t rxQueue, int32_t, int32_t,
                                NTCAN_HANDLE* handle) {
  uint32_t st;
  if (TakeFailure("canOpen", st)) return st;
  if (!handle) return NTCAN_INVALID_PARAMETER;
  {
    std::lock_guard<std::mutex> lk(g_m);
    // With two nets, 300 is an invalid parameter while 5 is a net that was not found.
    if (net < 0 || net > 255) return NTCAN_INVALID_PARAMETER;
    if (net >= g_nets) return NTCAN_NET_NOT_FOUND;
  }
  auto hd = std::make_shared<Handle>();
  hd->net = net;
  if (!(txQueue == -1 && rxQueue == -1)) {
    hd->port = simcan::OpenPort("lorvex", simcan::kRateOff);
    if (!hd->port) return NTCAN_INSUFFICIENT_RESOURCES;
  }
  std::lock_guard<std::mutex> lk(g_m);
  *handle = g_next++;
  g_handles[*handle] = hd;
  // Status-only handles do not count as opened last, so they leave the results of lorvexsim_rate
  // and lorvexsim_enabled_ids alone.
  if (hd->port) g_last = *handle;
  return NTCAN_SUCCESS;
}

// The entry is removed under the lock, so a second close of the same handle gets
// NTCAN_INVALID_HANDLE. The port is closed after the lock is released.
LORVEX_API NTCAN_RESULT canClose(NTCAN_HANDLE h) {
  std::shared_ptr<Handle> hd;
  {
    std::lock_guard<std::mutex> lk(g_m);
    auto it = g_handles.find(h);
    if (it == g_handles.end()) return NTCAN_INVALID_HANDLE;
    hd = it->second;
    g_handles.erase(it);
  }
  if (hd->port) hd->port->Close();  // wakes a blocked read
  return NTCAN_SUCCESS;
}

LORVEX_API NTCAN_RESULT canSetBaudrate(NTCAN_HANDLE h, uint32_t index) {
  uint32_t st;
  if (TakeFailure("canSetBaudrate", st)) return st;
  auto hd = Find(h);
  if (!hd || !hd->port) return NTCAN_INVALID_HANDLE;
  // The bound must be tested before the table is indexed.
  if (index >= std::size(kRates) || kRates[index] == 0) return NTCAN_INVALID_PARAMETER;
  std::lock_guard<std::mutex> lk(hd->m);
  hd->rate = kRates[index];
  hd->port->SetRate(hd->rate);
  return NTCAN_SUCCESS;
}

// Identifiers add up and there is no removal; adding one twice changes nothing.
LORVEX_API NTCAN_RESULT canIdAdd(NTCAN_HANDLE h, int32_t id) {
  auto hd = Find(h);
  if (!hd || !hd->port) return NTCAN_INVALID_HANDLE;
  if (id < 0 || id >= 2048) return NTCAN_INVALID_PARAMETER;
  std::lock_guard<std::mutex> lk(hd->m);
  hd->ids.set(static_cast<size_t>(id));
  return NTCAN_SUCCESS;
}

// count is the capacity on entry and the number delivered on return. At most one message is
// delivered, however large the capacity.
LORVEX_API NTCAN_RESULT canReadT(NTCAN_HANDLE h, CMSG_T* msg, int32_t* count, void*) {
  if (!msg || !count || *count < 1) return NTCAN_INVALID_PARAMETER;
  const NTCAN_RESULT r = ReadOne(h, *msg);
  *count = r == NTCAN_SUCCESS ? 1 : 0;
  return r;
}

LORVEX_API NTCAN_RESULT canRead(NTCAN_HANDLE h, CMSG* msg, int32_t* count, void*) {
  if (!msg || !count || *count < 1) return NTCAN_INVALID_PARAMETER;
  CMSG_T t;
  const NTCAN_RESULT r = ReadOne(h, t);
  *count = r == NTCAN_SUCCESS ? 1 : 0;
  // CMSG has the same packed layout as the first 16 bytes of CMSG_T, so the copy drops just the
  // time stamp.
  if (r == NTCAN_SUCCESS) std::memcpy(msg, &t, sizeof *msg);
  return r;
}

LORVEX_API NTCAN_RESULT canWrite(NTCAN_HANDLE h, CMSG* msg, int32_t* count, void*) {
  uint32_t st;
  if (TakeFailure("canWrite", st)) return st;
  if (!msg || !count || *count < 1) return NTCAN_INVALID_PARAMETER;
  auto hd = Find(h);
  if (!hd || !hd->port) return NTCAN_INVALID_HANDLE;
  // Frames go out one by one, so those before a failing one have already been sent when the error
  // returns.
  for (int32_t i = 0; i < *count; ++i) {
    simcan::Frame f;
    f.id = static_cast<uint32_t>(msg[i].id);
    f.len = msg[i].len & 0x0F;
    f.remote = (msg[i].len & NTCAN_RTR) != 0;
    if (!f.remote) std::memcpy(f.data, msg[i].data, 8);
    // A negative id turns into a huge unsigned value and is refused here too.
    if (f.id >= 2048 || !hd->port->Send(f)) return NTCAN_TX_ERROR;
  }
  return NTCAN_SUCCESS;
}

// Needs no port, so it also works on handles opened for status only.
LORVEX_API NTCAN_RESULT canStatus(NTCAN_HANDLE h, CAN_IF_STATUS* status) {
  uint32_t st;
  if (TakeFailure("canStatus", st)) return st;
  auto hd = Find(h);
  if (!hd) return NTCAN_INVALID_HANDLE;
  if (!status) return NTCAN_INVALID_PARAMETER;
  std::memset(status, 0, sizeof *status);
  std::lock_guard<std::mutex> lk(g_m);
  const Net info = InfoOf(hd->net);
  status->hardware = 0x1203;
  status->firmware = info.firmware;
  status->driver = 0x3105;
  status->dll = 0x1100;
  // Copies at most 16 bytes: an identifier of 16 or more characters fills the field without a
  // terminator, a shorter one ends in the zeros set above.
  if (!info.boardId.empty())
    std::memcpy(status->boardid, info.boardId.data(), std::min(info.boardId.size(), sizeof status->boardid));
  else
    std::snprintf(status->boardid, sizeof status->boardid, hd->net == 0 ? "SIMBOARD" : "SIMBOARD-%d", hd->net);
  status->features = g_timestamps ? NTCAN_FEATURE_TIMESTAMP : 0;
  return NTCAN_SUCCESS;
}

// The code decides the type behind arg: uint32_t for the serial number, uint64_t for the
// frequency. Status-only handles are accepted.
LORVEX_API NTCAN_RESULT canIoctl(NTCAN_HANDLE h, uint32_t code, void* arg) {
  auto hd = Find(h);
  if (!hd) return NTCAN_INVALID_HANDLE;
  if (!arg) return NTCAN_INVALID_PARAMETER;
  std::lock_guard<std::mutex> lk(g_m);
  if (code == NTCAN_IOCTL_GET_SERIAL) {
    *static_cast<uint32_t*>(arg) = InfoOf(hd->net).serial;
    return NTCAN_SUCCESS;
  }
  if (code == NTCAN_IOCTL_GET_TIMESTAMP_FREQ) {
    if (!g_timestamps) return NTCAN_INVALID_PARAMETER;
    *static_cast<uint64_t*>(arg) = 1000000000ull;
    return NTCAN_SUCCESS;
  }
  return NTCAN_INVALID_PARAMETER;
}

// Restores the settings only; open handles and the handle counter stay as they are.
LORVEX_API void lorvexsim_reset() {
  std::lock_guard<std::mutex> lk(g_m);
  g_nets = 2;
  g_netInfo.clear();
  g_timestamps = true;
  g_tickOffset = 0;
  g_fail.clear();
  g_lost = 0;
}
// Checked only by canOpen, so handles already open on a higher net keep working.
LORVEX_API void lorvexsim_set_nets(int32_t count) {
  std::lock_guard<std::mutex> lk(g_m);
  g_nets = count;
}
LORVEX_API void lorvexsim_set_serial(int32_t net, uint32_t serial) {
  std::lock_guard<std::mutex> lk(g_m);
  // Starts from the current record so that the other fields survive: a new serial for net 0 keeps
  // its default firmware 0x2104.
  Net n = InfoOf(net);
  n.serial = serial;
  g_netInfo[net] = n;
}
LORVEX_API void lorvexsim_set_firmware(int32_t net, uint16_t version) {
  std::lock_guard<std::mutex> lk(g_m);
  Net n = InfoOf(net);
  n.firmware = version;
  g_netInfo[net] = n;
}
LORVEX_API void lorvexsim_set_board_id(int32_t net, const char* id) {
  std::lock_guard<std::mutex> lk(g_m);
  Net n = InfoOf(net);
  // A null or empty id brings back the default name in canStatus.
  n.boardId = id ? id : "";
  g_netInfo[net] = n;
}
LORVEX_API void lorvexsim_set_timestamps(int32_t on) {
  std::lock_guard<std::mutex> lk(g_m);
  g_timestamps = on != 0;
}
LORVEX_API void lorvexsim_set_tick_offset(uint64_t ticks) {
  std::lock_guard<std::mutex> lk(g_m);
  g_tickOffset = ticks;
}
LORVEX_API void lorvexsim_fail_next(const char* function, uint32_t status) {
  std::lock_guard<std::mutex> lk(g_m);
  // Holds one pending status per function name, so a second call replaces the first. A null name
  // is ignored.
  if (function) g_fail[function] = status;
}
LORVEX_API void lorvexsim_mark_lost(uint8_t count) {
  std::lock_guard<std::mutex> lk(g_m);
  g_lost = count;
}
// Counts handles with a port; status-only handles are left out.
LORVEX_API int32_t lorvexsim_open_handles() {
  std::lock_guard<std::mutex> lk(g_m);
  int32_t n = 0;
  for (const auto& [k, h] : g_handles) n += h->port ? 1 : 0;
  return n;
}
LORVEX_API int32_t lorvexsim_enabled_ids() {
  auto hd = Find(g_last);
  if (!hd) return 0;
  std::lock_guard<std::mutex> lk(hd->m);
  return static_cast<int32_t>(hd->ids.count());
}
// Returns 0 once the handle opened last is closed, even if older ones remain open.
LORVEX_API int32_t lorvexsim_rate() {
  auto hd = Find(g_last);
  if (!hd) return 0;
  std::lock_guard<std::mutex> lk(hd->m);
  return hd->rate;
}
