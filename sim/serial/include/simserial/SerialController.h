#pragma once
// A simulated serial drive line for tests and the demo: one or more drive
// nodes behind the controller end of a pseudo-terminal, speaking the text
// and binary protocol of the serial interface module.
//
// Typical use in a test:
//   ztest::TestEnv env;
//   sim::SerialController sim;
//   sim.SetNodes({1, 2});
//   ASSERT_TRUE(sim.Open());               // its own pseudo-terminal
//   env.LinkPort(3, sim.SlavePath());      // COM3 -> the line
//   sim.Start();
//   ... drive COM3 through Vexcom4 or a protocol plug-in ...
//   EXPECT_TRUE(sim.WaitForCommand("1VER", 1000));
// Instead of Open() a test may Attach() to a master fd it owns (for example
// ztest::PtyPair::ControllerFd()). Stop() or the destructor ends serving.
//
// The line, host to controller:
// - text commands end with CR; a leading node number addresses one node
//   ("3GPOS"); a command without one is carried out by every node and
//   answered by the lowest-numbered node only, so the line stays readable.
// - binary mode: 0xC8 <selector 1> 0xCA <selector 2> sets the signals,
//   0xC9 requests one answer (or a block, see BINTRACE).
// Controller to host: answer lines end with CR LF. While the program's line
// has XON/XOFF switched on, an XOFF (0x13) from the program holds the
// controller's output until XON (0x11).
//
// Commands (<n> a decimal number, may be negative):
//   VER        "Ver MCS3006 V3.12" (motion controller), "Ver SCD5004 V2.01"
//              (speed controller)
//   GTYP       controller type number: 31 motion, 51 speed controller
//   GSN        serial number: 100000 + node number
//   PROGSEQ    starts program entry (motion controllers): every following
//              command line is stored, unanswered, until END ("OK")
//   GPROGSEQ   program listing: one line per program line, then
//              "end:<length in bytes>"; GPROGSEQ1 marks the line the
//              program counter stands at with " PC--"
//   ENPROG, DIPROG, STEPPROG  run, stop (also ends the chatter, below),
//              single step the program; "OK"
//   EN, DI     enable, disable the drive; "OK"
//   V<n>       velocity mode, target velocity in rpm; "OK"
//   LA<n>      target position in increments; M starts the move; "OK"
//   GPOS, GN, GC  actual position (increments), velocity (rpm, filtered), current (mA)
//   HO         the actual position becomes 0; "OK"
//   SAVE       stores the parameters (SavedParameter); "OK"
//   GST        status: 1 = power stage enabled, + 2 = position control
//   <P><n>     sets parameter P; "OK" (P one of the parameter names, below)
//   G<P>       the value of parameter P
//   GPARLIST   parameter listing: "<P><value>" per parameter, in name
//              order, then "end:<count>"
//   SOBJ ...   "OK"
//   TRIG<c>,<sel>,<level>  arms trigger event c (1-65535) on the node: once
//              signal <sel> (a binary selector, below) reaches or passes
//              <level> from the side it was on, the node sends the line
//              "TRIGGER <c> N<node>" (unasked, CR LF, between whole binary
//              answers) and the event is disarmed. "OK".
//   TRIG<c>    sends "OK", then "TRIGGER <c> N<node>" at once; TRIG0
//              disarms. A controller-type plug-in passes the event to the
//              trace window as a trigger of the controller (trigger mode c).
//   BINTRACE<b>,<s>  block mode (b > 1): each 0xC9 is answered by a
//              whole block of b samples, one every s ms, the first at least
//              s ms after the one before (b = 1: every request answered at
//              once with one sample); no answer line.
//   anything else: "Unknown command"; a parameter command without a
//   number: "Invalid parameter"
// Parameters (defaults): AC 500, DEC 500, I 50, LL -100000, LR 100000,
//   POR 20, PP 8, SP 3000. Speed controllers have no program, no PP, LL, LR.
// Binary signals (selector: signal): 0 actual velocity (rpm, filtered), 1
//   speed set point, 2 current (mA), 7 unfiltered actual velocity, 16
//   temperature (deg C), 17 sample counter, 200 actual position, 201 target
//   position; others read 0. The status byte is the sample time in ms, 1-31
//   (never 10 or 13): in single-sample mode the drive answers at most one
//   request per sample time and reports the ms since the previous answer.
// The motor (SimMotor.h) follows the gains: a velocity loop with gain POR
// and integral action I on an inertia with a current limit, a position loop
// with gain PP around it, a little measurement noise.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "simmotor/SimMotor.h"

