// The package CtrlKindSerialMC: registers its form under the contract's class
// name while it is loaded.
#include "SerialKind.h"
#include "platform/ClassRegistry.h"

namespace {
zplat::ClassRegistration registration(kControllerTypClassName, [](QWidget* owner) -> QWidget* {
  return new ctrlkind::SerialKindForm(owner, true);
});
}  // namespace
