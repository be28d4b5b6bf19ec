#pragma once
// A pseudo-terminal pair standing in for a serial line: the program opens
// DevicePath() (the slave), the controller end is ControllerFd() (the
// master). Both ends are in raw mode; the controller end reads the bit
// rate the program set (the pair shares one set of terminal settings).
#include <string>

#include "TestEnv.h"

namespace ztest {
class PtyPair {
 public:
  PtyPair();
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  bool Ok() const { return master_ >= 0; }
  int ControllerFd() const { return master_; }
  const std::string& DevicePath() const { return slavePath_; }
  // Bit rate the program set on the line (e.g. 9600), 0 if unknown.
  int BitRate() const;
  // Writes all bytes on the controller end.
  bool Write(const std::string& bytes);
  // Reads what arrived within timeoutMs (at least one byte, or nothing).
  std::string Read(int timeoutMs);
  // Reads until `terminator` arrived or timeoutMs passed.
  std::string ReadUntil(const std::string& terminator, int timeoutMs);
  // Every byte written on the controller end has been read at the
  // program's end (bytes on their way through the terminal are pushed on
  // first, so none is missed).
  bool AllTaken() const;
  // The program has dealt with everything written on the controller end:
  // all of it read, and every other thread of this process back in a wait
  // (the one that read it has handled it). Runs no events meanwhile.
  bool WaitDealtWith(int timeoutMs = kWaitMs) const;
  // Whether the program's end is held by an XOFF it received: its writes
  // are refused (a probe that does get through is read back at once).
  bool ProgramEndHeld();
  // Closes the controller end (the device vanishes for the program).
  void CloseController();

 private:
  int master_ = -1;
  int keepSlave_ = -1;  // keeps the slave side alive between program opens
  std::string slavePath_;
};

// The same for any terminal the program has open, by the path of its end
// (a simulated controller's line): no input left unread there, and every
// other thread of this process back in a wait.
bool TerminalInputTaken(const std::string& programEnd);
bool WaitTerminalDealtWith(const std::string& programEnd, int timeoutMs = kWaitMs);
// Threads of this process.
int ThreadCount();

// Maps a termios speed constant to baud.
int SpeedToBaud(unsigned speed);
}  // namespace ztest
