#pragma once
// The trace recording request, passed by pointer between the main program,
// the controller-type plug-ins and the trace and tuning packages, so its
// layout is fixed: six int32 at 0..20, the Running flag at 24, the sample
// period (ms per sample-time unit) as a double at 32; 40 bytes in all.
#include <cstddef>
#include <cstdint>

#pragma pack(push, 8)
struct TTraceMode {
  int32_t Source1 = 0;
  int32_t Source2 = 255;  // 255 = no second curve
  int32_t Buffer = 1;
  int32_t Sampletime = 1;
  int32_t Triggermode = 0;
  int32_t Triggerdelay = 0;
  uint8_t Running = 0;    // the host treats only exactly 1 as running
  uint8_t Reserved[7] = {};
  // Filled separately by whoever fills the record; 0 means "not set".
  double SamplePeriod = 0.0;

  TTraceMode() = default;
  // Handing a request over copies the integers and the flag only: the
  // receiver's sample period stays as it was.
  TTraceMode(const TTraceMode& o) { CopyRequest(o); }
  TTraceMode& operator=(const TTraceMode& o) {
    if (this != &o) CopyRequest(o);
    return *this;
  }

  bool IsRunning() const { return Running == 1; }
  bool HasSamplePeriod() const { return SamplePeriod > 0.0; }

 private:
  void CopyRequest(const TTraceMode& o) {
    Source1 = o.Source1;
    Source2 = o.Source2;
    Buffer = o.Buffer;
    Sampletime = o.Sampletime;
    Triggermode = o.Triggermode;
    Triggerdelay = o.Triggerdelay;
    Running = o.Running;
  }
};
#pragma pack(pop)

static_assert(sizeof(TTraceMode) == 40);
static_assert(offsetof(TTraceMode, Source1) == 0);
static_assert(offsetof(TTraceMode, Source2) == 4);
static_assert(offsetof(TTraceMode, Buffer) == 8);
static_assert(offsetof(TTraceMode, Sampletime) == 12);
static_assert(offsetof(TTraceMode, Triggermode) == 16);
static_assert(offsetof(TTraceMode, Triggerdelay) == 20);
static_assert(offsetof(TTraceMode, Running) == 24);
static_assert(offsetof(TTraceMode, SamplePeriod) == 32);
