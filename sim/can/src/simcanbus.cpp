// simcanbus: a simulated CAN bus with CANopen nodes, served to other
// processes (the program, tests) on a local socket.
//
//   simcanbus --socket PATH [--nodes N] [--first-id ID] [--rate KBIT]
//             [--auto] [--unconfigured [U]] [--serial S] [--vendor V] [--product P]
//
// The nodes get the node-IDs ID, ID+1, ..., except the last U ones, which
// have none (255) until they are configured over LSS (all of them with a
// bare --unconfigured); the serial numbers S, S+1, ... Runs until
// SIGINT/SIGTERM. Point a CAN module at it with ZORVAN_CANBUS=PATH.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "simcan/Bus.h"
#include "simcan/CanOpenNode.h"

// --motor: every node is a drive with a simulated motor, which traces and
// tunes (CanDrive.h).

namespace {
volatile sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

bool ParseU32(const char* s, uint32_t& out) {
  char* end = nullptr;
  errno = 0;
  unsigned long v = std::strtoul(s, &end, 0);
  if (errno || !end || *end || v > 0xFFFFFFFFul) return false;
  out = static_cast<uint32_t>(v);
  return true;
}
}  // namespace

int main(int argc, char** argv) {
  bool motor = false;
  std::string socketPath;
  uint32_t nodes = 1, firstId = 1, rate = 500, serial = 1, vendor = 0x1A5, product = 0x100;
  bool autoBaud = false, allUnconfigured = false;
  uint32_t unconfigured = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](uint32_t& out) {
      if (i + 1 >= argc || !ParseU32(argv[++i], out)) {
        std::fprintf(stderr, "simcanbus: bad value for %s\n", a.c_str());
        std::exit(2);
      }
    };
    if (a == "--socket" && i + 1 < argc) socketPath = argv[++i];
    else if (a == "--nodes") value(nodes);
    else if (a == "--first-id") value(firstId);
    else if (a == "--rate") value(rate);
    else if (a == "--serial") value(serial);
    else if (a == "--vendor") value(vendor);
    else if (a == "--product") value(product);
    else if (a == "--motor") motor = true;
    else if (a == "--auto") autoBaud = true;
    else if (a == "--unconfigured") {
      if (i + 1 < argc && ParseU32(argv[i + 1], unconfigured))
        ++i;
      else
        allUnconfigured = true;
    }
    else {
      std::fprintf(stderr, "usage: simcanbus --socket PATH [--nodes N] [--first-id ID] [--rate KBIT] [--auto]\n"
                           "                 [--unconfigured [U]] [--serial S] [--vendor V] [--product P]\n");
      return 2;
    }
  }
  if (allUnconfigured) unconfigured = nodes;
  const uint32_t configured = unconfigured < nodes ? nodes - unconfigured : 0;
  if (socketPath.empty() || nodes > 127 || (configured > 0 && (firstId < 1 || firstId + configured - 1 > 127))) {
    std::fprintf(stderr, "simcanbus: --socket is required; at most 127 nodes, node-IDs 1-127\n");
    return 2;
  }
  signal(SIGINT, OnSignal);
  signal(SIGTERM, OnSignal);
  signal(SIGPIPE, SIG_IGN);

  simcan::Bus bus;
  std::vector<std::unique_ptr<simcan::CanOpenNode>> list;
  for (uint32_t k = 0; k < nodes; ++k) {
    simcan::NodeConfig cfg;
    cfg.nodeId = k < configured ? static_cast<int>(firstId + k) : 255;
    cfg.kbit = static_cast<int>(rate);
    cfg.autoBaud = autoBaud;
    cfg.serial = serial + k;
    cfg.vendor = vendor;
    cfg.product = product;
    cfg.motor = motor;
    auto n = std::make_unique<simcan::CanOpenNode>(cfg);
    n->Start(bus.Open("node"));
    list.push_back(std::move(n));
  }
  simcan::Broker broker(bus);
  if (!broker.Start(socketPath)) {
    std::fprintf(stderr, "simcanbus: cannot listen on %s\n", socketPath.c_str());
    return 1;
  }
  std::printf("simcanbus: %u node(s) at %u kbit/s on %s", nodes, rate, socketPath.c_str());
  if (unconfigured > 0) std::printf(", %u without node-ID", nodes - configured);
  std::printf("\n");
  std::fflush(stdout);
  while (!g_stop) pause();
  broker.Stop();
  list.clear();
  return 0;
}
