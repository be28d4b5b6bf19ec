// The transfer actions of the controller-type packages: where they appear,
// when they are enabled and which message each posts to the main window.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <tuple>
#include <vector>

#include "CtrlKindHarness.h"
#include "TestEnv.h"

namespace {

using namespace ctrltest;

struct Posted {
  uint32_t msg;
  int32_t w, l;
  bool operator==(const Posted& o) const { return msg == o.msg && w == o.w && l == o.l; }
};

QMenu* TransferMenu(const QMenuBar& bar) {
  for (QAction* a : bar.actions())
    if (a->menu() && a->menu()->objectName() == "MenuTransfer") return a->menu();
  return nullptr;
}

QAction* Find(const QWidget* w, const char* name) {
  for (QAction* a : w->actions())
    if (a->objectName() == name) return a;
  return nullptr;
}

class TransferActionsTest : public ::testing::TestWithParam<const char*> {};

TEST_P(TransferActionsTest, MenuAndPopupPostTheTransferMessages) {
  ztest::TestEnv env;
  FakeMain main;
  std::vector<Posted> posted;
  main.other = [&](uint32_t msg, int32_t w, int32_t l) { posted.push_back({msg, w, l}); };
  std::unique_ptr<Package> pkg;
  TControllerTypBasisForm* form = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenPackage(main, pkg, form, GetParam(), SContTyp{1, GetParam(), 0, 0}, 3));
  QMenuBar bar;
  QMenu popup;
  form->SetActionBar(&bar, 2);
  form->SetPopupBar(&popup, 0);
  QMenu* menu = TransferMenu(bar);
  ASSERT_NE(menu, nullptr);

  const std::vector<std::pair<const char*, Posted>> table = {
      {"ActionUploadProgram", {WM_ZV_UPLOAD_PROGRAM, 0, 0}},  // listing 0, length in bytes
      {"ActionUploadParameters", {WM_ZV_UPLOAD_PARAMS, 0, 0}},
      {"ActionUploadParameterFile", {WM_ZV_UPLOAD_PARAMFILE, 0, 0}},
      {"ActionDownloadProgram", {WM_ZV_DOWNLOAD_PROGRAM, 0, 0}},
      {"ActionDownloadParameters", {WM_ZV_DOWNLOAD_PARAMS, 0, 0}},
      {"ActionCompareProgram", {WM_ZV_COMPARE_PROGRAM, 0, 0}},
      {"ActionCompareParameters", {WM_ZV_COMPARE_PARAMS, 0, 0}},
      {"ActionCompareParameterFile", {WM_ZV_COMPARE_PARAMFILE, 0, 0}},
  };
  // Not connected yet (the host resumes the background only on an open
  // connection): off, and a trigger posts nothing.
  for (const auto& [name, msg] : table) {
    QAction* a = Find(menu, name);
    ASSERT_NE(a, nullptr) << name;
    EXPECT_EQ(Find(&popup, name), a) << name;
    EXPECT_FALSE(a->isEnabled()) << name;
    a->trigger();
  }
  ztest::ProcessPending();
  EXPECT_TRUE(posted.empty());

  form->ResumeBackground();
  for (const auto& [name, msg] : table) {
    posted.clear();
    EXPECT_TRUE(Find(menu, name)->isEnabled()) << name;
    Find(&popup, name)->trigger();
    ASSERT_TRUE(ztest::WaitFor([&] {
      for (const Posted& p : posted)
        if (p.msg != WM_ZV_PLUGIN_COMMAND && p.msg != WM_ZV_STATUS && p.msg == msg.msg) return true;
      return false;
    })) << name;
    bool found = false;
    for (const Posted& p : posted) found = found || p == msg;
    EXPECT_TRUE(found) << name << ": the message with its parameters";
  }
  // A disconnect (the host suspends first) switches them off again.
  form->SuspendBackground();
  for (const auto& [name, msg] : table) EXPECT_FALSE(Find(menu, name)->isEnabled()) << name;

  // Unloading takes the menu off the bar and the actions out of the popup.
  main.form = nullptr;
  pkg->Unload();
  EXPECT_EQ(TransferMenu(bar), nullptr);
  for (const auto& [name, msg] : table) EXPECT_EQ(Find(&popup, name), nullptr) << name;
}

INSTANTIATE_TEST_SUITE_P(Packages, TransferActionsTest,
                         ::testing::Values("CtrlKindSerialMC", "CtrlKindSerialSC", "CtrlKindCANopen"));

}  // namespace
