/*
 * Exercises a process-wide table that maps class names to functions building QWidget forms. A test
 * registers a lambda under a name, calls CreateForm and checks the widget or the null that comes
 * back. The table outlives a single test, so the tests use names of their own and leave none
 * registered at the end. The last test works on the table from eight threads at once.
 */
#include <gtest/gtest.h>

#include <QWidget>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/ClassRegistry.h"

namespace {

using namespace zplat;

// Keeps its name in objectName, which tells a test which factory built the widget.
class Named : public QWidget {
 public:
  Named(QWidget* owner, const char* name) : QWidget(owner) { setObjectName(name); }
};

TEST(ClassRegistry, RegisterCreateReplaceUnregister) {
  EXPECT_FALSE(IsClassRegistered("TTestFormA"));
  EXPECT_EQ(CreateForm("TTestFormA", nullptr), nullptr);
  RegisterClass("TTestFormA", [](QWidget* o) { return new Named(o, "first"); });
  EXPECT_TRUE(IsClassRegistered("TTestFormA"));
  EXPECT_FALSE(IsClassRegistered("ttestforma"));  // names are exact

  QWidget owner;
  QWidget* f = CreateForm("TTestFormA", &owner);
  ASSERT_NE(f, nullptr);
  // owner deletes f as its child, so f needs no unique_ptr, unlike g below.
  EXPECT_EQ(f->parent(), &owner);
  EXPECT_EQ(f->objectName(), "first");

  RegisterClass("TTestFormA", [](QWidget* o) { return new Named(o, "second"); });
  std::unique_ptr<QWidget> g(CreateForm("TTestFormA", nullptr));
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->objectName(), "second");

  UnregisterClass("TTestFormA");
  UnregisterClass("TTestFormA");
  EXPECT_FALSE(IsClassRegistered("TTestFormA"));
  EXPECT_EQ(CreateForm("TTestFormA", nullptr), nullptr);
}

TEST(ClassRegistry, FailingFactoriesGiveNull) {
  RegisterClass("TTestThrows", [](QWidget*) -> QWidget* { throw std::runtime_error("constructor fails"); });
  // An int is no std::exception, so catching only that type would let this one escape.
  RegisterClass("TTestThrowsInt", [](QWidget*) -> QWidget* { throw 1; });
  RegisterClass("TTestNull", [](QWidget*) -> QWidget* { return nullptr; });
  EXPECT_EQ(CreateForm("TTestThrows", nullptr), nullptr);
  EXPECT_EQ(CreateForm("TTestThrowsInt", nullptr), nullptr);
  EXPECT_EQ(CreateForm("TTestNull", nullptr), nullptr);
  RegisterClass("TTestNull", FormFactory());  // an empty factory is no class
  EXPECT_FALSE(IsClassRegistered("TTestNull"));
  UnregisterClass("TTestThrows");
  UnregisterClass("TTestThrowsInt");
}

TEST(ClassRegistry, RegistrationFollowsScope) {
  {
    // f is declared after reg and so is destroyed before the name goes.
    ClassRegistration reg("TTestScoped", [](QWidget* o) { return new Named(o, "scoped"); });
    EXPECT_TRUE(IsClassRegistered("TTestScoped"));
    std::unique_ptr<QWidget> f(CreateForm("TTestScoped", nullptr));
    ASSERT_NE(f, nullptr);
  }
  EXPECT_FALSE(IsClassRegistered("TTestScoped"));
}

TEST(ClassRegistry, FactoryMayUseTheRegistry) {
  RegisterClass("TTestInner", [](QWidget* o) { return new Named(o, "inner"); });
  // Registers and creates while CreateForm is still running it; a plain mutex held around the
  // factory call would hang here.
  RegisterClass("TTestOuter", [](QWidget* o) {
    RegisterClass("TTestLate", [](QWidget* p) { return new Named(p, "late"); });
    return CreateForm("TTestInner", o);
  });
  std::unique_ptr<QWidget> f(CreateForm("TTestOuter", nullptr));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->objectName(), "inner");
  EXPECT_TRUE(IsClassRegistered("TTestLate"));
  for (const char* n : {"TTestInner", "TTestOuter", "TTestLate"}) UnregisterClass(n);
}

TEST(ClassRegistry, ConcurrentUse) {
  std::atomic<int> created{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t, &created] {
      // Two names for eight threads, so four threads compete for each.
      std::string name = "TTestConcurrent" + std::to_string(t % 2);
      for (int i = 0; i < 2000; ++i) {
        if (i % 3 == 0) RegisterClass(name, [&created](QWidget*) -> QWidget* { ++created; return nullptr; });
        if (i % 7 == 0) UnregisterClass(name);
        IsClassRegistered(name);
        EXPECT_EQ(CreateForm(name, nullptr), nullptr);
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_GT(created, 0);
  // The factories hold a reference to created, which ends with this test, so neither may stay
  // registered.
  UnregisterClass("TTestConcurrent0");
  UnregisterClass("TTestConcurrent1");
}

}  // namespace
