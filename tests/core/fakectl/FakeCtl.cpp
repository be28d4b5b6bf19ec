// A controller-type package double: registers "TControllerTyp" while it is
// loaded (unless built with FAKECTL_NO_CLASS) and logs every operation.
#include <stdexcept>

#include "FakeProtState.h"
#include "ctrlbase/ControllerTypBasis.h"
#include "platform/ClassRegistry.h"

namespace {
// Takes the state's mutex itself. That mutex is not recursive, so callers have to log before they
// lock; Init and Query keep to this order.
void Log(const std::string& s) {
  std::lock_guard<std::mutex> g(fakeprot::S().m);
  fakeprot::S().ctlLog.push_back(s);
}

// The constructor and destructor keep ctlForms equal to the number of living forms, so a test can
// see whether a form was really destroyed.
class FakeCtlForm : public TControllerTypBasisForm {
 public:
  explicit FakeCtlForm(QWidget* owner) : TControllerTypBasisForm(owner) {
    std::lock_guard<std::mutex> g(fakeprot::S().m);
    ++fakeprot::S().ctlForms;
  }
  ~FakeCtlForm() override {
    std::lock_guard<std::mutex> g(fakeprot::S().m);
    --fakeprot::S().ctlForms;
  }
  void Init(ZHWND, SContTyp choice, int32_t nodeNr) override {
    Log("Init(" + std::to_string(choice.TypeId) + "," + choice.PluginName + "," + std::to_string(nodeNr) + ")");
    // The flag is copied under the lock and acted on after it is released. The call is logged
    // first, so an Init that throws still leaves its entry.
    bool fail;
    {
      std::lock_guard<std::mutex> g(fakeprot::S().m);
      fail = fakeprot::S().ctlThrowInInit;
    }
    if (fail) throw std::runtime_error("init failed");
  }
  void SetActionBar(QWidget*, int32_t kind) override { Log("SetActionBar(" + std::to_string(kind) + ")"); }
  void SetPopupBar(QMenu*, int32_t kind) override { Log("SetPopupBar(" + std::to_string(kind) + ")"); }
  // Codes the test has not scripted answer 0.
  int32_t Query(int32_t code) override {
    Log("Query(" + std::to_string(code) + ")");
    std::lock_guard<std::mutex> g(fakeprot::S().m);
    auto it = fakeprot::S().ctlQuery.find(code);
    return it == fakeprot::S().ctlQuery.end() ? 0 : it->second;
  }
  void SetPassiveMode(bool on) override { Log(std::string("SetPassiveMode(") + (on ? "1" : "0") + ")"); }
};

#ifndef FAKECTL_NO_CLASS
// A namespace-scope object, so it is constructed when the package is loaded. Without it the
// package still loads but offers no class.
zplat::ClassRegistration reg(kControllerTypClassName, [](QWidget* o) { return new FakeCtlForm(o); });
#endif
}  // namespace
