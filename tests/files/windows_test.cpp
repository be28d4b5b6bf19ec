// The file and upload windows of the real main window: the save question,
// new, open, recent files, save and save as, what a transfer takes from
// the windows, search and replace, hints.
#include <QFile>
#include <QLineEdit>
#include <QStatusTipEvent>
#include <QTextBlock>

#include "FileBytes.h"
#include "UiFixture.h"
#include "core/MainStrings.h"
#include "ui/FindReplaceDialog.h"
#include "ui/StatusLine.h"
#include "ui/TextWindow.h"

using filestest::ReadBytes;
using filestest::WriteBytes;

class WindowsTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    MakeForm();
    zplat::ClearDialogLog();
  }
  QString P(const std::string& name) const { return QString::fromStdString(env->Path(name)); }
  TTextWindow* File() const { return ui()->RichEdit2; }
  TTextWindow* Upload() const { return ui()->RichEdit3; }
  TTextWindow* History() const { return ui()->RichEdit1; }
  QString FileTab() const { return ui()->PageControl1->tabText(ui()->PageControl1->indexOf(ui()->SheetDatei)); }
  // Loads a file through the open action's accept step.
  void Open(const QString& path, const QByteArray& bytes) {
    WriteBytes(path, bytes);
    form->FileOpen1Accept(path);
  }
  QStringList Boxes() const { return env->MessageTexts(); }
  // The lines a window shows (without the empty one after a final break).
  static QStringList TextLinesOf(const TTextWindow* w) {
    QStringList out = w->toPlainText().split(QLatin1Char('\n'));
    if (!out.isEmpty() && out.back().isEmpty()) out.removeLast();
    return out;
  }
  // Types a line at the end of a window, as the user would.
  static void Type(TTextWindow* w, const QString& line) {
    QTextCursor c(w->document());
    c.movePosition(QTextCursor::End);
    c.insertText(line + "\n");
  }
};

TEST_F(WindowsTest, SaveQuestionConsidersTheActiveTabOnly) {
  const QString path = P("a.mcl");
  Open(path, "V100\r\n");
  Type(File(), "M");
  ASSERT_TRUE(File()->document()->isModified());

  // History tab: no question.
  form->SetActiveTab(ui()->SheetHistorie);
  EXPECT_TRUE(form->AskSaveChanges());
  EXPECT_TRUE(Boxes().isEmpty());

  form->SetActiveTab(ui()->SheetDatei);
  env->QueueButton(zplat::IDCANCEL);
  EXPECT_FALSE(form->AskSaveChanges());
  env->QueueButton(zplat::IDNO);
  EXPECT_TRUE(form->AskSaveChanges());
  EXPECT_EQ(ReadBytes(path), QByteArray("V100\r\n")) << "No does not save";
  env->QueueButton(zplat::IDYES);
  EXPECT_TRUE(form->AskSaveChanges());
  EXPECT_EQ(ReadBytes(path), QByteArray("V100\r\nM\r\n")) << "Yes saves under the file's name";
  EXPECT_FALSE(File()->document()->isModified());
  EXPECT_TRUE(form->AskSaveChanges()) << "not modified: no question";
  EXPECT_EQ(Boxes(), QStringList(3, zcore::LoadStr(20)));
  EXPECT_EQ(env->Dialogs()[0].request.buttons, zplat::MsgButtons::YesNoCancel);
  EXPECT_EQ(env->Dialogs()[0].request.title, form->windowTitle());
}