namespace sim {

enum class NodeKind { MotionController, SpeedController };

class SerialController {
 public:
  SerialController();
  ~SerialController();
  SerialController(const SerialController&) = delete;
  SerialController& operator=(const SerialController&) = delete;

  // Opens a pseudo-terminal of its own; SlavePath() names the device.
  bool Open();
  // Serves on a controller end that the caller owns and keeps open.
  bool Attach(int masterFd);
  const std::string& SlavePath() const { return slavePath_; }
  void Start();
  void Stop();
  // Closes the controller end: the device vanishes for the program.
  void Vanish();

  // --- configuration (any time) ---
  void SetNodes(const std::vector<int>& nodes, NodeKind kind = NodeKind::MotionController);
  void AddNode(int node, NodeKind kind);
  // The bit rate the line must be set to (0 = any). At another rate the
  // controller stays silent, or answers garbage with SetGarbageAtWrongRate.
  void SetBaud(int baud);
  void SetGarbageAtWrongRate(bool on);
  // No answers at all (the controller still records what it receives).
  void SetSilent(bool on);
  // A running program that sends "POS <n>" every intervalMs until DIPROG (0 = off).
  void SetChatter(int intervalMs);
  // Binary answers are cut after this many bytes (0 = whole answers).
  void SetCutBinaryAnswer(int bytes);
  // While storing program lines, answer each with XOFF, a pause, then XON.
  void SetXoffOnProgramLines(bool on, int pauseMs = 30);
  // A checking controller stores only program lines it knows (commands with
  // the arguments they need); the others are left out, so a comparison
  // shows the first of them.
  void SetCheckProgramLines(bool on);
  // Delay before each answer line.
  void SetAnswerDelay(int ms);
  // The motors' clock: by default the real one; manual, it stands still
  // until AdvanceMotorClock moves it on, so a test samples the dynamics at
  // the motor times it chooses.
  void SetManualMotorClock(bool on);
  void AdvanceMotorClock(int ms);

  // --- trigger events (TRIG above), as the command would set them ---
  void ArmTrigger(int node, int code, int selector, int32_t level);
  void RaiseTrigger(int node, int code);
  int TriggersSent() const;

  // --- unsolicited output ---
  void SendRaw(const std::string& bytes);
  void SendGarbage(size_t count, uint32_t seed = 1);
  void FloodLines(int count, const std::string& text = "FLOOD");

  // --- inspection and stored state ---
  std::vector<std::string> Commands() const;  // text commands received, as sent
  void ClearCommands();
  bool WaitForCommand(const std::string& command, int timeoutMs) const;
  std::vector<uint8_t> BinaryBytes() const;    // the bytes of the binary mode received
  int BinaryRequests() const;
  // Values 1 and 2 of every binary answer sent, in order.
  std::vector<std::array<int32_t, 2>> SentSamples() const;
  std::vector<std::string> Program(int node) const;
  void SetProgram(int node, const std::vector<std::string>& lines);
  int ProgramCounter(int node) const;
  void SetProgramCounter(int node, int pc);
  std::optional<long long> Parameter(int node, const std::string& name) const;
  void SetParameter(int node, const std::string& name, long long value);
  // The value the last SAVE stored (nullopt before any SAVE).
  std::optional<long long> SavedParameter(int node, const std::string& name) const;
  MotorState Motor(int node);
  int HostBaud() const;  // the rate the program set on the line

  struct Impl;

 private:
  std::unique_ptr<Impl> d_;
  std::string slavePath_;
};

}  // namespace sim
