#pragma once
// Program and parameter file transfer steps, started by the plug-in
// messages WM_USER+11 to +16, +24 and +25. The steps themselves come with
// the file-transfer engine; until then each one is a no-op that the
// dispatcher can already call.
#include <cstdint>

class TZorvanApp;

class TFileTransfer {
 public:
  explicit TFileTransfer(TZorvanApp* app) : app_(app) {}
  virtual ~TFileTransfer() = default;
  virtual void UploadParameters() {}
  virtual void DownloadParameters() {}
  virtual void CompareParameters() {}
  virtual void UploadProgram(bool lengthInBytes, int32_t listing) {
    (void)lengthInBytes;
    (void)listing;
  }
  virtual void DownloadProgram() {}
  virtual void CompareProgram() {}
  virtual void UploadParameterFile() {}
  virtual void CompareParameterFile() {}

 protected:
  TZorvanApp* app_;
};
