#include "setup/WizardSupport.h"

#include <QCoreApplication>
#include <chrono>
#include <thread>

#include "core/MainStrings.h"
#include "core/SetupStep.h"
#include "core/ZorvanApp.h"
#include "platform/Dialogs.h"
#include "platform/Messages.h"
#include "platform/Tick.h"

namespace zsetup {

int32_t SendToMainWindow(TZorvanApp& app, uint32_t msg, int32_t wParam, int32_t lParam) {
  if (!app.MainWindow()) return 0;
  zcore::TSetupStep::AllowOwnCall();
  const int32_t r = zw_send_message(app.MainWindow()->WindowHandle(), msg, wParam, lParam);
  zcore::TSetupStep::EndOwnCall();
  return r;
}

void ScanAsOwnCall(TZorvanApp& app, bool initFlag) {
  if (!app.MainWindow()) return;
  zcore::TSetupStep::AllowOwnCall();
  app.MainWindow()->ScanNodes(initFlag);
  zcore::TSetupStep::EndOwnCall();
}

void PumpFor(int32_t ms) {
  if (ms <= 0) return;
  const uint32_t start = zplat::GetTickCount();
  while (!zplat::TickElapsed(start, static_cast<uint32_t>(ms))) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // If event handling ran past the end, the unsigned difference wraps to a large value; the
    // sleep is capped at 5 ms either way.
    const uint32_t left = static_cast<uint32_t>(ms) - zplat::TickDiff(zplat::GetTickCount(), start);
    std::this_thread::sleep_for(std::chrono::milliseconds(left < 5 ? (left > 0 ? left : 0) : 5));
  }
}

void SleepNoPump(int32_t ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void PlainBox(const QString& text) { zplat::MessageBox(text, zplat::MsgIcon::None, zplat::MsgButtons::OK); }

// The stop boxes of the set-up steps have no title.
void StopBox(const QString& text) { zplat::UntitledMessageBox(text, zplat::MsgIcon::Error, zplat::MsgButtons::OK); }

QString FormatStr(int number, const QString& s) {
  QString t = zcore::LoadStr(number);
  // Replaces one placeholder only, and %s takes precedence over %d even when it stands later.
  int pos = t.indexOf(QStringLiteral("%s"));
  if (pos < 0) pos = t.indexOf(QStringLiteral("%d"));
  if (pos >= 0) t.replace(pos, 2, s);
  return t;
}

namespace {
// Accepts plain digits only, so a sign is refused. Ten characters cannot overflow 64 bits, which
// lets the limit be tested after the loop: "4294967296" is read in full and then refused by
// FieldUInt32.
std::optional<uint64_t> Digits(const QString& text, uint64_t limit) {
  const QString t = text.trimmed();
  if (t.isEmpty() || t.size() > 10) return std::nullopt;
  uint64_t v = 0;
  for (QChar c : t) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c.unicode() - '0');
  }
  if (v > limit) return std::nullopt;
  return v;
}
}  // namespace

std::optional<int32_t> FieldInt(const QString& text) {
  if (auto v = Digits(text, 0x7FFFFFFF)) return static_cast<int32_t>(*v);
  return std::nullopt;
}

std::optional<uint32_t> FieldUInt32(const QString& text) {
  if (auto v = Digits(text, 0xFFFFFFFFu)) return static_cast<uint32_t>(*v);
  return std::nullopt;
}

}  // namespace zsetup
