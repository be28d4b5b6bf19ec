#pragma once
// The assistant's two small dialogs: the settings of the step sequences and
// the notices with their "do not show again" box.
#include <QDialog>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

namespace gainpilot {

class SpinButton;

// Notice ids of the package's string table.
enum : int { kNoticeSafety = 12501, kNoticeHighGain = 12503, kNoticeReturn = 12511 };

class TMessageDialogForm : public QDialog {
  Q_OBJECT
 public:
  explicit TMessageDialogForm(QWidget* owner);
  // Sets texts, buttons and caption for a notice; other ids keep the form's own.
  void Configure(int id);
  bool Checked() const;
  QLabel* LabelText1;
  QCheckBox* CheckBox1;
  QPushButton* ButtonOK;
  QPushButton* ButtonAbbrechen;

 private:
  int id_ = 0;
};

class TConfigGasiForm : public QDialog {
  Q_OBJECT
 public:
  TConfigGasiForm(QWidget* owner, bool positionOnly);
  void SetValues(double holdVelocity, double holdPosition, int rpmCorridor, int incCorridor, bool unfiltered);
  int HoldVelocity() const;
  int HoldPosition() const;
  int RpmCorridor() const { return rpmCorridor_; }
  int IncCorridor() const { return incCorridor_; }
  bool Unfiltered() const;

  QGroupBox* GroupBoxV;
  QGroupBox* GroupBoxPos;
  QSlider* TrackBarVDelay;
  QSlider* TrackBarPosDelay;
  QLineEdit* EditRpmCorridor;
  QLineEdit* EditIncCorridor;
  SpinButton* SpinRpmCorridor;
  SpinButton* SpinIncCorridor;
  QCheckBox* CheckBoxUnfiltered;
  QPushButton* ButtonOK;
  QPushButton* ButtonAbbrechen;

 private:
  int rpmCorridor_ = 30;
  int incCorridor_ = 30;
};

}  // namespace gainpilot