TEST_F(WindowsTest, ACancelledOrFailedSaveKeepsTheText) {
  // The upload window has no file name: Yes opens the save-as dialog.
  form->WriteUpload("V100");
  form->SetActiveTab(ui()->SheetUpload);
  ASSERT_TRUE(Upload()->document()->isModified());
  env->QueueButton(zplat::IDYES);
  env->QueueCancel();  // the save-as dialog
  EXPECT_FALSE(form->AskSaveChanges()) << "nothing was saved, so nothing may be discarded";
  EXPECT_TRUE(Upload()->document()->isModified());

  // A write that fails counts as not saved either.
  env->QueueButton(zplat::IDYES);
  env->QueueText(P("no/such/folder/x.mcl"));
  EXPECT_FALSE(form->AskSaveChanges());
  EXPECT_EQ(Upload()->LineCount(), 1);
  EXPECT_TRUE(Upload()->document()->isModified());
}

TEST_F(WindowsTest, NewByTab) {
  form->WriteHistory(std::string("line"), false);
  form->SetActiveTab(ui()->SheetHistorie);
  form->FileNew1Execute();
  EXPECT_EQ(History()->LineCount(), 0);
  EXPECT_TRUE(Boxes().isEmpty()) << "the history is emptied without a question";

  Open(P("b.mcp"), "SP1\r\n");
  Type(File(), "AC5");
  env->QueueButton(zplat::IDCANCEL);
  form->FileNew1Execute();
  EXPECT_EQ(File()->LineCount(), 2) << "cancel keeps the window";
  EXPECT_EQ(FileTab(), "b.mcp");
  env->QueueButton(zplat::IDNO);
  form->FileNew1Execute();
  EXPECT_EQ(File()->LineCount(), 0);
  EXPECT_EQ(FileTab(), zcore::LoadStr(25));
  EXPECT_TRUE(form->FileName.isEmpty());
  EXPECT_FALSE(File()->document()->isModified());

  form->WriteUpload("x");
  form->SetActiveTab(ui()->SheetUpload);
  env->QueueButton(zplat::IDNO);
  form->FileNew1Execute();
  EXPECT_EQ(Upload()->LineCount(), 0);
  EXPECT_FALSE(Upload()->document()->isModified());
}

TEST_F(WindowsTest, OpenLoadsWholeFilesOrNothing) {
  const QString path = P("prog.mcl");
  Open(path, "\xEF\xBB\xBFV100\nM\rLA5\r\n");
  EXPECT_EQ(File()->toPlainText(), "V100\nM\nLA5\n");
  EXPECT_EQ(FileTab(), "prog.mcl");
  EXPECT_EQ(form->FileName, path);
  EXPECT_EQ(ui()->PageControl1->currentWidget(), ui()->SheetDatei);
  EXPECT_FALSE(File()->document()->isModified());
  EXPECT_EQ(Ini.Recent[4], path);
  EXPECT_TRUE(ui()->Recent5->isVisible());

  // Saved back: CR LF, no byte-order mark, nothing lost.
  ASSERT_TRUE(form->FileSave1Execute());
  EXPECT_EQ(ReadBytes(path), QByteArray("V100\r\nM\r\nLA5\r\n"));

  // A file that cannot be read: a message, the window as it was.
  form->FileOpen1Accept(P("missing.mcl"));
  ASSERT_EQ(Boxes().size(), 1);
  EXPECT_EQ(env->Dialogs()[0].request.icon, zplat::MsgIcon::Error);
  EXPECT_TRUE(Boxes()[0].contains("missing.mcl"));
  EXPECT_EQ(File()->toPlainText(), "V100\nM\nLA5\n");
  EXPECT_EQ(form->FileName, path);
  EXPECT_EQ(FileTab(), "prog.mcl");

  // Binary bytes and a trailing empty line come back as they were.
  QByteArray bytes("A\x01\x7F\x81\xA0\xFF");
  bytes.append('\0');
  bytes.append("B\r\n\r\n");
  const QString bin = P("bin.mcl");
  Open(bin, bytes);
  ASSERT_TRUE(form->FileSave1Execute());
  EXPECT_EQ(ReadBytes(bin), bytes);
}

