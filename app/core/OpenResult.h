#pragma once
#include <cstdint>

// What OpenConnection did. The numbers are those an automation client gets
// back from SelectInterface.
enum class TOpenResult : int32_t {
  Connected = 1,           // the port is open
  NotConnected = 2,        // plug-in and interface module ready, the port not open; nothing shown
  PortFailed = 0,          // the port did not open; the message was shown
  ProtocolNotLoaded = -1,  // the protocol plug-in could not be loaded (or no such connection)
  InterfaceFailed = -2,    // the interface module did not initialise; the message was shown
};
// The protocol plug-in and the interface module are ready (the port open or not).
inline bool PluginReady(TOpenResult r) { return r == TOpenResult::Connected || r == TOpenResult::NotConnected; }
