#pragma once
// Program and parameter file transfer: downloads of the file or upload
// window to the selected node, uploads of the node's program and parameter
// listings into the upload window, and the comparisons of the file window
// with what the node holds. Started by the plug-in messages WM_USER+11 to
// +16, +24 and +25; every step reports to the user itself.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <string>
#include <vector>

class TZorvanApp;

namespace zcore {
// The first line of a text that a download would send (a command line)
// holding a character the controller's 8-bit code page cannot carry, which
// would go out as "?"; -1 when there is none.
int FirstUnsendableLine(const QStringList& lines);
// What the user is told before such a text is sent (it is not sent).
QString UnsendableLineMessage(const QStringList& lines, int index);
}  // namespace zcore

// What an upload brings into the upload window.
enum class TUploadKind : int32_t { Program = 1, Parameters = 2 };

// What the transfer needs of the main window (TMainForm implements it;
// tests use a recording fake). Texts are 8-bit (Windows-1252).
class TTransferWindow {
 public:
  virtual ~TTransferWindow() = default;
  // Before an upload: the upload tab, the question about unsaved upload
  // text, the window emptied. false = the user cancelled.
  virtual bool PrepareUpload(TUploadKind kind) = 0;
  virtual void WriteUpload(const std::string& line) = 0;
  // The lines to transfer or compare; false when there are none or the
  // user refused (the window has told the user why).
  virtual bool GetTransferLines(std::vector<std::string>& lines, bool forDownload) = 0;
};

// Results of TZorvanApp::UploadFile below zero.
inline constexpr int32_t kUploadNoAnswer = -1;
inline constexpr int32_t kUploadEmpty = -2;

class TFileTransfer {
 public:
  explicit TFileTransfer(TZorvanApp* app) : app_(app) {}
  virtual ~TFileTransfer() = default;
  virtual void UploadParameters();
  virtual void DownloadParameters();
  virtual void CompareParameters();
  virtual void UploadProgram(bool lengthInBytes, int32_t listing);
  virtual void DownloadProgram();
  virtual void CompareProgram();
  virtual void UploadParameterFile();
  virtual void CompareParameterFile();

 protected:
  TTransferWindow* Window() const;
  TZorvanApp* app_;
};
