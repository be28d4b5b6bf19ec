/*
 * Gives each UI test its own program folder below a temporary root, with a main window built there
 * on demand. SetUp creates the environment first, because the folder path comes from it, and fills
 * the folder and registry before a test calls MakeForm. TearDown goes the other way: the window is
 * destroyed before the records are reset and the environment is dropped.
 */
#include "UiFixture.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/Paths.h"
#include "platform/Registry.h"

namespace fs = std::filesystem;

void UiTest::SetUp() {
  env = std::make_unique<ztest::TestEnv>();
  fakeprot::Reset();
  ResetProgramRecords();
  programDir = env->Root() + "/dist/";
  fs::create_directories(programDir);
  zplat::SetProgramDir(programDir);
  InstallPlugin(FAKEPROT_PATH, "Plugin/Protocol/Serial/Vekrsprot.so");
  // The installation's facts, so the start shows no box.
  zplat::TRegistry m(zplat::RegRoot::LocalMachine);
  m.OpenKey(kSettingsKey, true);
  m.WriteString("Language", "DE");
}

void UiTest::TearDown() {
  DestroyForm();
  ResetProgramRecords();
  env.reset();
}

void UiTest::InstallPlugin(const std::string& built, const std::string& relative) {
  const fs::path target = fs::path(programDir) / relative;
  fs::create_directories(target.parent_path());
  fs::copy_file(built, target, fs::copy_options::overwrite_existing);
}

void UiTest::MakeForm(const QStringList& args) { form = std::make_unique<TMainForm>(args); }

void UiTest::DestroyForm() { form.reset(); }

void UiTest::WriteUserValue(const std::string& section, const std::string& name, const std::string& value) {
  zplat::TRegistry r(zplat::RegRoot::CurrentUser);
  // A failed assertion here leaves only this helper, and the calling test goes on.
  ASSERT_TRUE(r.OpenKey(std::string(kSettingsKey) + (section.empty() ? "" : "\\" + section), true));
  ASSERT_TRUE(r.WriteString(name, value));
}

std::string UiTest::RegistryText() const {
  // A file that cannot be opened gives an empty string.
  std::ifstream f(zplat::TRegistry::FilePath(zplat::RegRoot::CurrentUser), std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}
