#pragma once
// Test helpers for the controller-type packages: a stand-in for the main
// window and a package loaded from the program folder.
#include <dlfcn.h>

#include <cctype>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ctrlbase/ControllerTypBasis.h"
#include "platform/ClassRegistry.h"
#include "platform/Messages.h"
#include "platform/Paths.h"
#include "shared/Messages.h"

namespace ctrltest {

inline std::string ControllerDir() { return zplat::ProgramDir() + "Plugin/Controller"; }

// Stands in for the main window: records status texts and trace requests,
// and answers WM_USER+10 the way the dispatcher does, with a scripted drive
// behind it.
class FakeMain {
 public:
  struct Status {
    int panel;
    int stringNo;
    int32_t value;
  };

  FakeMain() : window_([this](uint32_t msg, int32_t w, int32_t l) { return Handle(msg, w, l); }) {}

  ZHWND Handle() const { return window_.Handle(); }
  void SetHandling(bool on) { window_.SetHandling(on); }

  TControllerTypBasisForm* form = nullptr;
  std::string nodePrefix = "3";
  // The drive: text on the line -> answer (nullopt = silence).
  std::function<std::optional<std::string>(const std::string&)> drive = [](const std::string&) {
    return std::optional<std::string>();
  };
  std::vector<std::string> sent;
  std::vector<int32_t> timeouts;
  std::vector<Status> statuses;
  int traceRequests = 0;
  // The request being served: answer-wait mode and time-out of WM_USER+10.
  int32_t currentWait = 0;
  int32_t currentTimeout = 0;
  // Other messages (the receive event of a real protocol plug-in).
  std::function<void(uint32_t msg, int32_t w, int32_t l)> other;

  bool HasStatus(int panel, int stringNo, int32_t value = 0) const {
    for (const Status& s : statuses)
      if (s.panel == panel && s.stringNo == stringNo && s.value == value) return true;
    return false;
  }

 private:
  int32_t Handle(uint32_t msg, int32_t w, int32_t l) {
    if (msg == WM_ZV_STATUS) {
      statuses.push_back({static_cast<int>(static_cast<uint32_t>(w) >> 16), w & 0xFFFF, l});
    } else if (msg == WM_ZV_TRACE_REQUEST) {
      ++traceRequests;
    } else if (msg == WM_ZV_PLUGIN_COMMAND && form) {
      std::string text;
      int32_t wait = 0, mode = 0;
      form->GetCommand(text, wait, mode);
      std::optional<std::string> answer;
      if (!text.empty() && mode == 0) {
        std::string t;
        if (text.find("TRANSMIT") != std::string::npos || isdigit(static_cast<unsigned char>(text[0])))
          t = text;
        else
          t = nodePrefix + text;
        sent.push_back(t);
        timeouts.push_back(w);
        currentWait = wait;
        currentTimeout = w > 0 ? w : 1000;
        answer = drive(t);
      }
      if (wait >= 1) form->PutResult(answer.value_or(""));
    } else if (other) {
      other(msg, w, l);
    }
    return 0;
  }

  zplat::MessageWindow window_;
};

// One package loaded by absolute path, its form created through the
// registry; unloading deletes the form first.
class Package {
 public:
  explicit Package(const std::string& name) : name_(name) {}
  ~Package() { Unload(); }

  bool Load() {
    path_ = zplat::ResolveStoredPath(ControllerDir(), name_ + ".bpl");
    return lib_.Load(path_);
  }
  TControllerTypBasisForm* Create() {
    QWidget* w = zplat::CreateForm(kControllerTypClassName, nullptr);
    form_ = dynamic_cast<TControllerTypBasisForm*>(w);
    if (!form_) delete w;
    return form_;
  }
  void Unload() {
    delete form_;
    form_ = nullptr;
    if (lib_.IsLoaded()) lib_.Unload();
  }
  const std::string& Path() const { return path_; }
  bool StillMapped() const {
    void* h = dlopen(path_.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
  }

 private:
  std::string name_, path_;
  zplat::Library lib_;
  TControllerTypBasisForm* form_ = nullptr;
};

// Loads the package `name`, makes its form and initialises it on `main`
// for `node`. Call it in ASSERT_NO_FATAL_FAILURE.
inline void OpenPackage(FakeMain& main, std::unique_ptr<Package>& pkg, TControllerTypBasisForm*& form,
                        const std::string& name, const SContTyp& typ, int32_t node) {
  pkg = std::make_unique<Package>(name);
  ASSERT_TRUE(pkg->Load());
  form = pkg->Create();
  ASSERT_NE(form, nullptr);
  main.form = form;
  form->Init(main.Handle(), typ, node);
}

}  // namespace ctrltest
