#pragma once
// Test help for the modal tuning assistant: a drive double with a plant
// that follows the gains, a feeder that relays its samples while the
// assistant's recording request runs, and the answers to the modal
// dialogs the assistant opens itself.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <cmath>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

#include "ModalAnswer.h"
#include "TestEnv.h"
#include "tuning/TuningHost.h"

namespace ztest {

// A drive whose speed and position follow a second-order plant whose
// damping falls as the gains rise.
class FakeDrive : public TCmdInterfaceGasi {
 public:
  void Execute(int32_t code, int32_t value) override {
    log.emplace_back(code, value);
    if (during) {
      // What a person might do while the exchange waits for the drive.
      auto f = std::move(during);
      during = nullptr;
      f();
    }
    switch (code) {
      case kGasiEnable: enabled = true; break;
      case kGasiDisable: enabled = false; break;
      case kGasiVelocity: positionMode = false; targetSpeed = value; break;
      case kGasiPositionControl: positionMode = true; targetPos = position; break;
      case kGasiMoveAbsolute: positionMode = true; targetPos = value; break;
      case kGasiSetPOR: por = value; break;
      case kGasiSetPP: pp = value; break;
      case kGasiHome: targetPos -= position; position = 0; break;
      default: break;
    }
  }
  bool ReadActualValues(DriveActualValues& v) override {
    if (failActual) return false;
    v.Speed = static_cast<int32_t>(std::lround(speed));
    v.MaxSpeed = sp;
    v.Position = static_cast<int32_t>(std::lround(position));
    v.GainPOR = por;
    v.GainPP = pp;
    return true;
  }
  bool ReadDriveState(DriveState& s) override {
    if (failState) return false;
    s = state;
    s.Enabled = enabled ? 1 : 0;
    return true;
  }
  // Advances the plant by ms.
  void Advance(double ms) {
    const double dt = 0.0001;
    for (double t = 0; t < ms / 1000.0; t += dt) {
      if (!positionMode) {
        const double g = por / 20.0, w = 60 * std::sqrt(g), z = 0.9 / g;
        const double r = enabled ? targetSpeed : 0;
        speedRate += (w * w * (r - speed) - 2 * z * w * speedRate) * dt;
        speed += speedRate * dt;
      } else {
        const double g = pp / 8.0, w = 40 * std::sqrt(g), z = 0.9 / g;
        const double r = enabled ? targetPos : position;
        speedRate += (w * w * (r - position) - 2 * z * w * speedRate) * dt;
        position += speedRate * dt;
        speed = speedRate * 60.0 / 3000.0;
      }
      if (!positionMode) position += speed / 60.0 * 3000.0 * dt;
    }
  }
  std::vector<std::pair<int32_t, int32_t>> log;
  std::function<void()> during;  // runs inside the next Execute
  std::vector<int32_t> Codes() const {
    std::vector<int32_t> c;
    for (auto& e : log) c.push_back(e.first);
    return c;
  }
  bool Logged(int32_t code, int32_t value) const {
    for (auto& e : log)
      if (e.first == code && e.second == value) return true;
    return false;
  }
  DriveState state{};
  bool enabled = true, positionMode = false, failState = false, failActual = false;
  double speed = 0, speedRate = 0, position = 0, targetSpeed = 0, targetPos = 0;
  int32_t sp = 3000, por = 20, pp = 8;
};

// Relays samples of the drive to the assistant every periodMs while its
// recording request runs, as the host does after WM_USER+21.
class Feeder {
 public:
  Feeder(FakeDrive& drive, TGainAssistBase& form, int periodMs = 2) : drive_(drive), form_(form), period_(periodMs) {
    timer_.setInterval(periodMs);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
    timer_.start();
  }
  bool stopped = false;  // a drive that no longer answers
  std::vector<std::pair<int32_t, int32_t>> sent;

 private:
  void Tick() {
    drive_.Advance(period_);
    TTraceMode m;
    form_.GetTraceMode(m);
    if (!m.IsRunning() || stopped) return;
    const bool position = m.Source1 == 200;
    const int32_t actual = static_cast<int32_t>(std::lround(position ? drive_.position : drive_.speed));
    const int32_t set = static_cast<int32_t>(std::lround(position ? drive_.targetPos : drive_.targetSpeed));
    sent.emplace_back(actual, set);
    form_.NewSample(actual, set, period_);
  }
  FakeDrive& drive_;
  TGainAssistBase& form_;
  int period_;
  QTimer timer_;
};

// The assistant's own modal dialogs (notices, settings), answered in the
// order queued; one that comes unasked or out of turn fails the test.
class AssistantDialogs {
 public:
  using Action = std::function<void(QDialog*)>;
  // The next dialog with that object name gets the action.
  void Queue(const QString& dialog, Action action) {
    answers_.QueueNamed<QDialog>(dialog, [this, action = std::move(action)](QDialog* d) {
      auto* label = d->findChild<QLabel*>("LabelText1");
      seen << d->objectName() + ":" + (label ? label->text() : QString());
      action(d);
    });
  }
  // A notice answered with its first (OK/Ja) or second button, its box ticked or not.
  void QueueNotice(bool first, bool tick = false) {
    Queue("MessageDialogForm", [first, tick](QDialog* d) {
      d->findChild<QCheckBox*>("CheckBox1")->setChecked(tick);
      d->findChild<QPushButton*>(first ? "ButtonOK" : "ButtonAbbrechen")->click();
    });
  }
  int Pending() const { return answers_.Pending(); }
  QStringList seen;  // "<dialog>:<text of LabelText1>" of those answered

 private:
  ModalAnswers answers_{[](QWidget* w) {
    return qobject_cast<QDialog*>(w) &&
           (w->objectName() == "MessageDialogForm" || w->objectName() == "ConfigGasiForm");
  }};
};

// Runs the assistant modally; body runs once the window is up, then the
// window is closed.
inline void RunAssistant(TGainAssistBase& form, TCmdInterfaceGasi& drive, AssistSettings* settings,
                         const std::function<void()>& body) {
  ModalAnswer answer(
      QStringLiteral("the tuning assistant"), [&form](QWidget* w) { return w == &form; },
      [&](QWidget*) {
        body();
        form.reject();
      });
  form.RunWizard(&drive, settings);
}

}  // namespace ztest
