// Frames per second from a simulated node through the broker (a local
// socket) and a CAN module to the reader, and the latency of a request and
// its answer. Counters: "frames/s" what the reader got per second, "lost"
// frames sent but never read. The goal: at the rate of a fully loaded
// 1 Mbit/s bus (about 8,000 frames a second) nothing is lost.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "platform/Paths.h"
#include "platform/Registry.h"
#include "shared/CanContract.h"
#include "simcan/Bus.h"
#include "simcan/CanOpenNode.h"

namespace {

// One CAN module and its entry points. lib stays beside the pointers because they are valid only
// while the library is loaded.
struct Module {
  zplat::Library lib;
  TkvInitCan Init = nullptr;
  TkvSendCanCommand Send = nullptr;
  TkvWaitCanAnswer Wait = nullptr;
  TkvReadCanAnswer Read = nullptr;
  TkvCloseCan Close = nullptr;
};

// The simulated bus with its broker and nodes, and the three modules under test. Environment and
// registry are set up first, then the broker, then the modules.
struct World {
  std::string dir;
  simcan::Bus bus;
  std::unique_ptr<simcan::Broker> broker;
  std::shared_ptr<simcan::Port> node;
  std::unique_ptr<simcan::CanOpenNode> canopen;
  Module modules[3];
  // Same order as modules; the first benchmark argument indexes both.
  const char* names[3] = {"Canvoy3", "Canvoy2", "Harlocan"};

