// Program and parameter transfer between the file and upload windows and
// the selected node: the application object's send, listing and compare
// operations and the steps of TFileTransfer built on them.
#include "core/FileTransfer.h"

#include <QCoreApplication>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <thread>

#include "core/MainStrings.h"
#include "core/ProgramFile.h"
#include "core/ZorvanApp.h"
#include "platform/BusyCursor.h"
#include "platform/Codec1252.h"
#include "platform/Dialogs.h"
#include "platform/Guarded.h"
#include "platform/ScopeGuard.h"
#include "platform/Timeouts.h"
#include "shared/Messages.h"

namespace {

// A node that keeps sending lines without ending its listing must not hold
// the main thread for ever; no real listing comes near this.
constexpr std::size_t kMaxListingLines = 1000000;

// Each operation reads this once and keeps it in a local, so one transfer waits by the same value
// from start to end.
int32_t AnswerTimeout() { return zplat::TimeoutMs("TransferAnswer", 1000); }

void Query(TZorvanApp* app, int32_t code) { app->CtrlTypeQuery(code); }

// The closing halves of brackets run while an error unwinds: nothing may
// escape them.
constexpr const char* kBracket = "transfer bracket";

// Fills cmd as a side effect, and the callers go on to use it. A line whose parsed Command is
// empty gives false, so the loops skip it: it is neither sent nor compared.
bool IsCommandLine(const std::string& line, CommandTyp& cmd) {
  TZorvanApp::ParseCommandLine(line, cmd);
  return !cmd.Command.empty();
}

// Same Command and Argument; node numbers, blanks and comments do not count.
bool Matches(const std::string& a, const std::string& b) {
  // The callers pass a file line already known to hold a command, so a listing line that parses to
  // no command can never match and counts as a difference wherever lines are compared one to one.
  CommandTyp ca, cb;
  TZorvanApp::ParseCommandLine(a, ca);
  TZorvanApp::ParseCommandLine(b, cb);
  return ca.Command == cb.Command && ca.Argument == cb.Argument;
}

// Compares whole strings, so blanks, comments and node numbers count here, unlike in Matches. The
// position in the list does not matter.
bool Contains(const std::vector<std::string>& list, const std::string& text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

// The length after "end:": its leading decimal digits; anything else
// (a sign, no digits, a number too big) reads as 0, which the uploads
// report as an unknown code rather than as a length.
int32_t LengthOf(const std::string& rest) {
  int32_t v = 0;
  const char* b = rest.data();
  const char* e = b + rest.size();
  const char* d = b;
  while (d < e && *d >= '0' && *d <= '9') ++d;
  // from_chars alone would accept a minus sign, so the digits are marked off first. "120 x" gives
  // 120; " 120" gives 0 because the blank stops the scan at once; "99999999999" overflows int32_t
  // and gives 0 below.
  if (d == b) return 0;
  auto [p, ec] = std::from_chars(b, d, v);
  (void)p;
  return ec == std::errc() ? v : 0;
}

void Show(const QString& text, zplat::MsgIcon icon) { zplat::MessageBox(text, icon, zplat::MsgButtons::OK); }

QString Difference(int lineIndex, const std::string& text) {
  QString s = zcore::LoadStr(27);
  if (lineIndex >= 0) s += QStringLiteral("\nLine ") + QString::number(lineIndex + 1) + QStringLiteral(": ") + zplat::FromAnsi(text);
  return s;
}

// Expects a result that is not a positive length. A 0, which comes from an unreadable length, ends
// in the last branch and is shown as "Unknown Errorcode 0".
void ShowListingError(int32_t result, zplat::MsgIcon emptyIcon) {
  if (result == kUploadNoAnswer) Show(zcore::LoadStr(12), zplat::MsgIcon::Error);
  else if (result == kUploadEmpty) Show(zcore::LoadStr(53), emptyIcon);
  else Show(QStringLiteral("Unknown Errorcode ") + QString::number(result), zplat::MsgIcon::Error);
}

// The hourglass until the scope ends, then the default cursor.
class Hourglass {
 public:
  // The window is repainted here because the work that follows keeps the main thread busy.
  explicit Hourglass(TZorvanApp* app) {
    zplat::SetBusyCursor(true);
    if (TMainWindowPort* w = app->MainWindow()) w->RepaintNow();
  }
  ~Hourglass() { Release(); }
  // May be called early, so that a message box appears with the normal cursor. The flag makes the
  // later call from the destructor do nothing.
  void Release() {
    if (active_) zplat::SetBusyCursor(false);
    active_ = false;
  }
  Hourglass(const Hourglass&) = delete;
  Hourglass& operator=(const Hourglass&) = delete;

 private:
  bool active_ = true;
};

}  // namespace

namespace zcore {

int FirstUnsendableLine(const QStringList& lines) {
  for (int i = 0; i < lines.size(); ++i) {
    CommandTyp cmd;
    if (IsCommandLine(zplat::ToAnsi(lines[i]), cmd) && FirstUnstorableLine({lines[i]}) == 0) return i;
  }
  return -1;
}

QString UnsendableLineMessage(const QStringList& lines, int index) {
  return QCoreApplication::translate("TFileTransfer",
                                     "Zeile %1 enthält Zeichen, die nicht zum Motion Controller übertragen werden "
                                     "können (sie würden als \"?\" gesendet):\n%2\nDie Datei wird nicht übertragen.")
      .arg(index + 1)
      .arg(index >= 0 && index < lines.size() ? lines[index] : QString());
}

}  // namespace zcore

// ---- the application object's side ------------------------------------------

// A download that went wrong must not look like one that went through: the
// protocol plug-in refusing a line (a port that is gone) ends the sending,
// and lines that went out without the node answering any of them (neither
// in the collection of the answers nor to the closing of the transfer) mean
// a node that is not there any more. A download that sends nothing is no
// failure.
namespace {
struct TDownloadOutcome {
  bool sent = false, refused = false, answered = false;
  bool Ok() const { return !refused && (!sent || answered); }
};
}  // namespace

bool TZorvanApp::SendProgramFile(const std::vector<std::string>& lines) {
  const int32_t timeout = AnswerTimeout();
  std::string answer;
  TDownloadOutcome outcome;
  protocol_.SetMotionXON();
  // Flow control and the plug-in's bracket are closed on every path out.
  zplat::ScopeGuard xoff([this] { zplat::Guarded(kBracket, [this] { protocol_.ResetMotionXON(); }); });
  bool closed = false;
  zplat::ScopeGuard close([&] {
    if (!closed) zplat::Guarded(kBracket, [this] { Query(this, kQueryAfterDownload); });
  });
  Query(this, kQueryBeforeDownload);
  WaitForAnswer(timeout, 4, answer);
  const bool oneNode = NodeExplorer.NodesFound == 1;
  for (const std::string& line : lines) {
    CommandTyp cmd;
    if (!IsCommandLine(line, cmd)) continue;
    const std::string text = cmd.Command + cmd.Argument;
    outcome.sent = true;
    if (!protocol_.SendMotionCommand(oneNode ? text : Ini.NodePrefix + text)) {
      outcome.refused = true;
      break;
    }
  }
  while (WaitForAnswer(timeout, 0, answer) == 1) {
    outcome.answered = true;
    if (mainWindow_) mainWindow_->WriteHistory(answer, true);
  }
  closed = true;
  Query(this, kQueryAfterDownload);
  // The answer to the plug-in's closing of the program counts as the node's.
  if (WaitForAnswer(timeout, 4, answer) > 0) outcome.answered = true;
  return outcome.Ok();
}

bool TZorvanApp::SendParameterFile(const std::vector<std::string>& lines) {
  const int32_t timeout = AnswerTimeout();
  const auto pause = std::chrono::milliseconds(zplat::TimeoutMs("ParameterPause", 5));
  std::string answer;
  TDownloadOutcome outcome;
  protocol_.SetMotionXON();
  bool closed = false;
  zplat::ScopeGuard done([&] {
    if (closed) return;
    zplat::Guarded(kBracket, [this] { protocol_.ResetMotionXON(); });
    zplat::Guarded(kBracket, [this] { Query(this, kQueryAfterParamDownload); });
  });
  for (const std::string& line : lines) {
    CommandTyp cmd;
    if (!IsCommandLine(line, cmd)) continue;
    outcome.sent = true;
    // A line that names its own node goes to that node: the prefix in
    // front of its number would address another node.
    if (!protocol_.SendMotionCommand(cmd.NodeNr >= 0 ? line : Ini.NodePrefix + line)) {
      outcome.refused = true;
      break;
    }
    if (cmd.Command == "SOBJ") {
      if (WaitForAnswer(timeout, 3, answer) > 0) outcome.answered = true;
    } else {
      std::this_thread::sleep_for(pause);
    }
  }
  while (WaitForAnswer(timeout, 0, answer) == 1) {
    outcome.answered = true;
    if (mainWindow_) mainWindow_->WriteHistory(answer, true);
  }
  closed = true;
  protocol_.ResetMotionXON();
  Query(this, kQueryAfterParamDownload);
  return outcome.Ok();
}

namespace {
// Receives one listing with the receive event switched off; answers 0, or
// kUploadNoAnswer / kUploadEmpty, and the length after "end:".
int32_t ReceiveListing(TZorvanApp* app, TProtocolBinding& protocol, std::vector<std::string>& lines,
                       int32_t listingNo, int32_t& length) {
  lines.clear();
  length = 0;
  int32_t result = 0;
  const int32_t timeout = AnswerTimeout();
  protocol.DisableMotionComEvent();
  // Whatever happens, the plug-in learns the upload ended and the
  // dispatcher gets the answers again.
  zplat::ScopeGuard restore([&] {
    zplat::Guarded(kBracket, [&] { Query(app, kQueryAfterUpload); });
    TMainWindowPort* w = app->MainWindow();
    zplat::Guarded(kBracket, [&] { protocol.EnableMotionComEvent(w ? w->WindowHandle() : 0, WM_ZV_ANSWER); });
  });
  Query(app, kQueryBeforeUpload);
  protocol.GetMotionFile(Ini.NodeNr, listingNo);
  std::string answer;
  for (;;) {
    if (app->WaitForAnswer(timeout, 0, answer) == 0) {
      result = kUploadNoAnswer;
      break;
    }
    if (answer.compare(0, 4, "end:") == 0) {
      if (lines.empty()) result = kUploadEmpty;
      else length = LengthOf(answer.substr(4));
      app->WaitForAnswer(timeout, 0, answer);
      break;
    }
    lines.push_back(answer);
    if (lines.size() >= kMaxListingLines) {
      result = kUploadNoAnswer;
      break;
    }
  }
  return result;
}
}  // namespace

// Folds two outputs into one number: above zero the length, below zero one of the kUpload codes,
// and 0 when lines came but the length was unreadable. Callers that need a length therefore test
// for r > 0.
int32_t TZorvanApp::UploadFile(std::vector<std::string>& lines, int32_t listingNo) {
  int32_t length = 0;
  const int32_t result = ReceiveListing(this, protocol_, lines, listingNo, length);
  return result != 0 ? result : length;
}

// These lines come from the plug-in, asked by index until it answers false, and not from
// GetMotionFile. No plug-in and a plug-in without parameters look the same to the caller: an empty
// vector.
void TZorvanApp::ReadParameterListing(std::vector<std::string>& lines) {
  lines.clear();
  TControllerTypBasisForm* plugin = ControllerForm();
  if (!plugin) return;
  TPluginCall call(*this);
  std::string line;
  for (int32_t i = 0; i >= 0 && static_cast<std::size_t>(i) < kMaxListingLines; ++i) {
    line.clear();
    if (!plugin->GetParameterLines(i, line)) break;
    // An empty text is left out but does not end the listing; the index moves on.
    if (!line.empty()) lines.push_back(line);
  }
}

int32_t TZorvanApp::CompareWithController(const std::vector<std::string>& fileLines, int32_t mode, int32_t* unlisted) {
  if (unlisted) *unlisted = 0;
  std::vector<std::string> listing;
  int32_t length = 0;
  const int32_t r = ReceiveListing(this, protocol_, listing, mode == 1 ? 1 : 0, length);
  if (r == kUploadNoAnswer) return r;
  if (listing.empty()) return kUploadEmpty;
  std::size_t j = 0;
  for (std::size_t i = 0; i < fileLines.size(); ++i) {
    CommandTyp cmd;
    if (!IsCommandLine(fileLines[i], cmd)) continue;
    if (j >= listing.size()) {
      if (unlisted && mode != 1) *unlisted = static_cast<int32_t>(i + 1);
      break;
    }
    if (mode != 1) {
      if (!Matches(fileLines[i], listing[j])) return static_cast<int32_t>(i + 1);
      ++j;
      continue;
    }
    for (; j < listing.size(); ++j) {
      if (listing[j].find("PC--") != std::string::npos) return static_cast<int32_t>(i + 1);
      if (Matches(fileLines[i], listing[j])) {
        ++j;
        break;
      }
    }
  }
  return 0;
}

// ---- the steps ---------------------------------------------------------------

TTransferWindow* TFileTransfer::Window() const {
  // Null when there is no application object, no main window, or a window that does not also
  // implement TTransferWindow. The steps then return without doing anything.
  return dynamic_cast<TTransferWindow*>(app_ ? app_->MainWindow() : nullptr);
}

void TFileTransfer::DownloadProgram() {
  TTransferWindow* w = Window();
  std::vector<std::string> lines;
  if (!w || !w->GetTransferLines(lines, true)) return;
  Hourglass busy(app_);
  if (app_->SendProgramFile(lines)) return;
  busy.Release();
  Show(zcore::LoadStr(12), zplat::MsgIcon::Error);
}

void TFileTransfer::DownloadParameters() {
  TTransferWindow* w = Window();
  std::vector<std::string> lines;
  if (!w || !w->GetTransferLines(lines, true)) return;
  Hourglass busy(app_);
  if (app_->SendParameterFile(lines)) return;
  busy.Release();
  Show(zcore::LoadStr(12), zplat::MsgIcon::Error);
}

void TFileTransfer::UploadProgram(bool lengthInBytes, int32_t listing) {
  TTransferWindow* w = Window();
  if (!w || !w->PrepareUpload(TUploadKind::Program)) return;
  int32_t r = 0;
  {
    Hourglass busy(app_);
    std::vector<std::string> lines;
    r = app_->UploadFile(lines, listing);
    for (const std::string& l : lines) w->WriteUpload(l);
  }
  if (r > 0)
    Show(zcore::LoadStr(32) + QStringLiteral(" ") + QString::number(r) +
             (lengthInBytes ? QStringLiteral(" Byte") : QStringLiteral(" Word")),
         zplat::MsgIcon::None);
  else
    ShowListingError(r, zplat::MsgIcon::Error);
}

void TFileTransfer::UploadParameters() {
  TTransferWindow* w = Window();
  if (!w || !w->PrepareUpload(TUploadKind::Parameters)) return;
  Hourglass busy(app_);
  std::vector<std::string> lines;
  app_->ReadParameterListing(lines);
  for (const std::string& l : lines) w->WriteUpload(l);
}

void TFileTransfer::UploadParameterFile() {
  TTransferWindow* w = Window();
  if (!w || !w->PrepareUpload(TUploadKind::Parameters)) return;
  Hourglass busy(app_);
  w->WriteUpload(";Program Sequence:");
  w->WriteUpload("PROGSEQ");
  std::vector<std::string> lines;
  const int32_t r = app_->UploadFile(lines, 0);
  for (const std::string& l : lines) w->WriteUpload(l);
  w->WriteUpload("END");
  if (r == kUploadNoAnswer) {
    busy.Release();
    Show(zcore::LoadStr(12), zplat::MsgIcon::Error);
    return;
  }
  w->WriteUpload("");
  w->WriteUpload(";Parameter Listing:");
  app_->ReadParameterListing(lines);
  for (const std::string& l : lines) w->WriteUpload(l);
}

void TFileTransfer::CompareProgram() {
  TTransferWindow* w = Window();
  std::vector<std::string> file;
  if (!w || !w->GetTransferLines(file, false)) return;
  Hourglass busy(app_);
  std::vector<std::string> listing;
  const int32_t r = app_->UploadFile(listing, 0);
  if (r <= 0) {
    busy.Release();
    ShowListingError(r, zplat::MsgIcon::Error);
    return;
  }
  // Starts as false, so a file without a single command line is reported as different, with no
  // line number.
  bool equal = false;
  int stop = -1;
  std::size_t j = 0;
  for (std::size_t i = 0; i < file.size(); ++i) {
    CommandTyp cmd;
    if (!IsCommandLine(file[i], cmd)) continue;
    // A file line beyond the end of the node's program is a difference,
    // not something to pass over.
    if (j >= listing.size() || !Matches(file[i], listing[j])) {
      equal = false;
      stop = static_cast<int>(i);
      break;
    }
    equal = true;
    ++j;
  }
  // The node's program goes on beyond the file's. With file A and listing A, B, the loop ends with
  // equal true and j at 1, and this turns it into a difference; stop stays -1, so no line is
  // named.
  if (j < listing.size()) equal = false;
  busy.Release();
  if (equal) Show(zcore::LoadStr(28), zplat::MsgIcon::None);
  else Show(Difference(stop, stop >= 0 ? file[static_cast<std::size_t>(stop)] : std::string()), zplat::MsgIcon::Warning);
}

void TFileTransfer::CompareParameters() {
  TTransferWindow* w = Window();
  std::vector<std::string> file;
  if (!w || !w->GetTransferLines(file, false)) return;
  Hourglass busy(app_);
  std::vector<std::string> listing;
  app_->ReadParameterListing(listing);
  bool found = false;
  int stop = -1;
  for (std::size_t i = 0; i < file.size(); ++i) {
    CommandTyp cmd;
    if (!IsCommandLine(file[i], cmd)) continue;
    // Each file line is looked up as it stands, in any order. Parameters the node lists but the
    // file lacks are not a difference.
    found = Contains(listing, file[i]);
    if (!found) {
      stop = static_cast<int>(i);
      break;
    }
  }
  busy.Release();
  if (found) Show(zcore::LoadStr(51), zplat::MsgIcon::None);
  else Show(Difference(stop, stop >= 0 ? file[static_cast<std::size_t>(stop)] : std::string()), zplat::MsgIcon::Warning);
}

void TFileTransfer::CompareParameterFile() {
  TTransferWindow* w = Window();
  std::vector<std::string> file;
  if (!w || !w->GetTransferLines(file, false)) return;
  Hourglass busy(app_);
  std::vector<std::string> listing;
  const int32_t r = app_->UploadFile(listing, 0);
  if (r == kUploadNoAnswer) {
    busy.Release();
    Show(zcore::LoadStr(12), zplat::MsgIcon::Error);
    return;
  }
  // Program part.
  bool equal = true;
  // Indexes into file, -1 until found. programLines counts the command lines after PROGSEQ and
  // tells an empty program part from one the node should have answered.
  int start = -1, end = -1, differing = -1, programLines = 0;
  std::size_t j = 0;
  for (std::size_t i = 0; i < file.size(); ++i) {
    CommandTyp cmd;
    if (!IsCommandLine(file[i], cmd)) continue;
    if (cmd.Command == "PROGSEQ") {
      start = static_cast<int>(i);
      continue;
    }
    if (cmd.Command == "END") {
      end = static_cast<int>(i);
      break;
    }
    if (start >= 0) ++programLines;
    // After the first difference the loop only goes on to find END and to count, since the checks
    // below need both.
    if (!equal) continue;
    // The file's program going on beyond the node's is a difference too.
    if (j >= listing.size() || !Matches(file[i], listing[j])) {
      equal = false;
      differing = static_cast<int>(i);
    }
    ++j;
  }
  const bool listingLeft = equal && j < listing.size();
  busy.Release();
  // The frame is checked before any comparison result, because without PROGSEQ and END the program
  // part has no known bounds.
  if (start < 0 || end < 0) {
    Show(zcore::LoadStr(78), zplat::MsgIcon::Warning);
    return;
  }
  if (r == kUploadEmpty && programLines > 0) {
    Show(zcore::LoadStr(53), zplat::MsgIcon::Warning);
    return;
  }
  // The node has a program but no file line was compared with it, so there is no line to name.
  if (r > 0 && j == 0) {
    Show(Difference(-1, {}), zplat::MsgIcon::Warning);
    return;
  }
  if (!equal) {
    Show(Difference(differing, file[static_cast<std::size_t>(differing)]), zplat::MsgIcon::Warning);
    return;
  }
  if (listingLeft) {
    // The node's program goes on beyond the file's.
    Show(Difference(-1, {}), zplat::MsgIcon::Warning);
    return;
  }
  // Parameter part.
  Hourglass busy2(app_);
  // Reuses the vector: the program listing is finished with, and ReadParameterListing clears it
  // first.
  app_->ReadParameterListing(listing);
  bool found = false;
  int stop = -1;
  std::string stopText;
  for (std::size_t i = static_cast<std::size_t>(end) + 1; i < file.size(); ++i) {
    CommandTyp cmd;
    if (!IsCommandLine(file[i], cmd)) continue;
    // Rebuilt from the parsed parts, so a comment or node number in the file does not count here,
    // while CompareParameters looks up the raw line.
    const std::string text = cmd.Command + cmd.Argument;
    found = Contains(listing, text);
    if (!found) {
      stop = static_cast<int>(i);
      stopText = text;
      break;
    }
  }
  busy2.Release();
  // found is still false when no command line follows END; that is shown as a difference without a
  // line number.
  if (found) Show(zcore::LoadStr(51), zplat::MsgIcon::None);
  else Show(Difference(stop, stopText), zplat::MsgIcon::Warning);
}
