#pragma once
// Entry points of the set-up dialogs used by the main window.
#include <functional>

class QWidget;
class TZorvanApp;
struct SContTyp;

namespace zsetup {
// The first-start wizard; false when it is not available (not created).
bool ShowStartupWizard(QWidget* mainWindow);
// Creates the wizard hidden, as the program does at start; its set-up
// steps work through `app`.
void CreateStartupWizard(QWidget* mainWindow, TZorvanApp& app);
// The connection settings dialog; true when it was closed with OK.
bool EditConnections(QWidget* mainWindow);
// The offline controller choice (CAN controllers when canOnly); true and
// the choice when it was closed with OK.
bool ChooseOfflineController(QWidget* mainWindow, bool canOnly, SContTyp& choice);
// Opens the help page of a help context; the main window installs it.
using HelpHandler = std::function<bool(int context, QWidget* parent)>;
void SetHelpHandler(HelpHandler handler);
bool ShowHelpContext(int context, QWidget* parent);
}  // namespace zsetup
