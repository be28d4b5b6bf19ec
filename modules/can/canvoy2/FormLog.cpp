/*
 * Keeps the CAN log either in a Qt window or in plain members. The constructor builds the window
 * only on the GUI thread of a QApplication. Show and Add use it from that thread and fall back to
 * the headless members otherwise.
 */
#include "FormLog.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QThread>
#include <QVBoxLayout>
#include <QWidget>

namespace canvoy2 {

namespace {
bool OnGuiThread() { return qApp && QThread::currentThread() == qApp->thread(); }
}  // namespace

FormLog::FormLog() {
  // A plain QCoreApplication cannot carry widgets, so the cast must succeed too; otherwise both
  // pointers stay null.
  if (!OnGuiThread() || !qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  form_ = new QWidget(nullptr);
  form_->setObjectName("TFormLog");
  form_->setWindowTitle(QString::fromUtf8("CAN-Kommunikationsprotokoll"));
  form_->resize(608, 373);
  auto* layout = new QVBoxLayout(form_);
  layout->setContentsMargins(0, 0, 0, 0);
  memo_ = new QPlainTextEdit(form_);
  memo_->setObjectName("Memo1");
  memo_->setReadOnly(true);
  memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  layout->addWidget(memo_);
}

// Deleting the window also deletes its children, the layout and memo_.
FormLog::~FormLog() { delete form_; }

bool FormLog::Visible() const { return form_ ? form_->isVisible() : headlessVisible_; }

void FormLog::Show() {
  if (form_ && OnGuiThread())
    form_->show();
  else
    headlessVisible_ = true;
}

void FormLog::Add(const QString& line) {
  if (memo_ && OnGuiThread())
    memo_->appendPlainText(line);
  else
    headlessLines_ << line;
}

QStringList FormLog::Lines() const {
  if (memo_) return memo_->toPlainText().split('\n', Qt::SkipEmptyParts);
  return headlessLines_;
}

}  // namespace canvoy2
