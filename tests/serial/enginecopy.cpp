// A second copy of the serial port engine in a module of its own, standing
// in for the download library: the port table is all the two share.
#include <cstring>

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

namespace {
// Leaves the table when the module is unloaded, as a real module does.
struct Leave {
  ~Leave() { se::EngineShutdown(); }
} leave;
}  // namespace
