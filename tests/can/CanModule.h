#pragma once
// Test helpers: a CAN module loaded from the program folder with its ten
// exports bound, a window that counts the module's posts, the fixture the
// module tests share, and frame helpers for the simulated bus.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "TestEnv.h"
#include "platform/Messages.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "shared/CanContract.h"
#include "shared/Messages.h"
#include "simcan/Bus.h"

namespace cantest {

inline std::string DistDir() {
  const char* d = std::getenv("ZORVAN_DIST");
  return d ? std::string(d) + "/" : std::string();
}

struct CanModule {
  zplat::Library lib;
  TkvInitCan Init = nullptr;
  TkvSendCanCommand Send = nullptr;
  TkvWaitCanAnswer Wait = nullptr;
  TkvReadCanAnswer Read = nullptr;
  TkvEnableCanEvent Enable = nullptr;
  TkvDisableCanEvent Disable = nullptr;
  TkvCloseCan Close = nullptr;
  TkvResetCan Reset = nullptr;
  TkvSetupCanTrace SetupTrace = nullptr;
  TkvReadCanTracedata ReadTrace = nullptr;

  bool Load(const std::string& name) {
    if (!lib.Load(DistDir() + "Plugin/Interface/CAN/" + name + ".so")) return false;
    Init = lib.Function<TkvInitCan>("kvInitCan");
    Send = lib.Function<TkvSendCanCommand>("kvSendCanCommand");
    Wait = lib.Function<TkvWaitCanAnswer>("kvWaitCanAnswer");
    Read = lib.Function<TkvReadCanAnswer>("kvReadCanAnswer");
    Enable = lib.Function<TkvEnableCanEvent>("kvEnableCanEvent");
    Disable = lib.Function<TkvDisableCanEvent>("kvDisableCanEvent");
    Close = lib.Function<TkvCloseCan>("kvCloseCan");
    Reset = lib.Function<TkvResetCan>("kvResetCan");
    SetupTrace = lib.Function<TkvSetupCanTrace>("kvSetupCanTrace");
    ReadTrace = lib.Function<TkvReadCanTracedata>("kvReadCanTracedata");
    return Init && Send && Wait && Read && Enable && Disable && Close && Reset && SetupTrace && ReadTrace;
  }
};

// One module per test program, loaded on first use and kept to the end.
inline CanModule& SharedModule(const char* name) {
  static CanModule* m = [name] {
    auto* mod = new CanModule;
    EXPECT_TRUE(mod->Load(name)) << mod->lib.Error();
    return mod;
  }();
  return *m;
}

// The stored adapter choices that let Canvoy2 and Harlocan open their
// first simulated adapter without asking.
inline void StoreSimulatedAdapters() {
  zplat::TRegistry user;
  user.OpenKey("Software\\Kestrowan\\Axiscope\\3.0", true);
  user.WriteString("VCIBoard", "board_type", "1");
  zplat::TRegistry machine(zplat::RegRoot::LocalMachine);
  machine.OpenKey("Software\\Kestrowan\\Axiscope\\3.0\\HarloBoard", true);
  machine.WriteInteger("NetNo", 0);
  machine.WriteString("BoardId", "SIMBOARD");
}

// Counts WM_USER+1 posts by wParam.
struct PostCounter {
  std::atomic<int> lines{0}, binary{0};
  zplat::MessageWindow window{[this](uint32_t msg, int32_t w, int32_t) {
    if (msg == WM_ZV_ANSWER) (w == 1 ? binary : lines)++;
    return 0;
  }};
};

inline simcan::Frame MakeFrame(uint32_t id, std::initializer_list<uint8_t> bytes, bool remote = false) {
  simcan::Frame f;
  f.id = id;
  f.remote = remote;
  f.len = static_cast<uint8_t>(bytes.size());
  int i = 0;
  for (uint8_t b : bytes) f.data[i++] = b;
  return f;
}

// What the tests of one module share: the module, a window counting its
// posts and a peer on the simulated bus (opened by the test's SetUp).
class ModuleTest : public ::testing::Test {
 protected:
  explicit ModuleTest(const char* module) : m(SharedModule(module)) {}
  void CloseModuleAndPeer() {
    m.Disable();
    m.SetupTrace(0xFFFFFFFFu, 0);
    m.Close();
    peer->Close();
  }
  void Open(int kbit = 500) {
    ASSERT_EQ(m.Init(kbit, 0), 1);
    m.Enable(posts.window.Handle(), WM_ZV_ANSWER);
  }
  // Waits until n general-frame posts have arrived.
  bool WaitLines(int n) { return ztest::WaitFor([&] { return posts.lines >= n; }); }

  ztest::TestEnv env;
  CanModule& m;
  PostCounter posts;
  std::shared_ptr<simcan::Port> peer;
};

// A frame record filled with a sentinel, to see what a module writes.
inline TCanFrame Sentinel() {
  TCanFrame f;
  std::memset(&f, 0xAA, sizeof f);
  return f;
}

}  // namespace cantest
