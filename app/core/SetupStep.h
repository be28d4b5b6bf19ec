#pragma once
// A set-up step of the connection wizard talks to the drives through the
// open connection and pumps events while it waits. Meanwhile nothing else
// may scan, choose another connection, disconnect or switch the bit rate:
// each of those closes the port or frees the protocol plug-in the step is
// still calling. The step holds a TSetupStep for its whole run; the entry
// points of those operations (window actions, plug-in messages, automation
// calls) ask Enter() and refuse while a step runs, except for the one call
// the step itself makes next (AllowOwnCall).
#include <functional>

class TMainWindowPort;

namespace zcore {

enum class SetupEntry { Normal, Own, Refused };

class TSetupStep {
 public:
  explicit TSetupStep(TMainWindowPort* window);
  ~TSetupStep();
  TSetupStep(const TSetupStep&) = delete;
  TSetupStep& operator=(const TSetupStep&) = delete;

  static bool Running();
  // The next guarded entry is the step's own (its scan, its bit-rate switch).
  static void AllowOwnCall();
  // Withdraws an allowance the own call did not use (its message was dropped).
  static void EndOwnCall();
  // For the guarded entries: Normal when no step runs, Own for the step's
  // own call (the allowance is used up), Refused otherwise.
  static SetupEntry Enter();
  // Runs f once the last step has ended (at once when none runs).
  static void AtEnd(std::function<void()> f);

 private:
  TMainWindowPort* window_;
};

}  // namespace zcore
