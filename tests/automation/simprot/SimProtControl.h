#pragma once
// Test-side access to the simulated controller inside the simprot plug-in
// (its control functions, from the handle the application object loaded),
// and the node-explorer entries that make the application object load it.
// SIMPROT_PATH comes from the test target.
#include <dlfcn.h>

#include <cstddef>
#include <cstdint>

#include "core/Records.h"

struct SimProtControl {
  void (*set)(const char*, int32_t) = nullptr;
  int32_t (*get)(const char*) = nullptr;
  void (*reset)() = nullptr;
  void* handle = nullptr;
  SimProtControl() = default;
  SimProtControl(const SimProtControl&) = delete;
  SimProtControl& operator=(const SimProtControl&) = delete;
  // Only once the application object has the plug-in open.
  bool Bind() {
    handle = dlopen(SIMPROT_PATH, RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return false;
    set = reinterpret_cast<void (*)(const char*, int32_t)>(dlsym(handle, "simprot_set"));
    get = reinterpret_cast<int32_t (*)(const char*)>(dlsym(handle, "simprot_get"));
    reset = reinterpret_cast<void (*)()>(dlsym(handle, "simprot_reset"));
    return set && get && reset;
  }
  ~SimProtControl() {
    if (handle) dlclose(handle);
  }
};

// Node-explorer entry `index` on port `portNo` speaking through simprot;
// the caller adds what else its case needs.
inline InterfaceKnotenTyp& SimProtInterface(std::size_t index, const char* name, int32_t portNo) {
  InterfaceKnotenTyp& e = NodeExplorer.Interfaces[index];
  e = InterfaceKnotenTyp{};
  e.Name = name;
  e.Protocol[0] = SIMPROT_PATH;
  e.ProtocolCount = 1;
  e.PortNo = portNo;
  return e;
}