TEST_F(WindowsTest, RecentFilesRotate) {
  QStringList paths;
  for (int i = 1; i <= 6; ++i) {
    paths << P("f" + std::to_string(i) + ".mcl");
    WriteBytes(paths.back(), "V1\r\n");
  }
  QAction* recent[5] = {ui()->Recent1, ui()->Recent2, ui()->Recent3, ui()->Recent4, ui()->Recent5};
  auto stored = [] {
    QStringList out;
    for (const auto& r : Ini.Recent) out << r;
    return out;
  };
  for (int i = 0; i < 3; ++i) form->FileOpen1Accept(paths[i]);
  EXPECT_EQ(stored(), (QStringList{"", "", paths[0], paths[1], paths[2]}));
  EXPECT_FALSE(recent[0]->isVisible());
  EXPECT_FALSE(recent[1]->isVisible());
  EXPECT_TRUE(recent[2]->isVisible());
  for (int i = 3; i < 6; ++i) form->FileOpen1Accept(paths[i]);
  EXPECT_EQ(stored(), (QStringList{paths[1], paths[2], paths[3], paths[4], paths[5]})) << "the oldest is dropped";
  // Opening entry 2 again swaps it with entry 5.
  form->FileOpen1Accept(paths[2]);
  EXPECT_EQ(stored(), (QStringList{paths[1], paths[5], paths[3], paths[4], paths[2]}));
  EXPECT_EQ(recent[1]->text(), "f6.mcl");
  EXPECT_EQ(recent[1]->toolTip(), paths[5]);
  EXPECT_EQ(recent[4]->text(), "f3.mcl");
  // The newest again: nothing moves.
  form->FileOpen1Accept(paths[2]);
  EXPECT_EQ(stored(), (QStringList{paths[1], paths[5], paths[3], paths[4], paths[2]}));
  // A recent entry opens its file and keeps the list's order.
  recent[0]->trigger();
  EXPECT_EQ(form->FileName, paths[1]);
  EXPECT_EQ(stored(), (QStringList{paths[1], paths[5], paths[3], paths[4], paths[2]}));
  // Another sender does nothing.
  form->RecentExecute(ui()->FileNew1);
  EXPECT_EQ(form->FileName, paths[1]);
}

TEST_F(WindowsTest, SaveAsChoosesExtensionFromTheCaption) {
  struct Row {
    QString caption;  // file name opened (caption), empty = none
    QByteArray text;
    QString ext;
    int index;
  };
  const Row rows[] = {
      {"a.vbs", "x", "vbs", 3},     {"a.mcp", "x", "mcp", 2},         {"a.mcl", "x", "mcl", 1},
      {"a.txt", "Sub Main\r\n", "vbs", 3}, {"A.MCL", "x", "vbs", 3}, {"A.MCP", "x", "vbs", 3},
  };
  for (const auto& r : rows) {
    Open(P(r.caption.toStdString()), r.text);
    form->FileSaveAs1BeforeExecute();
    EXPECT_EQ(form->SaveDefaultExt, r.ext) << r.caption.toStdString();
    EXPECT_EQ(form->SaveFilterIndex, r.index) << r.caption.toStdString();
  }
  // Upload tab: what the upload set stays.
  ASSERT_TRUE(form->PrepareUpload(TUploadKind::Parameters));
  form->FileSaveAs1BeforeExecute();
  EXPECT_EQ(form->SaveDefaultExt, "mcp");
  EXPECT_EQ(form->SaveFilterIndex, 2);
  ASSERT_TRUE(form->PrepareUpload(TUploadKind::Program));
  EXPECT_EQ(form->SaveDefaultExt, "mcl");
  EXPECT_EQ(form->SaveFilterIndex, 1);
}

