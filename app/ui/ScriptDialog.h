#pragma once
// The start dialog of a script run ("VBScript ausführen"): the user
// confirms the start and sets the time-out in seconds after which the
// script may be ended (the setting ScriptTimeout).
#include <QChar>
#include <QDialog>

namespace Ui {
class TScriptDialog;
}
class QLineEdit;
class QPushButton;

class TScriptDialog : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kHelpContext = 15;

  explicit TScriptDialog(QWidget* owner);
  ~TScriptDialog() override;

  // The close event: with OK the typed seconds become ScriptTimeout; an
  // empty or too large number keeps the old value.
  void CloseForm(QObject* sender, int modalResult);
  // Key filter of Edit_ScriptZeit: digits and backspace pass, every other
  // character becomes 0 (dropped).
  void EditKeyPress(QObject* sender, QChar& key);
  void HelpBtnClick(QObject* sender);

  QLineEdit* Edit_ScriptZeit() const;
  QPushButton* OKBtn() const;
  QPushButton* CancelBtn() const;
  QPushButton* HelpBtn() const;

  void done(int r) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private slots:
  void on_OKBtn_clicked();
  void on_CancelBtn_clicked();
  void on_HelpBtn_clicked();

 private:
  Ui::TScriptDialog* ui_;
};

// The dialog while it is shown (nullptr otherwise).
extern TScriptDialog* ScriptDialog;
