#include "CtrlKindForm.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <cctype>
#include <exception>

#include "CtrlKindCodes.h"
#include "TransferActions.h"
#include "TuningLauncher.h"
#include "platform/Codec1252.h"
#include "platform/Guarded.h"
#include "platform/Tick.h"
#include "platform/Timeouts.h"
#include "shared/Messages.h"

namespace ctrlkind {
namespace {

using zplat::Guarded;
using zplat::GuardedOr;

// Nothing may leave a plug-in operation: the main program calls them from
// its message handlers.
constexpr const char* kWhere = "controller-type plug-in";

class ResetOnExit {
 public:
  explicit ResetOnExit(bool& flag) : flag_(flag) { flag_ = true; }
  ~ResetOnExit() { flag_ = false; }

 private:
  bool& flag_;
};

}  // namespace

CtrlKindForm::CtrlKindForm(QWidget* owner) : TControllerTypBasisForm(owner) {
  setObjectName("ControllerTyp");
  QObject::connect(QueueStatusTimer, &QTimer::timeout, this, [this] { Guarded(kWhere, [this] { OnQueueTick(); }); });
  statusAction_ = new QAction(QCoreApplication::translate("TControllerTyp", "Knotenstatus abfragen"), this);
  statusAction_->setObjectName("ActionNodeStatus");
  QObject::connect(statusAction_, &QAction::triggered, this, [this] { Guarded(kWhere, [this] { ScheduleRefresh(); }); });
  transfers_ = new TransferActions(this);
  tuningAction_ = new QAction(QCoreApplication::translate("TControllerTyp", "Regler-Tuning"), this);
  tuningAction_->setObjectName("ActionTuningAssistant");
  tuningAction_->setToolTip(QCoreApplication::translate("TControllerTyp", "Assistent zur Optimierung der Reglerparameter"));
  QObject::connect(tuningAction_, &QAction::triggered, this, [this] { Guarded(kWhere, [this] { OpenTuning(); }); });
}

CtrlKindForm::~CtrlKindForm() {
  QueueStatusTimer->stop();
  tuning_.reset();
  delete configWindow_.data();
}

void CtrlKindForm::Init(ZHWND mainWindow, SContTyp choice, int32_t nodeNr) {
  Guarded(kWhere, [&] {
    TControllerTypBasisForm::Init(mainWindow, choice, nodeNr);
    transfers_->SetWindow(mainWindow);
    choice_ = std::move(choice);
    nodeNr_ = nodeNr;
    // A new node: what was read from the previous one no longer holds.
    parameterLines_.clear();
    judged_.reset();
    transferDepth_ = 0;
    if (resumed_) ScheduleRefresh();
  });
}

void CtrlKindForm::SetActionBar(QWidget* bar, int32_t kind) {
  // The main menu takes the transfers.
  if (kind == kActionBarMainMenu) {
    transfers_->AddToMenuBar(qobject_cast<QMenuBar*>(bar));
    return;
  }
  if (kind != kActionBarToolBar) return;
  if (auto* tb = qobject_cast<QToolBar*>(bar)) {
    tb->addAction(statusAction_);
    if (MakeTuningCommands()) tb->addAction(tuningAction_);
    if (traceHost_) tb->addAction(traceHost_->Action());
  }
}

void CtrlKindForm::SetPopupBar(QMenu* popup, int32_t) {
  if (!popup) return;
  popup->addAction(statusAction_);
  if (MakeTuningCommands()) popup->addAction(tuningAction_);
  if (traceHost_) popup->addAction(traceHost_->Action());
  transfers_->AddToPopup(popup);
}

void CtrlKindForm::HostTraceWindow(TraceOffer offer) {
  traceHost_ = std::make_unique<TraceHosting>(this, std::move(offer));
  QObject::connect(traceHost_->Action(), &QAction::triggered, this,
                   [this] { Guarded(kWhere, [this] { traceHost_->Open(mainWindow_); }); });
}

int32_t CtrlKindForm::FilterCommand(CommandTyp command) {
  return GuardedOr<int32_t>(kWhere, kFilterBlock, [&]() -> int32_t {
    MarkLineActivity();
    judged_.reset();
    // Comments and lines without a command word would only confuse the drive.
    if (command.Command.empty()) return kFilterBlock;
    if (command.Command == "TRACESTART" || command.Command == "TRACESTOP") {
      judged_ = command;
      return kFilterTakenOver;
    }
    int32_t v = Judge(command);
    if (v > kFilterBlock) judged_ = command;
    return v;
  });
}

void CtrlKindForm::BeforeSend() {
  Guarded(kWhere, [&] {
    MarkLineActivity();
    if (!judged_) return;
    CommandTyp c = std::move(*judged_);
    judged_.reset();
    if (c.Command == "TRACESTART") {
      StartTrace(c.Line);
    } else if (c.Command == "TRACESTOP") {
      StopTrace();
    } else {
      CommandGoingOut(c);
    }
  });
}

int32_t CtrlKindForm::OfferLine(const std::string& line) {
  return GuardedOr(kWhere, 0, [&]() -> int32_t {
    MarkLineActivity();
    if (line.empty() || passive_) return 0;
    if (!ConsumeLine(line)) return 0;
    ++consumedLines_;
    return 1;
  });
}

void CtrlKindForm::FillParameterCache() {
  parameterLines_.clear();
  const int32_t timeout = zplat::TimeoutMs("CtrlKindParameterRead", 1000);
  for (const Parameter& p : Parameters()) {
    std::optional<std::string> answer = Exchange(p.read, timeout);
    if (!answer) {
      // A silent node would cost a time-out per parameter; one is enough.
      if (parameterLines_.empty()) break;
      continue;
    }
    if (std::optional<long long> v = AnswerValue(*answer)) parameterLines_.push_back(ListingLine(p, *v));
  }
}

bool CtrlKindForm::GetParameterLines(int32_t index, std::string& text) {
  return GuardedOr(kWhere, false, [&] {
    if (index < 0) return false;
    // The listing is read afresh at index 0 and handed out from the cache.
    if (index == 0) FillParameterCache();
    if (static_cast<size_t>(index) >= parameterLines_.size()) return false;
    text = parameterLines_[static_cast<size_t>(index)];
    return true;
  });
}

void CtrlKindForm::SuspendBackground() {
  resumed_ = false;
  // Suspended before scans, node changes and a disconnect: no transfer
  // until the host resumes us on an open connection.
  transfers_->SetConnected(false);
  // Suspends never fall inside a transfer; a bracket still open here was
  // left by a transfer that failed half-way and must not silence us for good.
  transferDepth_ = 0;
  QueueStatusTimer->stop();
}

void CtrlKindForm::ResumeBackground() {
  resumed_ = true;
  transfers_->SetConnected(true);
  ScheduleRefresh();
}

void CtrlKindForm::SetPassiveMode(bool on) {
  passive_ = on;
  if (on) QueueStatusTimer->stop();
  else if (refreshDue_ && resumed_) QueueStatusTimer->start();
}

bool CtrlKindForm::BackgroundAllowed() const {
  return resumed_ && !passive_ && transferDepth_ == 0 && mainWindow_ != 0;
}

void CtrlKindForm::ScheduleRefresh() {
  refreshDue_ = true;
  if (resumed_ && !passive_) QueueStatusTimer->start();
}

void CtrlKindForm::OnQueueTick() {
  if (!refreshDue_) {
    QueueStatusTimer->stop();
    return;
  }
  // A refresh waits while a transfer or an exchange of our own runs, and
  // until the line has been quiet for a while, so that it does not take the
  // answer to a command that has just gone out.
  if (!BackgroundAllowed() || exchanging_) return;
  if (!zplat::TickElapsed(lastActivity_, static_cast<uint32_t>(zplat::TimeoutMs("CtrlKindQuiet", 300)))) return;
  refreshDue_ = false;
  QueueStatusTimer->stop();
  ++refreshes_;
  refused_ = false;
  {
    ResetOnExit busy(refreshing_);
    RefreshStatus();
  }
  // The main window did not take our request (the line is owed to someone
  // else, or it is not listening): nothing was learnt, try again later.
  if (refused_) {
    refreshDue_ = true;
    if (resumed_ && !passive_) QueueStatusTimer->start();
  }
}

void CtrlKindForm::MarkLineActivity() { lastActivity_ = zplat::GetTickCount(); }

void CtrlKindForm::GetCommand(std::string& text, int32_t& waitMode, int32_t& sendMode) {
  Guarded(kWhere, [&] {
    text.clear();
    waitMode = 0;
    sendMode = 0;
    if (!pending_ || pending_->handedOut) return;
    pending_->handedOut = true;
    text = pending_->text;
    waitMode = pending_->wait ? 1 : 0;
  });
}

void CtrlKindForm::PutResult(const std::string& text) {
  Guarded(kWhere, [&] {
    if (pending_ && pending_->handedOut && !pending_->answered) {
      pending_->answered = true;
      pending_->answer = text;
      return;
    }
    lastResult_ = text;
    ++unsolicitedResults_;
  });
}

std::optional<std::string> CtrlKindForm::Exchange(const std::string& text, int32_t timeoutMs) {
  if (mainWindow_ == 0 || exchanging_) return std::nullopt;
  ResetOnExit busy(exchanging_);
  pending_.emplace();
  pending_->text = text;
  zw_send_message(mainWindow_, WM_ZV_PLUGIN_COMMAND, timeoutMs, 0);
  Pending p = std::move(*pending_);
  pending_.reset();
  if (!p.handedOut) refused_ = true;
  if (!p.answered || p.answer.empty()) return std::nullopt;
  return p.answer;
}

void CtrlKindForm::SendOnly(const std::string& text) {
  if (mainWindow_ == 0 || exchanging_) return;
  ResetOnExit busy(exchanging_);
  pending_.emplace();
  pending_->text = text;
  pending_->wait = false;
  zw_send_message(mainWindow_, WM_ZV_PLUGIN_COMMAND, 0, 0);
  pending_.reset();
}

void CtrlKindForm::PostStatus(int panel, int stringNo, int32_t value) {
  if (mainWindow_ == 0 || passive_) return;
  // A refresh whose question was not taken knows nothing about the node.
  if (refreshing_ && refused_) return;
  zw_post_message(mainWindow_, WM_ZV_STATUS, MakeStatusWParam(panel, stringNo), value);
}

std::optional<long long> CtrlKindForm::LastNumber(const std::string& line) {
  std::optional<long long> found;
  size_t i = 0;
  while (i < line.size()) {
    if (!std::isdigit(static_cast<unsigned char>(line[i]))) {
      ++i;
      continue;
    }
    size_t start = i;
    while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) ++i;
    if (i - start > 18) continue;  // no value of a drive is that long
    long long v = std::stoll(line.substr(start, i - start));
    if (start > 0 && line[start - 1] == '-') v = -v;
    found = v;
  }
  return found;
}

