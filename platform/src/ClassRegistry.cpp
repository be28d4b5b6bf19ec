// Form classes of run-time packages by name. Factories are called outside
// the lock, so a form's constructor may itself look up or register classes.
#include "platform/ClassRegistry.h"

#include <QtGlobal>
#include <exception>
#include <map>
#include <memory>
#include <mutex>

namespace zplat {
namespace {

struct Classes {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<const FormFactory>> factories;
};

// Never destroyed: packages unregister from their static destructors,
// which may run after this library's own at exit.
Classes& R() {
  static Classes* r = new Classes;
  return *r;
}

}  // namespace

void RegisterClass(const std::string& name, FormFactory factory) {
  auto f = factory ? std::make_shared<const FormFactory>(std::move(factory)) : nullptr;
  std::lock_guard<std::mutex> lock(R().mutex);
  if (f)
    R().factories[name] = std::move(f);
  else
    R().factories.erase(name);
}

void UnregisterClass(const std::string& name) {
  std::lock_guard<std::mutex> lock(R().mutex);
  R().factories.erase(name);
}

bool IsClassRegistered(const std::string& name) {
  std::lock_guard<std::mutex> lock(R().mutex);
  return R().factories.count(name) != 0;
}

QWidget* CreateForm(const std::string& name, QWidget* owner) {
  std::shared_ptr<const FormFactory> f;
  {
    std::lock_guard<std::mutex> lock(R().mutex);
    auto it = R().factories.find(name);
    if (it == R().factories.end()) return nullptr;
    f = it->second;
  }
  try {
    return (*f)(owner);
  } catch (const std::exception& e) {
    qWarning("creating form %s failed: %s", name.c_str(), e.what());
  } catch (...) {
    qWarning("creating form %s failed", name.c_str());
  }
  return nullptr;
}

ClassRegistration::ClassRegistration(std::string name, FormFactory factory) : name_(std::move(name)) {
  RegisterClass(name_, std::move(factory));
}

ClassRegistration::~ClassRegistration() { UnregisterClass(name_); }

}  // namespace zplat
