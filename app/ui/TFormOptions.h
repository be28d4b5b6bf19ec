#pragma once
// The options dialog: update check at start, the updater started at once,
// and the passive mode.
#include <QDialog>

namespace Ui {
class TFormOptions;
}

class TFormOptions : public QDialog {
  Q_OBJECT
 public:
  explicit TFormOptions(QWidget* owner);
  ~TFormOptions() override;
  void SetUpdateCheck(bool on);
  bool GetUpdateCheck() const;
  void SetPassiveCheck(bool on);
  bool GetPassiveCheck() const;
  void ButtonStartPatchwellClick();
  void HelpBtnClick();
  Ui::TFormOptions* Form() const { return ui_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  Ui::TFormOptions* ui_;
};

extern TFormOptions* FormOptions;
