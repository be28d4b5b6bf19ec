// The transfer actions that the controller-type plug-in puts into the main
// menu and the node explorer's popup, driven through the window against the
// simulated controller: each reaches its transfer.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTextBlock>
#include <atomic>
#include <chrono>
#include <thread>

#include "SimulatedCom1.h"
#include "TestEnv.h"
#include "core/Records.h"
#include "platform/Dialogs.h"
#include "core/ZorvanApp.h"
#include "simserial/SerialController.h"
#include "ui/TMainForm.h"
#include "ui/TMainFormUi.h"
#include "ui/TextWindow.h"

class TransferActionsEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProgramRecords();
    ASSERT_NO_FATAL_FAILURE(StartSimulatedCom1(env, sim, {1, 2}));
    ScanAtStart(1, 2);
    form = std::make_unique<TMainForm>(QStringList{});
    form->ShowFirstTime();
    ASSERT_TRUE(ZorvanApp->Connected());
    ASSERT_NE(ZorvanApp->ControllerForm(), nullptr);
  }
  void TearDown() override {
    form.reset();
    sim.Stop();
    ResetProgramRecords();
  }
  Ui::TMainForm* ui() const { return form->Form(); }
  QMenu* TransferMenu() const {
    for (QAction* a : ui()->ActionMainMenuBar1->actions())
      if (a->menu() && a->menu()->objectName() == "MenuTransfer") return a->menu();
    return nullptr;
  }
  static QAction* Find(const QWidget* w, const QString& name) {
    for (QAction* a : w->actions())
      if (a->objectName() == name) return a;
    return nullptr;
  }
  QString Upload() const { return ui()->RichEdit3->toPlainText(); }
  ztest::TestEnv env;
  sim::SerialController sim;
  std::unique_ptr<TMainForm> form;
};

TEST_F(TransferActionsEndToEnd, MenuAndPopupReachTheTransfers) {
  QMenu* menu = TransferMenu();
  ASSERT_NE(menu, nullptr) << "the plug-in's menu in the main menu";
  QMenu* popup = form->PopupBar();
  const QStringList names{"ActionUploadProgram",      "ActionUploadParameters",  "ActionUploadParameterFile",
                          "ActionDownloadProgram",    "ActionDownloadParameters", "ActionCompareProgram",
                          "ActionCompareParameters", "ActionCompareParameterFile"};
  for (const QString& n : names) {
    ASSERT_NE(Find(menu, n), nullptr) << n.toStdString();
    EXPECT_EQ(Find(popup, n), Find(menu, n)) << "the same action in the popup: " << n.toStdString();
    EXPECT_TRUE(Find(menu, n)->isEnabled()) << "connected: " << n.toStdString();
  }

  // Download the file window's program from the popup.
  ui()->RichEdit2->setPlainText("V100\nLA2000\nM\n");
  env.QueueButton(zplat::IDYES);  // "Datei ohne Namen zum Motion Controller übertragen?"
  Find(popup, "ActionDownloadProgram")->trigger();
  // (The window carries the transfer out from its event loop.)
  ASSERT_TRUE(ztest::WaitFor([&] { return sim.Program(1) == std::vector<std::string>{"V100", "LA2000", "M"}; }))
      << env.MessageTexts().join("|").toStdString();

  // Upload it back from the main menu: the listing lands in the upload window.
  zplat::ClearDialogLog();
  Find(menu, "ActionUploadProgram")->trigger();
  ASSERT_TRUE(ztest::WaitFor([&] { return Upload().contains("LA2000"); }))
      << Upload().toStdString() << env.MessageTexts().join("|").toStdString();
  EXPECT_EQ(ui()->PageControl1->currentWidget(), ui()->SheetUpload);
  ASSERT_TRUE(ztest::WaitFor([&] { return !env.MessageTexts().isEmpty(); }));
  EXPECT_TRUE(env.MessageTexts().back().startsWith(QString::fromUtf8("Programmdatei erfolgreich empfangen, Länge: ")))
      << env.MessageTexts().join("|").toStdString();
  EXPECT_TRUE(env.MessageTexts().back().endsWith(" Byte"));

  // Compare the file window with the node.
  zplat::ClearDialogLog();
  ui()->PageControl1->setCurrentWidget(ui()->SheetDatei);
  Find(menu, "ActionCompareProgram")->trigger();
  ASSERT_TRUE(ztest::WaitFor([&] { return !env.MessageTexts().isEmpty(); }));
  EXPECT_EQ(env.MessageTexts().back(),
            QString::fromUtf8("Programmsequenz im Motion Controller stimmt mit geladener Datei überein!"));

  // The parameters into the upload window.
  zplat::ClearDialogLog();
  env.QueueButton(zplat::IDNO);  // the upload window's program is not saved
  Find(menu, "ActionUploadParameters")->trigger();
  ASSERT_TRUE(ztest::WaitFor([&] { return Upload().contains("AC500"); }))
      << Upload().toStdString() << env.MessageTexts().join("|").toStdString();
  EXPECT_FALSE(Upload().contains("LA2000"));

  // Offline the actions are off; back online they are on again.
  ui()->TerminalVerbindungTrennen1->trigger();
  ASSERT_FALSE(ZorvanApp->Connected());
  for (const QString& n : names) EXPECT_FALSE(Find(menu, n)->isEnabled()) << n.toStdString();
  ui()->TerminalVerbindungTrennen1->trigger();
  ASSERT_TRUE(ZorvanApp->Connected());
  for (const QString& n : names) EXPECT_TRUE(Find(menu, n)->isEnabled()) << n.toStdString();
}

// A controller that dies in the middle of a long program download: the
// window says that the controller does not answer. (Before, the download
// ran to its end as if it had gone through.)
TEST_F(TransferActionsEndToEnd, ControllerThatDiesDuringADownloadIsReported) {
  constexpr std::size_t kLines = 20000, kKillAfter = 2000;
  QStringList program;
  for (std::size_t i = 0; i < kLines; ++i) program << QStringLiteral("LA%1").arg(i);
  ui()->RichEdit2->setPlainText(program.join(QLatin1Char('\n')));
  // The controller goes once it has stored part of the program.
  std::atomic<bool> gone{false};
  std::thread killer([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (sim.Program(1).size() < kKillAfter && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    sim.Vanish();
    gone = true;
  });
  zplat::ClearDialogLog();
  env.QueueButton(zplat::IDYES);  // "Datei ohne Namen zum Motion Controller übertragen?"
  Find(form->PopupBar(), "ActionDownloadProgram")->trigger();
  const QString said = QString::fromUtf8("Motion Controller antwortet nicht!");
  const bool told = ztest::WaitFor([&] { return env.MessageTexts().contains(said); }, 60000);
  killer.join();
  ASSERT_TRUE(gone);
  EXPECT_TRUE(told) << env.MessageTexts().join("|").toStdString();
  EXPECT_LT(sim.Program(1).size(), kLines);
  for (const zplat::DialogRecord& d : env.Dialogs())
    EXPECT_TRUE(d.request.text != said || d.request.icon == zplat::MsgIcon::Error) << "an error box";
}
