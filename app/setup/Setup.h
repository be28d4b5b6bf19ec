#pragma once
// Entry points of the set-up dialogs used by the main window.
class QWidget;

namespace zsetup {
// The first-start wizard; false when it is not available.
bool ShowStartupWizard(QWidget* mainWindow);
// Creates the wizard hidden, as the program does at start.
void CreateStartupWizard(QWidget* mainWindow);
// The connection settings dialog; true when it was closed with OK.
bool EditConnections(QWidget* mainWindow);
}  // namespace zsetup
