#pragma once
// The start of the end-to-end tests: the simulated serial controller with
// the given nodes behind COM1 of the test environment, and German texts.
// Call it as ASSERT_NO_FATAL_FAILURE(StartSimulatedCom1(...)).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestEnv.h"
#include "core/ZorvanApp.h"
#include "platform/Registry.h"
#include "platform/Timeouts.h"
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

// The start-up scan of COM1 covers only nodes first..last. All of them are
// there, so the scan never waits out its time for an answer: that time is
// long enough for a loaded machine (a node found late is no node found).
inline void ScanAtStart(int first, int last) {
  zplat::SetTimeout("SerialScanAnswer", 5000);
  zplat::TRegistry u(zplat::RegRoot::CurrentUser);
  u.OpenKey(kSettingsKey, true);
  u.WriteString("Connection\\COM1", "ScanMin", std::to_string(first));
  u.WriteString("Connection\\COM1", "ScanMax", std::to_string(last));
}
