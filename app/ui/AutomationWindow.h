#pragma once
// The main window as the automation object sees it.
#include "core/VexcomClass.h"

class TMainForm;

class TMainFormAutomation : public TAutomationWindow {
 public:
  explicit TMainFormAutomation(TMainForm* form);
  void ShowOnline() override;
  void ShowOffline(int32_t markPort) override;
  void RepaintNow() override;
  void WriteHistory(const std::string& text) override;
  bool NodeSearchEnabled() const override;
  void SetNodeSearchEnabled(bool on) override;
  void ScanNodes(bool initFlag) override;
  void ConnectFirstNodeOf(const std::string& name) override;
  void SetStatusSimpleText(const std::string& text) override;
  void ProcessMessages() override;
  void ShowExceptionBox(const std::string& message) override;
  void ShellOpen(const std::string& target) override;

 private:
  TMainForm* form_;
};
