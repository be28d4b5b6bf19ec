/*
 * Builds a status bar from two stacked pages, a row of fixed-width panels and a single label, and
 * shows one of them at a time. Both pages keep their texts while hidden, so switching back brings
 * up the panels as last written. A panel number out of range reads as empty text and is ignored on
 * writing.
 */
#include "ui/StatusLine.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>

TStatusLine::TStatusLine(QWidget* parent) : QStatusBar(parent), stack_(new QStackedWidget(this)) {
  setSizeGripEnabled(true);
  auto* row = new QWidget(stack_);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  static constexpr int kWidths[kPanels] = {200, 50, 120, 150, 150, 50};
  for (int i = 0; i < kPanels; ++i) {
    auto* l = new QLabel(row);
    l->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
    l->setFrameShape(QFrame::Panel);
    l->setFrameShadow(QFrame::Sunken);
    l->setFixedWidth(kWidths[i]);
    layout->addWidget(l);
    panels_[static_cast<std::size_t>(i)] = l;
  }
  layout->addStretch(1);
  simple_ = new QLabel(stack_);
  simple_->setObjectName(QStringLiteral("StatusSimpleText"));
  // The order of adding fixes the page numbers: the row becomes page 0 and simple_ page 1, which
  // SetSimplePanel and SimplePanel rely on.
  stack_->addWidget(row);
  stack_->addWidget(simple_);
  addWidget(stack_, 1);
  panels_[1]->setText(QStringLiteral("Online"));
}

QString TStatusLine::PanelText(int panel) const {
  if (panel < 0 || panel >= kPanels) return {};
  return panels_[static_cast<std::size_t>(panel)]->text();
}

void TStatusLine::SetPanelText(int panel, const QString& text) {
  if (panel < 0 || panel >= kPanels) return;
  panels_[static_cast<std::size_t>(panel)]->setText(text);
}

void TStatusLine::SetSimplePanel(bool on) { stack_->setCurrentIndex(on ? 1 : 0); }
bool TStatusLine::SimplePanel() const { return stack_->currentIndex() == 1; }
void TStatusLine::SetSimpleText(const QString& text) { simple_->setText(text); }
QString TStatusLine::SimpleText() const { return simple_->text(); }
