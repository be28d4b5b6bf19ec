#pragma once
// A main window for tests of the application object: it records what the
// application object shows and hands posted messages to it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/ZorvanApp.h"
#include "platform/Messages.h"

class FakeMainWindow : public TMainWindowPort {
 public:
  ZHWND WindowHandle() const override { return window_.Handle(); }
  QObject* TimerOwner() override { return nullptr; }
  void WriteHistory(const std::string& line, bool bold) override { history.push_back((bold ? "B:" : "N:") + line); }
  void SetCommandText(const std::string& text) override { commandText.push_back(text); }
  void ShowOnline() override { events.push_back("online"); }
  void ShowOffline(int32_t mark) override { events.push_back("offline" + std::to_string(mark)); }
  void ScanNodes(bool initFlag) override { events.push_back(std::string("scan") + (initFlag ? "1" : "0")); }
  void RepaintNow() override { ++repaints; }
  bool IsScriptRunning() const override { return scriptRunning; }
  bool IsProgramEditMode() const override { return editMode; }
  void SetFirmwareActionEnabled(bool on) override { firmware = on; }
  void SetControllerFeature(int32_t f, bool on) override {
    events.push_back("feature" + std::to_string(f) + (on ? "=1" : "=0"));
  }
  void SetWizardButtons(int32_t mask) override { wizardMask = mask; }
  bool firmware = true;
  int32_t wizardMask = -1;

  TZorvanApp* app = nullptr;
  std::vector<std::string> history, commandText, events;
  int repaints = 0;
  bool scriptRunning = false, editMode = false;

 private:
  // Messages go to the application object, as the main window hands them on.
  zplat::MessageWindow window_{[this](uint32_t msg, int32_t w, int32_t l) -> int32_t {
    return app && app->HandleMessage(msg, w, l) ? 1 : 0;
  }};
};

// The application object on `window`, with the global and the window's
// messages pointing at it.
inline std::unique_ptr<TZorvanApp> MakeAppOn(FakeMainWindow& window) {
  auto app = std::make_unique<TZorvanApp>(&window);
  ZorvanApp = app.get();
  window.app = app.get();
  return app;
}

// The reverse: no message reaches the object once it is going; the global
// still names it while its destructor runs.
inline void DestroyApp(FakeMainWindow* window, std::unique_ptr<TZorvanApp>& app) {
  if (window) window->app = nullptr;
  app.reset();
  ZorvanApp = nullptr;
}
