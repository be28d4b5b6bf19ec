/*
 * Builds the two-page settings dialog, fills it from settings_ and modes_, and keeps dependent
 * controls in step while the user edits. The constructor fills the trigger page before the buffer
 * page and connects the change handlers last. Edits live in the widgets alone: accept checks both
 * pages and closes the dialog only if they pass, and WriteSettings is the separate step that
 * copies the widgets into settings_. KindRule, DelayRule, FillResolutionList and FixedAxisRule
 * work out enabled states from what the widgets show at that moment, so they can be run again
 * after any change.
 */
#include "FormTraceSettings.h"

#include <QCoreApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QValidator>
#include <QVBoxLayout>
#include <climits>
#include <cmath>

#include "TraceText.h"
#include "platform/BusyCursor.h"
#include "platform/Codec1252.h"
#include "platform/Dialogs.h"

namespace scopelane {

namespace {
// Backgrounds of the trigger list's edit line: white at rest, the other while a code is being
// typed.
const QColor kWindowColour(Qt::white);
const QColor kEditColour(0xBF, 0xCD, 0xDB);

// Typing filter: a change the validator refuses is not made.
class TypingValidator : public QValidator {
 public:
  TypingValidator(TIntMinMaxValidator* v, QObject* parent) : QValidator(parent), v_(v) {}
  State validate(QString& input, int&) const override {
    // Intermediate lets an unfinished text stand, such as "1" where 100 is the minimum. Both calls
    // store the text in the validator, so a check must call IsValid again right before it reads
    // ErrorText.
    if (v_->IsValidInput(input)) return v_->IsValid(input) ? Acceptable : Intermediate;
    return Invalid;
  }

