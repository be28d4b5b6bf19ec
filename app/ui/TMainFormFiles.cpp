// The file and upload windows of the main window: new, open, save, save
// as, the recent files, the save question, search and replace, the edit
// actions, and what the transfer engine needs of the windows.
#include <QCoreApplication>
#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <exception>

#include "core/MainStrings.h"
#include "core/ProgramFile.h"
#include "core/ZorvanApp.h"
#include "platform/Codec1252.h"
#include "platform/Dialogs.h"
#include "platform/Guarded.h"
#include "ui/ErrorBox.h"
#include "ui/FindReplaceDialog.h"
#include "ui/TMainForm.h"
#include "ui/TextWindow.h"
#include "ui_TMainForm.h"

namespace {

void ShowError(const QString& text) { zplat::MessageBox(text, zplat::MsgIcon::Error, zplat::MsgButtons::OK); }

template <typename F>
void Guard(F&& f) {
  zplat::Guarded("file window", std::forward<F>(f), zui::ShowErrorBox);
}

// A plain substring test that ignores case: "Sub Main()" counts, and so does "sub mainloop". It
// marks a text as a script, which is offered the vbs extension on saving and is refused by
// GetTransferLines.
bool ContainsSubMain(const QStringList& lines) {
  for (const QString& l : lines)
    if (l.toUpper().contains(QLatin1String("SUB MAIN"))) return true;
  return false;
}

// Every line ends with a line break, so a final empty line survives; the
// empty block after the last break is no line of its own.
void SetLines(TTextWindow* w, const QStringList& lines) {
  // The lines A and B become "A\nB\n", which the document holds as three blocks, the last one
  // empty. TextLines drops that block again, so reading and saving give the same list.
  w->setPlainText(lines.isEmpty() ? QString() : lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
  w->document()->setModified(false);
}

// The lines of a window: block by block (the text of a block keeps every
// character), without the empty block after a final line break. Lines
// that the upload wrote (block state 1) always count.
QStringList TextLines(const TTextWindow* w) {
  QStringList out;
  const QTextDocument* d = w->document();
  // An empty document still has one block. It yields no lines, unless the upload wrote that block
  // as an empty line.
  if (d->isEmpty() && d->firstBlock().userState() != 1) return out;
  for (QTextBlock b = d->begin(); b.isValid(); b = b.next()) out << b.text();
  const QTextBlock last = d->lastBlock();
  // "A\n" has the blocks "A" and "" and yields one line; "A\n\n" yields "A" and one empty line.
  // Only a single trailing block is removed.
  if (out.size() > 0 && last.text().isEmpty() && last.userState() != 1) out.removeLast();
  return out;
}

// The save dialog opens on the filter and with the default extension that
// the last preparation chose; it asks about overwriting for the name that
// will be written, the extension included.
QString AskSaveAsName(TMainForm* form) {
  zplat::SaveFileOptions o;
  o.title = QCoreApplication::translate("TMainForm", "Speichern unter");
  o.filter = zcore::LoadStr(74);
  o.filterIndex = form->SaveFilterIndex;
  o.defaultExt = form->SaveDefaultExt;
  o.overwritePrompt = true;
  return zplat::GetSaveFileName(o, form);
}

zcore::TextEncoding EncodingOf(bool utf8) { return utf8 ? zcore::TextEncoding::Utf8Bom : zcore::TextEncoding::Ansi; }

}  // namespace

void TMainForm::SetupFileActions() {
  Ui::TMainForm* u = ui_;
  const struct {
    QAction* action;
    const char* tip;
  } tips[] = {
      {u->FileNew1, QT_TR_NOOP("Neu|Neue Datei erzeugen")},
      {u->FileOpen1, QT_TR_NOOP("Öffnen|Vorhandene Datei öffnen")},
      {u->FileSave1, QT_TR_NOOP("Speichern|Aktuelle Datei speichern")},
      {u->FileSaveAs1, QT_TR_NOOP("Speichern unter|Aktuelle Datei unter neuem Namen speichern")},
      {u->FileExit1, QT_TR_NOOP("Beenden|Programm beenden")},
      {u->EditUndo1, QT_TR_NOOP("Rückgängig|Letzte Änderung rückgängig machen")},
      {u->EditCut1, QT_TR_NOOP("Ausschneiden|Markierung ausschneiden und in die Zwischenablage legen")},
      {u->EditCopy1, QT_TR_NOOP("Kopieren|Markierung in die Zwischenablage kopieren")},
      {u->EditPaste1, QT_TR_NOOP("Einfügen|Text aus der Zwischenablage einfügen")},
      {u->EditFind1, QT_TR_NOOP("Suchen|Text suchen")},
      {u->EditReplace1, QT_TR_NOOP("Ersetzen|Text suchen und ersetzen")},
  };
  // The second half of a hint is what the status bar shows.
  for (const auto& t : tips) {
    const QString hint = QCoreApplication::translate("TMainForm", t.tip);
    t.action->setToolTip(hint.section(QLatin1Char('|'), 0, 0));
    t.action->setStatusTip(hint.section(QLatin1Char('|'), 1));
  }
  connect(u->FileNew1, &QAction::triggered, this, [this] { Guard([this] { FileNew1Execute(); }); });
  connect(u->FileOpen1, &QAction::triggered, this, [this] {
    Guard([this] {
      FileOpen1BeforeExecute();
      const QString path = zplat::GetOpenFileName(tr("Öffnen"), zcore::LoadStr(73), QString(), QString(), this);
      if (!path.isEmpty()) FileOpen1Accept(path);
    });
  });
  connect(u->FileSave1, &QAction::triggered, this, [this] { Guard([this] { FileSave1Execute(); }); });
  connect(u->FileSaveAs1, &QAction::triggered, this, [this] {
    Guard([this] {
      FileSaveAs1BeforeExecute();
      const QString path = AskSaveAsName(this);
      if (!path.isEmpty()) FileSaveAs1Accept(path);
    });
  });
  for (QAction* a : {u->Recent1, u->Recent2, u->Recent3, u->Recent4, u->Recent5})
    connect(a, &QAction::triggered, this, [this, a] { Guard([this, a] { RecentExecute(a); }); });
  const struct {
    QAction* action;
    const char* method;
  } edits[] = {{u->EditUndo1, "undo"}, {u->EditCut1, "cut"}, {u->EditCopy1, "copy"}, {u->EditPaste1, "paste"}};
  for (const auto& e : edits) {
    const char* method = e.method;
    connect(e.action, &QAction::triggered, this, [method] {
      QWidget* w = QApplication::focusWidget();
      if (qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w)) QMetaObject::invokeMethod(w, method);
    });
  }
  connect(u->EditFind1, &QAction::triggered, this, [this] {
    TFindReplaceDialog* d = SearchDialog(false);
    d->show();
    d->raise();
  });
  connect(u->EditReplace1, &QAction::triggered, this, [this] {
    TFindReplaceDialog* d = SearchDialog(true);
    d->show();
    d->raise();
  });
  fileCaption_ = zcore::LoadStr(25);
}

