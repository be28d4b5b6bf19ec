#pragma once
// The program download of a simulated CANopen node (CiA 302-3): the node
// holds one program and runs it, or stands in its bootloader.
//   1F50:01 program data (domain, write only; expedited, segmented or
//           block SDO download (127 segments a block, no CRC), only while
//           the program is stopped and cleared)
//   1F51:01 program control (u8): 0 stop (enter the bootloader), 1 start
//           (only a stored image whose records and header are sound; the
//           node restarts and sends its boot-up message), 2 reset, 3 clear
//   1F56:01 program software identification (u32): the version running
//   1F57:01 flash status (u32): 0 a sound program stored, 1 none
// Stored images are firmware images (*.s, shared/FirmwareImage.h); the
// version after a start is the one in the image's header.
#include <cstdint>
#include <mutex>
#include <vector>

#include "simcan/Bus.h"

namespace simcan {

class SIMCAN_API ProgramSlot {
 public:
  enum class Result { NotMine, Answer, Silent };
  ProgramSlot(uint32_t version, bool supported);

  // An SDO request (8 bytes). Answer: `a` holds the response; restartMs > 0
  // when the node restarts after answering (then sends its boot-up).
  Result HandleSdo(const uint8_t* d, uint8_t* a, int& restartMs);

  uint32_t Version() const;
  bool Running() const;
  std::vector<uint8_t> Stored() const;
  int Starts() const;
  // Faults: stop answering after n more program data segments (-1 never);
  // silent until answering is switched on again.
  void SetSilentAfterSegments(int n);
  void SetSilent(bool on);
  // A start that restarts but keeps the old program running.
  void SetKeepsOldFirmware(bool on);
  void SetRestartMs(int ms);
  // Off: a block download is refused, as by a node without block transfers.
  void SetBlockTransfers(bool on);
  // The n-th block segment from now is lost once (a frame the bus dropped).
  void SetLoseSegment(int n);

 private:
  enum class Block { Idle, Receiving, Ending };
  static constexpr int kBlockSize = 127;
  Result Blocks(const uint8_t* d, uint8_t* a);
  mutable std::mutex m_;
  Block block_ = Block::Idle;
  int seq_ = 0;
  bool blocks_ = true;
  int loseSegment_ = 0;
  bool supported_;
  uint32_t version_;
  bool running_ = true, cleared_ = false;
  std::vector<uint8_t> stored_;
  bool storedSound_ = false;
  // The segmented transfer in progress.
  bool active_ = false;
  uint8_t toggle_ = 0;
  uint32_t expected_ = 0;
  bool sized_ = false;
  int silentAfter_ = -1;
  bool silent_ = false, keepsOld_ = false;
  int restartMs_ = 30;
  int starts_ = 0;
};

}  // namespace simcan