TEST_F(WindowsTest, SaveAsByTab) {
  // Upload window: written with the dialog's default extension; name and recent list stay.
  ASSERT_TRUE(form->PrepareUpload(TUploadKind::Parameters));
  form->WriteUpload("SP1");
  form->SetActiveTab(ui()->SheetUpload);
  env->QueueText(P("up"));
  ui()->FileSaveAs1->trigger();
  EXPECT_EQ(ReadBytes(P("up.mcp")), QByteArray("SP1\r\n"));
  EXPECT_FALSE(Upload()->document()->isModified());
  EXPECT_TRUE(form->FileName.isEmpty());
  EXPECT_EQ(Ini.Recent[4], QString());
  ASSERT_EQ(env->Dialogs().back().request.kind, zplat::DialogKind::SaveFile);
  EXPECT_EQ(env->Dialogs().back().request.filter, zcore::LoadStr(74));

  // History: Save opens the save-as dialog and writes the history.
  form->WriteHistory(std::string("3V100"), false);
  form->WriteHistory(std::string("OK"), true);
  form->SetActiveTab(ui()->SheetHistorie);
  env->QueueText(P("hist.txt"));
  EXPECT_TRUE(form->FileSave1Execute());
  EXPECT_EQ(ReadBytes(P("hist.txt")), QByteArray("3V100\r\nOK\r\n"));

  // File window without a name: save as names it.
  form->SetActiveTab(ui()->SheetDatei);
  File()->setPlainText("LA5");
  env->QueueText(P("named.mcl"));
  EXPECT_TRUE(form->FileSave1Execute());
  EXPECT_EQ(ReadBytes(P("named.mcl")), QByteArray("LA5\r\n"));
  EXPECT_EQ(form->FileName, P("named.mcl"));
  EXPECT_EQ(FileTab(), "named.mcl");
  EXPECT_EQ(Ini.Recent[4], P("named.mcl"));
}

TEST_F(WindowsTest, TransferLines) {
  std::vector<std::string> lines;
  // Empty file window.
  EXPECT_FALSE(form->GetTransferLines(lines, false));
  EXPECT_EQ(Boxes(), QStringList{zcore::LoadStr(13)});
  zplat::ClearDialogLog();

  // A script is never transferred.
  File()->setPlainText("sub main\nend sub");
  EXPECT_FALSE(form->GetTransferLines(lines, true));
  EXPECT_EQ(Boxes(), QStringList{zcore::LoadStr(15)});
  zplat::ClearDialogLog();

  // A comparison takes the file window even from the upload tab.
  File()->setPlainText("V100\n\nM");
  File()->document()->setModified(false);
  form->WriteUpload("LA5");
  form->SetActiveTab(ui()->SheetUpload);
  ASSERT_TRUE(form->GetTransferLines(lines, false));
  EXPECT_EQ(lines, (std::vector<std::string>{"V100", "", "M"}));
  EXPECT_EQ(ui()->PageControl1->currentWidget(), ui()->SheetDatei);
  EXPECT_TRUE(Boxes().isEmpty()) << "a comparison asks nothing";

  // A download from the upload tab takes the upload window, named in the question.
  Upload()->document()->setModified(false);
  form->SetActiveTab(ui()->SheetUpload);
  env->QueueButton(zplat::IDYES);
  ASSERT_TRUE(form->GetTransferLines(lines, true));
  EXPECT_EQ(lines, std::vector<std::string>{"LA5"});
  QString q = zcore::LoadStr(21);
  EXPECT_EQ(Boxes(), QStringList{QString(q).replace("%s", zcore::LoadStr(34))});
  zplat::ClearDialogLog();

  // From the history tab: the file window, without a name string 26; No refuses.
  form->SetActiveTab(ui()->SheetHistorie);
  env->QueueButton(zplat::IDNO);
  EXPECT_FALSE(form->GetTransferLines(lines, true));
  EXPECT_EQ(Boxes(), QStringList{QString(q).replace("%s", zcore::LoadStr(26))});
  zplat::ClearDialogLog();

  // With a file: its full path.
  Open(P("d.mcl"), "V1\r\n");
  env->QueueButton(zplat::IDYES);
  ASSERT_TRUE(form->GetTransferLines(lines, true));
  EXPECT_EQ(Boxes(), QStringList{QString(q).replace("%s", P("d.mcl"))});
  zplat::ClearDialogLog();

  // A modified file is offered for saving first; cancel refuses the download.
  Type(File(), "M");
  env->QueueButton(zplat::IDCANCEL);
  EXPECT_FALSE(form->GetTransferLines(lines, true));
  EXPECT_EQ(Boxes(), QStringList{zcore::LoadStr(20)});
}

