// Trace and binary relay of the application object.
//
// A trace starts when the trace window or the tuning assistant posts
// WM_USER+21: the request is fetched through the controller-type plug-in,
// the controller's binary trace mode is programmed and samples are
// requested; each WM_USER+1 with wParam 1 yields one sample that goes back
// through the plug-in's TraceSample. Three modes, fixed at the start:
//   block          Buffer > 1: one request per Buffer samples;
//   controller-timed   Buffer <= 1, Sampletime <= 1: a request per sample;
//   PC-timed       Buffer <= 1, Sampletime > 1: the pacer requests every
//                  Sampletime ms, the time code is the elapsed time in
//                  sample periods.
// The watchdog re-requests twice and ends the trace with TraceSample(0,0,0)
// on its sixth tick without a sample.
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>
#include <thread>

#include "core/ZorvanApp.h"
#include "platform/Guarded.h"
#include "platform/Tick.h"
#include "platform/Timeouts.h"

namespace {
// The watchdog's base interval; block mode adds the block's duration.
int32_t WatchdogBaseMs() { return zplat::TimeoutMs("TraceWatchdog", 500); }

void Restart(QTimer* t) {
  t->stop();
  t->start();
}

using zplat::Guarded;

// Elapsed ms in sample periods. A period the plug-in never wrote (or wrote
// as 0, negative or not a number) counts as 1 ms, so the division is always
// defined; the result is clamped to the int32 range.
int32_t ElapsedInPeriods(uint32_t elapsedMs, double period) {
  if (!(period > 0.0) || !std::isfinite(period)) period = 1.0;
  const double code = std::trunc(static_cast<double>(elapsedMs) / period);
  if (!(code < static_cast<double>(INT32_MAX))) return INT32_MAX;
  return static_cast<int32_t>(code);
}
}  // namespace

void TZorvanApp::StartTrace() {
  Guarded("trace start", [this] {
    TControllerTypBasisForm* plugin = ControllerForm();
    if (!plugin || !connected_) return;
    // The window's request, through the plug-in.
    plugin->GetTraceMode(traceMode_);
    // A single PC-timed sample asks the drive for one sample per request.
    const TTraceMode& m = traceMode_;
    const int32_t fourth = (m.Buffer == 1 && m.Sampletime > 1) ? 1 : m.Sampletime;
    // A request that is not running sends nothing; the watchdog ends
    // the trace on its next tick.
    if (!m.IsRunning()) return;
    // The drive's binary trace mode.
    protocol_.SendMotionBinMode(m.Source1, m.Source2, m.Buffer, fourth, m.Triggermode, m.Triggerdelay);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The pacer of an earlier trace stops.
    QTimer* watchdog = traceTimer_[0];
    QTimer* pacer = traceTimer_[1];
    pacer->stop();
    tracePacerFlag_ = 0;
    // Block mode counts answers; single samples are timed by the drive or,
    // for a sample time above 1, paced by the PC.
    traceBlockMode_ = m.Buffer > 1;
    tracePcTimed_ = !traceBlockMode_ && m.Sampletime > 1;
    if (traceBlockMode_) {
      const long long interval = static_cast<long long>(m.Buffer) * m.Sampletime + WatchdogBaseMs();
      watchdog->setInterval(static_cast<int>(std::clamp<long long>(interval, 1, INT_MAX)));
      traceCounter_ = static_cast<uint32_t>(m.Buffer);
    } else {
      watchdog->setInterval(WatchdogBaseMs());
      if (tracePcTimed_) {
        pacer->setTimerType(Qt::PreciseTimer);
        pacer->setInterval(m.Sampletime);
        pacer->start();
        tracePacerFlag_ = 1;
      }
      traceCounter_ = zplat::GetTickCount();
    }
    // A new trace gets the full number of re-requests, even when the one
    // before it ended in silence a moment ago.
    traceTicks_ = 0;
    // The first request; the watchdog repeats it when no answer comes.
    protocol_.SendMotionBinRequest();
    Restart(watchdog);
  });
}

