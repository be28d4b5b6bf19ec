#pragma once
// A pseudo-terminal pair standing in for a serial line: the program opens
// DevicePath() (the slave), the controller end is ControllerFd() (the
// master). Both ends are in raw mode; the controller end reads the bit
// rate the program set (the pair shares one set of terminal settings).
#include <string>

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
  // Closes the controller end (the device vanishes for the program).
  void CloseController();

 private:
  int master_ = -1;
  int keepSlave_ = -1;  // keeps the slave side alive between program opens
  std::string slavePath_;
};

// Maps a termios speed constant to baud.
int SpeedToBaud(unsigned speed);
}  // namespace ztest