TEST_F(WindowsTest, UploadWindow) {
  form->WriteUpload("V100");
  form->WriteUpload("\xE4");
  EXPECT_EQ(Upload()->Lines(), (QStringList{"V100", QString::fromUtf8("\xC3\xA4")}));
  form->SetActiveTab(ui()->SheetHistorie);
  env->QueueButton(zplat::IDNO);
  ASSERT_TRUE(form->PrepareUpload(TUploadKind::Program));
  EXPECT_EQ(ui()->PageControl1->currentWidget(), ui()->SheetUpload);
  EXPECT_EQ(Upload()->LineCount(), 0);
  EXPECT_EQ(Boxes(), QStringList{zcore::LoadStr(20)}) << "uploaded text counts as unsaved";
  form->WriteUpload("x");
  env->QueueButton(zplat::IDCANCEL);
  EXPECT_FALSE(form->PrepareUpload(TUploadKind::Parameters));
  EXPECT_EQ(Upload()->LineCount(), 1);
  EXPECT_EQ(form->SaveDefaultExt, "mcl");
}

TEST_F(WindowsTest, FindStepsThroughAllOccurrences) {
  File()->setPlainText("V100\nv200\nM\nV100 ; again");
  form->SetActiveTab(ui()->SheetDatei);
  QTextCursor c(File()->document());
  File()->setTextCursor(c);
  TFindReplaceDialog* d = form->SearchDialog(false);
  d->SetFindText("V1");
  d->ClickFind();
  EXPECT_EQ(File()->textCursor().selectedText(), "V1");
  EXPECT_EQ(File()->textCursor().blockNumber(), 0);
  d->ClickFind();
  EXPECT_EQ(File()->textCursor().blockNumber(), 3);
  d->ClickFind();
  EXPECT_EQ(Boxes(), QStringList{zcore::LoadStr(35)});
  EXPECT_EQ(env->Dialogs()[0].request.icon, zplat::MsgIcon::Warning);
  zplat::ClearDialogLog();

  // Case and whole words.
  File()->setTextCursor(QTextCursor(File()->document()));
  d->SetFindText("v");
  d->SetMatchCase(true);
  d->ClickFind();
  EXPECT_EQ(File()->textCursor().blockNumber(), 1);
  File()->setTextCursor(QTextCursor(File()->document()));
  d->SetMatchCase(false);
  d->SetWholeWord(true);
  d->SetFindText("again");
  d->ClickFind();
  EXPECT_EQ(File()->textCursor().blockNumber(), 3);
  // Only find dialogs search.
  form->FindDialogFind(ui()->FileNew1);
  EXPECT_TRUE(Boxes().isEmpty());
}

TEST_F(WindowsTest, ReplaceAndReplaceAll) {
  File()->setPlainText("V100\nV100\nM");
  form->SetActiveTab(ui()->SheetDatei);
  File()->setTextCursor(QTextCursor(File()->document()));
  TFindReplaceDialog* d = form->SearchDialog(true);
  d->SetFindText("V100");
  d->findChild<QLineEdit*>("ReplaceText")->setText("V5");
  d->ClickReplace();  // nothing selected yet: finds the first
  d->ClickReplace();  // replaces it, finds the second
  EXPECT_EQ(File()->toPlainText(), "V5\nV100\nM");
  File()->setPlainText("V100\nV100\nM");
  d->ClickReplaceAll();
  EXPECT_EQ(File()->toPlainText(), "V5\nV5\nM");
  EXPECT_TRUE(Boxes().isEmpty());
  d->ClickReplaceAll();
  EXPECT_EQ(Boxes(), QStringList{zcore::LoadStr(35)});
}

