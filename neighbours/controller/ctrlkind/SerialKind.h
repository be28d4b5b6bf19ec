#pragma once
// Controller-type plug-ins of the serial drives: CtrlKindSerialMC (motion
// controllers, with program sequences and the program debugger) and
// CtrlKindSerialSC (speed controllers, no program sequences). The package
// name is what the serial protocol plug-ins report in the scan records.
//
// Commands judged: a line without a command word is blocked; "TRANSMIT" (a
// CAN frame) has no meaning on a serial line and is blocked; a line that
// names its node goes out as typed; everything else gets the node prefix.
// On a speed controller the program commands (ENPROG, DIPROG, PROGSEQ,
// GPROGSEQ, STEPPROG) are blocked too.
//
// What goes out on the line (each with the node prefix, answer awaited):
//   status refresh   "VER"; an answer shows "Connected" on panel 3 (and
//                    brings the node's icon back), none reports the node
//                    lost (999 on panel 3)
//   parameter read   "G" + name for each listed parameter; the listing line
//                    is the name directly followed by the last number of
//                    the answer ("SP5000"), as a parameter file holds it
//   debugger (MC)    run "ENPROG", stop and pause "DIPROG" (the program
//                    counter stays where the program stopped), single step
//                    "STEPPROG"
// Around a program download (MC, node prefix, answer left to the transfer):
//   "PROGSEQ" before the lines, "END" after them, so the controller stores
//   the program instead of running it line by line.
// Status texts: EN and DI going out show "Enabled"/"Disabled" on panel 2,
// ENPROG and DIPROG show "ENPROG"/"DIPROG" on panel 4 (motion controllers).
// Trigger events: the drive reports one unasked as the line
// "TRIGGER <code> N<node>" ("TRIGGER <code>" from a drive that names no
// node); the plug-in takes the line for its own node and hands the event to
// the trace window, which fires when it records for that trigger mode.
#include "CtrlKindForm.h"

namespace ctrlkind {

class SerialKindForm : public CtrlKindForm {
 public:
  SerialKindForm(QWidget* owner, bool motionController);

 protected:
  int32_t Judge(const CommandTyp& command) override;
  bool ConsumeLine(const std::string& line) override;
  void CommandGoingOut(const CommandTyp& command) override;
  std::vector<Parameter> Parameters() const override;
  void RefreshStatus() override;
  int32_t KindQuery(int32_t code) override;
  void ProgramDownloadBracket(bool opening) override;
  std::unique_ptr<TCmdInterfaceGasi> MakeTuningCommands() override;

 private:
  bool DebugCommand(const char* command, int stringNo);
  bool motion_;
};

}  // namespace ctrlkind
