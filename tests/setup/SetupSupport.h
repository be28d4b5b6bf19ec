#pragma once
// What the wizard's tests and its benchmark share: the installation's
// facts, so a start shows no box, and simulated CANopen nodes on the
// in-process bus.
#include <memory>
#include <vector>

#include "core/ZorvanApp.h"
#include "platform/Registry.h"
#include "simcan/Bus.h"
#include "simcan/CanOpenNode.h"

inline void WriteInstallationFacts() {
  zplat::TRegistry m(zplat::RegRoot::LocalMachine);
  m.OpenKey(kSettingsKey, true);
  m.WriteString("Language", "DE");
}

struct SimNodes {
  std::vector<std::unique_ptr<simcan::CanOpenNode>> all;
  simcan::CanOpenNode& Add(const simcan::NodeConfig& cfg) {
    all.push_back(std::make_unique<simcan::CanOpenNode>(cfg));
    all.back()->Start(simcan::Bus::Local().Open("node"));
    return *all.back();
  }
  void clear() { all.clear(); }
  simcan::CanOpenNode& operator[](size_t i) { return *all[i]; }
};
