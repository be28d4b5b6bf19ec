/*
 * Checks the busy cursor against Qt's stack of override cursors: setting it acts like an
 * assignment, and an inner scope leaves the outer one's cursor alone. This state is global to the
 * process, so the fixture demands an empty stack before and after its tests. The last test
 * destroys the application and therefore runs in a child process.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "TestEnv.h"
#include "platform/BusyCursor.h"

namespace {

using zplat::BusyCursorScope;
using zplat::IsBusyCursor;
using zplat::SetBusyCursor;

// How many overrides are on Qt's stack (popping and pushing them back).
int OverrideDepth() {
  // Qt shows only the top of the stack, so counting means emptying it. Pushing back in reverse
  // restores the order: wait over cross is popped as wait, cross and pushed as cross, wait. Only
  // shapes are kept, which is enough for the standard cursors used here.
  std::vector<Qt::CursorShape> shapes;
  while (QGuiApplication::overrideCursor()) {
    shapes.push_back(QGuiApplication::overrideCursor()->shape());
    QGuiApplication::restoreOverrideCursor();
  }
  for (auto it = shapes.rbegin(); it != shapes.rend(); ++it) QGuiApplication::setOverrideCursor(QCursor(*it));
  return static_cast<int>(shapes.size());
}

bool ShowsHourglass() {
  return QGuiApplication::overrideCursor() && QGuiApplication::overrideCursor()->shape() == Qt::WaitCursor;
}

class BusyCursor : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(OverrideDepth(), 0); }
  void TearDown() override {
    // Resetting first keeps a failed test from passing its hourglass on to the next.
    SetBusyCursor(false);
    EXPECT_EQ(OverrideDepth(), 0);
  }
};

TEST_F(BusyCursor, AssignmentNotStack) {
  SetBusyCursor(true);
  SetBusyCursor(true);
  SetBusyCursor(true);
  EXPECT_TRUE(IsBusyCursor());
  EXPECT_TRUE(ShowsHourglass());
  EXPECT_EQ(OverrideDepth(), 1);
  SetBusyCursor(false);  // one reset ends it however often it was set
  EXPECT_FALSE(IsBusyCursor());
  EXPECT_EQ(OverrideDepth(), 0);
  SetBusyCursor(false);
  EXPECT_EQ(OverrideDepth(), 0);
}

TEST_F(BusyCursor, NestedScopes) {
  {
    BusyCursorScope outer;
    EXPECT_TRUE(ShowsHourglass());
    {
      BusyCursorScope inner;
      EXPECT_EQ(OverrideDepth(), 1);
    }
    EXPECT_TRUE(IsBusyCursor()) << "the inner scope ended the outer's hourglass";
    EXPECT_TRUE(ShowsHourglass());
    // The outer scope is still alive but nothing is busy now, so the next scope must end without
    // bringing the hourglass back.
    SetBusyCursor(false);  // a plain reset inside a scope really resets
    EXPECT_EQ(OverrideDepth(), 0);
    {
      BusyCursorScope again;
      EXPECT_TRUE(ShowsHourglass());
    }
    EXPECT_FALSE(IsBusyCursor());
  }
  EXPECT_FALSE(IsBusyCursor());
  EXPECT_EQ(OverrideDepth(), 0);
}

TEST_F(BusyCursor, ExceptionLeavesNoHourglass) {
  try {
    BusyCursorScope busy;
    BusyCursorScope nested;
    throw std::runtime_error("fails while busy");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(IsBusyCursor());
  EXPECT_EQ(OverrideDepth(), 0);
}

TEST_F(BusyCursor, KeepsOtherOverrides) {
  // The hourglass goes on top of this cross, and the reset may remove only its own entry. The test
  // pops the cross itself, or TearDown would find a depth of 1.
  QGuiApplication::setOverrideCursor(QCursor(Qt::CrossCursor));
  SetBusyCursor(true);
  EXPECT_TRUE(ShowsHourglass());
  SetBusyCursor(false);
  ASSERT_TRUE(QGuiApplication::overrideCursor());
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::CrossCursor);
  QGuiApplication::restoreOverrideCursor();
}

TEST_F(BusyCursor, SetFromAnotherThreadTakesEffectOnGuiThread) {
  // After the join the flag is already set, but the cursor may change only once the GUI thread
  // handles events, which WaitFor does.
  std::thread([] { SetBusyCursor(true); }).join();
  EXPECT_TRUE(IsBusyCursor());
  EXPECT_TRUE(ztest::WaitFor([] { return ShowsHourglass(); }));
  std::thread([] { SetBusyCursor(false); }).join();
  EXPECT_TRUE(ztest::WaitFor([] { return QGuiApplication::overrideCursor() == nullptr; }));
  EXPECT_EQ(OverrideDepth(), 0);
}

TEST(BusyCursorNoGui, HarmlessWithoutApplication) {
  // This style starts the test binary afresh for the child; a plain fork would copy only the
  // calling thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Exit code 2 means the application is still there, 1 that the flag did not follow the calls, 0
  // that it was set and then cleared.
  EXPECT_EXIT(
      {
        // Ends the application in place; _Exit below keeps main() from ending it again.
        QCoreApplication::instance()->~QCoreApplication();
        if (QCoreApplication::instance()) std::_Exit(2);
        SetBusyCursor(true);
        bool busy = IsBusyCursor();
        { BusyCursorScope scope; }
        SetBusyCursor(false);
        std::_Exit(busy && !IsBusyCursor() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
