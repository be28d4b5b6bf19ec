/*
 * Loads a protocol plug-in library, looks up its functions by name and forwards each wrapper call
 * to the pointer found. Load must succeed before the wrappers do anything useful; Release returns
 * the object to the unbound state, in which a wrapper calls no plug-in code and gives 0 or false.
 * The pointers and the library belong together: a pointer is valid only while the library that
 * supplied it stays loaded. Load insists on five functions only, so after a successful Load other
 * wrappers can still find their pointer null.
 */
#include "core/ProtocolBinding.h"

#include <cstring>

bool TProtocolBinding::Load(const std::string& absolutePath) {
  // Drops an earlier binding first, so loading a second plug-in cannot leave pointers into the
  // first, and a failed load leaves the object unbound rather than on the old library.
  Release();
  error_.clear();
  if (!library_.Load(absolutePath)) {
    error_ = library_.Error();
    return false;
  }
  // Bound by name in the contract's order.
  kvInitMotionCom_ = library_.Function<TkvInitMotionCom>("kvInitMotionCom");
  kvSendMotionCommand_ = library_.Function<TkvSendMotionCommand>("kvSendMotionCommand");
  kvWaitMotionAnswer_ = library_.Function<TkvWaitMotionAnswer>("kvWaitMotionAnswer");
  kvReadMotionAnswer_ = library_.Function<TkvReadMotionAnswer>("kvReadMotionAnswer");
  kvEnableMotionComEvent_ = library_.Function<TkvEnableMotionComEvent>("kvEnableMotionComEvent");
  kvDisableMotionComEvent_ = library_.Function<TkvDisableMotionComEvent>("kvDisableMotionComEvent");
  kvSendMotionBin_ = library_.Function<TkvSendMotionBin>("kvSendMotionBin");
  kvSendMotionBinMode_ = library_.Function<TkvSendMotionBinMode>("kvSendMotionBinMode");
  kvSendMotionBinRequest_ = library_.Function<TkvSendMotionBinRequest>("kvSendMotionBinRequest");
  kvWaitMotionBin_ = library_.Function<TkvWaitMotionBin>("kvWaitMotionBin");
  kvReadMotionBinAnswer_ = library_.Function<TkvReadMotionBinAnswer>("kvReadMotionBinAnswer");
  kvCloseMotionCom_ = library_.Function<TkvCloseMotionCom>("kvCloseMotionCom");
  kvResetMotionCom_ = library_.Function<TkvResetMotionCom>("kvResetMotionCom");
  kvSetMotionXON_ = library_.Function<TkvSetMotionXON>("kvSetMotionXON");
  kvResetMotionXON_ = library_.Function<TkvResetMotionXON>("kvResetMotionXON");
  kvGetMotionFile_ = library_.Function<TkvGetMotionFile>("kvGetMotionFile");
  kvScanMotionNode_ = library_.Function<TkvScanMotionNode>("kvScanMotionNode");
  kvInitInterface_ = library_.Function<TkvInitInterface>("kvInitInterface");
  kvCloseInterface_ = library_.Function<TkvCloseInterface>("kvCloseInterface");
  // Without these a connection can be neither opened nor closed.
  if (!kvInitInterface_ || !kvEnableMotionComEvent_ || !kvInitMotionCom_ || !kvCloseMotionCom_ ||
      !kvCloseInterface_) {
    // The text is set before Release, which leaves error_ alone, so the caller can still read the
    // reason afterwards.
    error_ = "entry point missing";
    Release();
    return false;
  }
  return true;
}

void TProtocolBinding::Release() {
  // Pointers go first, so at no moment does one point into an unloaded library.
  Clear();
  library_.Unload();
}

void TProtocolBinding::Clear() {
  kvInitMotionCom_ = nullptr;
  kvSendMotionCommand_ = nullptr;
  kvWaitMotionAnswer_ = nullptr;
  kvReadMotionAnswer_ = nullptr;
  kvEnableMotionComEvent_ = nullptr;
  kvDisableMotionComEvent_ = nullptr;
  kvSendMotionBin_ = nullptr;
  kvSendMotionBinMode_ = nullptr;
  kvSendMotionBinRequest_ = nullptr;
  kvWaitMotionBin_ = nullptr;
  kvReadMotionBinAnswer_ = nullptr;
  kvCloseMotionCom_ = nullptr;
  kvResetMotionCom_ = nullptr;
  kvSetMotionXON_ = nullptr;
  kvResetMotionXON_ = nullptr;
  kvGetMotionFile_ = nullptr;
  kvScanMotionNode_ = nullptr;
  kvInitInterface_ = nullptr;
  kvCloseInterface_ = nullptr;
}

