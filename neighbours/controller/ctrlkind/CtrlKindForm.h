#pragma once
// What the three controller-type plug-ins (serial motion controllers,
// serial speed controllers, CANopen drives) have in common: the command
// exchange with the main window over WM_USER+10, the status texts of
// WM_USER+17, the status queue drained by QueueStatusTimer, the parameter
// listing built from single parameter reads, the trace request relay and the
// configuration window. The kinds differ only in the hooks at the bottom.
//
// Talking to the drive. The plug-in has no port of its own: it sends
// WM_USER+10 to the main window (synchronously, so an exchange is complete
// when the send returns) and hands the command out in GetCommand with send
// mode 0 (the main window puts the node prefix in front unless the text
// begins with a digit, "-1" or holds "TRANSMIT") and answer-wait mode 1 (an
// ordinary answer); the answer comes back through PutResult, "" for none.
// While the main window's handling is off (scan, node choice) the send is
// dropped and the exchange counts as unanswered.
//
// Background work is event-driven, not a periodic poll: a status refresh is
// queued by ResumeBackground (the host calls it at safe points: after a node
// choice, a script, the options dialog) and from the tool-bar and popup
// action, and QueueStatusTimer carries it out once the background is running
// (resumed, not passive, no transfer bracket open, the line quiet for 300 ms
// since the last command judged or sent and the last line offered). A
// periodic poll, or one
// after each transfer, would take answers meant for the user's or a
// script's own commands on the shared line.
//
// Console commands the plug-in takes over (verdict 3, never sent):
//   TRACESTART [s1 [s2 [buffer [sampletime]]]]
//                        start a recording: Source1 = s1 (default 0),
//                        Source2 = s2 (default 255, none), Buffer and
//                        Sampletime (default 1 each), trigger 0, period
//                        1.0 ms, running; WM_USER+21 tells the main window.
//   TRACESTOP            end it (WM_USER+21 with a request not running).
//
// Query codes of the contract and these of the plug-in's own, for
// diagnostics: see CtrlKindCodes.h.
#include <QPointer>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TraceHosting.h"
#include "ctrlbase/ControllerTypBasis.h"
#include "tuning/TuningHost.h"

class QAction;
class QPlainTextEdit;

namespace ctrlkind {
class TransferActions;

class TuningLauncher;

class CtrlKindForm : public TControllerTypBasisForm {
 public:
  explicit CtrlKindForm(QWidget* owner);
  ~CtrlKindForm() override;

  void Init(ZHWND mainWindow, SContTyp choice, int32_t nodeNr) override;
  void SetActionBar(QWidget* bar, int32_t kind) override;
  void SetPopupBar(QMenu* popup, int32_t kind) override;
  int32_t FilterCommand(CommandTyp command) override;
  int32_t OfferLine(const std::string& line) override;
  bool GetParameterLines(int32_t index, std::string& text) override;
  void SuspendBackground() override;
  void ResumeBackground() override;
  void GetCommand(std::string& text, int32_t& waitMode, int32_t& sendMode) override;
  void PutResult(const std::string& text) override;
  void BeforeSend() override;
  void SetPassiveMode(bool on) override;
  void GetTraceMode(TTraceMode& mode) override;
  void TraceSample(int32_t value1, int32_t value2, int32_t timeCode) override;
  int32_t Query(int32_t code) override;

  // The last signed integer in an answer line.
  static std::optional<long long> LastNumber(const std::string& line);

 protected:
  // One parameter of the listing: read with the text `read`, listed as
  // `name` directly followed by the value.
  struct Parameter {
    std::string name;
    std::string read;
  };

  // The kind's verdict for a command that is neither empty nor one of the
  // console commands above.
  virtual int32_t Judge(const CommandTyp& command) = 0;
  // A judged command is going out now (BeforeSend after FilterCommand):
  // e.g. show the drive state it sets.
  virtual void CommandGoingOut(const CommandTyp&) {}
  // A line the drive sent on its own; true = the plug-in consumed it.
  virtual bool ConsumeLine(const std::string&) { return false; }
  virtual std::vector<Parameter> Parameters() const = 0;
  // The value in a parameter read's answer; nullopt = none.
  virtual std::optional<long long> AnswerValue(const std::string& answer) const { return LastNumber(answer); }
  // Listing line for a parameter and the value read.
  virtual std::string ListingLine(const Parameter& p, long long value) const;
  // One status refresh (exchanges and status texts).
  virtual void RefreshStatus() = 0;
  // Feature and window codes (2, 4-7, 13-17); 0 = not offered.
  virtual int32_t KindQuery(int32_t code) = 0;

  // WM_USER+17 to the main window: panel 0-4, string number, value (0 = none).
  void PostStatus(int panel, int stringNo, int32_t value = 0);
  // A command with its answer; nullopt when none came (or the main window
  // did not take the request).
  std::optional<std::string> Exchange(const std::string& text, int32_t timeoutMs);
  // A command whose answer is left to the host (no wait).
  void SendOnly(const std::string& text);
  // Around a program download (codes 0 and 1): what the controller needs on
  // the line to store the lines that follow.
  virtual void ProgramDownloadBracket(bool opening) { (void)opening; }
  // The kind's command interface for the tuning assistant (TuningGasi.h);
  // nullptr = the kind offers no tuning assistant.
  virtual std::unique_ptr<TCmdInterfaceGasi> MakeTuningCommands() { return nullptr; }
  // Whether a command is meant for this plug-in's node.
  bool ForThisNode(const CommandTyp& command) const;
  void ScheduleRefresh();
  // Offers the trace window with the kind's signals (action "ActionTraceWindow").
  void HostTraceWindow(TraceOffer offer);
  TraceHosting* TraceHost() const { return traceHost_.get(); }
  int32_t NodeNr() const { return nodeNr_; }
  const SContTyp& Choice() const { return choice_; }

 private:
  struct Pending {
    std::string text;
    bool wait = true;
    bool handedOut = false;
    bool answered = false;
    std::string answer;
  };

  bool BackgroundAllowed() const;
  void OnQueueTick();
  void MarkLineActivity();
  void StartTrace(const std::string& line);
  void StopTrace();
  void ShowConfigWindow();
  void FillParameterCache();
  bool OpenTuning();

  SContTyp choice_;
  int32_t nodeNr_ = -1;
  bool resumed_ = false;
  bool passive_ = false;
  int transferDepth_ = 0;
  bool refreshDue_ = false;
  bool exchanging_ = false;
  bool refreshing_ = false;
  bool refused_ = false;  // an exchange of this refresh was not taken
  uint32_t lastActivity_ = 0;  // tick of the last command or line seen
  std::optional<Pending> pending_;
  std::optional<CommandTyp> judged_;  // the command BeforeSend will see
  std::vector<std::string> parameterLines_;
  std::string lastResult_;             // results nobody asked for (WM_USER+18/19/22)
  int32_t unsolicitedResults_ = 0;
  TTraceMode trace_;
  int32_t samples_ = 0;
  int32_t traceTimeouts_ = 0;
  int32_t lastValue1_ = 0;
  int32_t lastValue2_ = 0;
  int32_t refreshes_ = 0;
  int32_t consumedLines_ = 0;
  QAction* statusAction_ = nullptr;
  TransferActions* transfers_ = nullptr;  // menu and popup (TransferActions.h)
  QPointer<QWidget> configWindow_;
  std::unique_ptr<TuningLauncher> tuning_;
  QAction* tuningAction_ = nullptr;
  std::unique_ptr<TraceHosting> traceHost_;
  QPlainTextEdit* configText_ = nullptr;
};

}  // namespace ctrlkind