// ---- the question before text is discarded ------------------------------------

bool TMainForm::AskSaveChanges(QWidget*) { return AskSaveChanges(); }

// Looks at the active tab only, so callers that are about to replace a window's text must bring
// its tab to the front first. The history never raises the question.
bool TMainForm::AskSaveChanges() {
  QWidget* tab = ui_->PageControl1->currentWidget();
  const bool fileChanged = tab == ui_->SheetDatei && ui_->RichEdit2->document()->isModified();
  const bool uploadChanged = tab == ui_->SheetUpload && ui_->RichEdit3->document()->isModified();
  if (!fileChanged && !uploadChanged) return true;
  const int r = zplat::MessageBox(zcore::LoadStr(20), zplat::MsgIcon::Question, zplat::MsgButtons::YesNoCancel,
                                  windowTitle(), 0, this);
  // No means the text may go. Cancel, or any answer other than Yes, keeps it and makes the caller
  // stop.
  if (r == zplat::IDNO) return true;
  if (r != zplat::IDYES) return false;
  // Only text that really was saved may be discarded: a cancelled save-as
  // dialog or a failed write keeps it.
  return FileSave1Execute();
}

// ---- new, open, recent ---------------------------------------------------------

void TMainForm::FileNew1Execute() {
  QWidget* tab = ui_->PageControl1->currentWidget();
  if (tab == ui_->SheetHistorie) {
    ui_->RichEdit1->clear();
  } else if (tab == ui_->SheetDatei) {
    if (!AskSaveChanges()) return;
    ui_->RichEdit2->clear();
    FileIsUtf8 = false;
    SetFileCaption(QString());
    LeaveProgramEdit();
    ui_->RichEdit2->document()->setModified(false);
  } else if (tab == ui_->SheetUpload) {
    if (!AskSaveChanges()) return;
    ui_->RichEdit3->clear();
    ui_->RichEdit3->document()->setModified(false);
  }
}

