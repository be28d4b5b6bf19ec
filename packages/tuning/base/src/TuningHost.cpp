#include "tuning/TuningHost.h"

// One key function here gives the base one vtable and typeinfo in the
// process, so hosts can dynamic_cast the form a package created.
TGainAssistBase::TGainAssistBase(QWidget* owner) : QDialog(owner) {}
TGainAssistBase::~TGainAssistBase() = default;
