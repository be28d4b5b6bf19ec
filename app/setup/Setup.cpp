#include "setup/Setup.h"

namespace zsetup {
// The dialogs come with their own work; until then nothing is shown.
bool ShowStartupWizard(QWidget*) { return false; }
}  // namespace zsetup