std::string CtrlKindForm::ListingLine(const Parameter& p, long long value) const {
  return p.name + std::to_string(value);
}

bool CtrlKindForm::ForThisNode(const CommandTyp& command) const {
  return command.NodeNr < 0 || command.NodeNr == nodeNr_;
}

void CtrlKindForm::GetTraceMode(TTraceMode& mode) {
  if (tuning_ && tuning_->GetTraceMode(mode)) return;
  // A console trace wins while it runs; otherwise the trace window asks.
  if (!trace_.IsRunning() && traceHost_ && traceHost_->GetTraceMode(mode)) return;
  mode = trace_;  // the integers and the flag
  mode.SamplePeriod = trace_.SamplePeriod;
}

void CtrlKindForm::TraceSample(int32_t value1, int32_t value2, int32_t timeCode) {
  if (traceHost_ && !trace_.IsRunning()) traceHost_->Sample(value1, value2, timeCode);
  if (value1 == 0 && value2 == 0 && timeCode == 0) {
    // The main program gave up waiting: the recording has ended.
    ++traceTimeouts_;
    trace_.Running = 0;
    if (tuning_) tuning_->TraceSample(value1, value2, timeCode);
    return;
  }
  ++samples_;
  lastValue1_ = value1;
  lastValue2_ = value2;
  if (tuning_) tuning_->TraceSample(value1, value2, timeCode);
}

