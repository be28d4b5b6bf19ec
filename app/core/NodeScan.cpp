// The node range scan through the protocol plug-in.
#include <cstring>

#include "core/MainStrings.h"
#include "core/ZorvanApp.h"
#include "platform/Dialogs.h"
#include "platform/Tick.h"
#include "platform/Timeouts.h"

namespace {
// A text field of the record, up to its zero or its end.
std::string FieldText(const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); }
}  // namespace

int32_t TZorvanApp::ScanNodeRange(int32_t first, int32_t last) {
  if (!protocol_.IsLoaded()) return 0;
  // The table holds 255 records and the plug-in is not told its size.
  if (last - first > kScanTableSize - 1) last = first + kScanTableSize - 1;
  auto scan = [&] {
    const int32_t n = protocol_.ScanMotionNode(first, last, Ini.NodeNr, scanTable_.data());
    if (n == -1) return n;
    if (n < 0) return 0;
    return n > kScanTableSize ? kScanTableSize : n;
  };
  int32_t n = scan();
  if (n != -1) return n;
  if (zplat::MessageBox(zcore::LoadStr(75), zplat::MsgIcon::Error, zplat::MsgButtons::OKCancel) != zplat::IDOK)
    return -1;
  protocol_.SendMotionCommand("DIPROG");
  if (mainWindow_) mainWindow_->WriteHistory("DIPROG", false);
  const uint32_t t0 = zplat::GetTickCount();
  const uint32_t cap = static_cast<uint32_t>(zplat::TimeoutMs("ScanDrainMax", 5000));
  char buffer[kAnswerBufferSize];
  // Until half a second without a line; a port failure also ends it.
  while (protocol_.WaitMotionAnswer(zplat::TimeoutMs("ScanDrainQuiet", 500), 1, buffer) > 0) {
    if (zplat::TickDiff(zplat::GetTickCount(), t0) > cap) {
      zplat::MessageBox(zcore::LoadStr(76), zplat::MsgIcon::Error, zplat::MsgButtons::OK);
      return -1;
    }
  }
  n = scan();
  if (n == -1) {
    zplat::MessageBox(zcore::LoadStr(76), zplat::MsgIcon::Error, zplat::MsgButtons::OK);
    return -1;
  }
  return n;
}

bool TZorvanApp::GetScanRecord(int32_t index, ScanListTyp& out) const {
  if (index < 0 || index >= kScanTableSize) return false;
  const ScanNodeRecord& r = scanTable_[static_cast<std::size_t>(index)];
  out.NodeNr = r.NodeNr;
  out.Description1 = FieldText(r.Description1, sizeof r.Description1);
  out.Description2 = FieldText(r.Description2, sizeof r.Description2);
  out.Description3 = FieldText(r.Description3, sizeof r.Description3);
  out.TypeId = r.TypeId;
  out.PluginName = FieldText(r.PluginName, sizeof r.PluginName);
  out.Param1 = r.Param1;
  out.Param2 = r.Param2;
  return true;
}