void TZorvanApp::TraceSampleArrived() {
  Guarded("trace sample", [this] {
    if (!connected_) return;
    // The answer is read in any case, so the module's queue drains.
    int32_t v1 = 0, v2 = 0, code = 0;
    if (protocol_.ReadMotionBinAnswer(&v1, &v2, &code) == 0) return;
    TControllerTypBasisForm* plugin = ControllerForm();
    if (!traceMode_.IsRunning() || !plugin) return;
    // Without the pacer a single sample without a time code
    // would leave nothing to continue or end the trace: it counts as no
    // sample, so the watchdog goes on repeating and finally ends it.
    if (!traceBlockMode_ && !tracePcTimed_ && code <= 0) {
      if (!traceTimer_[0]->isActive()) traceTimer_[0]->start();
      return;
    }
    // An answer came: the watchdog starts again from now.
    QTimer* watchdog = traceTimer_[0];
    tracePacerFlag_ = 0;
    watchdog->stop();
    traceTicks_ = 0;
    // Block mode: every answer is a sample; the next request follows the
    // last answer of a block.
    if (traceBlockMode_) {
      plugin->TraceSample(v1, v2, code);
      if (traceCounter_ > 1) {
        --traceCounter_;
      } else {
        traceCounter_ = static_cast<uint32_t>(traceMode_.Buffer);
        protocol_.SendMotionBinRequest();
      }
      watchdog->start();
      return;
    }
    // A single sample with its time code (the drive's, or the PC's).
    if (code > 0) {
      if (tracePcTimed_) {
        const uint32_t now = zplat::GetTickCount();
        const int32_t pcCode = ElapsedInPeriods(zplat::TickDiff(now, traceCounter_), traceMode_.SamplePeriod);
        if (pcCode > 0) {
          plugin->TraceSample(v1, v2, pcCode);
          traceCounter_ = now;
        }
        // The pacer sends the next request.
      } else {
        plugin->TraceSample(v1, v2, code);
        protocol_.SendMotionBinRequest();
        watchdog->start();
      }
      return;
    }
    // PC-timed: the pacer sends the next request.
  });
}

void TZorvanApp::TraceWatchdogTimer() {
  Guarded("trace watchdog", [this] {
    QTimer* watchdog = traceTimer_[0];
    if (traceTicks_ <= 4 && traceMode_.IsRunning()) {
      if (traceTicks_ < 2) {
        if (traceBlockMode_) traceCounter_ = static_cast<uint32_t>(traceMode_.Buffer);
        protocol_.SendMotionBinRequest();
        tracePacerFlag_ = 1;
        Restart(watchdog);
      }
      ++traceTicks_;
      return;
    }
    if (TControllerTypBasisForm* plugin = ControllerForm()) plugin->TraceSample(0, 0, 0);
    traceTicks_ = 0;
    watchdog->stop();
  });
}

void TZorvanApp::TracePacingTimer() {
  Guarded("trace pacer", [this] {
    if (tracePacerFlag_ != 0) return;
    protocol_.SendMotionBinRequest();
    tracePacerFlag_ = 1;
    Restart(traceTimer_[0]);
  });
}

// ---- single binary exchanges ------------------------------------------------

int32_t TZorvanApp::SendBinRequest() { return protocol_.SendMotionBinRequest(); }

int32_t TZorvanApp::WaitBinAnswer(int32_t timeoutMs, int32_t& value1, int32_t& value2, int32_t& timeCode) {
  return protocol_.WaitMotionBin(timeoutMs, &value1, &value2, &timeCode);
}

int32_t TZorvanApp::SendBinMode(int32_t a, int32_t b, int32_t c, int32_t d) {
  return protocol_.SendMotionBinMode(a, b, c, d, 0, 0);
}

int32_t TZorvanApp::SendBinByte(uint8_t value) { return protocol_.SendMotionBin(value); }

void TZorvanApp::SetXon(bool on) {
  if (on) protocol_.SetMotionXON();
  else protocol_.ResetMotionXON();
}

// WM_USER+22: wParam 0 sends one byte, 1 reads the value selected by the low
// word of lParam and hands it to the plug-in.
void TZorvanApp::BinaryExchange(int32_t wParam, int32_t lParam) {
  if (wParam == 0) {
    protocol_.SendMotionBin(static_cast<uint8_t>(lParam & 0xFF));
  } else if (wParam == 1) {
    protocol_.SendMotionBinMode(lParam & 0xFFFF, 255, 0, 0, 0, 0);
    protocol_.SendMotionBinRequest();
    int32_t v1 = 0, v2 = 0, tc = 0;
    const int32_t r = protocol_.WaitMotionBin(1000, &v1, &v2, &tc);
    if (r == 1)
      if (TControllerTypBasisForm* plugin = ControllerForm()) plugin->PutResult(std::to_string(v1));
  }
}
