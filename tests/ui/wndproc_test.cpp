// Main-window message handling: status panels, lost node, lock, dropping.
#include <QTreeWidget>

#include "UiFixture.h"
#include "shared/Messages.h"
#include "ui/ActivityAnimation.h"
#include "ui/StatusLine.h"

// Every test starts with a fresh main window made in SetUp. Messages go to its window handle
// through Send, and the effect is read from the status panels, the tree, the actions or the shared
// records Ini and NodeExplorer.
class WndProcTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    MakeForm();
  }
  // The message has been handled when this returns, so the tests can check its effect at once. A
  // posted message needs the event loop to run first.
  int32_t Send(uint32_t msg, int32_t w, int32_t l = 0) { return zw_send_message(form->WindowHandle(), msg, w, l); }
  QString Panel(int p) const { return form->StatusLine()->PanelText(p); }
};

TEST_F(WndProcTest, StatusTextsAndAnimation) {
  struct Row {
    int panel, number;
    int32_t lParam;
    QString text;
  };
  // The wParam carries panel and text number, and lParam is the value put behind the text. 1050
  // and 1051 show it as unsigned hex, so 31 gives 0x1F and -1 gives 0xFFFFFFFF, while 1034 keeps
  // the sign. The unknown number 4711 has no text: 0 leaves the panel empty, 5 leaves a space and
  // the value.
  const Row rows[] = {
      {2, 1034, 7, "Mode 7"},
      {4, 1050, 31, "PublicByte: 0x1F"},
      {4, 1050, 300, "PublicByte: 0x12C"},
      {4, 1051, -1, "PublicError: 0xFFFFFFFF"},
      {2, 1034, -1, "Mode -1"},
      {0, 4711, 0, ""},
      {1, 4711, 5, " 5"},
      {0, 1005, 0, "Connected"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(Send(WM_ZV_STATUS, MakeStatusWParam(r.panel, r.number), r.lParam), 1);
    EXPECT_EQ(Panel(r.panel), r.text) << r.number;
  }
  TActivityAnimation* anim = ui()->Animate1;
  EXPECT_FALSE(anim->IsActive());
  Send(WM_ZV_STATUS, MakeStatusWParam(2, 1024));
  EXPECT_EQ(Panel(2), "Operation Enabled");
  EXPECT_TRUE(anim->IsActive());
  // Stopped by hand, so that a restart by the repeated message would be seen.
  anim->Stop();
  Send(WM_ZV_STATUS, MakeStatusWParam(2, 1024));
  EXPECT_FALSE(anim->IsActive()) << "an unchanged text leaves the animation alone";
  Send(WM_ZV_STATUS, MakeStatusWParam(3, 1023));
  EXPECT_TRUE(anim->IsActive());
  Send(WM_ZV_STATUS, MakeStatusWParam(4, 1025));
  EXPECT_FALSE(anim->IsActive());
  const QString before = Panel(5);
  // Number 1011 neither starts the animation nor changes the text of its panel.
  Send(WM_ZV_STATUS, MakeStatusWParam(5, 1011));
  EXPECT_FALSE(anim->IsActive());
  EXPECT_EQ(Panel(5), before);
}

TEST_F(WndProcTest, LostNodeIconAndCount) {
  QTreeWidget* tree = ui()->TreeView1;
  // Items are counted from the top through all levels: PC is 0, COM1 is 1, the node is 2 and its
  // description is 3.
  auto* pc = new QTreeWidgetItem(tree, {"PC"});
  auto* com = new QTreeWidgetItem(pc, {"COM1"});
  auto* node = new QTreeWidgetItem(com, {"5"});
  new QTreeWidgetItem(node, {"description"});
  TMainForm::SetStateIndex(pc, 1);
  TMainForm::SetStateIndex(com, 4);
  TMainForm::SetStateIndex(node, 2);
  Ini.SelectedTreeNode = 3;  // the description item; the node is the one before
  NodeExplorer.NodesFound = 1;
  // Fills the panel first, so that its clearing by 999 can be seen.
  Send(WM_ZV_STATUS, MakeStatusWParam(3, 1001));
  EXPECT_EQ(Panel(3), "Operational");
  Send(WM_ZV_STATUS, MakeStatusWParam(3, 999));
  EXPECT_EQ(TMainForm::StateIndex(node), 3);
  EXPECT_EQ(NodeExplorer.NodesFound, 0);
  EXPECT_EQ(Panel(3), "");
  EXPECT_EQ(form->LostNodeIndex, 2);
  // The node is already marked as lost; counting it again would take NodesFound to -1.
  Send(WM_ZV_STATUS, MakeStatusWParam(3, 999));
  EXPECT_EQ(NodeExplorer.NodesFound, 0) << "counted once";
  // A normal state brings the node back: icon 3 returns to 2, the count rises to 1 again and
  // LostNodeIndex goes to 0, which is the PC item and so can stand for "none lost".
  Send(WM_ZV_STATUS, MakeStatusWParam(3, 1001));
  EXPECT_EQ(TMainForm::StateIndex(node), 2);
  EXPECT_EQ(NodeExplorer.NodesFound, 1);
  EXPECT_EQ(form->LostNodeIndex, 0);
  EXPECT_EQ(Panel(3), "Operational");
}

TEST_F(WndProcTest, LockAndUnlock) {
  Send(WM_ZV_LOCK, 1);
  EXPECT_FALSE(ui()->TerminalKnotensuche1->isEnabled());
  EXPECT_FALSE(ui()->TerminalVerbindungTrennen1->isEnabled());
  EXPECT_FALSE(ui()->TerminalVerbindungen1->isEnabled());
  // A scan requested while locked does nothing.
  fakeprot::Reset();
  form->ScanNodes(false);
  EXPECT_TRUE(fakeprot::Calls().empty());
  // The wParam tells the two apart: 1 locks the actions, 2 releases them.
  Send(WM_ZV_LOCK, 2);
  EXPECT_TRUE(ui()->TerminalKnotensuche1->isEnabled());
  EXPECT_TRUE(ui()->TerminalVerbindungen1->isEnabled());
}

TEST_F(WndProcTest, OtherMessagesGoToTheDispatcherAndAreDroppedWhilePaused) {
  form->ScanNodes(false);  // opens COM1 with the double
  ASSERT_TRUE(ZorvanApp->Connected());
  EXPECT_EQ(Panel(1), "Online");
  EXPECT_EQ(Panel(0), "COM1");
  {
    zplat::PausedHandling paused(form->WindowHandle());
    fakeprot::ArriveLines({"dropped"});
    zw_post_message(form->WindowHandle(), WM_ZV_STATUS, MakeStatusWParam(2, 1001), 0);
    ztest::ProcessPending();  // delivered while paused
  }
  EXPECT_EQ(Panel(2), "");
  EXPECT_TRUE(ZorvanApp->QueuedLines().empty());
  EXPECT_EQ(fakeprot::S().lines.size(), 1u) << "still waiting in the plug-in";
  fakeprot::ArriveLines({"answer"});
  ASSERT_TRUE(ztest::WaitFor([&] { return ui()->RichEdit1->LineCount() == 2; }));
  EXPECT_EQ(ui()->RichEdit1->Lines(), (QStringList{"dropped", "answer"}));
  EXPECT_EQ(Send(WM_ZV_DISCONNECT, 0), 1);
  EXPECT_EQ(Panel(1), "Offline");
  EXPECT_EQ(ui()->TerminalVerbindungTrennen1->text(), "&Verbindung wieder herstellen");
}
