#pragma once
// The hidden log window "CAN-Kommunikationsprotokoll". Without a
// QApplication (or off its thread) the lines and the visible flag are kept
// in a stand-in, so the module works headless.
#include <QString>
#include <QStringList>
#include <memory>

class QWidget;
class QPlainTextEdit;

namespace canvoy2 {

class FormLog {
 public:
  FormLog();
  ~FormLog();
  bool Visible() const;
  void Show();
  void Add(const QString& line);
  QStringList Lines() const;

 private:
  QWidget* form_ = nullptr;
  QPlainTextEdit* memo_ = nullptr;
  bool headlessVisible_ = false;
  QStringList headlessLines_;
};

}  // namespace canvoy2
