// The test harness's answerer of modal windows: it acts once the window is
// up, keeps looking until it is gone, and a window that stays open (or a
// box its answer opens that nobody answers) fails the test naming it and is
// closed, instead of hanging the test. The short deadlines here are the
// answerer's own: how soon it gives up is what is tested.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QDialog>
#include <QMessageBox>
#include <memory>

#include "ModalAnswer.h"
#include "TestEnv.h"

namespace {

QDialog* Dialog(const char* name) {
  auto* d = new QDialog;
  d->setObjectName(name);
  d->setWindowTitle(QStringLiteral("Titel"));
  return d;
}

TEST(ModalAnswer, AnswersTheWindowAndIsDoneWhenItIsGone) {
  std::unique_ptr<QDialog> d(Dialog("Plain"));
  int acted = 0;
  {
    auto answer = ztest::ModalAnswer::Named<QDialog>("Plain", [&](QDialog* w) {
      ++acted;
      w->accept();
    });
    EXPECT_EQ(d->exec(), QDialog::Accepted);
    EXPECT_TRUE(answer.Done());
  }
  EXPECT_EQ(acted, 1);
}

TEST(ModalAnswer, AWindowThatStaysOpenFailsNamingItAndIsClosed) {
  std::unique_ptr<QDialog> d(Dialog("Stubborn"));
  int result = -1;
  EXPECT_NONFATAL_FAILURE(
      {
        auto answer = ztest::ModalAnswer::Named<QDialog>("Stubborn", [](QDialog*) {}, 300);
        result = d->exec();
      },
      "Stubborn");
  EXPECT_EQ(result, QDialog::Rejected) << "closed, so the exec returned";
  EXPECT_FALSE(d->isVisible());
}

TEST(ModalAnswer, ABoxTheAnswerOpensAndNobodyAnswersIsNamedAndClosed) {
  std::unique_ptr<QDialog> d(Dialog("Outer"));
  EXPECT_NONFATAL_FAILURE(
      {
        auto answer = ztest::ModalAnswer::Named<QDialog>(
            "Outer",
            [](QDialog* w) {
              QMessageBox box(w);
              box.setObjectName("Nested");
              box.setText(QStringLiteral("?"));
              box.exec();
              w->accept();
            },
            300);
        EXPECT_EQ(d->exec(), QDialog::Accepted);
      },
      "QMessageBox \"Nested\"");
}

TEST(ModalAnswer, AWindowThatNeverShowsFails) {
  EXPECT_NONFATAL_FAILURE(
      {
        auto answer = ztest::ModalAnswer::Named<QDialog>("Absent", [](QDialog*) {}, 300);
        EXPECT_FALSE(answer.Wait());
      },
      "Absent did not show");
}

// Two answers at once, each for its own window, in the order they show.
TEST(ModalAnswer, EachAnswerTakesItsOwnWindow) {
  std::unique_ptr<QDialog> first(Dialog("First")), second(Dialog("Second"));
  QStringList order;
  auto a = ztest::ModalAnswer::Named<QDialog>("First", [&](QDialog* w) {
    order << w->objectName();
    w->accept();
  });
  auto b = ztest::ModalAnswer::Named<QDialog>("Second", [&](QDialog* w) {
    order << w->objectName();
    w->reject();
  });
  EXPECT_EQ(first->exec(), QDialog::Accepted);
  EXPECT_EQ(second->exec(), QDialog::Rejected);
  EXPECT_EQ(order, (QStringList{"First", "Second"}));
}

}  // namespace
