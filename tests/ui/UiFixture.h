#pragma once
// A main window in a temporary program folder with the protocol plug-in
// double installed under the default serial name.
#include <gtest/gtest.h>

#include <QStringList>
#include <memory>
#include <string>

#include "FakeProtState.h"
#include "TestEnv.h"
#include "core/Records.h"
#include "core/ZorvanApp.h"
#include "ui/TMainForm.h"
#include "ui/TMainFormUi.h"

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  void InstallPlugin(const std::string& built, const std::string& relative);
  // Creates the main window (constructor only).
  void MakeForm(const QStringList& args = {});
  void DestroyForm();
  Ui::TMainForm* ui() const { return form->Form(); }
  std::string RegistryText() const;
  // Writes a per-user setting below the program's key (section may be "").
  static void WriteUserValue(const std::string& section, const std::string& name, const std::string& value);
  std::string programDir;
  std::unique_ptr<ztest::TestEnv> env;
  std::unique_ptr<TMainForm> form;
};