bool CtrlKindForm::OpenTuning() {
  std::unique_ptr<TCmdInterfaceGasi> commands = MakeTuningCommands();
  if (!commands || mainWindow_ == 0) return false;
  if (!tuning_) tuning_ = std::make_unique<TuningLauncher>();
  if (tuning_->IsOpen()) return false;
  return tuning_->Run(mainWindow_, *commands, this);
}

void CtrlKindForm::StartTrace(const std::string& line) {
  // The numbers after the command word: source 1, source 2, buffer, sample
  // time. Selectors of the binary mode run from 0 to 254 (255 = no second
  // curve); out-of-range values keep the default.
  std::vector<long long> n;
  std::string upper = line;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  size_t at = upper.find("TRACESTART");
  std::string rest = at == std::string::npos ? std::string() : line.substr(at + 10);
  size_t i = 0;
  while (i < rest.size() && n.size() < 4) {
    if (rest[i] == ';' || rest[i] == '\'') break;  // a comment follows
    size_t start = i;
    if (rest[i] == '-') ++i;
    size_t digits = i;
    while (i < rest.size() && std::isdigit(static_cast<unsigned char>(rest[i]))) ++i;
    if (i > digits && i - digits <= 9) {
      long long v = std::stoll(rest.substr(digits, i - digits));
      n.push_back(rest[start] == '-' ? -v : v);
    } else if (i == start) {
      ++i;
    }
  }
  auto pick = [&](size_t k, long long lo, long long hi, int32_t fallback) {
    return k < n.size() && n[k] >= lo && n[k] <= hi ? static_cast<int32_t>(n[k]) : fallback;
  };
  trace_.Source1 = pick(0, 0, 254, 0);
  trace_.Source2 = pick(1, 0, 255, 255);
  trace_.Buffer = pick(2, 1, 100000, 1);
  trace_.Sampletime = pick(3, 1, 100000, 1);
  trace_.Triggermode = 0;
  trace_.Triggerdelay = 0;
  trace_.Running = 1;
  trace_.SamplePeriod = 1.0;
  samples_ = 0;
  traceTimeouts_ = 0;
  if (mainWindow_) zw_post_message(mainWindow_, WM_ZV_TRACE_REQUEST, 0, 0);
}

