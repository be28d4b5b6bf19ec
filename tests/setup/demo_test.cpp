// The demo that scripts/run starts when no hardware is configured: its
// set-up (scripts/demo.sh) with the simulated serial controller and the
// simulated CAN bus as processes of their own, and the program's start-up
// scan through the main window.
#include <gtest/gtest.h>

#include <QTreeWidgetItem>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "TestEnv.h"
#include "core/Records.h"
#include "ui/TMainForm.h"

namespace {

std::string SourceDir() {
  const char* s = std::getenv("ZORVAN_SOURCE_DIR");
  return s && *s ? s : ZORVAN_SOURCE_PATH;
}

// Runs scripts/demo.sh; its output.
std::string Demo(const std::string& verb, const std::string& folder) {
  const std::string cmd = "ZORVAN_BUILD_DIR='" ZORVAN_BUILD_PATH "' bash '" + SourceDir() + "/scripts/demo.sh' " + verb +
                          " '" + folder + "' 2>&1";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    if (pclose(p) != 0) out += "(failed)";
  }
  return out;
}

// The children's texts of each top-level item of the tree.
std::map<std::string, std::vector<std::string>> Tree(const TMainForm& form) {
  std::map<std::string, std::vector<std::string>> tree;
  for (QTreeWidgetItem* it : form.TreeItems())
    if (it->parent() && !it->parent()->parent()) tree[it->parent()->text(0).toStdString()].push_back(it->text(0).toStdString());
  return tree;
}

TEST(Demo, StartUpScanShowsNodesUnderCanAndCom1) {
  ztest::TestEnv env;
  const std::string folder = env.Path("demo");
  const std::string out = Demo("start", folder);
  struct Stop {
    std::string folder;
    ~Stop() { Demo("stop", folder); }
  } stop{folder};
  ASSERT_EQ(out.find("(failed)"), std::string::npos) << out;
  // The environment for the program: "export NAME=value ..." lines.
  std::istringstream lines(out);
  std::string word;
  int exported = 0;
  while (lines >> word) {
    const size_t eq = word.find('=');
    if (word == "export" || eq == std::string::npos) continue;
    setenv(word.substr(0, eq).c_str(), word.substr(eq + 1).c_str(), 1);
    ++exported;
  }
  ASSERT_EQ(exported, 4) << out;
  ASSERT_NE(std::getenv("ZORVAN_CANBUS"), nullptr);

  ResetProgramRecords();
  {
    TMainForm form(QStringList{});
    form.ShowFirstTime();
    const auto tree = Tree(form);
    EXPECT_EQ(tree.count("COM1") ? tree.at("COM1") : std::vector<std::string>{},
              (std::vector<std::string>{"Node 1", "Node 2", "Node 3"}));
    EXPECT_EQ(tree.count("CAN") ? tree.at("CAN") : std::vector<std::string>{},
              (std::vector<std::string>{"Node 1", "Node 2"}))
        << "the third drive has no node-ID yet";
    EXPECT_TRUE(env.MessageTexts().isEmpty()) << env.MessageTexts().join("|").toStdString();
  }
  unsetenv("ZORVAN_CANBUS");
  unsetenv("ZORVAN_USBSIM");
  ResetProgramRecords();
}

}  // namespace