  World() {
    // mkdtemp writes the final name into its argument, so this has to be a writable array.
    char tmpl[] = "/tmp/bench_can.XXXXXX";
    dir = mkdtemp(tmpl);
    setenv("ZORVAN_REGISTRY_DIR", dir.c_str(), 1);
    setenv("ZORVAN_DIST", ZORVAN_DIST_DIR, 1);
    {
      // The inner block ends both registry objects before the broker starts and the modules are
      // loaded.
      zplat::TRegistry user;
      user.OpenKey("Software\\Kestrowan\\Axiscope\\3.0", true);
      user.WriteString("VCIBoard", "board_type", "1");
      user.WriteString("VCIBoard", "board_no", "0");
      zplat::TRegistry machine(zplat::RegRoot::LocalMachine);
      machine.OpenKey("Software\\Kestrowan\\Axiscope\\3.0\\HarloBoard", true);
      machine.WriteInteger("NetNo", 0);
      machine.WriteString("BoardId", "SIMBOARD");
    }
    broker = std::make_unique<simcan::Broker>(bus);
    const std::string sock = dir + "/bus.sock";
    broker->Start(sock);
    // Published once the broker has been started, and before any module is opened.
    setenv("ZORVAN_CANBUS", sock.c_str(), 1);
    // The plain sender that Stream uses; the CANopen node below answers the requests of
    // BM_RequestAnswer.
    node = bus.Open("node", 1000);
    simcan::NodeConfig cfg;
    cfg.nodeId = 1;
    cfg.kbit = 1000;
    canopen = std::make_unique<simcan::CanOpenNode>(cfg);
    canopen->Start(bus.Open("canopen"));
    for (int i = 0; i < 3; ++i) {
      Module& m = modules[i];
      m.lib.Load(std::string(ZORVAN_DIST_DIR) + "/Plugin/Interface/CAN/" + names[i] + ".so");
      m.Init = m.lib.Function<TkvInitCan>("kvInitCan");
      m.Send = m.lib.Function<TkvSendCanCommand>("kvSendCanCommand");
      m.Wait = m.lib.Function<TkvWaitCanAnswer>("kvWaitCanAnswer");
      m.Read = m.lib.Function<TkvReadCanAnswer>("kvReadCanAnswer");
      m.Close = m.lib.Function<TkvCloseCan>("kvCloseCan");
    }
  }
};

World& W() {
  // Made on first use and kept until the process ends, so modules stay loaded across all
  // benchmarks.
  static World* w = new World;
  return *w;
}

// Sends `count` frames at `perSecond` (0 = as fast as possible) while the
// reader takes them; returns how many the reader got.
int64_t Stream(Module& m, int count, int perSecond) {
  std::atomic<bool> done{false};
  std::thread sender([&] {
    const auto start = std::chrono::steady_clock::now();
    simcan::Frame f;
    f.id = 0x181;
    f.len = 8;
    for (int i = 0; i < count; ++i) {
      std::memcpy(f.data, &i, sizeof i);
      W().node->Send(f);
      if (perSecond > 0) {
        // Due times count from the start, so a late frame does not delay all later ones: at 8000 a
        // second, frame 8 is due after 1000 µs. The 64-bit cast matters, as 3999 * 1000000 does
        // not fit into 32 bits.
        const auto due = start + std::chrono::microseconds(static_cast<int64_t>(i) * 1000000 / perSecond);
        std::this_thread::sleep_until(due);
      }
    }
    done = true;
  });
  int64_t got = 0;
  TCanFrame frame{};
  auto quietSince = std::chrono::steady_clock::now();
  for (;;) {
    if (m.Read(&frame) == 1) {
      ++got;
      quietSince = std::chrono::steady_clock::now();
      continue;
    }
    // Checked only when nothing was there to read, so frames beyond count would still be counted.
    if (got >= count) break;
    // With lost frames got never reaches count; the reader then gives up once the sender is done
    // and 100 ms have passed without a frame.
    if (done && std::chrono::steady_clock::now() - quietSince > std::chrono::milliseconds(100)) break;
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  // The sender uses locals of this function by reference, so it has to end before they do.
  sender.join();
  return got;
}

void BM_Frames(benchmark::State& state) {
  Module& m = W().modules[state.range(0)];
  state.SetLabel(W().names[state.range(0)]);
  if (!m.Init || m.Init(1000, 0) != 1) {
    state.SkipWithError("module did not open");
    return;
  }
  const int count = 4000;
  const int rate = static_cast<int>(state.range(1));
  int64_t got = 0, sent = 0;
  for (auto _ : state) {
    got += Stream(m, count, rate);
    sent += count;
  }
  m.Close();
  // kIsRate divides by the measured time, which is wall-clock time through UseRealTime.
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(got), benchmark::Counter::kIsRate);
  // A total over all iterations: three of them send 12000 frames.
  state.counters["lost"] = static_cast<double>(sent - got);
}

void BM_RequestAnswer(benchmark::State& state) {
  Module& m = W().modules[state.range(0)];
  state.SetLabel(W().names[state.range(0)]);
  if (!m.Init || m.Init(1000, 0) != 1) {
    state.SkipWithError("module did not open");
    return;
  }
  // A CANopen SDO read request for object 0x1000, sub-index 0, with the index low byte first.
  const uint8_t req[8] = {0x40, 0x00, 0x10, 0x00, 0, 0, 0, 0};
  int64_t missed = 0;
  for (auto _ : state) {
    TCanFrame f{};
    // By the CANopen defaults, node 1 takes requests on 0x600 + 1 and answers on 0x580 + 1,
    // matching the nodeId set in World.
    m.Send(0x601, req, 8);
    if (m.Wait(1000, 0x581, &f) != 1) ++missed;
  }
  m.Close();
  state.counters["missed"] = static_cast<double>(missed);
}

}  // namespace

// range(0): 0 Canvoy3, 1 Canvoy2, 2 Harlocan; range(1): frames a second (0 = unpaced).
BENCHMARK(BM_Frames)->ArgsProduct({{0, 1, 2}, {8000, 0}})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
// Real time, because the answer comes from outside this thread and its CPU time would leave out
// the waiting.
BENCHMARK(BM_RequestAnswer)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond)->UseRealTime();

BENCHMARK_MAIN();
