#pragma once
// The hardware dialog "CAN Hardware": lists the nets that open, lets the
// user pick the active one. Object names for tests: dialog "HarloHwDialog",
// list "ListView", drop-down "ComboBox", library label "LibVersion",
// buttons "OK" and "Cancel".
#include <cstdint>
#include <string>

namespace harlocan {

struct BoardSetting {
  int32_t netNo = -1;
  std::string boardId;  // at most 15 characters
};

// Runs the dialog on `setting` (kept when nothing is chosen). Needs a
// QApplication on the calling thread; without one the dialog cannot be
// created and a message says so.
void SelectHardware(BoardSetting& setting);

// "Net %03d (%s)" read back: false when the text does not have that form.
bool ParseNetEntry(const std::string& text, BoardSetting& out);

// The module's message boxes: caption "HARLOCAN", error icon.
void ShowError(const char* text);

}  // namespace harlocan
