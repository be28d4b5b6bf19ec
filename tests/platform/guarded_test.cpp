#include "platform/Guarded.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

// The error handler reads the text after the exception is gone from the
// catch; a heap-allocated message shows a dangling text under the sanitizer.
TEST(Guarded, HandsTheErrorTextToItsReaction) {
  const std::string long_text(200, 'x');
  std::string seen;
  const bool ok = zplat::Guarded(
      "test", [&] { throw std::runtime_error(long_text); }, [&](const char* what) { seen = what; });
  EXPECT_FALSE(ok);
  EXPECT_EQ(seen, long_text);
}

TEST(Guarded, AnythingElseThrownGivesAnEmptyText) {
  const char* seen = nullptr;
  EXPECT_FALSE(zplat::Guarded("test", [] { throw 42; }, [&](const char* what) { seen = what; }));
  ASSERT_NE(seen, nullptr);
  EXPECT_STREQ(seen, "");
}

TEST(Guarded, NormalEndRunsNoReaction) {
  bool reacted = false;
  EXPECT_TRUE(zplat::Guarded("test", [] {}, [&](const char*) { reacted = true; }));
  EXPECT_FALSE(reacted);
}

TEST(Guarded, AFailingReactionStaysInside) {
  EXPECT_FALSE(zplat::Guarded(
      "test", [] { throw std::runtime_error("work"); }, [](const char*) { throw std::runtime_error("report"); }));
}

TEST(Guarded, FallbackResultWhenTheWorkThrows) {
  EXPECT_EQ(zplat::GuardedOr("test", 7, []() -> int { throw std::runtime_error("no"); }), 7);
  EXPECT_EQ(zplat::GuardedOr("test", 7, [] { return 3; }), 3);
}

}  // namespace
