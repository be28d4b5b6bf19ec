#pragma once
// Surroundings of the core tests: a program folder with the protocol
// plug-in double under the stored names, a recording main window and a
// scriptable controller-type form.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FakeProtState.h"
#include "TestEnv.h"
#include "core/Records.h"
#include "core/ZorvanApp.h"
#include "platform/Messages.h"

class FakeMainWindow : public TMainWindowPort {
 public:
  FakeMainWindow();
  ZHWND WindowHandle() const override { return window_.Handle(); }
  QObject* TimerOwner() override { return nullptr; }
  void WriteHistory(const std::string& line, bool bold) override { history.push_back((bold ? "B:" : "N:") + line); }
  void SetCommandText(const std::string& text) override { commandText.push_back(text); }
  void ShowOnline() override { events.push_back("online"); }
  void ShowOffline(int32_t mark) override { events.push_back("offline" + std::to_string(mark)); }
  void ScanNodes(bool initFlag) override { events.push_back(std::string("scan") + (initFlag ? "1" : "0")); }
  void RepaintNow() override { ++repaints; }
  bool IsScriptRunning() const override { return scriptRunning; }
  bool IsProgramEditMode() const override { return editMode; }
  void SetFirmwareActionEnabled(bool on) override { firmware = on; }
  void SetControllerFeature(int32_t f, bool on) override {
    events.push_back("feature" + std::to_string(f) + (on ? "=1" : "=0"));
  }
  void SetWizardButtons(int32_t mask) override { wizardMask = mask; }
  bool firmware = true;
  int32_t wizardMask = -1;

  TZorvanApp* app = nullptr;
  std::vector<std::string> history, commandText, events;
  int repaints = 0;
  bool scriptRunning = false, editMode = false;

 private:
  zplat::MessageWindow window_;
};

class FakeController : public TControllerTypBasisForm {
 public:
  int32_t FilterCommand(CommandTyp command) override;
  int32_t OfferLine(const std::string& line) override;
  void GetCommand(std::string& text, int32_t& waitMode, int32_t& sendMode) override;
  void PutResult(const std::string& text) override { results.push_back(text); }
  void BeforeSend() override { log.push_back("BeforeSend"); }
  void SuspendBackground() override { log.push_back("Suspend"); }
  void ResumeBackground() override { log.push_back("Resume"); }

  int32_t verdict = 1;
  std::vector<CommandTyp> filtered;
  std::vector<std::string> consume;  // lines OfferLine takes
  std::vector<std::string> offered, results, log;
  std::string cmdText;
  int32_t cmdWait = 0, cmdMode = 0;
};

class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Copies a built plug-in into the program folder under a stored name.
  void InstallPlugin(const std::string& built, const std::string& relative);
  // Settings with the given COM mask (COM ports use the default plug-ins).
  void MakeApp();
  FakeController* AttachController();
  std::string programDir;
  std::unique_ptr<ztest::TestEnv> env;
  std::unique_ptr<FakeMainWindow> window;
  std::unique_ptr<TZorvanApp> app;
};
