/*
 * Provides the base window for a trace display: a status bar with four text panels, the host's
 * handle and copies of the host's curve and trigger lists. The show operations go through
 * SetPanelText, which ignores a bad index. Requests travel the other way, as a message posted to
 * the stored handle, so SetHostWindow has to come before PostTraceRequest.
 */
#include "tracebase/TraceBasisForm.h"

#include <QLabel>
#include <QResizeEvent>
#include <QStatusBar>
#include <algorithm>

#include "platform/Codec1252.h"
#include "shared/Messages.h"

namespace {
std::string Text(const char* s) { return s ? std::string(s) : std::string(); }
}  // namespace

TTraceBasisForm::TTraceBasisForm(QWidget* owner) : QMainWindow(owner) {
  setObjectName(QStringLiteral("TraceBasisForm"));
  setWindowTitle(QStringLiteral("TraceBasisForm"));
  statusBar_ = new QStatusBar(this);
  statusBar_->setObjectName(QStringLiteral("StatusBar"));
  statusBar_->setSizeGripEnabled(false);
  for (int i = 0; i < 4; ++i) {
    // Ordinary (not permanent) widgets, so a single-text message hides them.
    panels_[i] = new QLabel(statusBar_);
    panels_[i]->setObjectName(QStringLiteral("Panel%1").arg(i));
    // Panel 2 is the only flexible one; its starting maximum is replaced by LayoutPanels at each
    // resize.
    if (i == 2) {
      panels_[i]->setMinimumWidth(50);
      panels_[i]->setMaximumWidth(kPanelWidths[i]);
    } else {
      panels_[i]->setFixedWidth(kPanelWidths[i]);
    }
    statusBar_->addWidget(panels_[i]);
  }
  setStatusBar(statusBar_);
  // The status bar's height is added so that the area above it keeps 324 pixels.
  resize(640, 324 + statusBar_->sizeHint().height());
}

TTraceBasisForm::~TTraceBasisForm() = default;

QLabel* TTraceBasisForm::Panel(int index) const { return index >= 0 && index < 4 ? panels_[index] : nullptr; }

QString TTraceBasisForm::PanelText(int index) const {
  const QLabel* p = Panel(index);
  return p ? p->text() : QString();
}

void TTraceBasisForm::SetPanelText(int index, const QString& text) {
  if (QLabel* p = Panel(index)) p->setText(text);
}

void TTraceBasisForm::ShowValue1(int32_t value) { SetPanelText(0, QString::number(value)); }
void TTraceBasisForm::ShowValue2(int32_t value) { SetPanelText(1, QString::number(value)); }
void TTraceBasisForm::ClearValue2() { SetPanelText(1, QString()); }
// The host's text is 8-bit, so it is converted before Qt shows it.
void TTraceBasisForm::ShowTriggerState(const std::string& text) { SetPanelText(2, zplat::FromAnsi(text)); }

void TTraceBasisForm::ShowSampleTime(float ms) {
  // 12.34 is shown as "Tm=12.3ms".
  SetPanelText(3, QStringLiteral("Tm=") + QString::number(static_cast<double>(ms), 'f', 1) + QStringLiteral("ms"));
}

// Only the handle is kept here; reset has no effect at this level.
void TTraceBasisForm::SetHostWindow(ZHWND host, bool reset) {
  (void)reset;
  hostWindow_ = host;
}

void TTraceBasisForm::SetCurveTypes(const TCurveTypeEntry* types, int32_t count) {
  // Clearing comes before the null check, so a null array empties the list. Entry pointers
  // obtained earlier from the list become invalid.
  curveTypes_.Clear();
  if (!types) return;
  for (int32_t i = 0; i < count; ++i) {
    auto e = std::make_unique<TCurveType>();
    e->code = types[i].code;
    e->name = Text(types[i].name);
    e->unit = Text(types[i].unit);
    curveTypes_.Add(std::move(e));
  }
}

// Works like SetCurveTypes: the texts are copied, so the host may release its array afterwards.
void TTraceBasisForm::SetTriggerModes(const TTriggerModeEntry* modes, int32_t count) {
  triggerModes_.Clear();
  if (!modes) return;
  for (int32_t i = 0; i < count; ++i) {
    auto e = std::make_unique<TTriggerMode>();
    e->code = modes[i].code;
    e->name = Text(modes[i].name);
    triggerModes_.Add(std::move(e));
  }
}

// The message is posted, not sent, so true means it was queued, not that the host has answered.
bool TTraceBasisForm::PostTraceRequest() const {
  if (hostWindow_ == 0) return false;
  return zw_post_message(hostWindow_, WM_ZV_TRACE_REQUEST, 0, 0) != 0;
}

void TTraceBasisForm::LayoutPanels() {
  // Panel 2 takes what panels 0, 1 and 3 leave, at least 50.
  // (A maximum, not a fixed width: a fixed one would hold the window at
  // its widest size.)
  const int rest = statusBar_->width() - kPanelWidths[0] - kPanelWidths[1] - kPanelWidths[3];
  panels_[2]->setMinimumWidth(50);
  // A status bar 640 wide leaves 640 - 60 - 60 - 85 = 435 for panel 2; below 255 the minimum of 50
  // applies.
  panels_[2]->setMaximumWidth(std::max(50, rest));
}

void TTraceBasisForm::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  LayoutPanels();
}
