#pragma once
// Modal message boxes, file dialogs and input boxes.
//
// Tests install a responder that records every box and answers it. With
// ZORVAN_DIALOG_LOG=<file> the program logs every box (one line each:
// kind, title, icon, buttons, text with line breaks as "\n") and answers it
// itself: with the next entry of ZORVAN_DIALOG_ANSWERS when one is left
// (entries separated by "|": a button name such as "Yes", "No", "OK",
// "Cancel", or a text for file and input dialogs; an empty entry cancels a
// file or input dialog), else with the default button.
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "platform/Export.h"

class QWidget;

namespace zplat {

enum class MsgIcon { None, Error, Warning, Information, Question };

// The Windows button sets; results are the Windows ID values.
enum class MsgButtons { OK, OKCancel, AbortRetryIgnore, YesNoCancel, YesNo, RetryCancel };

enum MsgResult : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };

// Print: the print (or printer set-up) dialog, shown by its caller. A scripted
// answer or a responder's answer is the PDF file to print into ("OK" keeps
// the current printer); empty cancels.
enum class DialogKind { Message, OpenFile, SaveFile, Input, Print };

struct DialogRequest {
  DialogKind kind = DialogKind::Message;
  QString title;
  QString text;       // message text, or the input prompt
  MsgIcon icon = MsgIcon::None;
  MsgButtons buttons = MsgButtons::OK;
  int defaultButton = 0;  // the default button's ID (IDNO ...); 0 or one not in the set: the set's first button
  QString filter;     // file dialogs
  QString directory;  // file dialogs: initial folder
  QString fileName;   // file dialogs: proposed name; input: default value
  int filterIndex = 0;  // file dialogs: the filter shown first, 1-based (0 = the first)
  QString defaultExt;   // save dialog: appended to a name typed without an extension
  bool overwritePrompt = false;  // save dialog: asks before an existing file is given
  // Print: shows the real dialog when nobody scripted the answer; nothing = cancelled.
  std::function<std::optional<QString>(QWidget* parent)> show;
};

// A recorded request with the answer that was given.
struct DialogRecord {
  DialogRequest request;
  int result = 0;    // message boxes
  QString answer;    // file and input dialogs; empty = cancelled
};

// Returns the answer: for messages the ID (as an int in `result`), for the
// others the text, nothing for cancel.
using DialogResponder = std::function<DialogRecord(const DialogRequest&)>;

// The title boxes get when none is given (the application title).
ZPLAT_API void SetApplicationTitle(const QString& title);
ZPLAT_API QString ApplicationTitle();

ZPLAT_API int MessageBox(const QString& text, MsgIcon icon = MsgIcon::None, MsgButtons buttons = MsgButtons::OK,
                         const QString& title = QString(), int defaultButton = 0, QWidget* parent = nullptr);
// The same box with an empty title, for the few boxes that have none
// (MessageBox puts the application title in an empty one).
ZPLAT_API int UntitledMessageBox(const QString& text, MsgIcon icon = MsgIcon::None,
                                 MsgButtons buttons = MsgButtons::OK, int defaultButton = 0, QWidget* parent = nullptr);
// Empty string = cancelled.
ZPLAT_API QString GetOpenFileName(const QString& title, const QString& filter, const QString& directory = QString(),
                                  const QString& fileName = QString(), QWidget* parent = nullptr);
ZPLAT_API QString GetSaveFileName(const QString& title, const QString& filter, const QString& directory = QString(),
                                  const QString& fileName = QString(), QWidget* parent = nullptr);
// The save dialog with what a program's save-as action keeps between uses.
// The answer already carries the default extension; with overwritePrompt
// an existing file of that final name is only given after the person
// agreed to replace it (scripted answers get the question as a box of its
// own; "No" goes back to the dialog, which takes the next answer).
struct SaveFileOptions {
  QString title;
  QString filter;
  QString directory;
  QString fileName;
  int filterIndex = 0;
  QString defaultExt;
  bool overwritePrompt = true;
};
ZPLAT_API QString GetSaveFileName(const SaveFileOptions& options, QWidget* parent = nullptr);
// The overwrite question of the save dialog (%1 = the file's path).
ZPLAT_API QString OverwriteQuestion(const QString& path);
// A name typed without an extension gets the default one.
ZPLAT_API QString WithDefaultExtension(const QString& path, const QString& ext);

// A dialog of kind Print: nothing when cancelled, else the answer (a PDF
// path, or "OK" from a person who accepted the real dialog).
ZPLAT_API std::optional<QString> CallerDialog(DialogKind kind, const QString& title,
                                              std::function<std::optional<QString>(QWidget*)> show,
                                              QWidget* parent = nullptr);
// Input box: nothing when cancelled.
ZPLAT_API std::optional<QString> InputQuery(const QString& title, const QString& prompt, const QString& value,
                                            QWidget* parent = nullptr);

// Test support: the responder answers every box instead of a person; the
// log keeps what was shown. Passing an empty function removes it.
ZPLAT_API void SetDialogResponder(DialogResponder responder);
ZPLAT_API const std::vector<DialogRecord>& DialogLog();
ZPLAT_API void ClearDialogLog();

// Parses the button name of an answer ("Yes", "no", "OK" ...) to its ID; 0 if unknown.
ZPLAT_API int ButtonFromName(const QString& name);
ZPLAT_API QString ButtonName(int id);

// A file filter in Qt's form: the Windows form "Programme (*.mcl)|*.mcl|Alle (*.*)|*.*"
// becomes "Programme (*.mcl);;Alle (*.*)"; a filter already in Qt's form stays as it is.
ZPLAT_API QString ToQtFilter(const QString& filter);

}  // namespace zplat