void CtrlKindForm::StopTrace() {
  trace_.Running = 0;
  if (mainWindow_) zw_post_message(mainWindow_, WM_ZV_TRACE_REQUEST, 0, 0);
}

void CtrlKindForm::ShowConfigWindow() {
  if (!configWindow_) {
    // Parented to the form, so unloading the package takes it along.
    auto* w = new QWidget(this, Qt::Window);
    w->setObjectName("ConfigWindow");
    w->setWindowTitle(QCoreApplication::translate("TControllerTyp", "Konfiguration"));
    auto* layout = new QVBoxLayout(w);
    configText_ = new QPlainTextEdit(w);
    configText_->setObjectName("ConfigText");
    configText_->setReadOnly(true);
    layout->addWidget(configText_);
    w->resize(320, 360);
    configWindow_ = w;
  }
  QString text;
  std::string line;
  for (int32_t i = 0; GetParameterLines(i, line); ++i) text += zplat::FromAnsi(line) + "\n";
  configText_->setPlainText(text);
  configWindow_->show();
  configWindow_->raise();
}

int32_t CtrlKindForm::Query(int32_t code) {
  return GuardedOr(kWhere, 0, [&]() -> int32_t {
    switch (code) {
      case kQueryBeforeDownload:
      case kQueryBeforeUpload:
        if (code == kQueryBeforeDownload) ProgramDownloadBracket(true);
        MarkLineActivity();
        // The transfer owns the line until its closing code.
        ++transferDepth_;
        return 1;
      case kQueryAfterDownload:
      case kQueryAfterUpload:
        if (code == kQueryAfterDownload) ProgramDownloadBracket(false);
        // No refresh of our own here: a script may be in the middle of a
        // command and its answer. The host resumes us when it is safe.
        MarkLineActivity();
        if (transferDepth_ > 0) --transferDepth_;
        return 1;
      case kQueryAfterParamDownload:
        parameterLines_.clear();
        return 1;
      case kQueryConfigAssistantOffered:
        return 1;
      case kQueryOpenConfigWindow:
        ShowConfigWindow();
        return 1;
      case kQueryTuningAssistantOffered:
        return MakeTuningCommands() ? 1 : 0;
      case kQueryOpenTuningAssistant:
        return OpenTuning() ? 1 : 0;
      case kQueryTuningRuns:
        return tuning_ ? tuning_->Runs() : 0;
      case kQuerySamples: return samples_;
      case kQueryTraceTimeouts: return traceTimeouts_;
      case kQueryLastValue1: return lastValue1_;
      case kQueryLastValue2: return lastValue2_;
      case kQueryTraceRunning: return trace_.IsRunning() ? 1 : 0;
      case kQueryRefreshes: return refreshes_;
      case kQueryConsumedLines: return consumedLines_;
      case kQueryNodeNr: return nodeNr_;
      case kQueryParam1: return choice_.Param1;
      case kQueryParam2: return choice_.Param2;
      case kQueryUnsolicitedResults: return unsolicitedResults_;
      case kQueryConfigWindowShown: return configWindow_ && configWindow_->isVisible() ? 1 : 0;
      case kQueryBackgroundRunning: return BackgroundAllowed() ? 1 : 0;
      default:
        return KindQuery(code);
    }
  });
}

}  // namespace ctrlkind
