// The package's unit initialisation and finalisation: "TTraceForm" is in the
// class registry exactly while the package is loaded.
#include "TraceForm.h"
#include "platform/ClassRegistry.h"

namespace {
zplat::ClassRegistration registration("TTraceForm",
                                      [](QWidget* owner) -> QWidget* { return new scopelane::TTraceForm(owner); });
}  // namespace
