#pragma once
// The class registry of run-time packages: a package registers its form
// classes by name when it is loaded and unregisters them when it is
// unloaded; hosts create forms by class name.
#include <functional>
#include <string>

#include "platform/Export.h"

class QWidget;

namespace zplat {
using FormFactory = std::function<QWidget*(QWidget* owner)>;
ZPLAT_API void RegisterClass(const std::string& name, FormFactory factory);
ZPLAT_API void UnregisterClass(const std::string& name);
ZPLAT_API bool IsClassRegistered(const std::string& name);
// nullptr when no such class is registered.
ZPLAT_API QWidget* CreateForm(const std::string& name, QWidget* owner);

// For a package's unit initialisation and finalisation:
//   static zplat::ClassRegistration reg("TTraceForm", [](QWidget* o) { return new TTraceForm(o); });
class ZPLAT_API ClassRegistration {
 public:
  ClassRegistration(std::string name, FormFactory factory);
  ~ClassRegistration();

 private:
  std::string name_;
};
}  // namespace zplat
