/*
 * Builds a fresh environment for each test, with one built plug-in copied under both the serial
 * and the CAN name, and takes it down in reverse. The application object is not made in SetUp, so
 * a test can change settings before calling MakeApp or MakeConnectedApp.
 */
#include "CoreFixture.h"

#include <filesystem>

#include "platform/Paths.h"

namespace fs = std::filesystem;

int32_t FakeController::FilterCommand(CommandTyp command) {
  filtered.push_back(command);
  return verdict;
}

int32_t FakeController::OfferLine(const std::string& line) {
  offered.push_back(line);
  // Only an exact match counts as taken; with consume empty, each line is recorded and answered
  // with 0.
  for (const auto& c : consume)
    if (c == line) return 1;
  return 0;
}

void FakeController::GetCommand(std::string& text, int32_t& waitMode, int32_t& sendMode) {
  text = cmdText;
  waitMode = cmdWait;
  sendMode = cmdMode;
}

void CoreTest::SetUp() {
  env = std::make_unique<ztest::TestEnv>();
  fakeprot::Reset();
  ResetProgramRecords();
  programDir = env->Root() + "/dist/";
  fs::create_directories(programDir);
  zplat::SetProgramDir(programDir);
  InstallPlugin(FAKEPROT_PATH, "Plugin/Protocol/Serial/Vekrsprot.so");
  InstallPlugin(FAKEPROT_PATH, "Plugin/Protocol/CAN/Vekcanprot.so");
  window = std::make_unique<FakeMainWindow>();
}

void CoreTest::TearDown() {
  // The window must outlive the application object, which holds a pointer to it; a test that made
  // no application passes a null app, which is harmless.
  DestroyApp(window.get(), app);
  window.reset();
  ResetProgramRecords();
  env.reset();
}

void CoreTest::InstallPlugin(const std::string& built, const std::string& relative) {
  const fs::path target = fs::path(programDir) / relative;
  fs::create_directories(target.parent_path());
  fs::copy_file(built, target, fs::copy_options::overwrite_existing);
}

void CoreTest::MakeApp() {
  app = MakeAppOn(*window);
}

void CoreTest::MakeConnectedApp() {
  MakeApp();
  app->ReadRegistry();
  ASSERT_EQ(app->OpenConnection(0, 0, false), TOpenResult::Connected);
  fakeprot::S().log.clear();
}

FakeController* CoreTest::AttachController() {
  auto* c = new FakeController;
  app->AttachControllerForm(c);
  return c;
}
