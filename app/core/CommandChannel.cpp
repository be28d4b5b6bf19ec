// The text conversation with the controller.
#include <climits>

#include "core/ZorvanApp.h"
#include "platform/Tick.h"
#include "platform/Timeouts.h"

namespace {
// Control characters count as blank too. The parameter is unsigned so that bytes from 0x80 up,
// such as umlauts, are not seen as negative and trimmed.
bool IsBlank(unsigned char c) { return c <= ' '; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsComment(char c) { return c == ';' || c == '\''; }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
}  // namespace

// Splits a line into node, command and argument: "12 mov_abs x -50" gives NodeNr 12, Command
// MOV_ABS and Argument -50. Line keeps the trimmed text, comment included.
void TZorvanApp::ParseCommandLine(const std::string& line, CommandTyp& out) {
  std::size_t b = 0, e = line.size();
  while (b < e && IsBlank(static_cast<unsigned char>(line[b]))) ++b;
  while (e > b && IsBlank(static_cast<unsigned char>(line[e - 1]))) --e;
  const std::string s = line.substr(b, e - b);
  // Defaults come first because a comment sign ends parsing early; "5 ;go" leaves the command
  // empty.
  out.NodeNr = -1;
  out.Command.clear();
  out.Argument.clear();
  out.Line = s;
  std::size_t i = 0;
  const std::size_t n = s.size();
  // Node number: digits at the very start.
  long long node = 0;
  bool valid = false;
  while (i < n && IsDigit(s[i])) {
    // Digits stop accumulating once the value passes INT32_MAX, so node cannot overflow; a number
    // that large leaves NodeNr at -1.
    if (node <= INT32_MAX) node = node * 10 + (s[i] - '0');
    valid = true;
    ++i;
  }
  if (valid && node <= INT32_MAX) out.NodeNr = static_cast<int32_t>(node);
  // Command word.
  while (i < n && !IsLetter(s[i])) {
    if (IsComment(s[i])) return;
    ++i;
  }
  while (i < n && (IsLetter(s[i]) || s[i] == '_')) out.Command += Upper(s[i++]);
  // Argument: the first run of digits and minus signs.
  while (i < n && !IsDigit(s[i]) && s[i] != '-') {
    if (IsComment(s[i])) return;
    ++i;
  }
  while (i < n && (IsDigit(s[i]) || s[i] == '-')) out.Argument += s[i++];
}

// Without a plug-in, or while a script runs, the result is 1: send unchanged.
int32_t TZorvanApp::FilterCommand(const std::string& text) {
  TControllerTypBasisForm* plugin = ControllerForm();
  if (!plugin || (mainWindow_ && mainWindow_->IsScriptRunning())) return 1;
  CommandTyp cmd;
  ParseCommandLine(text, cmd);
  return plugin->FilterCommand(cmd);
}

// Returns 0 when nothing was sent, 1 for text sent as it is, 2 for text sent with the node prefix.
int32_t TZorvanApp::SendToController(const std::string& text) {
  const int32_t v = FilterCommand(text);
  if (v <= 0) return 0;
  if (TControllerTypBasisForm* plugin = ControllerForm()) plugin->BeforeSend();
  const std::string out = v == 2 ? Ini.NodePrefix + text : text;
  // For 3 and above the text is not sent here and no answer is owed.
  if (v >= 3) return 3;
  if (!protocol_.SendMotionCommand(out)) return 0;
  // Counted from the end of the send: a slow send (an XOFF from the drive)
  // must not eat up the time the answer is owed.
  answerOwed_ = true;
  answerOwedAt_ = zplat::GetTickCount();
  return v;
}

bool TZorvanApp::AnswerOwed() const {
  return answerOwed_ &&
         !zplat::TickElapsed(answerOwedAt_, static_cast<uint32_t>(zplat::TimeoutMs("AnswerOwed", 2000)));
}

int32_t TZorvanApp::WaitForAnswer(int32_t timeoutMs, int32_t mode, std::string& answer) {
  char buffer[kAnswerBufferSize];
  const int32_t r = protocol_.WaitMotionAnswer(timeoutMs, mode, buffer);
  // Cleared after a time-out as well, so one lost answer does not keep AnswerOwed true.
  answerOwed_ = false;
  if (r > 0) {
    answer = buffer;
    return r;
  }
  answer.clear();
  return 0;
}

void TZorvanApp::TakeReceivedLines(std::vector<std::string>& lines) {
  lines.clear();
  // Swapping with the emptied vector hands over the lines and leaves the queue empty.
  lines.swap(lineQueue_);
}

void TZorvanApp::SuspendBackground() {
  if (TControllerTypBasisForm* plugin = ControllerForm()) plugin->SuspendBackground();
}

void TZorvanApp::ResumeBackground() {
  // Unlike suspending, resuming needs a live connection.
  if (TControllerTypBasisForm* plugin = ControllerForm(); plugin && connected_) plugin->ResumeBackground();
}
