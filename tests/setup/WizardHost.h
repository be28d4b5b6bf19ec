#pragma once
// The application object on a recording main window whose node scan opens
// the first connection, as the program's scan does, without a tree.
#include <memory>

#include "FakeMainWindow.h"
#include "TestEnv.h"
#include "core/Records.h"
#include "core/ZorvanApp.h"
#include "SetupSupport.h"

class ScanningWindow : public FakeMainWindow {
 public:
  void ScanNodes(bool initFlag) override {
    FakeMainWindow::ScanNodes(initFlag);
    if (app && NodeExplorer.InterfaceCount > 0) app->OpenConnection(0, 0, initFlag);
  }
};

struct WizardHost {
  ztest::TestEnv env;
  ScanningWindow window;
  std::unique_ptr<TZorvanApp> app;
  WizardHost() {
    ResetProgramRecords();
    WriteInstallationFacts();
    app = MakeAppOn(window);
    app->ReadRegistry();
  }
  ~WizardHost() {
    DestroyApp(&window, app);
    ResetProgramRecords();
  }
};
