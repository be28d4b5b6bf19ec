/*
 * Builds the notice dialog and the settings dialog in code, without a form file. The notice form
 * is one set of widgets that Configure() dresses for a notice id, and that id also decides what
 * its second button returns. The settings form is filled through SetValues(), edited by the user
 * and read back through its getters. Neither dialog stores anything itself: the caller takes the
 * values over, depending on whether the dialog was accepted or rejected.
 */
#include "Dialogs.h"

#include <QCoreApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "SpinButton.h"
#include "Strings.h"

// The window's texts; the program's language module translates them.
static QString Tx(const char* s) { return QCoreApplication::translate("TGainAssistForm", s); }

namespace gainpilot {

// The label stays empty and id_ stays 0 until Configure() runs, so call that before showing the
// form. Until then ButtonAbbrechen rejects.
TMessageDialogForm::TMessageDialogForm(QWidget* owner) : QDialog(owner) {
  setObjectName("MessageDialogForm");
  setWindowTitle(Tx("Achtung!"));
  auto* l = new QVBoxLayout(this);
  LabelText1 = new QLabel(this);
  LabelText1->setObjectName("LabelText1");
  LabelText1->setWordWrap(true);
  l->addWidget(LabelText1);
  auto* row = new QHBoxLayout;
  CheckBox1 = new QCheckBox(Tx("Meldung nicht mehr anzeigen"), this);
  CheckBox1->setObjectName("CheckBox1");
  row->addWidget(CheckBox1);
  row->addStretch();
  ButtonOK = new QPushButton(Tx("OK"), this);
  ButtonOK->setObjectName("ButtonOK");
  ButtonAbbrechen = new QPushButton(Tx("&Abbrechen"), this);
  ButtonAbbrechen->setObjectName("ButtonAbbrechen");
  row->addWidget(ButtonOK);
  row->addWidget(ButtonAbbrechen);
  l->addLayout(row);
  resize(410, 90);
  connect(ButtonOK, &QPushButton::clicked, this, &QDialog::accept);
  // The high-gain notice has a single button, which acknowledges it. Keyed
  // on the notice, not on the caption, which a translation would change.
  connect(ButtonAbbrechen, &QPushButton::clicked, this, [this] {
    if (id_ == kNoticeHighGain) accept();
    else reject();
  });
}

// Can be called again on the same form: each known notice sets the texts, the caption and the
// visibility of ButtonOK anew. The tick in CheckBox1 is not touched and carries over from one call
// to the next.
void TMessageDialogForm::Configure(int id) {
  id_ = id;
  switch (id) {
    case kNoticeSafety:
      LabelText1->setText(String(12501));
      ButtonOK->setText(Tx("OK"));
      ButtonOK->show();
      ButtonAbbrechen->setText(Tx("&Abbrechen"));
      CheckBox1->setText(Tx("Meldung nicht mehr anzeigen"));
      setWindowTitle(Tx("Achtung!"));
      break;
    case kNoticeHighGain:
      LabelText1->setText(String(12503));
      // With ButtonOK hidden, ButtonAbbrechen is the only button left and takes over the "OK"
      // text; its handler accepts for this id. The other notices must therefore call show() again.
      ButtonOK->hide();
      ButtonAbbrechen->setText(Tx("OK"));
      CheckBox1->setText(Tx("Meldung nicht mehr anzeigen"));
      setWindowTitle(Tx("Achtung!"));
      break;
    case kNoticeReturn:
      LabelText1->setText(String(12511));
      ButtonOK->setText(Tx("Ja"));
      ButtonOK->show();
      ButtonAbbrechen->setText(Tx("Nein"));
      // Here the box asks to keep the setting permanently, not to suppress the notice, so
      // Checked() has to be read according to the id.
      CheckBox1->setText(Tx("Einstellung dauerhaft übernehmen"));
      setWindowTitle(Tx("Sequenz beendet"));
      break;
    default:
      break;
  }
}

// Independent of the button used: a ticked box reads true after a rejection too, so the caller has
// to look at the dialog's result as well.
bool TMessageDialogForm::Checked() const { return CheckBox1->isChecked(); }

namespace {

QSlider* HoldBar(QWidget* parent, const char* name) {
  auto* s = new QSlider(Qt::Horizontal, parent);
  s->setObjectName(name);
  // QSlider forces values into this range: a hold time of 1 given to SetValues() is read back as
  // 2, and 12 as 8.
  s->setRange(2, 8);
  s->setValue(5);
  s->setTickPosition(QSlider::TicksBelow);
  return s;
}

}  // namespace

TConfigGasiForm::TConfigGasiForm(QWidget* owner, bool positionOnly) : QDialog(owner) {
  setObjectName("ConfigGasiForm");
  setWindowTitle(Tx("Einstellungen"));
  auto* l = new QVBoxLayout(this);
  // Builds one settings group and hands its widgets back through the reference parameters, so both
  // groups share layout and behaviour. value points to the member that holds the group's corridor,
  // which ties each spin button to its own number.
  auto makeGroup = [&](const QString& caption, const char* name, QSlider*& bar, const char* barName, QLineEdit*& edit,
                       const char* editName, SpinButton*& spin, const char* spinName, const QString& unit, int* value) {
    auto* g = new QGroupBox(caption, this);
    g->setObjectName(name);
    auto* grid = new QGridLayout(g);
    grid->addWidget(new QLabel(Tx("Halten:"), g), 0, 0);
    grid->addWidget(new QLabel(Tx("kurz"), g), 0, 1);
    bar = HoldBar(g, barName);
    grid->addWidget(bar, 0, 2);
    grid->addWidget(new QLabel(Tx("lang"), g), 0, 3);
    grid->addWidget(new QLabel(Tx("Zielkorridor:"), g), 1, 0);
    edit = new QLineEdit("30", g);
    edit->setObjectName(editName);
    edit->setMaximumWidth(50);
    grid->addWidget(edit, 1, 1);
    spin = new SpinButton(g);
    spin->setObjectName(spinName);
    spin->SetRange(5, 100);
    spin->SetStep(5);
    spin->SetPosition(30);
    grid->addWidget(spin, 1, 2, Qt::AlignLeft);
    grid->addWidget(new QLabel(unit, g), 1, 3);
    // The corridor follows the spin button; typing into the edit does not change it.
    connect(spin, &SpinButton::Clicked, this, [edit, value](int p) {
      *value = p;
      // The handler runs long after makeGroup has returned, so it captures copies of the edit and
      // value pointers, not references to the parameters. The edit must already be created when
      // connect() copies its pointer. Both targets live as long as the form.
      edit->setText(QString::number(p));
    });
    l->addWidget(g);
    return g;
  };
  GroupBoxV = makeGroup(Tx("Drehzahl"), "GroupBoxV", TrackBarVDelay, "TrackBarVDelay", EditRpmCorridor,
                        "EditRpmCorridor", SpinRpmCorridor, "SpinRpmCorridor", "rpm", &rpmCorridor_);
  CheckBoxUnfiltered = new QCheckBox(Tx("Ungefilterte Ist-Drehzahl"), GroupBoxV);
  CheckBoxUnfiltered->setObjectName("CheckBoxUnfiltered");
  // The cast relies on makeGroup having given the group a QGridLayout. Rows 0 and 1 are taken
  // there, so the box goes into row 2 across all four columns.
  static_cast<QGridLayout*>(GroupBoxV->layout())->addWidget(CheckBoxUnfiltered, 2, 0, 1, 4);
  GroupBoxPos = makeGroup(Tx("Position "), "GroupBoxPos", TrackBarPosDelay, "TrackBarPosDelay",
                          EditIncCorridor, "EditIncCorridor", SpinIncCorridor, "SpinIncCorridor", "Inc", &incCorridor_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  ButtonOK = new QPushButton(Tx("Ok"), this);
  ButtonOK->setObjectName("ButtonOK");
  ButtonOK->setDefault(true);
  ButtonAbbrechen = new QPushButton(Tx("&Abbrechen"), this);
  ButtonAbbrechen->setObjectName("ButtonAbbrechen");
  buttons->addWidget(ButtonOK);
  buttons->addWidget(ButtonAbbrechen);
  l->addLayout(buttons);
  connect(ButtonOK, &QPushButton::clicked, this, &QDialog::accept);
  // Rejecting does not undo anything: the spin buttons write rpmCorridor_ and incCorridor_ at
  // once, so the getters return edited values even after ButtonAbbrechen. Read them only when the
  // dialog was accepted.
  connect(ButtonAbbrechen, &QPushButton::clicked, this, &QDialog::reject);
  resize(265, 254);
  if (positionOnly) {
    // Only the position settings apply; the rest moves up and the window shrinks.
    const int h = GroupBoxV->sizeHint().height() + l->spacing();
    // The velocity group is hidden, not deleted, so SetValues() and the getters can still use its
    // widgets and pass its values through.
    GroupBoxV->hide();
    // The height never drops below 120: a group that takes 100 leaves 154, one that takes 150
    // would leave 104 and gets 120.
    resize(265, std::max(120, 254 - h));
  }
}

void TConfigGasiForm::SetValues(double holdVelocity, double holdPosition, int rpmCorridor, int incCorridor,
                                bool unfiltered) {
  // Hold times lose their fraction toward zero before the slider limits them: 4.9 becomes 4.
  TrackBarVDelay->setValue(static_cast<int>(std::trunc(holdVelocity)));
  TrackBarPosDelay->setValue(static_cast<int>(std::trunc(holdPosition)));
  SpinRpmCorridor->SetPosition(rpmCorridor);
  SpinIncCorridor->SetPosition(incCorridor);
  EditRpmCorridor->setText(QString::number(rpmCorridor));
  EditIncCorridor->setText(QString::number(incCorridor));
  // The members are set directly because the getters read them, not the edits or spin buttons.
  // Without this an unedited dialog would return the initial 30 instead of the corridors passed
  // in.
  rpmCorridor_ = rpmCorridor;
  incCorridor_ = incCorridor;
  CheckBoxUnfiltered->setChecked(unfiltered);
}

int TConfigGasiForm::HoldVelocity() const { return TrackBarVDelay->value(); }
int TConfigGasiForm::HoldPosition() const { return TrackBarPosDelay->value(); }
bool TConfigGasiForm::Unfiltered() const { return CheckBoxUnfiltered->isChecked(); }

}  // namespace gainpilot
