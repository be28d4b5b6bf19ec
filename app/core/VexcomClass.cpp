/*
 * Converts loosely typed arguments, runs the matching member and turns an exception into an error
 * text. The members reach the program through App() and Window(), which raise an automation error
 * when there is nothing to work on. Each object has its own binary values and outside flag, while
 * the settings in Ini, the node explorer and the single answer hold are shared. For an outside
 * client SendCommand starts that hold, and a WaitAnswer or the hold's timer ends it. Members that
 * change a shared setting for one call restore it through a scope guard, and those that open,
 * close, select or scan do nothing while a set-up step runs.
 */
#include "core/VexcomClass.h"

#include "core/ProgramFile.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

#include "core/FileTransfer.h"
#include "core/MainStrings.h"
#include "core/Records.h"
#include "core/SetupStep.h"
#include "core/ZorvanApp.h"
#include "platform/BusyCursor.h"
#include "platform/Codec1252.h"
#include "platform/Guarded.h"
#include "platform/Messages.h"
#include "platform/ScopeGuard.h"
#include "platform/Timeouts.h"
#include "shared/Messages.h"

namespace {

std::string Upper(const std::string& s) {
  std::string u = s;
  // The cast to unsigned char is needed because toupper is undefined for negative values, which
  // 8-bit letters such as umlauts have where char is signed.
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

// One file error, as the exception box shows it.
[[noreturn]] void FileError(const std::string& fileName, int err) {
  throw TAutomationError("Cannot open file \"" + fileName + "\". " + std::strerror(err));
}

// Fills cmd as a side effect; a line that parses to an empty command, and so has nothing to
// compare, gives false.
bool IsCommandLine(const std::string& line, CommandTyp& cmd) {
  TZorvanApp::ParseCommandLine(line, cmd);
  return !cmd.Command.empty();
}

// Argument conversion for Invoke.
int32_t ToI4(const QVariant& v, int index) {
  bool ok = false;
  const qlonglong n = v.toLongLong(&ok);
  if (!ok) {
    const double d = v.toDouble(&ok);
    // Reached by text that is no whole number. Halves round away from zero: "2.5" becomes 3 and
    // "-2.5" becomes -3. The range is tested first because casting a double outside int32 is
    // undefined.
    if (ok && d >= -2147483648.0 && d <= 2147483647.0) return static_cast<int32_t>(d < 0 ? d - 0.5 : d + 0.5);
    throw TAutomationError("Typen unvertr\xE4glich (Argument " + std::to_string(index + 1) + ")");
  }
  // A whole number outside int32, such as 3000000000, is an overflow and not a type error. The
  // literal is split because the hex escape would otherwise swallow the letters "be" as further
  // digits.
  if (n < INT32_MIN || n > INT32_MAX) throw TAutomationError("\xDC" "berlauf (Argument " + std::to_string(index + 1) + ")");
  return static_cast<int32_t>(n);
}
std::string ToText(const QVariant& v) { return zplat::ToAnsi(v.toString()); }

}  // namespace

namespace {
TAutomationWindow* g_programWindow = nullptr;

// One line, one hold: answer lines kept in the interface module for an
// outside client's WaitAnswer.
struct AnswerHold {
  // Made by the first hold and then reused; the Qt application object is its parent and owns it.
  QTimer* timer = nullptr;
  bool active = false;
};
// There is one hold for the whole process, not one per object: a second outside client prolongs
// the same hold, and the WaitAnswer of either one ends it.
AnswerHold g_hold;
}  // namespace

bool TVexcomClassImpl::AnswerHoldActive() { return g_hold.active; }

void TVexcomClassImpl::ReleaseAnswerHold(bool readNow) {
  if (!g_hold.active) return;
  // Cleared before anything else, so a nested call during the read below returns at once, and the
  // hold also counts as ended when no protocol is loaded any more.
  g_hold.active = false;
  if (g_hold.timer) g_hold.timer->stop();
  TZorvanApp* app = ZorvanApp;
  if (!app || !app->Protocol().IsLoaded()) return;
  const ZHWND hwnd = app->MainWindow() ? app->MainWindow()->WindowHandle() : 0;
  app->Protocol().EnableMotionComEvent(hwnd, WM_ZV_ANSWER);
  // Lines that came meanwhile are read now, not with the next one: at the
  // end of the WaitAnswer that took its answer, as the receive message
  // would read them (a posted message would cost every call one more pass
  // of the event loop); else from the event loop.
  // This may run while an error unwinds: if reading fails, the event loop
  // reads them.
  if (readNow && zplat::Guarded("answer lines", [&] { app->HandleMessage(WM_ZV_ANSWER, 0, 0); })) return;
  // Reached when the caller did not ask for an immediate read or when that read failed. Without a
  // main window there is no one to post to.
  if (hwnd) zw_post_message(hwnd, WM_ZV_ANSWER, 0, 0);
}

void TVexcomClassImpl::HoldAnswers() {
  TZorvanApp& app = App();
  // Without a loaded protocol and a connection there are no answers to keep, so the command goes
  // on without a hold.
  if (!app.Protocol().IsLoaded() || !app.Connected()) return;
  if (!g_hold.timer) {
    g_hold.timer = new QTimer(QCoreApplication::instance());
    g_hold.timer->setSingleShot(true);
    QObject::connect(g_hold.timer, &QTimer::timeout, [] { ReleaseAnswerHold(); });
  }
  g_hold.timer->setInterval(zplat::TimeoutMs("AutomationAnswerHold", 2000));
  // Receive events are switched off only when a hold begins; a further SendCommand during the hold
  // finds them off already.
  if (!g_hold.active) app.Protocol().DisableMotionComEvent();
  g_hold.active = true;
  // Starting a running timer restarts it, so the time counts from the latest command: with 2000
  // ms, commands at 0 and 1500 ms keep the hold until 3500 ms.
  g_hold.timer->start();
}

void SetProgramAutomationWindow(TAutomationWindow* window) { g_programWindow = window; }
TAutomationWindow* ProgramAutomationWindow() { return g_programWindow; }
// The object copies both pointers now. A later SetProgramAutomationWindow does not reach it, so it
// must not be used after the window is gone.
std::unique_ptr<TVexcomClassImpl> CreateProgramVexcomObject() {
  return std::make_unique<TVexcomClassImpl>(ZorvanApp, g_programWindow);
}

TVexcomClassImpl::TVexcomClassImpl(TZorvanApp* app, TAutomationWindow* window) : app_(app), window_(window) {}

const std::vector<TVexcomMember>& TVexcomClassImpl::Members() {
  // The rows are tied to the switch in Invoke: DispId picks the case, and the length of
  // InSignature is the exact argument count, so both must change together. The table is static
  // because FindMember hands out pointers into it.
  static const std::vector<TVexcomMember> members = {
      {1, "SendCommand", TMemberKind::Method, "s", 0, "Befehl"},
      {2, "WaitAnswer", TMemberKind::Method, "ii", 's', "timeout,async,antwort"},
      {3, "SendProgFile", TMemberKind::Method, "is", 0, "NodeNr,FileName"},
      {4, "CompareProgFile", TMemberKind::Method, "is", 'i', "NodeNr,FileName,ret"},
      {5, "SendParamFile", TMemberKind::Method, "is", 0, "NodeNr,FileName"},
      {6, "WriteToHistory", TMemberKind::Method, "s", 0, "Text"},
      {7, "BinRequest", TMemberKind::Method, "i", 'i', "timeout,ret"},
      {8, "BinVal1", TMemberKind::PropertyGet, "", 'i', "Value"},
      {9, "BinVal2", TMemberKind::PropertyGet, "", 'i', "Value"},
      {10, "BinTimecode", TMemberKind::PropertyGet, "", 'i', "Value"},
      {11, "SetBinMode", TMemberKind::Method, "ii", 0, "mode1,mode2"},
      {12, "SendBin", TMemberKind::Method, "i", 0, "Value"},
      {13, "CloseCom", TMemberKind::Method, "", 0, ""},
      {14, "OpenCom", TMemberKind::Method, "", 'i', "ret"},
      {15, "CmdExecute", TMemberKind::Method, "s", 0, "Anwendung"},
      {16, "UpdateWindows", TMemberKind::Method, "", 0, ""},
      {17, "ComXonXoff", TMemberKind::Method, "i", 0, "Xon"},
      {201, "SelectInterfaceNo", TMemberKind::Method, "i", 0, "intfNo"},
      {202, "NodeScan", TMemberKind::Method, "", 0, ""},
      {203, "SelectInterface", TMemberKind::Method, "si", 'i', "IntfName,protNo,ret"},
  };
  return members;
}

const TVexcomMember* TVexcomClassImpl::FindMember(const std::string& name) {
  const std::string u = Upper(name);
  for (const TVexcomMember& m : Members())
    if (Upper(m.Name) == u) return &m;
  return nullptr;
}

const TVexcomMember* TVexcomClassImpl::FindMember(int32_t dispId) {
  for (const TVexcomMember& m : Members())
    if (m.DispId == dispId) return &m;
  return nullptr;
}

TZorvanApp& TVexcomClassImpl::App() const {
  // The global is looked up at each call, so an object built with a null app works as soon as the
  // application object exists. Window() has no such fallback.
  TZorvanApp* app = app_ ? app_ : ZorvanApp;
  if (!app) throw TAutomationError("Zorvan4: kein Anwendungsobjekt");
  return *app;
}

TAutomationWindow& TVexcomClassImpl::Window() const {
  if (!window_) throw TAutomationError("Zorvan4: kein Hauptfenster");
  return *window_;
}

void TVexcomClassImpl::Repaint() const {
  if (!outside_) Window().RepaintNow();
}

bool TVexcomClassImpl::Invoke(const std::string& member, const QVariantList& args, QVariant& result, QString& error) {
  if (const TVexcomMember* m = FindMember(member)) return Invoke(*m, args, result, error);
  result = QVariant();
  error = zplat::FromAnsi("Objekt unterst\xFCtzt diese Eigenschaft oder Methode nicht: '" + member + "'");
  return false;
}

bool TVexcomClassImpl::Invoke(const TVexcomMember& member, const QVariantList& args, QVariant& result,
                              QString& error) {
  // Cleared first and assigned only after a member has returned, so a failed call leaves result
  // invalid.
  result = QVariant();
  error.clear();
  try {
    const std::size_t want = std::strlen(member.InSignature);
    // The count must match exactly, as no member has optional arguments. "WaitAnswer" with
    // signature "ii" takes two, and one or three raise the error.
    if (static_cast<std::size_t>(args.size()) != want)
      throw TAutomationError("Falsche Anzahl an Argumenten oder ung\xFCltige Eigenschaftszuweisung: '" +
                             std::string(member.Name) + "'");
    // Arguments are converted before the member is entered, so one that cannot be converted fails
    // the call without any effect on the program. Indexes count from 0 here and from 1 in the
    // error text.
    auto I = [&](int i) { return ToI4(args.at(i), i); };
    auto S = [&](int i) { return ToText(args.at(i)); };
    switch (member.DispId) {
      case 1: SendCommand(S(0)); break;
      case 2: result = zplat::FromAnsi(WaitAnswer(I(0), I(1))); break;
      case 3: SendProgFile(I(0), S(1)); break;
      case 4: result = CompareProgFile(I(0), S(1)); break;
      case 5: SendParamFile(I(0), S(1)); break;
      case 6: WriteToHistory(S(0)); break;
      case 7: result = BinRequest(I(0)); break;
      case 8: result = BinVal1(); break;
      case 9: result = BinVal2(); break;
      case 10: result = BinTimecode(); break;
      case 11: SetBinMode(I(0), I(1)); break;
      case 12: SendBin(I(0)); break;
      case 13: CloseCom(); break;
      case 14: result = OpenCom(); break;
      case 15: CmdExecute(S(0)); break;
      case 16: UpdateWindows(); break;
      case 17: ComXonXoff(I(0)); break;
      case 201: SelectInterfaceNo(I(0)); break;
      case 202: NodeScan(); break;
      case 203: result = SelectInterface(S(0), I(1)); break;
      // A table row without a case would end here and report success with no result.
      default: break;
    }
    return true;
  } catch (const std::exception& e) {
    error = zplat::FromAnsi(e.what());
  } catch (...) {
    error = QStringLiteral("Unbekannter Fehler");
  }
  return false;
}

namespace {
// The same reader as the file window: regular files only, the size limit
// on the bytes read, the same line rules.
QStringList ReadLines(const std::string& fileName) {
  // An empty name is reported as a missing file, without asking the reader.
  if (fileName.empty()) FileError(fileName, ENOENT);
  QStringList text;
  QString error;
  if (!zcore::ReadTextFile(zplat::FromAnsi(fileName), text, error)) throw TAutomationError(zplat::ToAnsi(error));
  return text;
}

std::vector<std::string> AnsiLines(const QStringList& text) {
  std::vector<std::string> lines;
  lines.reserve(static_cast<std::size_t>(text.size()));
  for (const QString& l : text) lines.push_back(zplat::ToAnsi(l));
  return lines;
}
}  // namespace

std::vector<std::string> TVexcomClassImpl::ReadTextFile(const std::string& fileName) {
  return AnsiLines(ReadLines(fileName));
}

// ---- members -----------------------------------------------------------------

void TVexcomClassImpl::SendCommand(const std::string& befehl) {
  // The hold must start before the command goes out; otherwise a quick answer could still raise
  // the receive message and be taken from WaitAnswer.
  if (outside_) HoldAnswers();
  App().SendToController(befehl);
  Repaint();
}

std::string TVexcomClassImpl::WaitAnswer(int32_t timeout, int32_t async) {
  std::string answer;
  {
    // The inner block makes the hold end before the repaint, and the guard ends it also when
    // waiting throws.
    zplat::ScopeGuard release([this] {
      if (outside_) ReleaseAnswerHold(true);
    });
    // Any result but 1 gives an empty text, so a caller cannot tell a timeout from an empty
    // answer.
    if (App().WaitForAnswer(timeout, async, answer) != 1) answer.clear();
  }
  Repaint();
  return answer;
}

void TVexcomClassImpl::SendProgFile(int32_t nodeNr, const std::string& fileName) { SendFile(nodeNr, fileName, true); }

void TVexcomClassImpl::SendParamFile(int32_t nodeNr, const std::string& fileName) { SendFile(nodeNr, fileName, false); }

void TVexcomClassImpl::Refuse(const std::string& text) const {
  // A script learns it from its own error box; for an outside program the
  // person at the window would not learn it at all.
  if (outside_) Window().ShowExceptionBox(text);
  throw TAutomationError(text);
}

void TVexcomClassImpl::SendFile(int32_t nodeNr, const std::string& fileName, bool program) {
  TZorvanApp& app = App();
  const std::string saved = Ini.NodePrefix;
  zplat::ScopeGuard restore([&] { Ini.NodePrefix = saved; });
  // The prefix is global, so the guard above is set before it changes and restores it on every way
  // out. Node 3 gives "3", node 0 gives "0", and a negative number gives no prefix.
  Ini.NodePrefix = nodeNr > -1 ? std::to_string(nodeNr) : std::string();
  QStringList text;
  try {
    text = ReadLines(fileName);
  } catch (const std::exception& e) {
    Window().ShowExceptionBox(e.what());
    return;
  }
  // Checked on the Unicode text, before the conversion to 8-bit and before the first line is sent,
  // so a refused file leaves the node untouched.
  if (const int bad = zcore::FirstUnsendableLine(text); bad >= 0)
    Refuse(zplat::ToAnsi(zcore::UnsendableLineMessage(text, bad)));
  const std::vector<std::string> lines = AnsiLines(text);
  bool delivered = false;
  try {
    delivered = program ? app.SendProgramFile(lines) : app.SendParameterFile(lines);
  } catch (const std::exception& e) {
    Window().ShowExceptionBox(e.what());
    return;
  }
  // Stands outside the try block on purpose: inside, the handler would show the error in the box
  // and return normally, and the caller would never learn of the failed download.
  if (!delivered) Refuse(zcore::LoadStrAnsi(12));
}

// Answers 0 when the commands match, 1 when they differ, -1 when the node gave no answer and -2
// when the upload or the reading failed.
int32_t TVexcomClassImpl::CompareProgFile(int32_t nodeNr, const std::string& fileName) {
  TZorvanApp& app = App();
  const int32_t saved = Ini.NodeNr;
  zplat::ScopeGuard restore([&] { Ini.NodeNr = saved; });
  Ini.NodeNr = nodeNr;
  try {
    const std::vector<std::string> file = ReadTextFile(fileName);
    std::vector<std::string> listing;
    const int32_t r = app.UploadFile(listing, 0);
    if (r == kUploadNoAnswer) return -1;
    if (r <= 0) return -2;
    // Stays false until a command line has been compared, so a file without any command lines
    // answers 1.
    bool equal = false;
    std::size_t j = 0;
    for (const std::string& line : file) {
      CommandTyp a;
      // Lines without a command are skipped and use up no listing line: a file with A, a blank
      // line and B is compared with listing entries 0 and 1.
      if (!IsCommandLine(line, a)) continue;
      // A file line beyond the node's listing is a difference.
      if (j >= listing.size()) {
        equal = false;
        break;
      }
      equal = true;
      CommandTyp b;
      TZorvanApp::ParseCommandLine(listing[j], b);
      ++j;
      // The parsed parts are compared, not the raw lines, and the first difference ends the
      // comparison.
      if (a.Command != b.Command || a.Argument != b.Argument) {
        equal = false;
        break;
      }
    }
    return equal ? 0 : 1;
  } catch (const std::exception& e) {
    Window().ShowExceptionBox(e.what());
    return -2;
  }
}

void TVexcomClassImpl::WriteToHistory(const std::string& text) { Window().WriteHistory(text); }

int32_t TVexcomClassImpl::BinRequest(int32_t timeout) {
  TZorvanApp& app = App();
  app.SendBinRequest();
  int32_t v1 = 0, v2 = 0, tc = 0;
  // Without an answer the values of the last successful request stay readable, so a caller must
  // check for 1 before using them.
  if (app.WaitBinAnswer(timeout, v1, v2, tc) != 1) return 0;
  binVal1_ = v1;
  binVal2_ = v2;
  binTimecode_ = tc;
  return 1;
}

void TVexcomClassImpl::SetBinMode(int32_t mode1, int32_t mode2) {
  TZorvanApp& app = App();
  app.SendBinMode(mode1, mode2, 0, 0);
  app.SendBinRequest();
  int32_t v1 = 0, v2 = 0, tc = 0;
  // The answer to this first request is waited for and dropped, so that the next BinRequest does
  // not take it for its own. The stored values become 0 whether it came or not.
  app.WaitBinAnswer(zplat::TimeoutMs("SetBinModeWait", 500), v1, v2, tc);
  binVal1_ = binVal2_ = binTimecode_ = 0;
}

// Only the low byte goes out: 300 sends 44 and -1 sends 255.
void TVexcomClassImpl::SendBin(int32_t value) { App().SendBinByte(static_cast<uint8_t>(value & 0xFF)); }

void TVexcomClassImpl::CloseCom() {
  // Asks Running() and not Enter(), so a call from here is turned away without using up the
  // allowance a step has set for its own call.
  if (zcore::TSetupStep::Running()) return;
  App().ClosePort();
  Window().ShowOffline(0);
}

int32_t TVexcomClassImpl::OpenCom() {
  if (zcore::TSetupStep::Running()) return 0;
  TZorvanApp& app = App();
  TAutomationWindow& w = Window();
  zplat::BusyCursorScope busy;
  const int32_t r = app.OpenPort();
  // Only 1 counts as connected and resumes the background work. Result 2 shows offline without
  // marking the port; every other result marks it.
  if (r == 1) {
    w.ShowOnline();
    app.ResumeBackground();
  } else if (r == 2) {
    w.ShowOffline(0);
  } else {
    w.ShowOffline(1);
  }
  return r;
}

void TVexcomClassImpl::CmdExecute(const std::string& anwendung) { Window().ShellOpen(anwendung); }

void TVexcomClassImpl::UpdateWindows() {
  TAutomationWindow& w = Window();
  // Waiting events run nested inside this call, so the state of the program may have changed when
  // it returns.
  w.ProcessMessages();
  Repaint();
}

// Only 1 switches it on; any other value, -1 or 2 included, switches it off.
void TVexcomClassImpl::ComXonXoff(int32_t xon) { App().SetXon(xon == 1); }

void TVexcomClassImpl::SelectInterfaceNo(int32_t intfNo) {
  if (zcore::TSetupStep::Running()) return;
  TAutomationWindow& w = Window();
  // Numbers count from 1, so 3 selects Interfaces[2]. A number outside the list or the connection
  // slots is ignored without an error.
  if (intfNo < 1 || intfNo > NodeExplorer.InterfaceCount || intfNo > kConnectionSlots) return;
  w.ConnectFirstNodeOf(NodeExplorer.Interfaces[static_cast<std::size_t>(intfNo - 1)].Name);
}

void TVexcomClassImpl::NodeScan() {
  if (zcore::TSetupStep::Running()) return;
  TAutomationWindow& w = Window();
  // The action is put back as it was, so an outside caller does not leave
  // the user's node search switched off (a running script keeps it off).
  const bool was = w.NodeSearchEnabled();
  // Set before the action is switched on, so the old state returns also when the scan throws.
  zplat::ScopeGuard restore([&] { w.SetNodeSearchEnabled(was); });
  w.SetNodeSearchEnabled(true);
  w.ScanNodes(false);
}

int32_t TVexcomClassImpl::SelectInterface(const std::string& intfName, int32_t protNo) {
  if (zcore::TSetupStep::Running()) return 0;
  TZorvanApp& app = App();
  TAutomationWindow& w = Window();
  zplat::BusyCursorScope busy;
  int32_t ret = 0;
  const int32_t count = std::min<int32_t>(NodeExplorer.InterfaceCount, kConnectionSlots);
  for (int32_t k = 0; k < count; ++k) {
    const InterfaceKnotenTyp& entry = NodeExplorer.Interfaces[static_cast<std::size_t>(k)];
    // The name must match exactly, case included, unlike member names. When no entry matches, the
    // answer stays 0 and the connection is not touched.
    if (entry.Name != intfName) continue;
    // A protocol number that names none of the entry's plug-ins opens
    // nothing and answers 0.
    if (protNo < 0 || protNo >= entry.ProtocolCount || protNo >= kMaxProtocols) return 0;
    w.SetStatusSimpleText(" Init Interface " + entry.Protocol[static_cast<std::size_t>(protNo)] + "...");
    // The text shows while the connection opens; then the panels return.
    zplat::ScopeGuard panels([&w] { w.SetStatusSimpleText(std::string()); });
    const TOpenResult r = app.OpenConnection(k, protNo, false);
    ret = static_cast<int32_t>(r);
    // A ready plug-in is not yet a connection: the first node is selected in both cases, but the
    // window shows online only for Connected.
    if (PluginReady(r)) {
      w.ConnectFirstNodeOf(intfName);
      if (r == TOpenResult::Connected) w.ShowOnline();
      else w.ShowOffline(0);
    } else {
      w.ShowOffline(0);
    }
    break;  // names are unique
  }
  return ret;
}
