/*
 * Draws a small wheel whose lit spoke moves on with a timer between Start and Stop, and shows it
 * unlit while at rest.
 */
#include "ui/ActivityAnimation.h"

#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <cmath>

TActivityAnimation::TActivityAnimation(QWidget* parent) : QLabel(parent), timer_(new QTimer(this)) {
  setFixedSize(48, 48);
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, Qt::white);
  setPalette(p);
  timer_->setInterval(100);
  // Counts modulo 9, so 8 is followed by 0. Frame 8 lights no spoke, which gives one dark step per
  // 900 ms turn.
  connect(timer_, &QTimer::timeout, this, [this] { ShowFrame((frame_ + 1) % (kStopFrame + 1)); });
  ShowFrame(kStopFrame);
}

void TActivityAnimation::Start() {
  // A repeated Start must not throw the running wheel back to frame 0.
  if (timer_->isActive()) return;
  ShowFrame(0);
  timer_->start();
}

void TActivityAnimation::Stop() {
  timer_->stop();
  ShowFrame(kStopFrame);
}

bool TActivityAnimation::IsActive() const { return timer_->isActive(); }

void TActivityAnimation::ShowFrame(int frame) {
  frame_ = frame;
  QPixmap pm(40, 40);
  pm.fill(Qt::white);
  QPainter g(&pm);
  g.setRenderHint(QPainter::Antialiasing);
  // A wheel of eight spokes; the lit spoke turns with the frame.
  for (int i = 0; i < 8; ++i) {
    const double a = i * M_PI / 4;
    const bool lit = frame != kStopFrame && i == frame;
    g.setPen(QPen(lit ? QColor(0, 90, 200) : QColor(190, 190, 190), 4, Qt::SolidLine, Qt::RoundCap));
    g.drawLine(QPointF(20 + 7 * std::cos(a), 20 + 7 * std::sin(a)), QPointF(20 + 16 * std::cos(a), 20 + 16 * std::sin(a)));
  }
  // The painter has to let go of the pixmap before the label takes it.
  g.end();
  setPixmap(pm);
}