TEST_F(WindowsTest, HintsShowInTheStatusBar) {
  EXPECT_EQ(ui()->FileNew1->statusTip(), "Neue Datei erzeugen");
  QStatusTipEvent tip(ui()->FileNew1->statusTip());
  QCoreApplication::sendEvent(form.get(), &tip);
  EXPECT_EQ(form->StatusLine()->SimpleText(), "Neue Datei erzeugen");
  QStatusTipEvent none{QString()};
  QCoreApplication::sendEvent(form.get(), &none);
  EXPECT_FALSE(form->StatusLine()->SimplePanel());
}

TEST_F(WindowsTest, OpenActionUsesTheOpenDialog) {
  const QString path = P("via_dialog.mcl");
  WriteBytes(path, "V7\r\n");
  env->QueueCancel();
  ui()->FileOpen1->trigger();
  EXPECT_EQ(File()->LineCount(), 0) << "a cancelled dialog opens nothing";
  ASSERT_EQ(env->Dialogs().size(), 1u);
  EXPECT_EQ(env->Dialogs()[0].request.kind, zplat::DialogKind::OpenFile);
  EXPECT_EQ(env->Dialogs()[0].request.filter, zcore::LoadStr(73));
  env->QueueText(path);
  ui()->FileOpen1->trigger();
  EXPECT_EQ(form->FileName, path);
  EXPECT_EQ(File()->Lines(), QStringList{"V7"});
  // Ctrl+S then writes it back under its name.
  Type(File(), "M");
  ui()->FileSave1->trigger();
  EXPECT_EQ(ReadBytes(path), QByteArray("V7\r\nM\r\n"));
  EXPECT_FALSE(File()->document()->isModified());
}

TEST_F(WindowsTest, ClosingKeepsTextWhoseSaveWasCancelled) {
  form->WriteUpload("V100");
  form->WriteUpload("M");
  env->QueueButton(zplat::IDYES);  // save the changes?
  env->QueueCancel();              // the save-as dialog
  EXPECT_FALSE(form->close()) << "the program stays open";
  EXPECT_EQ(Upload()->LineCount(), 2);
  env->QueueButton(zplat::IDYES);
  env->QueueText(P("kept.mcl"));
  EXPECT_TRUE(form->close());
  EXPECT_EQ(ReadBytes(P("kept.mcl")), QByteArray("V100\r\nM\r\n"));
}

