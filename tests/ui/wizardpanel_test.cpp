// The wizard panel of the main window folds to a narrow strip and opens
// again to the width the window was created with.
#include <QPushButton>
#include <QSplitter>
#include <QTest>
#include <QToolButton>

#include "UiFixture.h"

class WizardPanelTest : public UiTest {};

TEST_F(WizardPanelTest, FoldsToTwentyFourPixelsAndOpensToTheRecordedWidth) {
  MakeForm();
  form->resize(900, 600);
  form->show();
  QFrame* panel = ui()->CategoryButtonsWizards;
  auto* header = panel->findChild<QPushButton*>("CategoryButtonsWizardsHeader");
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->text(), "Assistenten");
  EXPECT_EQ(form->WizardPanelWidth, 130);
  EXPECT_TRUE(ztest::WaitFor([&] { return panel->width() == 130; })) << panel->width();

  auto visibleButtons = [&] {
    QStringList out;
    for (QToolButton* b : panel->findChildren<QToolButton*>())
      if (b->isVisibleTo(panel)) out << b->text();
    return out;
  };
  EXPECT_EQ(visibleButtons(), QStringList{"Verbindung"});

  QTest::mouseClick(header, Qt::LeftButton);
  EXPECT_TRUE(form->WizardCategoryCollapsed());
  EXPECT_TRUE(ztest::WaitFor([&] { return panel->width() == 24; })) << panel->width();
  EXPECT_TRUE(visibleButtons().isEmpty());
  // Buttons that a plug-in brings while the category is folded stay folded.
  form->SetWizardButtons(7);
  EXPECT_TRUE(visibleButtons().isEmpty());
  EXPECT_EQ(form->WizardPanelWidth, 130) << "the recorded width is kept";

  QTest::mouseClick(header, Qt::LeftButton);
  EXPECT_FALSE(form->WizardCategoryCollapsed());
  EXPECT_TRUE(ztest::WaitFor([&] { return panel->width() == 130; })) << panel->width();
  EXPECT_EQ(visibleButtons(), (QStringList{"Verbindung", "Motorauswahl", "Konfiguration", "Regler-Tuning"}));
  EXPECT_EQ(header->text(), "Assistenten");
}
