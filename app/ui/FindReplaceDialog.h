#pragma once
// The search and replace dialog of the main window's edit actions: modeless,
// searching downwards from the caret, with whole-word and match-case
// options. Its buttons only raise signals; the main window searches.
#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;

class TFindReplaceDialog : public QDialog {
  Q_OBJECT
 public:
  TFindReplaceDialog(bool replace, QWidget* parent);
  bool IsReplace() const { return replace_; }
  QString FindText() const;
  QString ReplaceText() const;
  void SetFindText(const QString& text);
  bool WholeWord() const;
  bool MatchCase() const;
  void SetWholeWord(bool on);
  void SetMatchCase(bool on);
  // Set once "Weitersuchen" was pressed: the next search starts behind the
  // selection.
  bool FindNext() const { return findNext_; }
  void SetFindNext(bool on) { findNext_ = on; }
  // What the buttons do, for code and tests.
  void ClickFind();
  void ClickReplace();
  void ClickReplaceAll();

 signals:
  void Find();
  void Replace();
  void ReplaceAll();

 private:
  bool replace_;
  bool findNext_ = false;
  QLineEdit* findEdit_;
  QLineEdit* replaceEdit_ = nullptr;
  QCheckBox* wholeWord_;
  QCheckBox* matchCase_;
};
