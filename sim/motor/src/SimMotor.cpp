#include "simmotor/SimMotor.h"

#include <algorithm>
#include <cmath>

namespace sim {
namespace {

constexpr double kAccelPerAmp = 20000;  // rpm/s per A: the rotor's inertia
constexpr double kFilterS = 0.008;      // speed measurement filter
constexpr double kCurrentLagS = 0.0005; // current loop
constexpr double kFrictionA = 0.02;
constexpr double kBrakeS = 0.05;        // braking time constant with the power stage off
constexpr double kPorScale = 2.5 / kAccelPerAmp;  // A per rpm per unit of POR
constexpr double kPpScale = 0.07;                 // rpm per Inc per unit of PP
constexpr double kSpeedNoiseRpm = 1.5;
constexpr double kCurrentNoiseMa = 15;

}  // namespace

void SimMotor::Step(MotorState& m, double dt, const MotorGains& g) {
  const double sp = std::max(1.0, std::fabs(g.sp));
  if (!m.enabled) {
    // Power stage off: the drive brakes the motor to standstill.
    setPoint_ = 0;
    integral_ = 0;
    currentA_ += (0 - currentA_) * dt / kCurrentLagS;
    m.current = currentA_ * 1000;
    m.velocity -= m.velocity * dt / kBrakeS;
    filtered_ += (m.velocity - filtered_) * dt / kFilterS;
    m.position += m.velocity / 60.0 * kIncPerRev * dt;
    return;
  } else {
    setPoint_ = m.positionMode ? g.pp * kPpScale * (m.targetPosition - m.position) : m.targetVelocity;
    setPoint_ = std::clamp(setPoint_, -sp, sp);
    const double kp = std::max(0.0, g.por) * kPorScale;
    const double e = setPoint_ - filtered_;
    double demand = kp * e + integral_;
    // Integrate only while the current is not limited (no wind-up).
    if (std::fabs(demand) < kCurrentLimitA && g.i > 0) integral_ += kp * e * dt * g.i / 50.0;
    demand = std::clamp(demand, -kCurrentLimitA, kCurrentLimitA);
    currentA_ += (demand - currentA_) * dt / kCurrentLagS;
  }
  double friction = 0;
  if (m.velocity > 0.5) friction = kFrictionA;
  else if (m.velocity < -0.5) friction = -kFrictionA;
  else if (std::fabs(currentA_) < kFrictionA) m.velocity = 0;  // sticks at standstill
  m.velocity += kAccelPerAmp * (currentA_ - friction) * dt;
  m.current = currentA_ * 1000;
  filtered_ += (m.velocity - filtered_) * dt / kFilterS;
  m.position += m.velocity / 60.0 * kIncPerRev * dt;
}

void SimMotor::Advance(MotorState& m, double seconds, const MotorGains& g) {
  const double dt = 0.0002;
  for (double t = 0; t < seconds; t += dt) Step(m, dt, g);
}

void SimMotor::Home(MotorState& m) {
  m.targetPosition -= m.position;
  m.position = 0;
}

int32_t SimMotor::Signal(const MotorState& m, int selector) {
  switch (selector) {
    case 0: return static_cast<int32_t>(std::lround(filtered_ + kSpeedNoiseRpm * 0.5 * noise_(rng_)));
    case 1: return static_cast<int32_t>(std::lround(m.enabled ? setPoint_ : 0));
    case 2: return static_cast<int32_t>(std::lround(m.current + kCurrentNoiseMa * noise_(rng_)));
    case 7: return static_cast<int32_t>(std::lround(m.velocity + kSpeedNoiseRpm * noise_(rng_)));
    case 200: return static_cast<int32_t>(std::lround(m.position));
    case 201: return static_cast<int32_t>(std::lround(m.targetPosition));
    default: return 0;
  }
}

}  // namespace sim
