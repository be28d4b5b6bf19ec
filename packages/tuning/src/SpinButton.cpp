/*
 * Stacks two arrow buttons and keeps an integer position within a range. Both arrows go through
 * Click, the one place that emits Clicked; SetRange and SetPosition clamp silently.
 */
#include "SpinButton.h"

#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace gainpilot {

SpinButton::SpinButton(QWidget* parent) : QWidget(parent) {
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);
  up_ = new QToolButton(this);
  up_->setArrowType(Qt::UpArrow);
  up_->setObjectName("Up");
  down_ = new QToolButton(this);
  down_->setArrowType(Qt::DownArrow);
  down_->setObjectName("Down");
  for (QToolButton* b : {up_, down_}) {
    b->setFixedSize(16, 11);
    l->addWidget(b);
  }
  connect(up_, &QToolButton::clicked, this, [this] { Click(true); });
  connect(down_, &QToolButton::clicked, this, [this] { Click(false); });
}

void SpinButton::SetRange(int min, int max) {
  // std::clamp needs its lower bound first, so reversed bounds are swapped.
  if (max < min) std::swap(min, max);
  min_ = min;
  max_ = max;
  position_ = std::clamp(position_, min_, max_);
}

void SpinButton::SetPosition(int position) { position_ = std::clamp(position, min_, max_); }

void SpinButton::Click(bool up) {
  // Summed in long long so a position near the int limits cannot overflow before the clamp.
  const long long next = static_cast<long long>(position_) + (up ? step_ : -step_);
  position_ = static_cast<int>(std::clamp<long long>(next, min_, max_));
  // Emitted even when the clamp left the position unchanged.
  emit Clicked(position_);
}

}  // namespace gainpilot
