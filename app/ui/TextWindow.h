#pragma once
// The text windows of the main window (history, file, upload): plain
// text with per-line bold, counted in lines the way the history limits
// need it.
#include <QPlainTextEdit>

class TTextWindow : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit TTextWindow(QWidget* parent = nullptr);
  // Appends one line in bold or normal style (formats are set explicitly,
  // so bold never carries over into the next line).
  void AppendLine(const QString& line, bool bold);
  // 0 for an empty window; a final empty line is not counted.
  int LineCount() const;
  // Characters of the text, one per line break.
  int TextLength() const;
  void ScrollLineDown();
  void CaretToEnd();
  QStringList Lines() const;

 private:
  static constexpr int kWritten = 1;  // block user state of an appended line
};
