#include "SerialKind.h"

#include <optional>
#include <utility>

#include "TuningGasi.h"
#include "platform/Timeouts.h"

namespace ctrlkind {
namespace {

constexpr int kPanelDrive = 2;
constexpr int kPanelNode = 3;
constexpr int kPanelProgram = 4;

constexpr int kTextConnected = 1005;
constexpr int kTextDisabled = 1010;
constexpr int kTextEnabled = 1011;
constexpr int kTextDiprog = 1012;
constexpr int kTextEnprog = 1013;
constexpr int kNodeLost = 999;

bool IsProgramCommand(const std::string& c) {
  return c == "ENPROG" || c == "DIPROG" || c == "PROGSEQ" || c == "GPROGSEQ" || c == "STEPPROG";
}

// A decimal number that makes up all of `s`, within 0 .. max.
std::optional<int32_t> Whole(const std::string& s, int32_t max) {
  if (s.empty() || s.size() > 9) return std::nullopt;
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  const long v = std::stol(s);
  return v <= max ? std::optional<int32_t>(static_cast<int32_t>(v)) : std::nullopt;
}

// "TRIGGER <code>" or "TRIGGER <code> N<node>": the code and the node (-1 = none named).
std::optional<std::pair<int32_t, int32_t>> TriggerLine(std::string line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\n')) line.pop_back();
  static const std::string kWord = "TRIGGER ";
  if (line.compare(0, kWord.size(), kWord) != 0) return std::nullopt;
  const std::string rest = line.substr(kWord.size());
  const size_t blank = rest.find(' ');
  const std::optional<int32_t> code = Whole(rest.substr(0, blank), 65535);
  if (!code) return std::nullopt;
  if (blank == std::string::npos) return std::make_pair(*code, -1);
  const std::string node = rest.substr(blank + 1);
  if (node.size() < 2 || node[0] != 'N') return std::nullopt;
  const std::optional<int32_t> nr = Whole(node.substr(1), 255);
  if (!nr) return std::nullopt;
  return std::make_pair(*code, *nr);
}

}  // namespace

SerialKindForm::SerialKindForm(QWidget* owner, bool motionController)
    : CtrlKindForm(owner), motion_(motionController) {
  HostTraceWindow(SerialTraceOffer());
}

int32_t SerialKindForm::Judge(const CommandTyp& command) {
  if (command.Command == "TRANSMIT") return kFilterBlock;
  if (!motion_ && IsProgramCommand(command.Command)) return kFilterBlock;
  return command.NodeNr >= 0 ? kFilterSend : kFilterSendWithPrefix;
}

bool SerialKindForm::ConsumeLine(const std::string& line) {
  const auto event = TriggerLine(line);
  if (!event || (event->second >= 0 && event->second != NodeNr())) return false;
  if (TraceHosting* trace = TraceHost()) trace->TriggerEvent(event->first);
  return true;
}

void SerialKindForm::CommandGoingOut(const CommandTyp& command) {
  if (!ForThisNode(command)) return;
  const std::string& c = command.Command;
  if (c == "EN") PostStatus(kPanelDrive, kTextEnabled);
  else if (c == "DI") PostStatus(kPanelDrive, kTextDisabled);
  else if (motion_ && c == "ENPROG") PostStatus(kPanelProgram, kTextEnprog);
  else if (motion_ && c == "DIPROG") PostStatus(kPanelProgram, kTextDiprog);
}

std::vector<CtrlKindForm::Parameter> SerialKindForm::Parameters() const {
  // Maximum speed, acceleration, deceleration, velocity-controller gain and
  // integral term; motion controllers add the position-controller gain and
  // the two position limits.
  std::vector<Parameter> list = {{"SP", "GSP"}, {"AC", "GAC"}, {"DEC", "GDEC"}, {"POR", "GPOR"}, {"I", "GI"}};
  if (motion_) {
    list.push_back({"PP", "GPP"});
    list.push_back({"LL", "GLL"});
    list.push_back({"LR", "GLR"});
  }
  return list;
}

void SerialKindForm::RefreshStatus() {
  std::optional<std::string> answer = Exchange("VER", zplat::TimeoutMs("CtrlKindStatus", 500));
  PostStatus(kPanelNode, answer ? kTextConnected : kNodeLost);
}

bool SerialKindForm::DebugCommand(const char* command, int stringNo) {
  // The answer is awaited, so that it cannot end up in a listing the
  // debugger reads right after.
  bool answered = Exchange(command, zplat::TimeoutMs("CtrlKindDebug", 500)).has_value();
  PostStatus(kPanelProgram, stringNo);
  return answered;
}

void SerialKindForm::ProgramDownloadBracket(bool opening) {
  // A motion controller stores the lines between PROGSEQ and END as its
  // program; without them it would run each line as it arrives. The closing
  // answer is the transfer's to wait for.
  if (motion_) SendOnly(opening ? "PROGSEQ" : "END");
}

std::unique_ptr<TCmdInterfaceGasi> SerialKindForm::MakeTuningCommands() {
  return std::make_unique<SerialGasi>(
      [this](const std::string& c) { return Exchange(c, zplat::TimeoutMs("CtrlKindTuning", 500)); });
}

int32_t SerialKindForm::KindQuery(int32_t code) {
  if (!motion_) return 0;
  switch (code) {
    case kQueryDebuggerOffered:
      return 1;
    case kQueryDebugRun:
      return DebugCommand("ENPROG", kTextEnprog) ? 1 : 0;
    case kQueryDebugStop:
    case kQueryDebugPause:
      return DebugCommand("DIPROG", kTextDiprog) ? 1 : 0;
    case kQueryDebugStep:
      return DebugCommand("STEPPROG", kTextDiprog) ? 1 : 0;
    default:
      return 0;
  }
}

}  // namespace ctrlkind
