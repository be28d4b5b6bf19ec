#pragma once
// Query codes the controller-type plug-ins of this folder answer beyond the
// contract's own (0-17): read-only diagnostics for tests and the log.
#include <cstdint>

namespace ctrlkind {
enum : int32_t {
  kQuerySamples = 100,        // trace samples received since the last TRACESTART
  kQueryTraceTimeouts = 101,  // time-out marks (0, 0, 0) received
  kQueryLastValue1 = 102,     // value 1 of the last sample
  kQueryLastValue2 = 103,
  kQueryTraceRunning = 104,   // 1 while the recording request is running
  kQueryRefreshes = 105,      // status refreshes carried out
  kQueryConsumedLines = 106,  // received lines the plug-in kept for itself
  kQueryNodeNr = 107,         // node number of the last Init
  kQueryParam1 = 108,         // Param1 and Param2 of the last Init
  kQueryParam2 = 109,
  kQueryUnsolicitedResults = 110,  // PutResult calls without a request of ours
  kQueryConfigWindowShown = 111,   // 1 while the configuration window is visible
  kQueryBackgroundRunning = 112,   // resumed, not passive, no transfer open
  kQueryTuningRuns = 113,          // tuning assistant windows opened
};
}  // namespace ctrlkind
