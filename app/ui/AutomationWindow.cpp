#include "ui/AutomationWindow.h"

#include <QAction>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTreeWidget>
#include <QUrl>

#include "platform/Codec1252.h"
#include "platform/Dialogs.h"
#include "ui/StatusLine.h"
#include "ui/TMainForm.h"
#include "ui_TMainForm.h"

void TMainFormAutomation::ShowOnline() { form_->ShowOnline(); }
void TMainFormAutomation::ShowOffline(int32_t markPort) { form_->ShowOffline(markPort); }
void TMainFormAutomation::RepaintNow() { form_->RepaintNow(); }
TMainFormAutomation::TMainFormAutomation(TMainForm* form) : form_(form) {}
void TMainFormAutomation::WriteHistory(const std::string& text) { form_->WriteHistory(text, false); }

bool TMainFormAutomation::NodeSearchEnabled() const { return form_->Form()->TerminalKnotensuche1->isEnabled(); }
void TMainFormAutomation::SetNodeSearchEnabled(bool on) { form_->Form()->TerminalKnotensuche1->setEnabled(on); }
void TMainFormAutomation::ScanNodes(bool initFlag) { form_->ScanNodes(initFlag); }

// Only the first entry with this text counts, even if it has no children. The item after it in the
// list is taken as its first child, so TreeItems must list a parent directly before its children.
void TMainFormAutomation::ConnectFirstNodeOf(const std::string& name) {
  const QString text = zplat::FromAnsi(name);
  const std::vector<QTreeWidgetItem*> items = form_->TreeItems();
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i]->text(0) != text) continue;
    if (items[i]->childCount() > 0 && i + 1 < items.size()) {
      QTreeWidget* tree = form_->Form()->TreeView1;
      QTreeWidgetItem* next = items[i + 1];
      tree->setCurrentItem(next);
      // Exactly what a double click on it does.
      form_->TreeView1DblClick();
    }
    return;
  }
}

// Empty text switches the simple panel off again. The repaint shows the change even if the caller
// does not return to the event loop soon.
void TMainFormAutomation::SetStatusSimpleText(const std::string& text) {
  TStatusLine* s = form_->StatusLine();
  s->SetSimpleText(zplat::FromAnsi(text));
  s->SetSimplePanel(!text.empty());
  s->repaint();
}

// Handles user input too, so other handlers may run before this returns.
void TMainFormAutomation::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void TMainFormAutomation::ShowExceptionBox(const std::string& message) {
  zplat::MessageBox(zplat::FromAnsi(message), zplat::MsgIcon::Error, zplat::MsgButtons::OK);
}

void TMainFormAutomation::ShellOpen(const std::string& target) {
  // The text names one file or program; it is never split into arguments
  // and never handed to a shell.
  const QString t = zplat::FromAnsi(target).trimmed();
  if (t.isEmpty()) return;
  QString program;
  const QFileInfo fi(t);
  // An executable file comes first, with relative names taken from the current directory; then a
  // bare name is looked up in the search path. Anything else, such as "docs/manual.pdf", goes to
  // the desktop's handler below.
  if (fi.isFile() && fi.isExecutable()) program = fi.absoluteFilePath();
  else if (!t.contains(QLatin1Char('/'))) program = QStandardPaths::findExecutable(t);
  if (!program.isEmpty()) {
    QProcess::startDetached(program, {}, QDir::currentPath());
    return;
  }
  QDesktopServices::openUrl(QUrl::fromUserInput(t, QDir::currentPath(), QUrl::AssumeLocalFile));
}
