// The operation mark and the work deferred behind it: deferred work runs
// once the operation is over, and before whatever a person starts next.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <string>
#include <vector>

#include "TestEnv.h"
#include "platform/Operation.h"

namespace {

// One deferred item that counts as waiting until it has run; what ran is
// logged beside what the person's input did.
struct Deferred {
  std::vector<std::string>* log;
  bool waiting = false;
  int id = 0;
  explicit Deferred(std::vector<std::string>& l) : log(&l) {
    id = zplat::AddDeferredWork([this] { return waiting ? 1 : 0; },
                                [this] {
                                  waiting = false;
                                  log->push_back("deferred");
                                });
  }
  ~Deferred() { zplat::RemoveDeferredWork(id); }
};

TEST(Operation, DeferredWorkRunsFromTheEventLoopOnceTheOperationIsOver) {
  std::vector<std::string> log;
  Deferred work(log);
  {
    zplat::OperationScope running;
    work.waiting = true;
    ztest::ProcessPending();
    EXPECT_TRUE(log.empty()) << "nothing runs inside the operation";
  }
  ASSERT_TRUE(ztest::WaitFor([&] { return !log.empty(); }));
  EXPECT_EQ(log, std::vector<std::string>{"deferred"});
}

// Input that was queued while an operation ran reaches the program before
// the event loop's pass for the deferred work: a click or key that starts
// the next operation must not get in ahead of the work that waited.
TEST(Operation, APersonsInputRunsWhatWaitsBeforeItsOwnWork) {
  QWidget window;
  auto* button = new QPushButton("Start", &window);
  auto* edit = new QLineEdit(&window);
  edit->move(0, 40);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, ztest::kWaitMs));
  std::vector<std::string> log;
  QObject::connect(button, &QPushButton::pressed, [&] { log.push_back("click"); });
  QObject::connect(edit, &QLineEdit::textEdited, [&] { log.push_back("key"); });
  Deferred work(log);

  const struct {
    const char* input;
    std::function<void()> give;
  } cases[] = {
      {"click", [&] { QTest::mousePress(button, Qt::LeftButton); QTest::mouseRelease(button, Qt::LeftButton); }},
      {"key", [&] { QTest::keyClick(edit, Qt::Key_A); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    log.clear();
    {
      zplat::OperationScope running;
      work.waiting = true;
    }
    // The pass for the deferred work is queued, not yet run: the input
    // comes first, as input queued before the end of the operation would.
    c.give();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0], "deferred");
    EXPECT_EQ(log[1], c.input);
  }
}

TEST(Operation, InputInsideAnOperationRunsNothingThatWaits) {
  QLineEdit edit;
  edit.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&edit, ztest::kWaitMs));
  std::vector<std::string> log;
  Deferred work(log);
  {
    zplat::OperationScope running;
    work.waiting = true;
    QTest::keyClick(&edit, Qt::Key_A);
    EXPECT_TRUE(log.empty()) << "the running operation goes on alone";
  }
  ASSERT_TRUE(ztest::WaitFor([&] { return !log.empty(); }));
}

}  // namespace