void TMainForm::FileOpen1BeforeExecute() {}

void TMainForm::FileOpen1Accept(const QString& path) {
  // Needed before the question: with another tab in front, AskSaveChanges would not notice unsaved
  // text in the file window.
  SetActiveTab(ui_->SheetDatei);
  if (!AskSaveChanges()) return;
  // Also makes the file window writable again. Without that, RichEdit2Change would ignore the
  // newly loaded text and NeedsDownload could stay 0 for a different program.
  LeaveProgramEdit();
  if (!ReadIntoFileWindow(path)) return;
  AddRecentFile(path);
  ui_->RichEdit2->setFocus();
}

void TMainForm::RecentExecute(QObject* sender) {
  QAction* recent[kRecentCount] = {ui_->Recent1, ui_->Recent2, ui_->Recent3, ui_->Recent4, ui_->Recent5};
  int index = -1;
  for (int i = 0; i < kRecentCount; ++i)
    if (sender == recent[i] && sender->objectName() == QStringLiteral("Recent%1").arg(i + 1)) index = i;
  if (index < 0) return;
  const QString path = Ini.Recent[static_cast<std::size_t>(index)];
  SetActiveTab(ui_->SheetDatei);
  if (!AskSaveChanges()) return;
  LeaveProgramEdit();
  if (!ReadIntoFileWindow(path)) return;
  ui_->RichEdit2->setFocus();
}

void TMainForm::LoadFileIntoFileWindow(const QString& path) {
  if (ReadIntoFileWindow(path)) AddRecentFile(path);
}

bool TMainForm::ReadIntoFileWindow(const QString& path) {
  // The whole file is read before the window changes.
  QStringList lines;
  QString error;
  zcore::TextEncoding enc = zcore::TextEncoding::Ansi;
  if (!zcore::ReadTextFile(path, lines, error, &enc)) {
    ShowError(error);
    return false;
  }
  FileIsUtf8 = enc == zcore::TextEncoding::Utf8Bom;
  SetLines(ui_->RichEdit2, lines);
  SetFileCaption(path);
  ui_->RichEdit2->document()->setModified(false);
  return true;
}

// ---- save ------------------------------------------------------------------------

bool TMainForm::FileSave1Execute() {
  if (ui_->PageControl1->currentWidget() == ui_->SheetDatei && !FileName.isEmpty()) {
    QString error;
    if (!zcore::WriteTextFile(FileName, TextLines(ui_->RichEdit2), error, EncodingOf(FileIsUtf8))) {
      ShowError(error);
      return false;
    }
    ui_->RichEdit2->document()->setModified(false);
    return true;
  }
  FileSaveAs1BeforeExecute();
  const QString path = AskSaveAsName(this);
  if (path.isEmpty()) return false;
  return FileSaveAs1Accept(path);
}

