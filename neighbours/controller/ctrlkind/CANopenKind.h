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
//   parameter read   " GOBJ <index> <sub>" for each listed object (1017 00,
//                    6081 00, 6083 00, 6084 00, 6085 00, 607F 00, 607C 00);
//                    the listing line is "SOBJ <index> <sub> <value>", the
//                    line a parameter file holds to write the object back
// Object reads answer the bytes unsigned; the objects the plug-in knows to
// be signed (6061 00 INTEGER8; 607C 00, 6064 00, 606C 00, 607D 01/02
// INTEGER32) are read as signed, so a maker-specific mode, a negative home
// offset, position or speed comes out negative.
// An object read answers a decimal line, or "SDO abort 0x...": a node that
// aborts the statusword read is present ("Connected" on panel 3) but shows
// no drive state; aborted parameters are left out of the listing.
// Received lines: frames come as "RX ID=<hex> L=<n> T=<stamp> <bytes>" with
// data byte k at column 27 + 3k (counted from 1). A heartbeat of this node
// (identifier 700 + node, one data byte, the NMT state) is consumed and shows
// the NMT state on panel 2 ("Pre-Operational", "Operational", "Stopped"). A
// trigger event of this node (identifier 380 + node, one data byte, the
// trigger-mode code) is consumed and handed to the trace window.
#include "CtrlKindForm.h"

namespace ctrlkind {

class CANopenKindForm : public CtrlKindForm {
 public:
  explicit CANopenKindForm(QWidget* owner);

  // State text number for a CiA 402 statusword; 0 = none of the states.
  static int DriveStateText(long long statusword);
  // Text number and value for a modes-of-operation display.
  static int ModeText(long long mode, int32_t& value);
  // The value of an object read's answer; nullopt for an abort or garbage.
  static std::optional<long long> ObjectValue(const std::string& answer);
  // An answer's value as the object holds it ("6061 00"): signed objects
  // sign-extended from their size, the others unchanged.
  static long long AsObjectValue(const std::string& object, long long raw);
  // Identifier and data bytes of a frame line; false when it is none.
  static bool ParseFrameLine(const std::string& line, int32_t& identifier, std::vector<int>& data);

 protected:
  int32_t Judge(const CommandTyp& command) override;
  bool ConsumeLine(const std::string& line) override;
  std::vector<Parameter> Parameters() const override;
  std::optional<long long> AnswerValue(const std::string& answer) const override { return ObjectValue(answer); }
  std::string ListingLine(const Parameter& p, long long value) const override;
  void RefreshStatus() override;
  int32_t KindQuery(int32_t code) override;
  std::unique_ptr<TCmdInterfaceGasi> MakeTuningCommands() override;
};

}  // namespace ctrlkind