// The save dialog opens on the filter the preparation chose, and the
// overwrite question is asked for the name that is written: the typed
// name with the default extension.
TEST_F(WindowsTest, SaveDialogGetsItsFilterAndAsksAboutTheFinalName) {
  Open(P("a.mcp"), "SP1\r\n");
  env->QueueText(P("b"));
  ui()->FileSaveAs1->trigger();
  const zplat::DialogRecord first = env->Dialogs().back();
  EXPECT_EQ(first.request.kind, zplat::DialogKind::SaveFile);
  EXPECT_EQ(first.request.filterIndex, 2) << ".mcp is the second filter";
  EXPECT_EQ(first.request.defaultExt, "mcp");
  EXPECT_EQ(ReadBytes(P("b.mcp")), QByteArray("SP1\r\n"));
  EXPECT_EQ(form->FileName, P("b.mcp"));

  // b.mcp exists now: typing "b" again asks about b.mcp; No goes back to
  // the dialog, which is cancelled.
  Type(File(), "SP2");
  zplat::ClearDialogLog();
  env->QueueText(P("b"));
  env->QueueButton(zplat::IDNO);
  env->QueueCancel();
  ui()->FileSaveAs1->trigger();
  ASSERT_EQ(env->Dialogs().size(), 3u);
  EXPECT_EQ(env->Dialogs()[1].request.kind, zplat::DialogKind::Message);
  EXPECT_EQ(env->Dialogs()[1].request.text, zplat::OverwriteQuestion(P("b.mcp")));
  EXPECT_EQ(env->Dialogs()[1].request.buttons, zplat::MsgButtons::YesNo);
  EXPECT_EQ(env->Dialogs()[2].request.kind, zplat::DialogKind::SaveFile);
  EXPECT_EQ(ReadBytes(P("b.mcp")), QByteArray("SP1\r\n")) << "not replaced without a yes";
  EXPECT_TRUE(File()->document()->isModified());

  // Yes replaces it.
  env->QueueText(P("b"));
  env->QueueButton(zplat::IDYES);
  ui()->FileSaveAs1->trigger();
  EXPECT_EQ(ReadBytes(P("b.mcp")), QByteArray("SP1\r\nSP2\r\n"));
  EXPECT_FALSE(File()->document()->isModified());

  // A new name asks nothing; the upload's preparation sets the filter too.
  ASSERT_TRUE(form->PrepareUpload(TUploadKind::Program));
  form->WriteUpload("V1");
  zplat::ClearDialogLog();
  env->QueueText(P("up"));
  ui()->FileSaveAs1->trigger();
  ASSERT_EQ(env->Dialogs().size(), 1u);
  EXPECT_EQ(env->Dialogs()[0].request.filterIndex, 1);
  EXPECT_EQ(ReadBytes(P("up.mcl")), QByteArray("V1\r\n"));
}

// A recent file whose name holds characters beyond Windows-1252 still
// opens after the settings were written and read back.
TEST_F(WindowsTest, RecentFilesWithAnyNameOpenAfterARestart) {
  const QString path = P("\xce\xa9\xce\xbc\xce\xad\xce\xb3\xce\xb1-\xe6\x96\x87.mcl");
  Open(path, "V100\r\n");
  ASSERT_EQ(Ini.Recent[4], path);
  ASSERT_NE(ZorvanApp, nullptr);
  ZorvanApp->WriteRegistry();
  Ini.Recent.fill(QString());
  ZorvanApp->ReadRegistry();
  EXPECT_EQ(Ini.Recent[4], path);
  form->FileNew1Execute();
  ASSERT_TRUE(TextLinesOf(File()).isEmpty());
  ui()->Recent5->trigger();
  EXPECT_TRUE(Boxes().isEmpty()) << Boxes().join("|").toStdString();
  EXPECT_EQ(form->FileName, path);
  EXPECT_EQ(TextLinesOf(File()), QStringList{"V100"});
}

// A file read as UTF-8 (it starts with the byte-order mark) is saved as
// UTF-8 again, so what cannot be 8-bit text is kept and reads back alike.
TEST_F(WindowsTest, AUtfEightFileIsSavedAsUtfEight) {
  const QString path = P("utf.mcl");
  const QString greek = QString::fromUtf8("; \xce\x94\xce\xbf\xce\xba\xce\xb9\xce\xbc\xce\xae");
  Open(path, QByteArray("\xEF\xBB\xBF") + greek.toUtf8() + "\r\nV1\r\n");
  EXPECT_EQ(TextLinesOf(File()), (QStringList{greek, "V1"}));
  Type(File(), "V2");
  ui()->FileSave1->trigger();
  EXPECT_TRUE(Boxes().isEmpty()) << Boxes().join("|").toStdString();
  EXPECT_EQ(ReadBytes(path), QByteArray("\xEF\xBB\xBF") + greek.toUtf8() + "\r\nV1\r\nV2\r\n");
  // An 8-bit file stays 8-bit.
  const QString plain = P("plain.mcl");
  Open(plain, "; Pr\xFC" "fung\r\n");
  Type(File(), "V3");
  ui()->FileSave1->trigger();
  EXPECT_EQ(ReadBytes(plain), QByteArray("; Pr\xFC" "fung\r\nV3\r\n"));
}