void TMainForm::FileSaveAs1BeforeExecute() {
  // For the other tabs the last values stay, which lets an upload keep the extension PrepareUpload
  // chose for it.
  if (ui_->PageControl1->currentWidget() != ui_->SheetDatei) return;
  // The caption decides before the content does. The comparison is case-sensitive, so "PROG.MCL"
  // matches none of the endings and falls through to the script test; if that fails too, the
  // previous extension and filter remain.
  const QString& c = fileCaption_;
  if (c.endsWith(QLatin1String(".vbs"))) {
    SaveDefaultExt = QStringLiteral("vbs");
    SaveFilterIndex = 3;
  } else if (c.endsWith(QLatin1String(".mcp"))) {
    SaveDefaultExt = QStringLiteral("mcp");
    SaveFilterIndex = 2;
  } else if (c.endsWith(QLatin1String(".mcl"))) {
    SaveDefaultExt = QStringLiteral("mcl");
    SaveFilterIndex = 1;
  } else if (ContainsSubMain(TextLines(ui_->RichEdit2))) {
    SaveDefaultExt = QStringLiteral("vbs");
    SaveFilterIndex = 3;
  }
}

bool TMainForm::SaveActiveTab(const QString& path) {
  QWidget* tab = ui_->PageControl1->currentWidget();
  TTextWindow* w = tab == ui_->SheetDatei ? ui_->RichEdit2 : tab == ui_->SheetUpload ? ui_->RichEdit3 : ui_->RichEdit1;
  QString error;
  const zcore::TextEncoding enc = tab == ui_->SheetDatei ? EncodingOf(FileIsUtf8) : zcore::TextEncoding::Ansi;
  if (!zcore::WriteTextFile(path, TextLines(w), error, enc)) {
    ShowError(error);
    return false;
  }
  return true;
}

bool TMainForm::FileSaveAs1Accept(const QString& path) {
  QWidget* tab = ui_->PageControl1->currentWidget();
  // Written first: after a failure the caption, the recent files and the modified flag are
  // unchanged.
  if (!SaveActiveTab(path)) return false;
  // Only the file window takes over the new name. Saving an upload clears its modified flag but
  // does not make it the open file.
  if (tab == ui_->SheetDatei) {
    SetFileCaption(path);
    AddRecentFile(path);
    ui_->RichEdit2->document()->setModified(false);
  } else if (tab == ui_->SheetUpload) {
    ui_->RichEdit3->document()->setModified(false);
  }
  return true;
}

// ---- caption and recent files ----------------------------------------------------

void TMainForm::SetFileCaption(const QString& name) {
  fileCaption_ = name.isEmpty() ? zcore::LoadStr(25) : QFileInfo(name).fileName();
  QString shown = fileCaption_;
  // A tab text treats a single & as a shortcut mark, so "A&B.mcl" is shown through "A&&B.mcl". The
  // replacement changes the string in place and therefore works on a copy; fileCaption_ keeps the
  // real name.
  ui_->PageControl1->setTabText(ui_->PageControl1->indexOf(ui_->SheetDatei), shown.replace(QLatin1Char('&'), QStringLiteral("&&")));
  FileName = name;
}

void TMainForm::AddRecentFile(const QString& name) {
  const QString& path = name;
  auto& r = Ini.Recent;
  int found = -1;
  for (int k = 0; k < kRecentCount; ++k)
    if (r[static_cast<std::size_t>(k)] == path) found = k;
  if (found < 0) {
    for (int k = 0; k < kRecentCount - 1; ++k) r[static_cast<std::size_t>(k)] = r[static_cast<std::size_t>(k + 1)];
  } else if (found < kRecentCount - 1) {
    r[static_cast<std::size_t>(found)] = r[kRecentCount - 1];
  }
  r[kRecentCount - 1] = path;
  QAction* recent[kRecentCount] = {ui_->Recent1, ui_->Recent2, ui_->Recent3, ui_->Recent4, ui_->Recent5};
  for (int k = 0; k < kRecentCount; ++k) {
    const QString& p = r[static_cast<std::size_t>(k)];
    recent[k]->setText(QFileInfo(p).fileName());
    recent[k]->setToolTip(p);
    recent[k]->setStatusTip(p);
  }
  UpdateRecentActions();
}

void TMainForm::UpdateRecentActions() {
  for (QAction* a : {ui_->Recent1, ui_->Recent2, ui_->Recent3, ui_->Recent4, ui_->Recent5})
    a->setVisible(!a->text().isEmpty());
}

// ---- what the transfer needs ---------------------------------------------------------

