#pragma once
// What a motion controller's plug-in does around a program download: it
// opens the node's program entry before the lines and closes it after
// them, through the plug-in command message like any plug-in command.
#include <cstdint>
#include <string>

#include "ctrlbase/ControllerTypBasis.h"
#include "platform/Messages.h"
#include "shared/Messages.h"

class ProgramBracket : public TControllerTypBasisForm {
 public:
  int32_t Query(int32_t code) override {
    if (code == kQueryBeforeDownload) Command("PROGSEQ");
    else if (code == kQueryAfterDownload) Command("END");
    return 1;
  }
  void GetCommand(std::string& text, int32_t& waitMode, int32_t& sendMode) override {
    text = next_;
    waitMode = 0;
    sendMode = 0;
  }

 private:
  void Command(const std::string& text) {
    next_ = text;
    zw_send_message(MainWindow(), WM_ZV_PLUGIN_COMMAND, 0, 0);
  }
  std::string next_;
};