 private:
  // Not owned; the dialog's smart pointers hold the validators.
  TIntMinMaxValidator* v_;
};

// The context is "TTraceForm" and not this class's name, so translations must be filed under it.
// Without one, Qt returns the German source text.
QString U(const char* s) { return QCoreApplication::translate("TTraceForm", s); }
}  // namespace

TFormTraceSettings::TFormTraceSettings(QWidget* owner, float factor, TTraceSettings& settings, TTriggerModeList& modes)
    : QDialog(owner), factor_(factor), settings_(settings), modes_(modes) {
  zplat::BusyCursorScope busy;
  setObjectName("FormTraceSettings");
  setWindowTitle(U("Trace-Einstellungen"));
  vThreshold_ = std::make_unique<TIntMinMaxValidator>(INT32_MIN, INT32_MAX);
  // A negative delayMax counts as 0, which leaves the range 0..0 instead of an empty one.
  vDelay_ = std::make_unique<TIntMinMaxValidator>(0, std::max(0, settings.trigger.delayMax));
  vTriggerCode_ = std::make_unique<TIntMinMaxValidator>(0, 65535);
  vBuffer_ = std::make_unique<TIntMinMaxValidator>(settings.bufferMin, settings.bufferMax);
  vSampleTime_ = std::make_unique<TIntMinMaxValidator>(settings.sampleTimeMin, settings.sampleTimeMax);
  vBufferSize_ = std::make_unique<TIntMinMaxValidator>(100, INT32_MAX);

  auto* top = new QVBoxLayout(this);
  PageControl = new QTabWidget(this);
  PageControl->setObjectName("PageControl");
  top->addWidget(PageControl);

  // ---- "Trigger" ----
  tsTriggerSettings = new QWidget;
  tsTriggerSettings->setObjectName("tsTriggerSettings");
  auto* tl = new QVBoxLayout(tsTriggerSettings);
  auto* gRec = new QGroupBox(U("Signalaufzeichnung"));
  auto* rl = new QVBoxLayout(gRec);
  rbContinued = new QRadioButton(U("Kontinuierlich"));
  rbContinued->setObjectName("rbContinued");
  rbSingleShot = new QRadioButton(U("Single Shot"));
  rbSingleShot->setObjectName("rbSingleShot");
  gbTriggerSource = new QGroupBox(U("Triggerquelle"));
  // The curve buttons sit in their own group box, so Qt keeps them exclusive apart from the three
  // recording kinds around them.
  auto* sl = new QHBoxLayout(gbTriggerSource);
  rbCurve1 = new QRadioButton(U("Kurve 1"));
  rbCurve1->setObjectName("rbCurve1");
  rbCurve2 = new QRadioButton(U("Kurve 2"));
  rbCurve2->setObjectName("rbCurve2");
  sl->addWidget(rbCurve1);
  sl->addWidget(rbCurve2);
  auto* th = new QHBoxLayout;
  th->addWidget(new QLabel(U("Triggerschwelle:")));
  edTriggerThreshold = new QLineEdit(U("0"));
  edTriggerThreshold->setObjectName("edTriggerThreshold");
  th->addWidget(edTriggerThreshold);
  rbTriggerList = new QRadioButton(U("Triggerarten"));
  rbTriggerList->setObjectName("rbTriggerList");
  Combo_TriggerList = new QComboBox;
  Combo_TriggerList->setObjectName("Combo_TriggerList");
  // Editable, so that a code missing from the list can be typed; NoInsert keeps Return from adding
  // it as an item.
  Combo_TriggerList->setEditable(true);
  Combo_TriggerList->setInsertPolicy(QComboBox::NoInsert);
  auto* dl = new QHBoxLayout;
  dl->addWidget(new QLabel(U("Triggerverzögerung:")));
  edTriggerDelay = new QLineEdit(U("0"));
  edTriggerDelay->setObjectName("edTriggerDelay");
  UpDown_TriggerDelay = new QSpinBox;
  UpDown_TriggerDelay->setObjectName("UpDown_TriggerDelay");
  UpDown_TriggerDelay->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
  lbDelayMs = new QLabel(U("ms"));
  dl->addWidget(edTriggerDelay);
  dl->addWidget(UpDown_TriggerDelay);
  dl->addWidget(lbDelayMs);
  // Gives the three kinds one shared signal, with the TriggerKind value as the button's id.
  auto* kinds = new QButtonGroup(this);
  kinds->addButton(rbContinued, static_cast<int>(TriggerKind::Continuous));
  kinds->addButton(rbSingleShot, static_cast<int>(TriggerKind::SingleShot));
  kinds->addButton(rbTriggerList, static_cast<int>(TriggerKind::ControllerEvent));
  rl->addWidget(rbContinued);
  rl->addWidget(rbSingleShot);
  rl->addWidget(gbTriggerSource);
  rl->addLayout(th);
  rl->addWidget(rbTriggerList);
  rl->addWidget(Combo_TriggerList);
  rl->addLayout(dl);
  tl->addWidget(gRec);
  PageControl->addTab(tsTriggerSettings, U("Trigger"));

  // ---- "Puffer" ----
  tsBufferSettings = new QWidget;
  tsBufferSettings->setObjectName("tsBufferSettings");
  auto* bl = new QVBoxLayout(tsBufferSettings);
  auto* gAcq = new QGroupBox(U("Datenerfassung"));
  auto* al = new QFormLayout(gAcq);
  EditBuffer = new QLineEdit;
  EditBuffer->setObjectName("EditBuffer");
  lbBufferMin = new QLabel;
  lbBufferMin->setObjectName("lbBufferMin");
  lbBufferMax = new QLabel;
  lbBufferMax->setObjectName("lbBufferMax");
  auto* br = new QHBoxLayout;
  br->addWidget(EditBuffer);
  br->addWidget(lbBufferMin);
  br->addWidget(lbBufferMax);
  al->addRow(U("Anzahl Datenpakete pro Anforderung:"), br);
  auto* gBase = new QGroupBox(U("Zeitbasis"));
  auto* zl = new QHBoxLayout(gBase);
  rbTimeBaseController = new QRadioButton(U("Controller"));
  rbTimeBaseController->setObjectName("rbTimeBaseController");
  rbTimeBasePC = new QRadioButton(U("PC"));
  rbTimeBasePC->setObjectName("rbTimeBasePC");
  zl->addWidget(rbTimeBaseController);
  zl->addWidget(rbTimeBasePC);
  al->addRow(gBase);
  ComboBoxSampleRate = new QComboBox;
  ComboBoxSampleRate->setObjectName("ComboBoxSampleRate");
  lbRateMs = new QLabel(U("ms"));
  auto* rr = new QHBoxLayout;
  rr->addWidget(ComboBoxSampleRate);
  rr->addWidget(lbRateMs);
  al->addRow(U("Zeitauflösung:"), rr);
  EditBuffersize = new QLineEdit;
  EditBuffersize->setObjectName("EditBuffersize");
  auto* sr = new QHBoxLayout;
  sr->addWidget(EditBuffersize);
  sr->addWidget(new QLabel(U("Werte")));
  al->addRow(U("Gesamt Puffergröße:"), sr);
  cbFixXAxis = new QCheckBox(U("feste X-Achse"));
  cbFixXAxis->setObjectName("cbFixXAxis");
  al->addRow(cbFixXAxis);
  bl->addWidget(gAcq);
  PageControl->addTab(tsBufferSettings, U("Puffer"));

  auto* buttons = new QHBoxLayout;
  ButtonOK = new QPushButton(U("&OK"));
  ButtonOK->setObjectName("ButtonOK");
  ButtonOK->setDefault(true);
  ButtonCancel = new QPushButton(U("&Abbrechen"));
  ButtonCancel->setObjectName("ButtonCancel");
  ButtonHelp = new QPushButton(U("&Hilfe"));
  ButtonHelp->setObjectName("ButtonHelp");
  buttons->addStretch();
  buttons->addWidget(ButtonOK);
  buttons->addWidget(ButtonCancel);
  buttons->addWidget(ButtonHelp);
  top->addLayout(buttons);
  connect(ButtonOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
  resize(428, 324);

  edTriggerThreshold->setValidator(new TypingValidator(vThreshold_.get(), this));
  edTriggerDelay->setValidator(new TypingValidator(vDelay_.get(), this));
  EditBuffer->setValidator(new TypingValidator(vBuffer_.get(), this));
  EditBuffersize->setValidator(new TypingValidator(vBufferSize_.get(), this));
  // The list's edit line gets no TypingValidator, because it may also show the name of a trigger,
  // which is no number. eventFilter judges its keys instead.
  Combo_TriggerList->lineEdit()->installEventFilter(this);
  edTriggerDelay->installEventFilter(this);

  PageControl->setCurrentWidget(tsTriggerSettings);
  // Must be saved before the pages are filled, since FixedAxisRule appends a duration to the
  // caption and starts from this plain text each time.
  fixAxisCaption_ = cbFixXAxis->text();
  // The time base is not stored itself but read from the mode: Buffer 1 with Sampletime 100 means
  // PC, Buffer 20 with Sampletime 100 means controller. The button has to be set before
  // FillResolutionList, which picks its list by it.
  const bool pc = settings.mode.Sampletime > 1 && settings.mode.Buffer == 1;
  (pc ? rbTimeBasePC : rbTimeBaseController)->setChecked(true);
  // The trigger page goes first because the fixed axis depends on the chosen kind. While it is
  // filled EditBuffer is still empty, so FixedAxisRule switches the box off; FillBufferPage then
  // sets it from the settings and applies the rule again.
  FillTriggerPage();
  FillBufferPage();

  // idClicked comes from user clicks only, not from setChecked, so code that selects a kind has to
  // call KindRule itself.
  connect(kinds, &QButtonGroup::idClicked, this, [this](int) { KindRule(); });
  // edTriggerDelay is the field that is checked and written; the spin box only pushes its value
  // into it.
  connect(UpDown_TriggerDelay, qOverload<int>(&QSpinBox::valueChanged), this,
          [this](int v) { edTriggerDelay->setText(QString::number(v)); });
  connect(Combo_TriggerList, qOverload<int>(&QComboBox::activated), this, [this](int) { ApplyTriggerList(); });
  connect(EditBuffer, &QLineEdit::textChanged, this, [this](const QString& t) {
    auto v = ParseInt(t);
    // The PC time base goes with single packets, so it is offered only while the field holds a
    // number below 2. An unreadable text also disables it.
    rbTimeBasePC->setEnabled(v && *v < 2);
    FillResolutionList();
    FixedAxisRule();
  });
  // The two buttons exclude each other, so a switch in either direction toggles this one and one
  // connection is enough.
  connect(rbTimeBaseController, &QRadioButton::toggled, this, [this](bool) { FillResolutionList(); FixedAxisRule(); });
  connect(ComboBoxSampleRate, qOverload<int>(&QComboBox::activated), this, [this](int) { FixedAxisRule(); });
}

TFormTraceSettings::~TFormTraceSettings() = default;

void TFormTraceSettings::FillTriggerPage() {
  TTriggerSettings& t = settings_.trigger;
  UpDown_TriggerDelay->setRange(0, std::max(0, t.delayMax));
  // A stored delay outside the range is pulled to its nearest end before it is shown.
  UpDown_TriggerDelay->setValue(std::clamp(settings_.mode.Triggerdelay, 0, std::max(0, t.delayMax)));
  // Set directly, because during construction the spin box is not yet connected to this field.
  edTriggerDelay->setText(QString::number(UpDown_TriggerDelay->value()));
  Combo_TriggerList->clear();
  int selected = -1;
  for (int i = 0; i < modes_.Count(); ++i) {
    Combo_TriggerList->addItem(zplat::FromAnsi(modes_.Objects(i)->name), modes_.Objects(i)->code);
    // If several modes share a code, the first one is selected.
    if (selected < 0 && modes_.Objects(i)->code == settings_.mode.Triggermode) selected = i;
  }
  if (selected >= 0) {
    Combo_TriggerList->setCurrentIndex(selected);
  } else if (t.kind == TriggerKind::ControllerEvent) {
    // No item has the stored code, so it is shown as a number, which TriggerListChoice accepts
    // like a typed one if it lies in 0..65535. The index is dropped first because changing it also
    // replaces the edit text.
    Combo_TriggerList->setCurrentIndex(-1);
    Combo_TriggerList->setEditText(QString::number(settings_.mode.Triggermode));
  } else if (Combo_TriggerList->count() > 0) {
    Combo_TriggerList->setCurrentIndex(0);
  }
  (t.source == 2 ? rbCurve2 : rbCurve1)->setChecked(true);
  edTriggerThreshold->setText(QString::number(t.threshold));
  switch (t.kind) {
    case TriggerKind::Continuous: rbContinued->setChecked(true); break;
    case TriggerKind::SingleShot: rbSingleShot->setChecked(true); break;
    case TriggerKind::ControllerEvent: rbTriggerList->setChecked(true); break;
  }
  KindRule();
}

void TFormTraceSettings::KindRule() {
  const bool single = rbSingleShot->isChecked(), list = rbTriggerList->isChecked();
  gbTriggerSource->setEnabled(single);
  rbCurve1->setEnabled(single);
  rbCurve2->setEnabled(single);
  edTriggerThreshold->setEnabled(single);
  Combo_TriggerList->setEnabled(list);
  edTriggerDelay->setEnabled(list);
  UpDown_TriggerDelay->setEnabled(list);
  lbDelayMs->setEnabled(list);
  // Runs after the delay controls were enabled, as it may switch them off again when no trigger is
  // chosen.
  if (list) DelayRule();
  // The fixed axis is tied to the trigger list, so each change of kind can allow or forbid it.
  FixedAxisRule();
}

void TFormTraceSettings::DelayRule() {
  // Any typed text counts as a choice here, even before it is known to be a valid code.
  const bool none = (Combo_TriggerList->currentIndex() < 0 || Combo_TriggerList->count() == 0) &&
                    Combo_TriggerList->currentText().isEmpty();
  const bool on = !none && rbTriggerList->isChecked();
  edTriggerDelay->setEnabled(on);
  UpDown_TriggerDelay->setEnabled(on);
  lbDelayMs->setEnabled(on);
}

// Resolves the list to a code in a fixed order: an item with exactly this text, then a typed
// number in 0..65535, then the current item if the text is empty. An item named "5" with code 900
// therefore gives 900, not 5. On false, code is left unchanged.
bool TFormTraceSettings::TriggerListChoice(int32_t& code) {
  const QString text = Combo_TriggerList->currentText();
  const int idx = Combo_TriggerList->findText(text);
  if (idx >= 0) {
    code = Combo_TriggerList->itemData(idx).toInt();
    return true;
  }
  if (vTriggerCode_->IsValid(text)) {
    code = *ParseInt(text);
    return true;
  }
  // Clearing the edit line does not change the current index, so the item selected before still
  // counts.
  if (Combo_TriggerList->currentIndex() >= 0 && text.isEmpty()) {
    code = Combo_TriggerList->itemData(Combo_TriggerList->currentIndex()).toInt();
    return true;
  }
  return false;
}

// Ends an edit of the trigger list, on Return, on picking an item and when the delay field gets
// the focus. A text that yields no code is replaced by the first item, if there is one.
void TFormTraceSettings::ApplyTriggerList() {
  int32_t code = 0;
  if (!TriggerListChoice(code) && Combo_TriggerList->count() > 0) Combo_TriggerList->setCurrentIndex(0);
  DelayRule();
  QPalette p = Combo_TriggerList->lineEdit()->palette();
  p.setColor(QPalette::Base, kWindowColour);
  Combo_TriggerList->lineEdit()->setPalette(p);
  // With the mark gone, the next printable key starts a new edit in eventFilter.
  Combo_TriggerList->lineEdit()->setProperty("editing", false);
}

bool TFormTraceSettings::eventFilter(QObject* watched, QEvent* e) {
  QLineEdit* le = Combo_TriggerList->lineEdit();
  if (watched == le) {
    if (e->type() == QEvent::KeyPress) {
      auto* k = static_cast<QKeyEvent*>(e);
      if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
        ApplyTriggerList();
        // Consumed, because otherwise Return would reach the dialog and press its default button,
        // OK.
        return true;
      }
      // Deleting and non-printing keys go through without a check.
      if (k->key() == Qt::Key_Backspace || k->key() == Qt::Key_Delete || k->text().isEmpty() ||
          !k->text()[0].isPrint())
        return false;
      // The first printable key starts an edit. A name in the line is cleared, so "3" gives "3",
      // while a valid code stays and is extended, so "12" can become "123".
      if (!le->property("editing").toBool()) {
        le->setProperty("editing", true);
        QPalette p = le->palette();
        p.setColor(QPalette::Base, kEditColour);
        le->setPalette(p);
        if (!vTriggerCode_->IsValid(le->text())) le->clear();
      }
      // The key arrives before the line changes, so the resulting text is built here. Returning
      // true swallows the key: after "6553" a "5" passes and a "6" does not, as 65536 is above the
      // limit.
      QString next = le->text();
      next.insert(le->cursorPosition(), k->text());
      return !vTriggerCode_->IsValidInput(next);
    }
    if (e->type() == QEvent::KeyRelease) {
      auto* k = static_cast<QKeyEvent*>(e);
      if (k->key() == Qt::Key_Delete) {
        // What remains after Delete counts as being edited, so the next key adds to it instead of
        // clearing it.
        le->setProperty("editing", true);
      }
      // By the release the key has changed the text, so the delay controls can follow it.
      DelayRule();
    }
    if (e->type() == QEvent::Enter || e->type() == QEvent::MouseMove) {
      const int i = Combo_TriggerList->currentIndex();
      Combo_TriggerList->setToolTip(i >= 0 ? Combo_TriggerList->itemText(i) : QString());
    }
    return false;
  }
  // Settles the trigger before its delay is edited; this may select the first item and disable the
  // delay again.
  if (watched == edTriggerDelay && e->type() == QEvent::FocusIn) ApplyTriggerList();
  return QDialog::eventFilter(watched, e);
}

void TFormTraceSettings::FillBufferPage() {
  // Keeps textChanged from refilling the resolution list before the rest of the page is set; the
  // refill follows once below.
  EditBuffer->blockSignals(true);
  EditBuffer->setText(QString::number(settings_.mode.Buffer));
  EditBuffer->blockSignals(false);
  lbBufferMin->setText(U("Min: ") + QString::number(settings_.bufferMin));
  lbBufferMax->setText(U("Max: ") + QString::number(settings_.bufferMax));
  // With equal limits there is nothing to choose, so the field is locked.
  const bool range = settings_.bufferMin < settings_.bufferMax;
  EditBuffer->setEnabled(range);
  lbBufferMin->setEnabled(range);
  lbBufferMax->setEnabled(range);
  if (settings_.mode.Buffer > 1) rbTimeBasePC->setEnabled(false);
  FillResolutionList();
  EditBuffersize->setText(QString::number(settings_.BufferCurveValuesLimit));
  // Set before the rule runs, which removes the tick again if the trigger kind or packet count
  // does not allow it.
  cbFixXAxis->setChecked(settings_.FixXAxis);
  FixedAxisRule();
}

// Rebuilds the resolutions for the chosen time base and selects the stored one. The position in
// the list carries the meaning: WriteSettings turns a controller entry back into a sample time by
// its index, so order and start must match there.
void TFormTraceSettings::FillResolutionList() {
  ComboBoxSampleRate->clear();
  const auto buffer = ParseInt(EditBuffer->text());
  if (rbTimeBaseController->isChecked()) {
    const long long lo = settings_.sampleTimeMin;
    // Calculated in long long so that a large minimum plus the entry limit cannot overflow.
    const long long hi = std::min<long long>(settings_.sampleTimeMax, lo + kMaxResolutionEntries - 1);
    int selected = 0;
    for (long long c = lo; c <= hi; ++c) {
      // Shown as steps times factor_: with 0.25, step 2 reads "0.5" and step 3 reads "0.75".
      ComboBoxSampleRate->addItem(FormatFloat("0.##", static_cast<double>(c) * factor_));
      // With a minimum of 2, a stored 5 selects index 3. A value outside the list leaves index 0.
      if (c == settings_.mode.Sampletime) selected = static_cast<int>(c - lo);
    }
    const bool range = settings_.bufferMin < settings_.bufferMax;
    EditBuffer->setEnabled(range);
    // Below two packets, or with an unreadable count, the controller resolution is fixed to the
    // first entry.
    if (!buffer || *buffer < 2) {
      ComboBoxSampleRate->setEnabled(false);
      ComboBoxSampleRate->setCurrentIndex(0);
    } else {
      ComboBoxSampleRate->setEnabled(settings_.sampleTimeMin < settings_.sampleTimeMax);
      ComboBoxSampleRate->setCurrentIndex(selected);
    }
  } else {
    int selected = -1;
    for (int ms = 10; ms <= 10000; ms += 10) {
      ComboBoxSampleRate->addItem(QString::number(ms));
      // Entries run from 10 to 10000 ms in steps of 10, so 250 is index 24. A value between the
      // steps selects nothing.
      if (ms == settings_.mode.Sampletime) selected = ms / 10 - 1;
    }
    ComboBoxSampleRate->setCurrentIndex(selected);
    EditBuffer->setEnabled(false);
    ComboBoxSampleRate->setEnabled(true);
  }
  // Done after both branches, so the labels follow whichever state the fields ended up in.
  lbRateMs->setEnabled(ComboBoxSampleRate->isEnabled());
  lbBufferMin->setEnabled(EditBuffer->isEnabled());
  lbBufferMax->setEnabled(EditBuffer->isEnabled());
}

void TFormTraceSettings::FixedAxisRule() {
  // An unreadable count becomes 9, which is below the threshold and so switches the option off.
  const int buffer = ParseInt(EditBuffer->text()).value_or(9);
  const bool on = buffer > 10 && rbTriggerList->isChecked();
  cbFixXAxis->setEnabled(on);
  if (!on) {
    // The tick is dropped, not just greyed out, and does not return by itself when the conditions
    // are met again.
    cbFixXAxis->setChecked(false);
    cbFixXAxis->setText(fixAxisCaption_);
    return;
  }
  const int i = ComboBoxSampleRate->currentIndex();
  if (i < 0) {
    cbFixXAxis->setText(fixAxisCaption_);
    return;
  }
  const double resolution = ComboBoxSampleRate->itemText(i).replace(',', '.').toDouble();
  // Resolution times packets, cut to whole milliseconds: 0.25 with 100 packets shows 25 ms, with
  // 15 packets 3.75 becomes 3 ms.
  const long long ms = static_cast<long long>(std::trunc(resolution * buffer));
  cbFixXAxis->setText(fixAxisCaption_ + " (" + QString::number(ms) + " ms)");
}

void TFormTraceSettings::Fail(QWidget* field, QWidget* page, const QString& text) {
  // The page comes to the front first, as a field on a hidden tab could not show the focus it is
  // given below.
  PageControl->setCurrentWidget(page);
  zplat::MessageBox(text, zplat::MsgIcon::Warning, zplat::MsgButtons::OK, windowTitle(), 0, this);
  field->setFocus();
  // Combo_TriggerList is no QLineEdit, so it only gets the focus.
  if (auto* le = qobject_cast<QLineEdit*>(field)) le->selectAll();
}

// Checks only the fields of the chosen kind, so a leftover text in a disabled field does not block
// OK. Continuous recording has nothing to check here.
bool TFormTraceSettings::CheckTriggerPage() {
  const QString lf = QString::fromLatin1(kLfCr);
  if (rbSingleShot->isChecked() && !vThreshold_->IsValid(edTriggerThreshold->text())) {
    Fail(edTriggerThreshold, tsTriggerSettings, U("Triggerschwelle:") + lf + vThreshold_->ErrorText());
    return false;
  }
  if (rbTriggerList->isChecked()) {
    int32_t code = 0;
    // Only whether there is a choice matters here; WriteSettings resolves the code again.
    if (TriggerListChoice(code)) {
      if (!vDelay_->IsValid(edTriggerDelay->text())) {
        Fail(edTriggerDelay, tsTriggerSettings, U("Triggerverzögerung:") + lf + vDelay_->ErrorText());
        return false;
      }
    } else {
      Fail(Combo_TriggerList, tsTriggerSettings, U("Triggerarten") + lf + Str(10201));
      return false;
    }
  }
  return true;
}

bool TFormTraceSettings::CheckBufferPage() {
  const QString lf = QString::fromLatin1(kLfCr);
  const bool bufferOk = vBuffer_->IsValid(EditBuffer->text());
  const QString bufferError = vBuffer_->ErrorText();
  const bool sizeOk = vBufferSize_->IsValid(EditBuffersize->text());
  // If both fields are wrong, the total size is reported first and the packet count on the next
  // OK.
  if (!sizeOk) {
    Fail(EditBuffersize, tsBufferSettings, U("Gesamt Puffergröße:") + lf + vBufferSize_->ErrorText());
    return false;
  }
  if (!bufferOk) {
    Fail(EditBuffer, tsBufferSettings, U("Anzahl Datenpakete pro Anforderung:") + lf + bufferError);
    return false;
  }
  return true;
}

void TFormTraceSettings::accept() {
  // The first failing check ends the run, so each OK shows at most one message and the dialog
  // stays open.
  if (!CheckTriggerPage() || !CheckBufferPage()) return;
  QDialog::accept();
}

// Meant to run after accept has passed; the fallbacks cover texts that cannot be read. Values that
// do not belong to the chosen kind are reset, so no old trigger code or threshold stays behind.
void TFormTraceSettings::WriteSettings() {
  TTriggerSettings& t = settings_.trigger;
  TTraceMode& m = settings_.mode;
  if (rbSingleShot->isChecked()) {
    t.kind = TriggerKind::SingleShot;
    t.source = rbCurve2->isChecked() ? 2 : 1;
    t.threshold = ParseInt(edTriggerThreshold->text()).value_or(0);
    m.Triggermode = 0;
    m.Triggerdelay = 0;
  } else if (rbTriggerList->isChecked()) {
    t.kind = TriggerKind::ControllerEvent;
    int32_t code = 0;
    // Without a usable choice the previous Triggermode is kept.
    if (TriggerListChoice(code)) m.Triggermode = code;
    m.Triggerdelay = ParseInt(edTriggerDelay->text()).value_or(0);
    t.source = 1;
    t.threshold = 0;
  } else {
    t.kind = TriggerKind::Continuous;
    t.source = 1;
    t.threshold = 0;
    m.Triggermode = 0;
    m.Triggerdelay = 0;
  }
  // Limited to 1..kBufferLimit on top of the field's own range; an unreadable text keeps the old
  // count.
  if (auto b = ParseInt(EditBuffer->text())) m.Buffer = std::clamp(*b, 1, kBufferLimit);
  // No selection counts as the first entry, which for the PC time base is 10 ms. The controller
  // base adds the index to the minimum, the reverse of FillResolutionList, while the PC base reads
  // the entry's text.
  const int i = std::max(0, ComboBoxSampleRate->currentIndex());
  if (rbTimeBaseController->isChecked())
    m.Sampletime = settings_.sampleTimeMin + i;
  else
    m.Sampletime = ParseInt(ComboBoxSampleRate->itemText(i)).value_or(m.Sampletime);
  if (auto s = ParseInt(EditBuffersize->text())) settings_.BufferCurveValuesLimit = *s;
  // A tick counts only while the box is enabled.
  settings_.SetFixXAxis(cbFixXAxis->isEnabled() && cbFixXAxis->isChecked());
}

}  // namespace scopelane
