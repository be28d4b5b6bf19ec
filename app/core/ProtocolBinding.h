#pragma once
// The 19 entry points of the bound protocol plug-in. Every call is guarded:
// an entry point that is not bound fails with 0 (or an empty answer)
// instead of calling through a null pointer, and all of them are cleared
// when the library is released.
#include <cstdint>
#include <string>

#include "platform/Paths.h"
#include "shared/ProtocolContract.h"

class TProtocolBinding {
 public:
  TProtocolBinding() = default;
  ~TProtocolBinding() { Release(); }
  TProtocolBinding(const TProtocolBinding&) = delete;
  TProtocolBinding& operator=(const TProtocolBinding&) = delete;

  // Loads the library and binds the entry points by name. false when it
  // cannot be loaded or lacks an entry point needed to open and close a
  // connection (then nothing stays loaded).
  bool Load(const std::string& absolutePath);
  void Release();
  bool IsLoaded() const { return library_.IsLoaded(); }
  const std::string& Error() const { return error_; }

  int32_t InitMotionCom(int32_t port, int32_t rate, uint8_t flag);
  // true when the plug-in took the command (nonzero low byte).
  bool SendMotionCommand(const std::string& text);
  // The plug-in's result; the buffer always ends in a zero byte.
  int32_t WaitMotionAnswer(int32_t timeoutMs, int32_t mode, char* buffer256);
  int32_t ReadMotionAnswer(char* buffer256);
  int32_t EnableMotionComEvent(ZHWND hwnd, uint32_t msg);
  int32_t DisableMotionComEvent();
  int32_t SendMotionBin(uint8_t byte);
  int32_t SendMotionBinMode(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f);
  int32_t SendMotionBinRequest();
  int32_t WaitMotionBin(int32_t timeoutMs, int32_t* v1, int32_t* v2, int32_t* v3);
  int32_t ReadMotionBinAnswer(int32_t* v1, int32_t* v2, int32_t* v3);
  int32_t CloseMotionCom();
  int32_t ResetMotionCom();
  int32_t SetMotionXON();
  int32_t ResetMotionXON();
  int32_t GetMotionFile(int32_t nodeNr, int32_t listing);
  int32_t ScanMotionNode(int32_t first, int32_t last, int32_t nodeNr, ScanNodeRecord* table);
  int32_t InitInterface(const std::string& modulePath);
  int32_t CloseInterface();

 private:
  void Clear();
  zplat::Library library_;
  std::string error_;
  TkvInitMotionCom kvInitMotionCom_ = nullptr;
  TkvSendMotionCommand kvSendMotionCommand_ = nullptr;
  TkvWaitMotionAnswer kvWaitMotionAnswer_ = nullptr;
  TkvReadMotionAnswer kvReadMotionAnswer_ = nullptr;
  TkvEnableMotionComEvent kvEnableMotionComEvent_ = nullptr;
  TkvDisableMotionComEvent kvDisableMotionComEvent_ = nullptr;
  TkvSendMotionBin kvSendMotionBin_ = nullptr;
  TkvSendMotionBinMode kvSendMotionBinMode_ = nullptr;
  TkvSendMotionBinRequest kvSendMotionBinRequest_ = nullptr;
  TkvWaitMotionBin kvWaitMotionBin_ = nullptr;
  TkvReadMotionBinAnswer kvReadMotionBinAnswer_ = nullptr;
  TkvCloseMotionCom kvCloseMotionCom_ = nullptr;
  TkvResetMotionCom kvResetMotionCom_ = nullptr;
  TkvSetMotionXON kvSetMotionXON_ = nullptr;
  TkvResetMotionXON kvResetMotionXON_ = nullptr;
  TkvGetMotionFile kvGetMotionFile_ = nullptr;
  TkvScanMotionNode kvScanMotionNode_ = nullptr;
  TkvInitInterface kvInitInterface_ = nullptr;
  TkvCloseInterface kvCloseInterface_ = nullptr;
};
