#include "siusbxp/SiUsbXp.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "simboot/Bootloader.h"

namespace {

using Clock = simboot::Bootloader::Clock;

// The address of a Device doubles as its SI_HANDLE, so an unplugged one stays in the list, merely
// flagged, while the host may still hold the handle.
struct Device {
  std::string pid, serial;
  std::unique_ptr<simboot::Bootloader> boot;
  std::deque<std::pair<Clock::time_point, uint8_t>> rx;  // bytes for the host and when they have arrived
  bool open = false, unplugged = false;
  uint32_t hostBaud = 9600;
  // Errors injected by tests; 0 means none, and another value is returned on each call until it is
  // set back.
  int32_t openError = 0, lineControlError = 0;
};

struct Layer {
  std::mutex m;
  std::vector<std::unique_ptr<Device>> devices;
  bool envRead = false;
};

Layer* g_layer = nullptr;

Layer& L() {
  static Layer* l = g_layer = new Layer;  // outlives every caller's static destructors
  return *l;
}

// The layer goes with the library: unloaded with the download library that
// needs it (at each USB disconnect) or at the end of the process, after the
// static destructors of every caller. Left behind it would be lost memory,
// one layer per connection.
__attribute__((destructor)) void FreeLayer() {
  delete g_layer;
  g_layer = nullptr;
}

// Runs at most once per process and expects the mutex held. For "A:SN0001:F9" the text after the
// kind is "SN0001:F9"; the colon at position 6 splits it into serial SN0001 and id byte 0xF9, and
// kind A turns on the latch pulse.
void ReadEnvLocked(Layer& l) {
  if (l.envRead) return;
  l.envRead = true;
  const char* spec = std::getenv("ZORVAN_USBSIM");
  if (!spec) return;
  std::string s = spec;
  size_t pos = 0;
  while (pos <= s.size()) {
    size_t end = s.find(',', pos);
    if (end == std::string::npos) end = s.size();
    const std::string item = s.substr(pos, end - pos);
    pos = end + 1;
    if (item.size() < 3 || item[1] != ':') continue;
    simboot::BootConfig cfg;
    std::string serial = item.substr(2);
    const size_t c = serial.find(':');
    if (c != std::string::npos) {
      cfg.idByte = static_cast<uint8_t>(std::strtoul(serial.substr(c + 1).c_str(), nullptr, 16));
      serial = serial.substr(0, c);
    }
    cfg.needsLatchPulse = item[0] == 'A';
    auto d = std::make_unique<Device>();
    d->pid = item[0] == 'A' ? "84a7" : "8271";
    d->serial = serial;
    d->boot = std::make_unique<simboot::Bootloader>(cfg);
    l.devices.push_back(std::move(d));
  }
}

// Positions in this list are the indices that host and tests use, so they shift when an earlier
// device is unplugged: of devices 0, 1 and 2, the last becomes 1 once 0 is gone.
std::vector<Device*> AttachedLocked(Layer& l) {
  ReadEnvLocked(l);
  std::vector<Device*> v;
  for (auto& d : l.devices)
    if (!d->unplugged) v.push_back(d.get());
  return v;
}

// Compares the handle with known addresses and never dereferences it, so a null or unknown one
// yields SI_INVALID_HANDLE. The unplugged test comes first, so a vanished device reports
// SI_DEVICE_IO_FAILED even after it was closed.
Device* Usable(Layer& l, SI_HANDLE h, int32_t& status) {
  for (auto& d : l.devices)
    if (d.get() == h) {
      if (d->unplugged) {
        status = SI_DEVICE_IO_FAILED;
        return nullptr;
      }
      if (!d->open) {
        status = SI_INVALID_HANDLE;
        return nullptr;
      }
      status = SI_SUCCESS;
      return d.get();
    }
  status = SI_INVALID_HANDLE;
  return nullptr;
}

// Stops at the first byte still on its way, so bytes keep their order even if a later one has an
// earlier time.
size_t ReadyCount(const Device& d) {
  const auto now = Clock::now();
  size_t n = 0;
  for (const auto& b : d.rx) {
    if (b.first > now) break;
    ++n;
  }
  return n;
}

}  // namespace

SI_API int32_t SI_GetNumDevices(uint32_t* count) {
  if (!count) return SI_INVALID_PARAMETER;
  Layer& l = L();
  std::lock_guard<std::mutex> g(l.m);
  *count = static_cast<uint32_t>(AttachedLocked(l).size());
  return SI_SUCCESS;
}

