#pragma once
// The start of the end-to-end tests: the simulated serial controller with
// the given nodes behind COM1 of the test environment, and German texts.
// Call it as ASSERT_NO_FATAL_FAILURE(StartSimulatedCom1(...)).
#include <gtest/gtest.h>

#include <vector>

#include "TestEnv.h"
#include "core/ZorvanApp.h"
#include "platform/Registry.h"
#include "simserial/SerialController.h"

inline void StartSimulatedCom1(ztest::TestEnv& env, sim::SerialController& sim, const std::vector<int>& nodes) {
  sim.SetNodes(nodes);
  ASSERT_TRUE(sim.Open());
  env.LinkPort(1, sim.SlavePath());
  sim.Start();
  zplat::TRegistry m(zplat::RegRoot::LocalMachine);
  m.OpenKey(kSettingsKey, true);
  m.WriteString("Language", "DE");
}
