#pragma once
// The automation object VexcomClass with its interface IVexcomClass: 20
// members that drive the running program for scripts (the VBScript host
// calls them by name through Invoke) and for other programs (over the
// session bus, AutomationServer.h). Each member is a thin layer over the
// application object and the main window; every object keeps its own
// BinVal1, BinVal2 and BinTimecode, all share the one program.
//
// Errors: a member that fails raises an automation error whose source is
// the ProgID and whose description is the exception's message (in Invoke:
// false with the message; on the bus: the error
// com.kestrowan.Zorvan4.VexcomClass.Error). SendProgFile, CompareProgFile
// and SendParamFile show file errors in the exception box themselves and
// return normally. A download that failed (the node did not answer) or
// that cannot go out (a line the controller's code page cannot carry)
// raises the error, and for outside programs the box tells the person too
// (a script's own error box does that for scripts).
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class TZorvanApp;

inline constexpr const char* kVexcomProgId = "Zorvan4.VexcomClass";
inline constexpr uint32_t kDispEException = 0x80020009u;  // DISP_E_EXCEPTION

// Fixed identities of the type library (never change them).
inline constexpr const char* kVexcomLibraryGuid = "{6A1F3E52-8C47-4D1B-9E0A-2B5C7D9F1A01}";
inline constexpr const char* kIVexcomClassGuid = "{6A1F3E52-8C47-4D1B-9E0A-2B5C7D9F1A02}";
inline constexpr const char* kIVexcomClassEventsGuid = "{6A1F3E52-8C47-4D1B-9E0A-2B5C7D9F1A03}";
inline constexpr const char* kVexcomClassGuid = "{6A1F3E52-8C47-4D1B-9E0A-2B5C7D9F1A04}";

// What the members need of the main window. Texts are 8-bit (Windows-1252).
class TAutomationWindow {
 public:
  virtual ~TAutomationWindow() = default;
  virtual void ShowOnline() = 0;
  virtual void ShowOffline(int32_t markPort) = 0;
  virtual void RepaintNow() = 0;
  // The history, in normal style.
  virtual void WriteHistory(const std::string& text) = 0;
  // The node-search action TerminalKnotensuche1 and the scan behind it.
  virtual bool NodeSearchEnabled() const = 0;
  virtual void SetNodeSearchEnabled(bool on) = 0;
  virtual void ScanNodes(bool initFlag) = 0;
  // Walks the node explorer's items in flat order; at the first item whose
  // text is name: when it has children, selects the item after it and
  // connects to it as a double click does. Either way the walk ends there.
  virtual void ConnectFirstNodeOf(const std::string& name) = 0;
  // The status bar's single text, repainted at once; "" returns to the
  // panels.
  virtual void SetStatusSimpleText(const std::string& text) = 0;
  // Lets the program handle all waiting events.
  virtual void ProcessMessages() = 0;
  // The program's standard exception box.
  virtual void ShowExceptionBox(const std::string& message) = 0;
  // Opens a file or starts a program, no parameters; failures go unreported.
  virtual void ShellOpen(const std::string& target) = 0;
};

// Raised by a member; becomes the automation error.
class TAutomationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class TMemberKind { Method, PropertyGet };

struct TVexcomMember {
  int32_t DispId;
  const char* Name;
  TMemberKind Kind;
  const char* InSignature;  // D-Bus types of the in-arguments in order ("is")
  char Result;              // 'i', 's' or 0 for none
  const char* ParamNames;   // comma-separated, in-arguments then out/retval
};

class TVexcomClassImpl {
 public:
  // app and window may be null (then every member that needs them raises
  // an automation error instead of crashing).
  TVexcomClassImpl(TZorvanApp* app, TAutomationWindow* window);

  // The 20 members in slot order (DISPIDs 1-17, 201-203).
  static const std::vector<TVexcomMember>& Members();
  // By name, case-insensitive (as VBScript binds); nullptr when unknown.
  static const TVexcomMember* FindMember(const std::string& name);
  static const TVexcomMember* FindMember(int32_t dispId);