void TMainForm::WriteUpload(const std::string& line) {
  TTextWindow* u = ui_->RichEdit3;
  // Transfer lines are ANSI strings; they are converted here for display and back again in
  // GetTransferLines.
  u->AppendLine(zplat::FromAnsi(line), false);
  u->ScrollLineDown();
  u->CaretToEnd();
}

bool TMainForm::PrepareUpload(TUploadKind kind) {
  SetActiveTab(ui_->SheetUpload);
  if (!AskSaveChanges()) return false;
  ui_->RichEdit3->clear();
  if (kind == TUploadKind::Program) {
    SaveDefaultExt = QStringLiteral("mcl");
    SaveFilterIndex = 1;
  } else if (kind == TUploadKind::Parameters) {
    SaveDefaultExt = QStringLiteral("mcp");
    SaveFilterIndex = 2;
  } else {
    SaveFilterIndex = 0;
  }
  return true;
}

bool TMainForm::GetTransferLines(std::vector<std::string>& lines, bool forDownload) {
  QWidget* tab = ui_->PageControl1->currentWidget();
  if (tab == ui_->SheetHistorie || !forDownload) {
    SetActiveTab(ui_->SheetDatei);
    tab = ui_->SheetDatei;
  }
  TTextWindow* source = ui_->RichEdit3;
  if (tab == ui_->SheetDatei) {
    if (ContainsSubMain(TextLines(ui_->RichEdit2))) {
      zplat::MessageBox(zcore::LoadStr(15), zplat::MsgIcon::Error, zplat::MsgButtons::OK, windowTitle(), 0, this);
      return false;
    }
    source = ui_->RichEdit2;
  }
  const QStringList text = TextLines(source);
  if (text.isEmpty()) {
    zplat::MessageBox(zcore::LoadStr(13), zplat::MsgIcon::Error, zplat::MsgButtons::OK, windowTitle(), 0, this);
    return false;
  }
  if (forDownload) {
    // A character the controller's code page cannot carry would go out as
    // "?": the person hears of it before anything is sent.
    if (const int bad = zcore::FirstUnsendableLine(text); bad >= 0) {
      zplat::MessageBox(zcore::UnsendableLineMessage(text, bad), zplat::MsgIcon::Error, zplat::MsgButtons::OK,
                        windowTitle(), 0, this);
      return false;
    }
    if (!AskSaveChanges()) return false;
    QString name;
    if (tab == ui_->SheetDatei) name = FileName.isEmpty() ? zcore::LoadStr(26) : FileName;
    else name = zcore::LoadStr(34);
    QString question = zcore::LoadStr(21);
    const int pos = question.indexOf(QStringLiteral("%s"));
    if (pos >= 0) question.replace(pos, 2, name);
    if (zplat::MessageBox(question, zplat::MsgIcon::Question, zplat::MsgButtons::YesNo, windowTitle(), 0, this) !=
        zplat::IDYES)
      return false;
  }
  lines.clear();
  lines.reserve(static_cast<std::size_t>(text.size()));
  for (const QString& l : text) lines.push_back(zplat::ToAnsi(l));
  return true;
}

// ---- search and replace ------------------------------------------------------------

TFindReplaceDialog* TMainForm::SearchDialog(bool replace) {
  // A reference to the member, so the new dialog is stored there and used again on the next call.
  // The signals are connected in that same branch and thus only once; the form, as parent, deletes
  // the dialog.
  TFindReplaceDialog*& d = replace ? replaceDialog_ : findDialog_;
  if (!d) {
    d = new TFindReplaceDialog(replace, this);
    connect(d, &TFindReplaceDialog::Find, this, [this, d] { Guard([this, d] { FindDialogFind(d); }); });
    connect(d, &TFindReplaceDialog::Replace, this, [this, d] { Guard([this, d] { ReplaceInSearch(d, false); }); });
    connect(d, &TFindReplaceDialog::ReplaceAll, this, [this, d] { Guard([this, d] { ReplaceInSearch(d, true); }); });
  }
  return d;
}

