// A person who presses F2, double-clicks a node or chooses a transfer while
// a long operation lets events through (here: the error box of a node
// choice whose port does not open) starts nothing inside it.
#include <QTreeWidget>

#include "UiFixture.h"
#include "platform/Dialogs.h"
#include "platform/Operation.h"
#include "shared/Messages.h"

class ReentryTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    InstallPlugin(FAKECTL_PATH, "Plugin/Controller/CtrlKindSerialMC.so");
    InstallPlugin(FAKEPROT_PATH, "Plugin/Protocol/Serial/Second.so");
  }
  void TearDown() override {
    zplat::SetDialogResponder({});
    UiTest::TearDown();
  }
};

TEST_F(ReentryTest, ActionsDuringANodeChoiceStartNothing) {
  WriteUserValue("Connection\\COM1", "Protocol", "\\Serial\\Vekrsprot.dll,\\Serial\\Second.dll");
  fakeprot::S().scans.push_back({1, {}});
  fakeprot::S().scans.push_back({0, {}});
  MakeForm();
  form->ScanNodes(false);
  const auto items = form->TreeItems();
  ASSERT_EQ(items.size(), 5u);  // Axiscope, COM1, Node 1, its description, no node (Second)
  const std::size_t scansBefore = fakeprot::CallsOf("kvScanMotionNode").size();

  // Choosing the second plug-in's no-node item opens it; its port fails
  // and the error box is up while the person goes on clicking.
  fakeprot::S().initComResult = 0;
  int boxes = 0;
  bool operationDuringBox = false;
  zplat::SetDialogResponder([&](const zplat::DialogRequest&) {
    ++boxes;
    operationDuringBox = zplat::OperationRunning();
    ui()->TerminalKnotensuche1->trigger();  // F2
    emit ui()->TreeView1->itemDoubleClicked(items[3], 0);
    zw_send_message(form->WindowHandle(), WM_ZV_SCAN_ALL, 0, 0);
    zw_send_message(form->WindowHandle(), WM_ZV_UPLOAD_PROGRAM, 0, 0);
    zplat::DialogRecord r;
    r.result = zplat::IDOK;
    return r;
  });
  ui()->TreeView1->setCurrentItem(items[4]);
  form->TreeView1DblClick();
  zplat::SetDialogResponder({});
  EXPECT_GE(boxes, 1) << "the port error was shown";
  EXPECT_TRUE(operationDuringBox);
  EXPECT_EQ(fakeprot::CallsOf("kvScanMotionNode").size(), scansBefore) << "no scan inside the choice";
  EXPECT_TRUE(fakeprot::CallsOf("kvGetMotionFile").empty()) << "no upload inside the choice";
  ASSERT_EQ(form->TreeItems(), items) << "the tree was not rebuilt under the choice";
  EXPECT_EQ(NodeExplorer.CurrentProtocol, 1) << "the choice went through";
  EXPECT_EQ(TMainForm::StateIndex(items[2]), -1);
  EXPECT_FALSE(zplat::OperationRunning());

  // Afterwards the same actions work again.
  fakeprot::S().initComResult = 1;
  fakeprot::S().scans.push_back({1, {}});
  fakeprot::S().scans.push_back({0, {}});
  ui()->TerminalKnotensuche1->trigger();
  EXPECT_GT(fakeprot::CallsOf("kvScanMotionNode").size(), scansBefore);
}
