#pragma once
// The activity animation at the right of the command panel: frames 0 to 8
// played in a loop while running.
#include <QLabel>

class QTimer;

class TActivityAnimation : public QLabel {
  Q_OBJECT
 public:
  explicit TActivityAnimation(QWidget* parent = nullptr);
  void Start();
  void Stop();
  bool IsActive() const;
  int Frame() const { return frame_; }
  static constexpr int kStopFrame = 8;

 private:
  void ShowFrame(int frame);
  QTimer* timer_;
  int frame_ = 0;
};
