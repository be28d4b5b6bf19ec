/*
 * Counts the running set-up steps in one depth shared by the program: the first locks the window's
 * connection actions, the last unlocks them and passes the AtEnd queue to the event loop. Enter()
 * answers from that depth and a one-time allowance. An allowance left over is cleared when the
 * last step ends.
 */
#include "core/SetupStep.h"

#include <QTimer>
#include <vector>

#include "core/MainWindowPort.h"

namespace zcore {
namespace {
int depth = 0;
bool ownCall = false;
std::vector<std::function<void()>> atEnd;
}  // namespace

TSetupStep::TSetupStep(TMainWindowPort* window) : window_(window) {
  if (depth++ == 0 && window_) window_->SetConnectionActionsLocked(true);
}

TSetupStep::~TSetupStep() {
  if (--depth > 0) return;
  ownCall = false;
  if (window_) window_->SetConnectionActionsLocked(false);
  // Deferred work runs from the event loop, after the step has unwound.
  std::vector<std::function<void()>> pending;
  // The swap leaves the queue empty, so no function is scheduled twice.
  pending.swap(atEnd);
  for (auto& f : pending) QTimer::singleShot(0, [f] { f(); });
}

bool TSetupStep::Running() { return depth > 0; }

void TSetupStep::AllowOwnCall() {
  if (depth > 0) ownCall = true;
}

void TSetupStep::EndOwnCall() { ownCall = false; }

SetupEntry TSetupStep::Enter() {
  if (depth == 0) return SetupEntry::Normal;
  if (ownCall) {
    ownCall = false;
    return SetupEntry::Own;
  }
  return SetupEntry::Refused;
}

void TSetupStep::AtEnd(std::function<void()> f) {
  if (depth == 0) {
    f();
    return;
  }
  atEnd.push_back(std::move(f));
}

}  // namespace zcore
