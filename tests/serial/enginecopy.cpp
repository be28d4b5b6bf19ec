// A second copy of the serial port engine in a module of its own, standing
// in for the download library: the port table is all the two share.
#include <cstring>
#include <string>

#include "platform/Export.h"
#include "serialengine/PortTable.h"
#include "serialengine/SerialEngine.h"

namespace se = serialengine;

ZV_EXPORT int32_t ecOpen(uint8_t port) {
  se::PortOpen(port);
  if (se::PortTakeOpenError(port) != 0) return 0;
  se::PortConfigure(port, 9600, 8, 1, 'N', 0);
  return 1;
}
ZV_EXPORT void ecClose(uint8_t port) { se::PortClose(port); }
ZV_EXPORT int32_t ecValid(uint8_t port) { return se::IsPortValid(port) ? 1 : 0; }
ZV_EXPORT int32_t ecWrite(uint8_t port, uint8_t b) { return se::PortWriteByte(port, b); }
ZV_EXPORT int32_t ecTableName(char* out, int32_t size) {
  std::string n = se::TableName();
  if (size <= 0 || static_cast<size_t>(size) <= n.size()) return 0;
  std::memcpy(out, n.c_str(), n.size() + 1);
  return 1;
}
ZV_EXPORT void ecShutdown() { se::EngineShutdown(); }
ZV_EXPORT void ecOpenOnly(uint8_t port) { se::PortOpen(port); }
ZV_EXPORT int32_t ecTakeOpenError(uint8_t port) { return se::PortTakeOpenError(port); }
ZV_EXPORT void ecConfigure(uint8_t port, uint32_t baud, uint8_t data, uint8_t stop, char parity, uint8_t hs) {
  se::PortConfigure(port, baud, data, stop, parity, hs);
}
ZV_EXPORT int32_t ecSetHandshake(uint8_t port, uint8_t flags) { return se::PortSetHandshake(port, flags); }
ZV_EXPORT int32_t ecReadByte(uint8_t port, uint8_t* b) { return se::PortReadByte(port, b); }
ZV_EXPORT uint32_t ecQueueCount(uint8_t port, int32_t side) { return se::PortQueueCount(port, side); }
ZV_EXPORT void ecPurge(uint8_t port, int32_t side) { se::PortPurge(port, side); }
ZV_EXPORT int32_t ecDeviceName(uint8_t port, char* out, int32_t size) {
  std::string n = se::PortDeviceName(port);
  if (size <= 0 || static_cast<size_t>(size) <= n.size()) return 0;
  std::memcpy(out, n.c_str(), n.size() + 1);
  return 1;
}

namespace {
// Leaves the table when the module is unloaded, as a real module does.
struct Leave {
  ~Leave() { se::EngineShutdown(); }
} leave;
}  // namespace
