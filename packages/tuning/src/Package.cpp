// The package Gainpilot: registers the assistant's class while it is loaded.
#include "GainAssistForm.h"
#include "platform/ClassRegistry.h"

// The package's three instance variables, exported under their historic
// names; the assistant creates its dialogs locally, so they stay null.
extern "C" {
__attribute__((visibility("default"))) void* GainAssistFormInstance asm("_GainAssistForm") = nullptr;
__attribute__((visibility("default"))) void* MessageDialogFormInstance asm("_MessageDialogForm") = nullptr;
__attribute__((visibility("default"))) void* ConfigGasiFormInstance asm("_ConfigGasiForm") = nullptr;
}

namespace {
zplat::ClassRegistration registration(kGainAssistClassName, [](QWidget* owner) -> QWidget* {
  return new gainpilot::TGainAssistForm(owner);
});
}  // namespace
