#pragma once
// CtrlKindCANopen: the controller-type plug-in for CANopen drives and the
// main program's default on the CAN connection.
//
// Commands judged: a line without a command word is blocked; "TRANSMIT"
// frames go out as typed (they carry their own identifier); a line that
// names its node goes out as typed; everything else gets the node prefix.
//
// What goes out (through the CAN protocol plug-in, answer awaited; the text
// begins with a blank so that the node prefix stands apart, "3 GOBJ 6041 00"):
//   status refresh   " GOBJ 6041 00" (statusword): the drive state of
//                    CiA 402 on panel 3 ("Switch On Disabled" ... "Quick
//                    Stop Active"), none = the node is lost (999);
//                    then " GOBJ 6061 00" (modes of operation display) on
//                    panel 4: 1 "Profile Position Mode", 3 "Profile Velocity
//                    Mode", 6 "Homing Mode", negative (maker-specific)
//                    "KESTROWAN Mode", any other "Mode" and the number
//   parameter read   " GOBJ <index> <sub>" for each listed object; the
//                    listing line is "SOBJ <index> <sub> <value>", the line a
//                    parameter file holds to write the object back
// Received lines: a heartbeat of this node (identifier 700 + node, data byte
// 0 the NMT state) is consumed and shows the NMT state on panel 2
// ("Pre-Operational", "Operational", "Stopped"); the frame's data bytes stand
// at the fixed columns of the CAN plug-in's answer lines.
#include "CtrlKindForm.h"

namespace ctrlkind {

class CANopenKindForm : public CtrlKindForm {
 public:
  explicit CANopenKindForm(QWidget* owner);

  // State text number for a CiA 402 statusword; 0 = none of the states.
  static int DriveStateText(long long statusword);
  // Text number and value for a modes-of-operation display.
  static int ModeText(long long mode, int32_t& value);
  // Identifier and data bytes of a frame line; false when it is none.
  static bool ParseFrameLine(const std::string& line, int32_t& identifier, std::vector<int>& data);

 protected:
  int32_t Judge(const CommandTyp& command) override;
  bool ConsumeLine(const std::string& line) override;
  std::vector<Parameter> Parameters() const override;
  std::string ListingLine(const Parameter& p, long long value) const override;
  void RefreshStatus() override;
  int32_t KindQuery(int32_t code) override;
};

}  // namespace ctrlkind
