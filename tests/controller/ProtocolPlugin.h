#pragma once
// A protocol plug-in loaded from the program folder with the entry points
// the tests call bound by name (null where the plug-in lacks one). Which of
// them a test needs is the test's own check.
#include <string>

#include "platform/Paths.h"
#include "shared/ProtocolContract.h"

namespace prottest {

struct ProtocolPlugin {
  zplat::Library lib;
  TkvInitMotionCom InitCom = nullptr;
  TkvSendMotionCommand SendCmd = nullptr;
  TkvWaitMotionAnswer WaitAnswer = nullptr;
  TkvReadMotionAnswer ReadAnswer = nullptr;
  TkvEnableMotionComEvent EnableEvent = nullptr;
  TkvDisableMotionComEvent DisableEvent = nullptr;
  TkvCloseMotionCom CloseCom = nullptr;
  TkvScanMotionNode Scan = nullptr;
  TkvInitInterface InitInterface = nullptr;
  TkvCloseInterface CloseInterface = nullptr;
  TkvSendMotionBinMode BinMode = nullptr;
  TkvReadMotionBinAnswer ReadBin = nullptr;

  // `stored` is the name as the settings keep it ("\\CAN\\Vekcanprot.dll"),
  // resolved below `dir`. false only when the library does not load.
  bool Bind(const std::string& dir, const std::string& stored) {
    if (!lib.Load(zplat::ResolveStoredPath(dir, stored))) return false;
    InitCom = lib.Function<TkvInitMotionCom>("kvInitMotionCom");
    SendCmd = lib.Function<TkvSendMotionCommand>("kvSendMotionCommand");
    WaitAnswer = lib.Function<TkvWaitMotionAnswer>("kvWaitMotionAnswer");
    ReadAnswer = lib.Function<TkvReadMotionAnswer>("kvReadMotionAnswer");
    EnableEvent = lib.Function<TkvEnableMotionComEvent>("kvEnableMotionComEvent");
    DisableEvent = lib.Function<TkvDisableMotionComEvent>("kvDisableMotionComEvent");
    CloseCom = lib.Function<TkvCloseMotionCom>("kvCloseMotionCom");
    Scan = lib.Function<TkvScanMotionNode>("kvScanMotionNode");
    InitInterface = lib.Function<TkvInitInterface>("kvInitInterface");
    CloseInterface = lib.Function<TkvCloseInterface>("kvCloseInterface");
    BinMode = lib.Function<TkvSendMotionBinMode>("kvSendMotionBinMode");
    ReadBin = lib.Function<TkvReadMotionBinAnswer>("kvReadMotionBinAnswer");
    return true;
  }
};

}  // namespace prottest