namespace {
QTextDocument::FindFlags FlagsOf(const TFindReplaceDialog* d) {
  QTextDocument::FindFlags f;
  if (d->WholeWord()) f |= QTextDocument::FindWholeWords;
  if (d->MatchCase()) f |= QTextDocument::FindCaseSensitively;
  return f;
}
}  // namespace

void TMainForm::FindDialogFind(QObject* sender) {
  auto* d = qobject_cast<TFindReplaceDialog*>(sender);
  if (!d) return;
  QWidget* tab = ui_->PageControl1->currentWidget();
  TTextWindow* target = tab == ui_->SheetDatei ? ui_->RichEdit2 : tab == ui_->SheetUpload ? ui_->RichEdit3 : ui_->RichEdit1;
  QTextCursor from = target->textCursor();
  // Collapses the selection to the point where the search starts. With characters 10 to 14
  // selected, "find next" starts at 14; otherwise it starts at 10 and can find the same text
  // again.
  if (from.hasSelection() && d->FindNext()) from.setPosition(from.selectionEnd());
  else if (from.hasSelection()) from.setPosition(from.selectionStart());
  const int startLine = from.blockNumber();
  // An empty search text gives a null cursor and so ends in the "not found" message. The search
  // runs forward to the end of the text and does not wrap around.
  const QTextCursor hit = d->FindText().isEmpty() ? QTextCursor() : target->document()->find(d->FindText(), from, FlagsOf(d));
  if (hit.isNull()) {
    zplat::MessageBox(zcore::LoadStr(35), zplat::MsgIcon::Warning, zplat::MsgButtons::OK, windowTitle(), 0, this);
    return;
  }
  target->setTextCursor(hit);
  const int scroll = hit.blockNumber() - startLine - 2;
  if (scroll > 0) {
    for (int i = 0; i < scroll; ++i) target->ScrollLineDown();
  }
  target->ensureCursorVisible();
  activateWindow();
  raise();
}

void TMainForm::ReplaceInSearch(QObject* sender, bool all) {
  auto* d = qobject_cast<TFindReplaceDialog*>(sender);
  if (!d || d->FindText().isEmpty()) return;
  QWidget* tab = ui_->PageControl1->currentWidget();
  TTextWindow* target = tab == ui_->SheetDatei ? ui_->RichEdit2 : tab == ui_->SheetUpload ? ui_->RichEdit3 : ui_->RichEdit1;
  // Needed because edits through a QTextCursor ignore the widget's read-only state; otherwise a
  // program could be changed while it is being debugged.
  if (target->isReadOnly()) return;
  const QTextDocument::FindFlags flags = FlagsOf(d);
  const Qt::CaseSensitivity cs = d->MatchCase() ? Qt::CaseSensitive : Qt::CaseInsensitive;
  if (all) {
    // This cursor only brackets the edit block, which makes all replacements a single undo step.
    QTextCursor c(target->document());
    int count = 0;
    c.beginEditBlock();
    for (QTextCursor hit = target->document()->find(d->FindText(), 0, flags); !hit.isNull();
         hit = target->document()->find(d->FindText(), hit, flags)) {
      // After the insertion the cursor stands behind the new text and the next search starts
      // there. Replacing "a" by "aa" therefore ends instead of finding its own result.
      hit.insertText(d->ReplaceText());
      ++count;
    }
    c.endEditBlock();
    if (count == 0) zplat::MessageBox(zcore::LoadStr(35), zplat::MsgIcon::Warning, zplat::MsgButtons::OK, windowTitle(), 0, this);
    return;
  }
  QTextCursor sel = target->textCursor();
  // Replaces only when the selection is the search text itself. Otherwise this call just searches,
  // so the first click usually selects a hit and the second replaces it and moves on.
  if (sel.hasSelection() && QString::compare(sel.selectedText(), d->FindText(), cs) == 0) {
    sel.insertText(d->ReplaceText());
    // textCursor() returned a copy, so the moved cursor must be handed back to the window before
    // FindDialogFind reads it.
    target->setTextCursor(sel);
  }
  // Makes the search start behind a selection that did not match, rather than at its beginning.
  d->SetFindNext(true);
  FindDialogFind(d);
}
