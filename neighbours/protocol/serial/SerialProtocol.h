#pragma once
// Serial protocol plug-ins: Vekrsprot (motion controllers) and Vekscprot
// (speed controllers), built from the same source. Each drives the serial
// interface module (Vexcom4) that kvInitInterface names by its absolute
// path; the 19 entry points map onto the module's exports.
//
// What goes out on the line (node-addressed commands are "<node><COMMAND>"):
// - kvScanMotionNode(first, last, nodeNr, table):
//   1. quiet check: received lines are read and dropped until the line has
//      been silent for "SerialScanQuiet" ms (150); when lines still arrive
//      after "SerialScanBusy" ms (1000) the scan answers -1 (receive buffer
//      busy, e.g. a running program that keeps sending).
//   2. for each node n from first to last (at most 255 records):
//      "<n>VER": a node answers within "SerialScanAnswer" ms (200) with a
//      line beginning "Ver". Text after "Ver " that begins "SC" is a speed
//      controller (reported by Vekscprot only), anything else a motion
//      controller (reported by Vekrsprot only). Lines not beginning "Ver"
//      are passed over.
//      "<n>GTYP": the controller type number (a decimal line).
//      "<n>GSN": the serial number (a decimal line).
//   The record of a node found: NodeNr n; Description1 the VER answer;
//   Description2 "SN " + serial number; Description3 "COM<port>";
//   TypeId the type number (31 motion controller, 51 speed controller when
//   GTYP stays unanswered; never 201); PluginName "CtrlKindSerialMC" for
//   motion controllers, "CtrlKindSerialSC" for speed controllers; Param1
//   the COM number, Param2 the bit rate. nodeNr (the selected node) is not
//   used. Received-line posts are off during the scan and restored after.
// - kvGetMotionFile(node, n): "GPROGSEQ" ("<node>GPROGSEQ" for node >= 0),
//   with n appended when n > 0 (1: the line the program stands at carries
//   "PC--"); the controller lists one program line per answer and ends with
//   "end:<length>". A program is stored by sending "PROGSEQ", its lines and
//   "END" (the program file's own lines or a parameter file's block).
// - kvSetMotionXON/kvResetMotionXON: XON/XOFF flow control on/off, nothing
//   sent.
// - kvSendMotionBinMode(s1, s2, buffer, sampletime, trigger, delay): when
//   buffer or sample time differ from what was last sent (initially 1, 1),
//   "BINTRACE<buffer>,<sampletime>" (no answer) first; then the binary mode
//   selectors 0xC8 s1 0xCA s2. Trigger mode and delay are not sent.
// - kvInitMotionCom(port, rate, flag): opens COM <port> (1-36) at <rate>;
//   1 open; 2 when the port is no serial port (0 CAN, 256 USB) or when bit 0
//   of flag is set and the port did not open (quiet probing); 3 the port did
//   not open; 4 no interface module loaded.
// - kvWaitMotionAnswer(t, mode, buffer): the module's wait with accept kind
//   = mode (0 any answer; 1 also the single-letter status lines; 2 also
//   "v", "e", "h"; 3 and 4 as 0).
#include <cstdint>

#include "shared/ProtocolContract.h"

namespace serialprotocol {
constexpr const char* kMotionPlugin = "CtrlKindSerialMC";
constexpr const char* kSpeedPlugin = "CtrlKindSerialSC";
constexpr int32_t kMotionTypeId = 31;
constexpr int32_t kSpeedTypeId = 51;
}  // namespace serialprotocol
