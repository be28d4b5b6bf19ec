#pragma once
// The simulated drive's motor and its control loops: a velocity loop
// (proportional gain POR, integral action set by I) on an inertia with a
// little friction, a current limit and a speed-measurement filter, and a
// position loop (gain PP) around it. Raising POR shortens the rise time and
// raises the overshoot of a speed step; raising PP does the same for a
// position step. The simulated serial drive and the simulated CANopen drive
// share it, so both trace the same signals.
#include <cstdint>
#include <random>

namespace sim {

// What the drive's power stage and set points make of the motor.
struct MotorState {
  bool enabled = false;
  double position = 0;   // increments
  double velocity = 0;   // rpm
  double current = 0;    // mA
  double targetVelocity = 0;
  double targetPosition = 0;
  bool positionMode = false;
};

struct MotorGains {
  double por = 20;   // velocity-loop gain
  double pp = 8;     // position-loop gain
  double i = 50;     // integral action (larger = faster)
  double sp = 3000;  // speed limit, rpm
};

class SimMotor {
 public:
  // Moves the motor on by `seconds` (in steps of 0.2 ms).
  void Advance(MotorState& m, double seconds, const MotorGains& g);
  // Trace signals: 0 filtered actual speed (rpm), 1 speed set point, 2 current
  // (mA), 7 unfiltered actual speed, 200 actual position (Inc), 201 position
  // set point; 0 for others.
  int32_t Signal(const MotorState& m, int selector);
  // The filtered speed, as GN reports it.
  double MeasuredSpeed() const { return filtered_; }
  // Home: the actual position becomes 0 (the target moves along).
  void Home(MotorState& m);

  static constexpr double kIncPerRev = 3000;
  static constexpr double kCurrentLimitA = 10;

 private:
  void Step(MotorState& m, double dt, const MotorGains& g);
  double filtered_ = 0;   // rpm, measurement filter output
  double integral_ = 0;   // A
  double currentA_ = 0;
  double setPoint_ = 0;   // rpm, what the velocity loop is asked for
  std::mt19937 rng_{4242};
  std::normal_distribution<double> noise_{0.0, 1.0};
};

}  // namespace sim
