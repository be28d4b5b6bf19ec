// Test entry: a QApplication (offscreen platform unless one is set) around
// GoogleTest, so widget and message-layer tests have an event loop.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "ModalAnswer.h"

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  ztest::WatchModalWindows();
  return RUN_ALL_TESTS();
}