SI_API int32_t SI_GetProductString(uint32_t index, char* buffer, uint32_t options) {
  if (!buffer) return SI_INVALID_PARAMETER;
  Layer& l = L();
  std::lock_guard<std::mutex> g(l.m);
  const auto v = AttachedLocked(l);
  if (index >= v.size()) return SI_DEVICE_NOT_FOUND;
  const std::string& s = options == SI_RETURN_PID ? v[index]->pid : v[index]->serial;
  std::snprintf(buffer, kSiMaxDeviceString, "%s", s.c_str());
  return SI_SUCCESS;
}

SI_API int32_t SI_Open(uint32_t index, SI_HANDLE* handle) {
  if (!handle) return SI_INVALID_PARAMETER;
  *handle = nullptr;
  Layer& l = L();
  std::lock_guard<std::mutex> g(l.m);
  const auto v = AttachedLocked(l);
  if (index >= v.size()) return SI_DEVICE_NOT_FOUND;
  Device* d = v[index];
  if (d->openError) return d->openError;
  if (d->open) return SI_DEVICE_IO_FAILED;  // one holder at a time
  // Opening resets the rate and the receive queue only; the bootloader object keeps its state from
  // an earlier session.
  d->open = true;
  d->hostBaud = 9600;
  d->rx.clear();
  *handle = d;
  return SI_SUCCESS;
}

SI_API int32_t SI_Close(SI_HANDLE handle) {
  Layer& l = L();
  std::lock_guard<std::mutex> g(l.m);
  // Searches the list itself because Usable would refuse an unplugged device, which must still be
  // released here. That close reports SI_DEVICE_IO_FAILED, a second one SI_INVALID_HANDLE.
  for (auto& d : l.devices)
    if (d.get() == handle && d->open) {
      d->open = false;
      d->rx.clear();
      return d->unplugged ? SI_DEVICE_IO_FAILED : SI_SUCCESS;
    }
  return SI_INVALID_HANDLE;
}

SI_API int32_t SI_Read(SI_HANDLE handle, void* buffer, uint32_t toRead, uint32_t* read) {
  if (!buffer || !read) return SI_INVALID_PARAMETER;
  *read = 0;
  Layer& l = L();
  std::lock_guard<std::mutex> g(l.m);
  int32_t st;
  Device* d = Usable(l, handle, st);
  if (!d) return st;
  // Never waits: with 10 bytes queued, 4 of them arrived and toRead 8, the call hands out 4; with
  // none arrived it succeeds with 0.
  const size_t n = std::min<size_t>(ReadyCount(*d), toRead);
  auto* out = static_cast<uint8_t*>(buffer);
  for (size_t i = 0; i < n; ++i) {
    out[i] = d->rx.front().second;
    d->rx.pop_front();
  }
  *read = static_cast<uint32_t>(n);
  return SI_SUCCESS;
}

SI_API int32_t SI_Write(SI_HANDLE handle, const void* buffer, uint32_t toWrite, uint32_t* written) {
  if (!buffer || !written) return SI_INVALID_PARAMETER;
  *written = 0;
  Layer& l = L();
  std::lock_guard<std::mutex> g(l.m);
  int32_t st;
  Device* d = Usable(l, handle, st);
  if (!d) return st;
  // Holds the time from which the answer to this write can be read; all bytes of one answer share
  // it.
  Clock::time_point ready;
  const std::string a =
      d->boot->Feed(static_cast<const uint8_t*>(buffer), toWrite, d->hostBaud, Clock::now(), &ready);
  for (char c : a) d->rx.emplace_back(ready, static_cast<uint8_t>(c));
  *written = toWrite;
  return SI_SUCCESS;
}

SI_API int32_t SI_FlushBuffers(SI_HANDLE handle, uint8_t, uint8_t rx) {
  Layer& l = L();
  std::lock_guard<std::mutex> g(l.m);
  int32_t st;
  Device* d = Usable(l, handle, st);
  if (!d) return st;
  // Drops answers still on their way too, not just those already readable.
  if (rx) d->rx.clear();
  return SI_SUCCESS;
}

