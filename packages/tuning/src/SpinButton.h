#pragma once
// A stand-alone up-down control: two arrow buttons with a position, range
// and step. It changes only when clicked (or set); its edit is tied to it by
// whoever places the two side by side.
#include <QWidget>

class QToolButton;

namespace gainpilot {

class SpinButton : public QWidget {
  Q_OBJECT
 public:
  explicit SpinButton(QWidget* parent = nullptr);
  void SetRange(int min, int max);
  void SetStep(int step) { step_ = step < 1 ? 1 : step; }
  void SetPosition(int position);  // clamped, no signal
  int Position() const { return position_; }
  int Minimum() const { return min_; }
  int Maximum() const { return max_; }
  int Step() const { return step_; }
  // What a click does: up (+step) or down (-step), within the range.
  void Click(bool up);
  QToolButton* UpButton() const { return up_; }
  QToolButton* DownButton() const { return down_; }

 signals:
  void Clicked(int position);

 private:
  QToolButton* up_;
  QToolButton* down_;
  int min_ = 0, max_ = 100, step_ = 1, position_ = 0;
};

}  // namespace gainpilot
