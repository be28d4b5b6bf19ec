#include "ui/FindReplaceDialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFindReplaceDialog::TFindReplaceDialog(bool replace, QWidget* parent) : QDialog(parent), replace_(replace) {
  setObjectName(replace ? QStringLiteral("ReplaceDialog") : QStringLiteral("FindDialog"));
  setWindowTitle(replace ? tr("Ersetzen") : tr("Suchen"));
  setModal(false);
  auto* grid = new QGridLayout(this);
  auto* findLabel = new QLabel(tr("Suchen &nach:"), this);
  findEdit_ = new QLineEdit(this);
  findEdit_->setObjectName(QStringLiteral("FindText"));
  findLabel->setBuddy(findEdit_);
  grid->addWidget(findLabel, 0, 0);
  grid->addWidget(findEdit_, 0, 1);
  int row = 1;
  if (replace) {
    auto* label = new QLabel(tr("Ersetzen &durch:"), this);
    replaceEdit_ = new QLineEdit(this);
    replaceEdit_->setObjectName(QStringLiteral("ReplaceText"));
    label->setBuddy(replaceEdit_);
    grid->addWidget(label, row, 0);
    grid->addWidget(replaceEdit_, row, 1);
    ++row;
  }
  wholeWord_ = new QCheckBox(tr("Nur &ganzes Wort suchen"), this);
  wholeWord_->setObjectName(QStringLiteral("WholeWord"));
  matchCase_ = new QCheckBox(tr("Groß-/Kleinschreibung &beachten"), this);
  matchCase_->setObjectName(QStringLiteral("MatchCase"));
  grid->addWidget(wholeWord_, row++, 0, 1, 2);
  grid->addWidget(matchCase_, row++, 0, 1, 2);
  auto* buttons = new QVBoxLayout;
  auto add = [&](const QString& text, const char* name) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(QString::fromLatin1(name));
    buttons->addWidget(b);
    return b;
  };
  QPushButton* find = add(tr("&Weitersuchen"), "ButtonFind");
  find->setDefault(true);
  connect(find, &QPushButton::clicked, this, &TFindReplaceDialog::ClickFind);
  if (replace) {
    connect(add(tr("&Ersetzen"), "ButtonReplace"), &QPushButton::clicked, this,
            &TFindReplaceDialog::ClickReplace);
    connect(add(tr("&Alle ersetzen"), "ButtonReplaceAll"), &QPushButton::clicked, this,
            &TFindReplaceDialog::ClickReplaceAll);
  }
  connect(add(tr("Abbrechen"), "ButtonCancel"), &QPushButton::clicked, this, &QDialog::hide);
  buttons->addStretch();
  grid->addLayout(buttons, 0, 2, row, 1);
}

QString TFindReplaceDialog::FindText() const { return findEdit_->text(); }
// The field is null in the search form, which therefore reports an empty replacement.
QString TFindReplaceDialog::ReplaceText() const { return replaceEdit_ ? replaceEdit_->text() : QString(); }
void TFindReplaceDialog::SetFindText(const QString& text) { findEdit_->setText(text); }
bool TFindReplaceDialog::WholeWord() const { return wholeWord_->isChecked(); }
bool TFindReplaceDialog::MatchCase() const { return matchCase_->isChecked(); }
void TFindReplaceDialog::SetWholeWord(bool on) { wholeWord_->setChecked(on); }
void TFindReplaceDialog::SetMatchCase(bool on) { matchCase_->setChecked(on); }

// The flag is set before the signal, so a directly connected slot already sees it. Nothing here
// clears it; that is left to SetFindNext. Replacing does not change it.
void TFindReplaceDialog::ClickFind() {
  findNext_ = true;
  emit Find();
}

void TFindReplaceDialog::ClickReplace() { emit Replace(); }
void TFindReplaceDialog::ClickReplaceAll() { emit ReplaceAll(); }
