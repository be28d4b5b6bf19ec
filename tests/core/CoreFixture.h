#pragma once
// Surroundings of the core tests: a program folder with the protocol
// plug-in double under the stored names, a recording main window and a
// scriptable controller-type form.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FakeMainWindow.h"
#include "FakeProtState.h"
#include "TestEnv.h"
#include "core/Records.h"
#include "core/ZorvanApp.h"
#include "platform/Messages.h"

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
  // MakeApp, the settings read and the first connection open, with the
  // plug-in's log cleared. Call it in ASSERT_NO_FATAL_FAILURE.
  void MakeConnectedApp();
  FakeController* AttachController();
  std::string programDir;
  std::unique_ptr<ztest::TestEnv> env;
  std::unique_ptr<FakeMainWindow> window;
  std::unique_ptr<TZorvanApp> app;
};