int32_t TProtocolBinding::InitMotionCom(int32_t port, int32_t rate, uint8_t flag) {
  return kvInitMotionCom_ ? kvInitMotionCom_(port, rate, flag) : 0;
}

bool TProtocolBinding::SendMotionCommand(const std::string& text) {
  if (!kvSendMotionCommand_) return false;
  // Only the low byte carries the answer: 0x0100 gives false, 0x0001 gives true. Testing the whole
  // value would take set upper bits for success.
  return (kvSendMotionCommand_(text.c_str()) & 0xFF) != 0;
}

int32_t TProtocolBinding::WaitMotionAnswer(int32_t timeoutMs, int32_t mode, char* buffer) {
  // The buffer must be non-null and hold at least kAnswerBufferSize bytes, as all of them are
  // cleared. Clearing comes before the null test, so an unbound function still leaves an empty
  // string.
  std::memset(buffer, 0, kAnswerBufferSize);
  if (!kvWaitMotionAnswer_) return 0;
  const int32_t r = kvWaitMotionAnswer_(timeoutMs, mode, buffer);
  // Ends the text even if the plug-in filled the buffer completely; a full-length answer loses its
  // last character.
  buffer[kAnswerBufferSize - 1] = 0;
  return r;
}

int32_t TProtocolBinding::ReadMotionAnswer(char* buffer) {
  std::memset(buffer, 0, kAnswerBufferSize);
  if (!kvReadMotionAnswer_) return 0;
  const int32_t r = kvReadMotionAnswer_(buffer);
  // Same bound as in WaitMotionAnswer: the last byte is given up for the terminator.
  buffer[kAnswerBufferSize - 1] = 0;
  return r;
}

int32_t TProtocolBinding::EnableMotionComEvent(ZHWND hwnd, uint32_t msg) {
  return kvEnableMotionComEvent_ ? kvEnableMotionComEvent_(hwnd, msg) : 0;
}
int32_t TProtocolBinding::DisableMotionComEvent() { return kvDisableMotionComEvent_ ? kvDisableMotionComEvent_() : 0; }
int32_t TProtocolBinding::SendMotionBin(uint8_t byte) { return kvSendMotionBin_ ? kvSendMotionBin_(byte) : 0; }
int32_t TProtocolBinding::SendMotionBinMode(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f) {
  return kvSendMotionBinMode_ ? kvSendMotionBinMode_(a, b, c, d, e, f) : 0;
}
int32_t TProtocolBinding::SendMotionBinRequest() { return kvSendMotionBinRequest_ ? kvSendMotionBinRequest_() : 0; }
// The three result pointers are written before the function is tested, so they must not be null,
// and they read 0 when nothing is bound.
int32_t TProtocolBinding::WaitMotionBin(int32_t timeoutMs, int32_t* v1, int32_t* v2, int32_t* v3) {
  *v1 = *v2 = *v3 = 0;
  return kvWaitMotionBin_ ? kvWaitMotionBin_(timeoutMs, v1, v2, v3) : 0;
}
int32_t TProtocolBinding::ReadMotionBinAnswer(int32_t* v1, int32_t* v2, int32_t* v3) {
  *v1 = *v2 = *v3 = 0;
  return kvReadMotionBinAnswer_ ? kvReadMotionBinAnswer_(v1, v2, v3) : 0;
}
int32_t TProtocolBinding::CloseMotionCom() { return kvCloseMotionCom_ ? kvCloseMotionCom_() : 0; }
int32_t TProtocolBinding::ResetMotionCom() { return kvResetMotionCom_ ? kvResetMotionCom_() : 0; }
int32_t TProtocolBinding::SetMotionXON() { return kvSetMotionXON_ ? kvSetMotionXON_() : 0; }
int32_t TProtocolBinding::ResetMotionXON() { return kvResetMotionXON_ ? kvResetMotionXON_() : 0; }
int32_t TProtocolBinding::GetMotionFile(int32_t nodeNr, int32_t listing) {
  return kvGetMotionFile_ ? kvGetMotionFile_(nodeNr, listing) : 0;
}
// Unlike the answer buffers, table is not cleared here: with no function bound it keeps the
// caller's content and the result is 0.
int32_t TProtocolBinding::ScanMotionNode(int32_t first, int32_t last, int32_t nodeNr, ScanNodeRecord* table) {
  return kvScanMotionNode_ ? kvScanMotionNode_(first, last, nodeNr, table) : 0;
}
int32_t TProtocolBinding::InitInterface(const std::string& modulePath) {
  return kvInitInterface_ ? kvInitInterface_(modulePath.c_str()) : 0;
}
int32_t TProtocolBinding::CloseInterface() { return kvCloseInterface_ ? kvCloseInterface_() : 0; }