  // Calls a member by name. Arguments are converted to the member's types
  // (I4 from numbers or numeric text, BSTR from anything). true: result
  // holds the out/retval value (invalid for members without one); false:
  // error holds the description (source kVexcomProgId).
  bool Invoke(const std::string& member, const QVariantList& args, QVariant& result, QString& error);
  // The same for a member already found.
  bool Invoke(const TVexcomMember& member, const QVariantList& args, QVariant& result, QString& error);

  // ---- the members (texts are 8-bit) ----
  void SendCommand(const std::string& befehl);                               // 1
  std::string WaitAnswer(int32_t timeout, int32_t async);                     // 2
  void SendProgFile(int32_t nodeNr, const std::string& fileName);            // 3
  int32_t CompareProgFile(int32_t nodeNr, const std::string& fileName);      // 4
  void SendParamFile(int32_t nodeNr, const std::string& fileName);           // 5
  void WriteToHistory(const std::string& text);                              // 6
  int32_t BinRequest(int32_t timeout);                                       // 7
  int32_t BinVal1() const { return binVal1_; }                               // 8
  int32_t BinVal2() const { return binVal2_; }                               // 9
  int32_t BinTimecode() const { return binTimecode_; }                       // 10
  void SetBinMode(int32_t mode1, int32_t mode2);                             // 11
  void SendBin(int32_t value);                                               // 12
  void CloseCom();                                                           // 13
  int32_t OpenCom();                                                         // 14
  void CmdExecute(const std::string& anwendung);                             // 15
  void UpdateWindows();                                                      // 16
  void ComXonXoff(int32_t xon);                                              // 17
  void SelectInterfaceNo(int32_t intfNo);                                    // 201
  void NodeScan();                                                           // 202
  int32_t SelectInterface(const std::string& intfName, int32_t protNo);      // 203

  // Objects of outside programs (over the bus). Such a client returns to
  // the event loop between SendCommand and WaitAnswer, where the receive
  // path would take the answer line into the history before WaitAnswer
  // could see it; so after its SendCommand the lines are kept for its
  // WaitAnswer (at most "AutomationAnswerHold" ms, 2000 by default, then
  // they go the usual way). Its calls force no repaint: the program returns
  // to the event loop after each one, which paints whatever changed, while
  // a forced paint of the whole window costs more than the call itself.
  void SetOutsideClient(bool on) { outside_ = on; }
  bool OutsideClient() const { return outside_; }
  // Ends a hold of answer lines (also on object destruction); readNow: the
  // lines that came meanwhile are read at once, not from the event loop.
  static void ReleaseAnswerHold(bool readNow = false);
  static bool AnswerHoldActive();

  // Reads a text file into lines (split at CR LF, LF or CR; a relative name
  // counts from the current folder). Throws TAutomationError.
  static std::vector<std::string> ReadTextFile(const std::string& fileName);

 private:
  TZorvanApp& App() const;
  TAutomationWindow& Window() const;
  void Repaint() const;
  void HoldAnswers();
  void SendFile(int32_t nodeNr, const std::string& fileName, bool program);
  [[noreturn]] void Refuse(const std::string& text) const;

  TZorvanApp* app_;
  TAutomationWindow* window_;
  int32_t binVal1_ = 0;
  int32_t binVal2_ = 0;
  int32_t binTimecode_ = 0;
  bool outside_ = false;
};

// The program's own main window as the members see it, set by the program
// entry once the window exists (nullptr before and after).
void SetProgramAutomationWindow(TAutomationWindow* window);
TAutomationWindow* ProgramAutomationWindow();
// A new object on the program's application object and main window, for
// the script host (not counted as an outside client).
std::unique_ptr<TVexcomClassImpl> CreateProgramVexcomObject();
