// The wizard panel at the right of the main window: one category
// "Assistenten" that folds to a narrow strip and opens again to the width
// the window was created with.
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/TMainForm.h"
#include "ui/TMainFormUi.h"

namespace {
constexpr int kCollapsedWidth = 24;
constexpr const char* kHeaderName = "CategoryButtonsWizardsHeader";
}  // namespace

void TMainForm::SetupWizardPanel() {
  QFrame* panel = ui_->CategoryButtonsWizards;
  auto* layout = qobject_cast<QVBoxLayout*>(panel->layout());
  // The category's caption becomes its fold button (not a tool button:
  // those are the category's wizard buttons).
  auto* header = new QPushButton(panel);
  header->setObjectName(QString::fromLatin1(kHeaderName));
  header->setText(ui_->LabelAssistenten->text());
  header->setIcon(style()->standardIcon(QStyle::SP_TitleBarShadeButton));
  header->setCheckable(true);  // checked = collapsed
  header->setFlat(true);
  header->setToolTip(ui_->LabelAssistenten->text());
  layout->insertWidget(layout->indexOf(ui_->LabelAssistenten), header);
  ui_->LabelAssistenten->hide();
  connect(header, &QPushButton::toggled, this,
          [this](bool collapsed) { CategoryButtonsWizardsCategoryCollapase(collapsed); });
}

bool TMainForm::WizardCategoryCollapsed() const {
  const auto* header = ui_->CategoryButtonsWizards->findChild<QPushButton*>(QString::fromLatin1(kHeaderName));
  return header && header->isChecked();
}

void TMainForm::CategoryButtonsWizardsCategoryCollapase(bool collapsed) {
  QFrame* panel = ui_->CategoryButtonsWizards;
  auto* header = panel->findChild<QPushButton*>(QString::fromLatin1(kHeaderName));
  if (header) {
    const QSignalBlocker quiet(header);
    header->setChecked(collapsed);
    // Folded, only the picture fits.
    header->setText(collapsed ? QString() : ui_->LabelAssistenten->text());
    header->setIcon(style()->standardIcon(collapsed ? QStyle::SP_TitleBarUnshadeButton
                                                    : QStyle::SP_TitleBarShadeButton));
  }
  for (QToolButton* b : panel->findChildren<QToolButton*>(QString(), Qt::FindDirectChildrenOnly))
    b->setVisible(!collapsed);
  const int width = collapsed ? kCollapsedWidth : WizardPanelWidth;
  panel->setMinimumWidth(width);
  panel->setMaximumWidth(width);
}
