#pragma once
// The program debugger: downloads the file window's program, checks it
// against the controller, and marks the rejected line (red) or the line the
// controller executes (green). The controller side goes through the
// controller-type plug-in's query codes.
//
// A mark is a format of the line's layout, not of the text: it is no edit,
// so it changes neither the modified flag nor the undo history, and sends
// no change event.
#include <QColor>
#include <cstdint>
#include <string>
#include <vector>

class QPlainTextEdit;

// What the debugger needs of the application object.
class TProgSeqHost {
 public:
  virtual ~TProgSeqHost() = default;
  virtual void SendProgramFile(const std::vector<std::string>& lines) = 0;
  // mode 0: first differing line; mode 1: the line at the program counter;
  // both 1-based, 0 none, -1 no answer, -2 no program. unlisted (mode 0,
  // may be null): the first command line left over when the controller's
  // listing was used up, 0 none.
  virtual int32_t CompareWithController(const std::vector<std::string>& lines, int32_t mode, int32_t* unlisted) = 0;
  virtual int32_t CtrlTypeQuery(int32_t code) = 0;
};

class TProgSeqDebugger {
 public:
  static constexpr int32_t kQueryRun = 4;
  static constexpr int32_t kQueryStop = 5;
  static constexpr int32_t kQueryPause = 6;
  static constexpr int32_t kQueryStep = 7;
  static QColor Rejected() { return QColor(255, 0, 0); }
  static QColor Current() { return QColor(0, 128, 0); }

  explicit TProgSeqDebugger(TProgSeqHost* host) : host_(host) {}

  int32_t MarkedLine = -1;
  QPlainTextEdit* Editor = nullptr;

  bool LoadAndCheck(QPlainTextEdit* editor);
  void RunProgram();
  // false when the controller no longer answers (it was told).
  bool PauseProgram(QPlainTextEdit* editor);
  void StopProgram();
  bool StepProgram(QPlainTextEdit* editor);
  void MarkLine(int line, const QColor& colour);
  void UnmarkLine();
  void ClearAllMarks();
  int LineStart(int line) const;
  int LineEnd(int line) const;

  static std::vector<std::string> Lines(const QPlainTextEdit* editor);

 private:
  // Pause and step: the line at the program counter, green.
  bool MarkProgramCounter();
  // Sets (or with no colour clears) the mark of one line.
  void Format(int line, const QColor* colour);
  TProgSeqHost* host_;
};