SI_API int32_t SI_CheckRXQueue(SI_HANDLE handle, uint32_t* count, uint32_t* status) {
  if (!count || !status) return SI_INVALID_PARAMETER;
  Layer& l = L();
  std::lock_guard<std::mutex> g(l.m);
  int32_t st;
  Device* d = Usable(l, handle, st);
  if (!d) return st;
  *count = static_cast<uint32_t>(ReadyCount(*d));
  *status = *count ? SI_RX_READY : SI_RX_EMPTY;
  return SI_SUCCESS;
}

SI_API int32_t SI_SetBaudRate(SI_HANDLE handle, uint32_t baud) {
  Layer& l = L();
  std::lock_guard<std::mutex> g(l.m);
  int32_t st;
  Device* d = Usable(l, handle, st);
  if (!d) return st;
  if (baud < 300 || baud > 921600) return SI_INVALID_BAUDRATE;
  d->hostBaud = baud;
  return SI_SUCCESS;
}

SI_API int32_t SI_SetLineControl(SI_HANDLE handle, uint16_t lineControl) {
  Layer& l = L();
  std::lock_guard<std::mutex> g(l.m);
  int32_t st;
  Device* d = Usable(l, handle, st);
  if (!d) return st;
  if (d->lineControlError) return d->lineControlError;
  return lineControl == 0x0800 ? SI_SUCCESS : SI_INVALID_PARAMETER;  // the bootloader runs 8N1 only
}

SI_API int32_t SI_WriteLatch(SI_HANDLE handle, uint8_t mask, uint8_t latch) {
  Layer& l = L();
  std::lock_guard<std::mutex> g(l.m);
  int32_t st;
  Device* d = Usable(l, handle, st);
  if (!d) return st;
  d->boot->Latch(mask, latch);
  return SI_SUCCESS;
}

SI_API void usbsim_reset() {
  Layer& l = L();
  std::lock_guard<std::mutex> g(l.m);
  // Destroys the bootloaders as well, so pointers from usbsim_bootloader must not be used after
  // this.
  l.devices.clear();
  l.envRead = true;  // a test decides which devices exist
}

SI_API int usbsim_add(const char* productId, const char* serial, const simboot::BootConfig* cfg) {
  Layer& l = L();
  std::lock_guard<std::mutex> g(l.m);
  l.envRead = true;
  auto d = std::make_unique<Device>();
  d->pid = productId ? productId : "";
  d->serial = serial ? serial : "";
  d->boot = std::make_unique<simboot::Bootloader>(cfg ? *cfg : simboot::BootConfig{});
  l.devices.push_back(std::move(d));
  // Counts the attached devices before the new one: with one unplugged and one attached device
  // already there, the new one gets index 1.
  int index = 0;
  for (auto& x : l.devices)
    if (!x->unplugged && x.get() != l.devices.back().get()) ++index;
  return index;
}

namespace {
Device* ByIndex(Layer& l, int index) {
  const auto v = AttachedLocked(l);
  return index >= 0 && static_cast<size_t>(index) < v.size() ? v[static_cast<size_t>(index)] : nullptr;
}
}  // namespace

SI_API simboot::Bootloader* usbsim_bootloader(int index) {
  Layer& l = L();
  std::lock_guard<std::mutex> g(l.m);
  Device* d = ByIndex(l, index);
  return d ? d->boot.get() : nullptr;
}
SI_API void usbsim_unplug(int index) {
  Layer& l = L();
  std::lock_guard<std::mutex> g(l.m);
  // Calling again with the same index hits the next device, which has moved into this place.
  if (Device* d = ByIndex(l, index)) d->unplugged = true;
}
SI_API void usbsim_set_open_error(int index, int32_t status) {
  Layer& l = L();
  std::lock_guard<std::mutex> g(l.m);
  if (Device* d = ByIndex(l, index)) d->openError = status;
}
SI_API void usbsim_set_line_control_error(int index, int32_t status) {
  Layer& l = L();
  std::lock_guard<std::mutex> g(l.m);
  if (Device* d = ByIndex(l, index)) d->lineControlError = status;
}
SI_API uint32_t usbsim_host_baud(int index) {
  Layer& l = L();
  std::lock_guard<std::mutex> g(l.m);
  Device* d = ByIndex(l, index);
  return d ? d->hostBaud : 0;
}
SI_API int usbsim_is_open(int index) {
  Layer& l = L();
  std::lock_guard<std::mutex> g(l.m);
  Device* d = ByIndex(l, index);
  return d && d->open ? 1 : 0;
}
