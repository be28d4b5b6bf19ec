/*
 * Builds the ten wizard pages in code and moves values between their widgets and the page machine
 * flow_, which decides what follows each button. A click copies the widgets into flow_->Model,
 * lets the flow act, and copies the model back, including the page to show. The flow reaches the
 * hardware classes and the settings through the Steps adapter. Closing only hides the form and
 * stores the autostart choice, so one instance, found by its object name under the main window,
 * serves the whole run.
 */
#include "setup/StartupWizardForm.h"
#include "setup/WizardPortDevice.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QValidator>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/MainStrings.h"
#include "core/Records.h"
#include "core/ZorvanApp.h"
#include "platform/Codec1252.h"
#include "setup/WizardSupport.h"

namespace zsetup {

namespace {
// QT_TRANSLATE_NOOP only marks the text for the translation tools; the lookup happens when U() is
// called with it in BuildPages. The context string there has to be the same as the one in U(), or
// no translation is found.
const char* const kSerialEnd = QT_TRANSLATE_NOOP(
    "TStartupWizardForm",
    "Sofern die angeschlossenen Geräte auf die selbe Baudrate eingestellt sind und die Knoten-Nr. im Bereich von 0 "
    "bis 10 liegt, sollten die Geräte im Node-Explorer angezeigt werden. Spätere Änderungen nehmen Sie über den "
    "Menüpunkt \"Terminal - Verbindungen...\" vor.");
const char* const kCanEnd = QT_TRANSLATE_NOOP(
    "TStartupWizardForm",
    "Sofern die angeschlossenen Geräte auf die selbe Baudrate oder AutoBaud (Standard) eingestellt sind und die "
    "Knoten-Nr. im Bereich von 1 bis 10 liegt, sollten die Geräte im Node-Explorer angezeigt werden.\nSpätere "
    "Änderungen nehmen Sie über den Menüpunkt \"Terminal - Verbindungen...\" vor.");

// The form's texts, from the language module when one is loaded.
QString U(const char* s) { return QCoreApplication::translate("TStartupWizardForm", s); }

QLabel* Text(QWidget* parent, const QString& text, const char* name = nullptr) {
  auto* l = new QLabel(text, parent);
  l->setWordWrap(true);
  if (name) l->setObjectName(QString::fromLatin1(name));
  return l;
}

// What a number field takes: its digits. Pasted or dropped text keeps
// only those, so a serial number copied with its label or blanks arrives
// as the number.
class DigitsOnly : public QValidator {
 public:
  using QValidator::QValidator;
  // Rewrites the input instead of rejecting it, so the answer is Acceptable even for an empty
  // field. The cursor moves to the number of digits that stood before it: "SN 12-34" with the
  // cursor at 5 becomes "1234" with the cursor at 2.
  State validate(QString& input, int& pos) const override {
    QString digits;
    int newPos = 0;
    for (int i = 0; i < input.size(); ++i) {
      const QChar c = input[i];
      if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
        digits += c;
        if (i < pos) ++newPos;
      }
    }
    input = digits;
    pos = newPos;
    return Acceptable;
  }
};

// Up and down buttons beside a number field, as the up-down control of the
// page (1-127). A spin box would clamp the "255" of an unconfigured drive.
QWidget* UpDown(QWidget* parent, const char* name, QLineEdit* edit) {
  auto* w = new QWidget(parent);
  w->setObjectName(QString::fromLatin1(name));
  auto* v = new QVBoxLayout(w);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  for (int step : {1, -1}) {
    auto* b = new QToolButton(w);
    b->setObjectName(QString::fromLatin1(name) + (step > 0 ? QStringLiteral("Up") : QStringLiteral("Down")));
    b->setArrowType(step > 0 ? Qt::UpArrow : Qt::DownArrow);
    b->setFixedSize(16, 11);
    v->addWidget(b);
    // The edit is the context object of the connection, so the lambda is not called once the edit
    // is gone.
    QObject::connect(b, &QToolButton::clicked, edit, [edit, step] {
      bool ok = false;
      int n = edit->text().toInt(&ok);
      // Text that is no number, such as an empty field, starts at 1. The limits apply only to a
      // button press: from "255" either button leads to 127, while a typed 255 stays as it is.
      n = ok ? n + step : 1;
      edit->setText(QString::number(n < 1 ? 1 : (n > 127 ? 127 : n)));
    });
  }
  return w;
}
}  // namespace

// The set-up classes and the program behind the page machine.
class TStartupWizardForm::Steps : public TWizardSteps {
 public:
  // Keeps a reference to the form and looks up WizardSerial and WizardCANopen on each call, so the
  // form must outlive this object and those two must exist before a step runs.
  explicit Steps(TStartupWizardForm& f) : f_(f) {}
  bool ConfigureSerial(int32_t port, int32_t baud) override { return f_.WizardSerial->ConfigureSerial(port, baud); }
  int32_t DetectSerialBaudrate() override { return f_.WizardSerial->DetectSerialBaudrate(); }
  bool ConfigureSpeedController(int32_t port, int32_t baud) override {
    return f_.WizardSerial->ConfigureSpeedController(port, baud);
  }
  bool InitCanInterface(int32_t board, int32_t kbit) override { return f_.WizardCANopen->InitCanInterface(board, kbit); }
  int32_t DetectCanBitrate() override { return f_.WizardCANopen->DetectCanBitrate(); }
  void SetCanBitrate(int32_t kbit) override { f_.WizardCANopen->SetCanBitrate(kbit); }
  bool InquireNodeId(int32_t& nodeId, bool& autoBaud) override {
    return f_.WizardCANopen->InquireNodeId(nodeId, autoBaud);
  }
  bool ConfigureNodeAndBitrate(int32_t nodeId, int32_t kbit) override {
    return f_.WizardCANopen->ConfigureNodeAndBitrate(nodeId, kbit);
  }
  bool SwitchModeSelective(uint32_t serial, uint32_t product, uint32_t vendor) override {
    return f_.WizardCANopen->SwitchModeSelective(serial, product, vendor);
  }
  bool ConfigureNodeSelective(int32_t nodeId) override { return f_.WizardCANopen->ConfigureNodeSelective(nodeId); }
  TPortList ListPorts(bool speedController) override {
    // Probing the 32 ports one after the other runs in this thread, so the wait cursor covers that
    // time.
    f_.setCursor(Qt::WaitCursor);
    TPortList l = ListComPorts(speedController, Ini.ComPorts);
    f_.unsetCursor();
    return l;
  }
  std::string StoredCanInterface() override { return Ini.ConnectionSettings[kCanSlot].Interface; }
  int32_t StoredCanBaudNo() override { return Ini.ConnectionSettings[kCanSlot].BaudNo; }
  int32_t StoredComBaudNo(int32_t port) override {
    return Ini.ConnectionSettings[static_cast<std::size_t>(SlotOfCom(port))].BaudNo;
  }
  // True only when the program is connected, the current entry is the one named "CAN" and at least
  // one node was found there. CurrentEntry() may give null, which is checked before the entry is
  // read.
  bool OpenCanFoundNodes() override {
    const InterfaceKnotenTyp* e = CurrentEntry();
    return f_.app_.Connected() && e && e->Name == "CAN" && e->FoundNodes >= 1;
  }
  void SetStayOnTop(bool on) override {
    const bool visible = f_.isVisible();
    f_.setWindowFlag(Qt::WindowStaysOnTopHint, on);
    // Changing the flags hides the window.
    if (visible) f_.show();
  }

 private:
  TStartupWizardForm& f_;
};

// The order matters: Steps needs the set-up objects, the flow needs Steps, and BuildPages connects
// lambdas that use flow_. ShowFirstPage comes last because it reads and writes the widgets of all
// pages.
TStartupWizardForm::TStartupWizardForm(TZorvanApp& app, QWidget* owner) : QDialog(owner), app_(app) {
  setObjectName(QStringLiteral("StartupWizardForm"));
  setWindowTitle(U("Assistent zum Einrichten der Verbindung"));
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setModal(false);
  setProperty("HelpContext", 50);
  WizardSerial = new TWizardSerial(app_);
  WizardCANopen = new TWizardCANopen(app_);
  steps_ = std::make_unique<Steps>(*this);
  flow_ = std::make_unique<TWizardFlow>(*steps_);
  BuildPages();
  // The translated end texts are saved here because WriteWidgets may replace the labels' contents
  // and needs the standard text to go back to.
  flow_->SerialEndText = StaticSerialEnde->text();
  flow_->CanEndText = StaticCANEnde->text();
  // The box says "do not show automatically", so it is checked when FirstSteps is 0; FormClose
  // writes the value back with the same meaning.
  CBAutostart->setChecked(Ini.FirstSteps == 0);
  // Lets the flow refresh the buttons on its own, without the full WriteWidgets that follows when
  // a step has returned.
  flow_->OnButtons = [this] { WriteButtons(); };
  flow_->OnClose = [this] { close(); };
  resize(440, 310);
  setMinimumSize(440, 310);
  ShowFirstPage();
}

// Taken down in reverse order of creation: the flow holds a reference to the steps, and the steps
// call the two set-up objects, which are raw pointers owned by this form.
TStartupWizardForm::~TStartupWizardForm() {
  flow_.reset();
  steps_.reset();
  delete WizardSerial;
  delete WizardCANopen;
}

void TStartupWizardForm::BuildPages() {
  auto* root = new QVBoxLayout(this);
  pages_ = new QStackedWidget(this);
  pages_->setObjectName(QStringLiteral("Pages"));
  root->addWidget(pages_, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  ButtonZurueck = new QPushButton(U("< &Zurück"), this);
  ButtonZurueck->setObjectName(QStringLiteral("ButtonZurueck"));
  ButtonWeiter = new QPushButton(zcore::LoadStr(59), this);
  ButtonWeiter->setObjectName(QStringLiteral("ButtonWeiter"));
  ButtonWeiter->setDefault(true);
  ButtonAbbrechen = new QPushButton(U("&Abbrechen"), this);
  ButtonAbbrechen->setObjectName(QStringLiteral("ButtonAbbrechen"));
  // Without auto-default, a focused Back or Cancel button does not take over the Enter key, and
  // Next remains the dialog's default button.
  for (QPushButton* b : {ButtonZurueck, ButtonWeiter, ButtonAbbrechen}) {
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  root->addLayout(buttons);
  connect(ButtonWeiter, &QPushButton::clicked, this, [this] { ButtonWeiterClick(); });
  connect(ButtonZurueck, &QPushButton::clicked, this, [this] { ButtonZurueckClick(); });
  connect(ButtonAbbrechen, &QPushButton::clicked, this, [this] { ButtonAbbrechenClick(); });

  // Lays out the heading in row 0 and the optional text in row 1, so the callers place their
  // controls from row 2 on. The panel is stored under the enum value of the page. The fixed
  // indices used below, such as panels_[5] for CANInterface, therefore depend on the order of
  // WizardPage.
  auto page = [this](WizardPage p, const char* heading, const QString& text) {
    auto* w = new QWidget(pages_);
    w->setObjectName(QString::fromLatin1(PageName(p)));
    auto* g = new QGridLayout(w);
    auto* h = new QLabel(U(heading), w);
    QFont f = h->font();
    f.setBold(true);
    h->setFont(f);
    g->addWidget(h, 0, 0, 1, 3);
    if (!text.isEmpty()) g->addWidget(Text(w, text), 1, 0, 1, 3);
    panels_[static_cast<int>(p)] = w;
    pages_->addWidget(w);
    return g;
  };
  auto combo = [](QWidget* parent, const char* name, const QStringList& items) {
    auto* c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    c->addItems(items);
    return c;
  };
  auto radio = [](QWidget* parent, const char* name, const char* text) {
    auto* r = new QRadioButton(U(text), parent);
    r->setObjectName(QString::fromLatin1(name));
    return r;
  };
  // Two guards work together: the event filter drops typed characters that are no digits, and
  // DigitsOnly filters text that arrives by paste or drop. The validator is a child of the edit
  // and is deleted with it.
  auto edit = [this](QWidget* parent, const char* name, const QString& text) {
    auto* e = new QLineEdit(text, parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setValidator(new DigitsOnly(e));
    e->installEventFilter(this);
    return e;
  };
  QStringList serialRates, canRates;
  for (const char* r : {"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"}) serialRates << r;
  for (const char* r : {"20", "50", "125", "250", "500", "1000"}) canRates << r;

  QGridLayout* g = page(WizardPage::Steuerung, QT_TRANSLATE_NOOP("TStartupWizardForm", "Schritt 1: Auswahl der Steuerung"),
                        U("Welche Art von Steuerung wollen Sie mit dem Axiscope betreiben?"));
  QWidget* p = panels_[0];
  // ReadWidgets casts the index of this list to ControllerKind, so the entries must stay in the
  // order of that enum.
  ComboBoxSteuerung = combo(p, "ComboBoxSteuerung",
                            {U("Motion Controller mit RS232-Schnittstelle"), U("Motion Controller mit CAN-Schnittstelle"),
                             U("Speed Controller ohne Befehlsschnittstelle")});
  g->addWidget(ComboBoxSteuerung, 2, 0, 1, 3);
  CBAutostart = new QCheckBox(U("Assistenten nicht mehr automatisch anzeigen"), p);
  CBAutostart->setObjectName(QStringLiteral("CBAutostart"));
  g->addWidget(CBAutostart, 4, 0, 1, 3);
  g->setRowStretch(3, 1);

  g = page(WizardPage::RS232, QT_TRANSLATE_NOOP("TStartupWizardForm", "Schritt 2: Auswahl der Schnittstelle"),
           U("Wählen Sie die Schnittstelle des PCs, an der der Motion Controller angeschlossen ist."));
  p = panels_[1];
  ComboBoxComMC = combo(p, "ComboBoxComMC", {});
  ComboBoxBaudMC = combo(p, "ComboBoxBaudMC", serialRates);
  // Index 3 is "9600" in serialRates; a rate inserted before it would shift this default.
  ComboBoxBaudMC->setCurrentIndex(3);
  // Radio buttons with the same parent exclude each other, so the page panel as parent is what
  // makes this pair a choice.
  RBManualSerialConfig = radio(p, "RBManualSerialConfig", QT_TRANSLATE_NOOP("TStartupWizardForm", "Übertragungsrate bekannt:"));
  RBManualSerialConfig->setChecked(true);
  RBAutoSerialConfig = radio(p, "RBAutoSerialConfig", QT_TRANSLATE_NOOP("TStartupWizardForm", "Übertragungsrate ermitteln"));
  g->addWidget(ComboBoxComMC, 2, 0, 1, 3);
  g->addWidget(RBManualSerialConfig, 3, 0);
  g->addWidget(ComboBoxBaudMC, 3, 1);
  g->addWidget(RBAutoSerialConfig, 4, 0, 1, 3);
  g->setRowStretch(5, 1);
  // The callback rebuilds the port list through the model. ReadWidgets runs first so that choices
  // made on the page since the last step are not overwritten by WriteWidgets.
  AttachPortDevice(ComboBoxComMC, g, 6, "MC", [this] {
    ReadWidgets();
    flow_->FillMotionControllerPorts();
    WriteWidgets();
  });

  g = page(WizardPage::RS232Ende, QT_TRANSLATE_NOOP("TStartupWizardForm", "Weitere Schritte"), QString());
  StaticSerialEnde = Text(panels_[2], U(kSerialEnd), "StaticSerialEnde");
  g->addWidget(StaticSerialEnde, 1, 0, 1, 3);
  g->setRowStretch(2, 1);

  g = page(WizardPage::SCBasic, QT_TRANSLATE_NOOP("TStartupWizardForm", "Schritt 2: Auswahl der Schnittstelle"),
           U("Wählen Sie die Schnittstelle und die Übertragungsrate des Speed Controllers."));
  p = panels_[3];
  ComboBoxComSC = combo(p, "ComboBoxComSC", {});
  ComboBoxBaudSC = combo(p, "ComboBoxBaudSC", {"9600", "57600", "115200"});
  // Preselects "115200", the third entry of this shorter list.
  ComboBoxBaudSC->setCurrentIndex(2);
  g->addWidget(ComboBoxComSC, 2, 0, 1, 3);
  g->addWidget(ComboBoxBaudSC, 3, 0);
  g->setRowStretch(4, 1);
  AttachPortDevice(ComboBoxComSC, g, 5, "SC", nullptr);

  g = page(WizardPage::SCBasicEnde, QT_TRANSLATE_NOOP("TStartupWizardForm", "Weitere Schritte"),
           U("Die Verbindungsparameter sind eingestellt. Den Konfigurationsdialog öffnen Sie über die Schaltfläche "
             "\"Konfiguration\" oder über das Menü \"Konfiguration - Antriebsfunktionen...\"."));
  g->setRowStretch(2, 1);

  g = page(WizardPage::CANInterface, QT_TRANSLATE_NOOP("TStartupWizardForm", "Schritt 2: Auswahl der Schnittstelle"),
           U("Wählen Sie das CAN-Interface des PCs und die Übertragungsrate."));
  p = panels_[5];
  QStringList boards;
  for (const char* b : kCanBoardNames) boards << U(b);
  ComboBoxCANBoard = combo(p, "ComboBoxCANBoard", boards);
  ComboBoxCANBaud = combo(p, "ComboBoxCANBaud", canRates);
  // Index 2 is "125" in canRates, the same default as ComboCANBaudNet gets below.
  ComboBoxCANBaud->setCurrentIndex(2);
  RBManualCANConfig = radio(p, "RBManualCANConfig",
                            QT_TRANSLATE_NOOP("TStartupWizardForm",
                                              "Angeschlossene Geräte sind bereits mit einer eindeutigen Knoten-Nr. "
                                              "konfiguriert und arbeiten mit der Übertragungsrate"));
  RBManualCANConfig->setChecked(true);
  RBAutoCANConfig = radio(p, "RBAutoCANConfig", QT_TRANSLATE_NOOP("TStartupWizardForm", "Angeschlossene Geräte müssen noch konfiguriert werden"));
  g->addWidget(ComboBoxCANBoard, 2, 0, 1, 3);
  g->addWidget(RBManualCANConfig, 3, 0, 1, 2);
  g->addWidget(ComboBoxCANBaud, 3, 2);
  g->addWidget(RBAutoCANConfig, 4, 0, 1, 3);
  g->setRowStretch(5, 1);

  g = page(WizardPage::CANGeraete, QT_TRANSLATE_NOOP("TStartupWizardForm", "Schritt 3: Angeschlossene Geräte"), QString());
  p = panels_[6];
  RBEinCANGeraet = radio(p, "RBEinCANGeraet", QT_TRANSLATE_NOOP("TStartupWizardForm", "Nur ein Gerät angeschlossen"));
  RBEinCANGeraet->setChecked(true);
  RBMehrereCANGeraete = radio(p, "RBMehrereCANGeraete", QT_TRANSLATE_NOOP("TStartupWizardForm", "Mehrere Geräte angeschlossen mit einer Netzwerk- Übertragungsrate von"));
  ComboCANBaudNet = combo(p, "ComboCANBaudNet", canRates);
  ComboCANBaudNet->setCurrentIndex(2);
  g->addWidget(RBEinCANGeraet, 2, 0, 1, 3);
  g->addWidget(RBMehrereCANGeraete, 3, 0, 1, 2);
  g->addWidget(ComboCANBaudNet, 3, 2);
  g->setRowStretch(4, 1);

  g = page(WizardPage::CANGlobalConfig, QT_TRANSLATE_NOOP("TStartupWizardForm", "Schritt 4: Geräte-Konfiguration"), QString());
  p = panels_[7];
  // Starts empty: WriteWidgets fills it from Model.globalBauds, so its entries can differ from the
  // fixed canRates of the other two lists.
  ComboCANBaudGlobal = combo(p, "ComboCANBaudGlobal", {});
  EditNodeNo = edit(p, "EditNodeNo", QStringLiteral("1"));
  EditNodeNo->setMaxLength(3);
  // Connected after the initial "1" is set, so building the page does not trigger the handler.
  connect(EditNodeNo, &QLineEdit::textChanged, this, [this] { EditNodeNoChange(); });
  g->addWidget(new QLabel(U("Übertragungsrate (kBit/s):"), p), 2, 0);
  g->addWidget(ComboCANBaudGlobal, 2, 1, 1, 2);
  g->addWidget(new QLabel(U("Knoten-Nr.:"), p), 3, 0);
  g->addWidget(EditNodeNo, 3, 1);
  g->addWidget(UpDown(p, "UDNodeNo", EditNodeNo), 3, 2);
  g->setRowStretch(4, 1);

  g = page(WizardPage::CANSelectiveConfig, QT_TRANSLATE_NOOP("TStartupWizardForm", "Schritt 4: Geräte-Konfiguration"), QString());
  p = panels_[8];
  Edit_Node = edit(p, "Edit_Node", QStringLiteral("1"));
  Edit_Node->setMaxLength(3);
  EditVendorId = edit(p, "EditVendorId", QString());
  // Read-only for the person; its text comes from Model.vendor through WriteWidgets and is read
  // back unchanged.
  EditVendorId->setReadOnly(true);
  EditProductCode = edit(p, "EditProductCode", QString());
  EditSerialNumber = edit(p, "EditSerialNumber", QString());
  g->addWidget(new QLabel(U("Knoten-Nr.:"), p), 2, 0);
  g->addWidget(Edit_Node, 2, 1);
  g->addWidget(UpDown(p, "UD_Node", Edit_Node), 2, 2);
  g->addWidget(new QLabel(U("Vendor-ID:"), p), 3, 0);
  g->addWidget(EditVendorId, 3, 1, 1, 2);
  g->addWidget(new QLabel(U("Product Code:"), p), 4, 0);
  g->addWidget(EditProductCode, 4, 1, 1, 2);
  g->addWidget(new QLabel(U("Serien-Nr.:"), p), 5, 0);
  g->addWidget(EditSerialNumber, 5, 1, 1, 2);
  g->setRowStretch(6, 1);

  g = page(WizardPage::CANEnde, QT_TRANSLATE_NOOP("TStartupWizardForm", "Weitere Schritte"), QString());
  StaticCANEnde = Text(panels_[9], U(kCanEnd), "StaticCANEnde");
  g->addWidget(StaticCANEnde, 1, 0, 1, 3);
  g->setRowStretch(2, 1);
}

bool TStartupWizardForm::eventFilter(QObject* watched, QEvent* e) {
  // Number fields swallow typed characters other than digits; editing
  // keys and shortcuts (select all, copy, paste, Tab, Enter) go through,
  // and what is pasted keeps its digits (DigitsOnly).
  if (e->type() == QEvent::KeyPress && qobject_cast<QLineEdit*>(watched)) {
    const auto* k = static_cast<QKeyEvent*>(e);
    const QString t = k->text();
    const bool shortcut = k->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    bool typed = !t.isEmpty() && !shortcut;
    // Only text made up entirely of printable characters counts as typed. Backspace and Enter
    // carry control characters as their text, so they pass through.
    for (QChar c : t) typed = typed && c.isPrint();
    if (typed) {
      for (QChar c : t)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return true;
    }
  }
  return QDialog::eventFilter(watched, e);
}

// WriteWidgets sets this edit's text from the model, which also emits textChanged. The writing_
// flag keeps that from being taken for an edit by the person and clearing the mark.
void TStartupWizardForm::EditNodeNoChange() {
  // The mark only says that "255" was the inquired node-ID; a later edit stands.
  if (writing_ || !flow_->Model.unconfiguredMark) return;
  if (EditNodeNo->text() != QLatin1String("255")) {
    flow_->Model.unconfiguredMark = false;
    EditNodeNo->setProperty("Tag", 0);
  }
}

// Must run before the flow acts, since the flow sees only the model and WriteWidgets afterwards
// overwrites the widgets from it. A control missing here would fall back to its old model value at
// the next click.
void TStartupWizardForm::ReadWidgets() {
  WizardModel& m = flow_->Model;
  const int kind = ComboBoxSteuerung->currentIndex();
  // No selection gives index -1, which falls back to MotionRs232 instead of casting a value
  // outside the enum.
  m.kind = kind >= 0 && kind <= 2 ? static_cast<ControllerKind>(kind) : ControllerKind::MotionRs232;
  m.autostartOff = CBAutostart->isChecked();
  m.comMcIndex = ComboBoxComMC->currentIndex();
  m.baudMcIndex = ComboBoxBaudMC->currentIndex();
  m.autoSerial = RBAutoSerialConfig->isChecked();
  m.comScIndex = ComboBoxComSC->currentIndex();
  m.baudScIndex = ComboBoxBaudSC->currentIndex();
  m.canBoard = ComboBoxCANBoard->currentIndex();
  m.canBaudIndex = ComboBoxCANBaud->currentIndex();
  m.autoCan = RBAutoCANConfig->isChecked();
  m.oneDevice = RBEinCANGeraet->isChecked();
  m.netBaudIndex = ComboCANBaudNet->currentIndex();
  m.globalBaudIndex = ComboCANBaudGlobal->currentIndex();
  m.nodeNo = EditNodeNo->text();
  m.node = Edit_Node->text();
  m.vendor = EditVendorId->text();
  m.product = EditProductCode->text();
  m.serial = EditSerialNumber->text();
}

void TStartupWizardForm::WriteButtons() {
  const WizardModel& m = flow_->Model;
  ButtonZurueck->setEnabled(m.backEnabled);
  ButtonWeiter->setEnabled(m.nextEnabled);
  ButtonWeiter->setText(zcore::LoadStr(m.nextCaption));
}

// Pushes the whole model into the widgets, those of hidden pages included, so a page is already up
// to date when it is shown.
void TStartupWizardForm::WriteWidgets() {
  writing_ = true;
  const WizardModel& m = flow_->Model;
  auto setList = [](QComboBox* c, const QStringList& items, int index) {
    QStringList now;
    for (int i = 0; i < c->count(); ++i) now << c->itemText(i);
    // The entries are replaced only when they differ, so an unchanged list is not cleared and
    // refilled on each step.
    if (now != items) {
      c->clear();
      c->addItems(items);
    }
    // An index past the end selects nothing: with four entries, index 4 becomes -1. This covers a
    // list that has become shorter than the remembered selection.
    c->setCurrentIndex(index < c->count() ? index : -1);
  };
  setList(ComboBoxComMC, m.comMc, m.comMcIndex);
  ComboBoxBaudMC->setCurrentIndex(m.baudMcIndex);
  setList(ComboBoxComSC, m.comSc, m.comScIndex);
  ComboBoxBaudSC->setCurrentIndex(m.baudScIndex);
  ComboBoxCANBoard->setCurrentIndex(m.canBoard);
  ComboBoxCANBaud->setCurrentIndex(m.canBaudIndex);
  ComboCANBaudNet->setCurrentIndex(m.netBaudIndex);
  ComboBoxCANBaud->setEnabled(m.canRatesEnabled);
  ComboCANBaudNet->setEnabled(m.canRatesEnabled);
  setList(ComboCANBaudGlobal, m.globalBauds, m.globalBaudIndex);
  EditNodeNo->setText(m.nodeNo);
  // Mirrors the model's mark on the widget: 255 while the field shows the inquired ID of an
  // unconfigured drive, 0 otherwise. EditNodeNoChange resets both together.
  EditNodeNo->setProperty("Tag", m.unconfiguredMark ? 255 : 0);
  Edit_Node->setText(m.node);
  EditVendorId->setText(m.vendor);
  EditProductCode->setText(m.product);
  EditSerialNumber->setText(m.serial);
  // An empty text in the model stands for the standard text saved in the constructor, so a special
  // message disappears once the model clears it.
  StaticSerialEnde->setText(m.serialEnd.isEmpty() ? flow_->SerialEndText : m.serialEnd);
  StaticCANEnde->setText(m.canEnd.isEmpty() ? flow_->CanEndText : m.canEnd);
  pages_->setCurrentWidget(panels_[static_cast<int>(flow_->Page())]);
  WriteButtons();
  writing_ = false;
  // The focus requests are handled after the page switch, because a field on a hidden page cannot
  // take the focus right away. Each flag is cleared as it is used, so a later WriteWidgets does
  // not move the focus again.
  if (flow_->Model.focusNodeNo) {
    flow_->Model.focusNodeNo = false;
    EditNodeNo->setFocus();
  }
  if (flow_->Model.focusNode) {
    flow_->Model.focusNode = false;
    Edit_Node->setFocus();
  }
}

// Reading the widgets first keeps what the person has set, the autostart box for instance, when
// the wizard is brought back. While a step runs nothing is touched, because the flow is still
// working with the model.
void TStartupWizardForm::ShowFirstPage() {
  if (flow_->Busy()) return;
  ReadWidgets();
  flow_->ShowFirstPage();
  WriteWidgets();
}

// A click that arrives while a step is running is dropped; otherwise ReadWidgets would change the
// model under that step and Next would be entered a second time.
void TStartupWizardForm::ButtonWeiterClick() {
  if (flow_->Busy()) return;
  ReadWidgets();
  flow_->Next();
  WriteWidgets();
}

// Going back reads the widgets as well, so entries on the page being left are still there on
// return.
void TStartupWizardForm::ButtonZurueckClick() {
  if (flow_->Busy()) return;
  ReadWidgets();
  flow_->Back();
  WriteWidgets();
}

// Goes through closeEvent, so Cancel stores the autostart choice just like the window's close
// button.
void TStartupWizardForm::ButtonAbbrechenClick() { close(); }

void TStartupWizardForm::FormClose() { Ini.FirstSteps = CBAutostart->isChecked() ? 0 : 1; }

void TStartupWizardForm::closeEvent(QCloseEvent* e) {
  // Only hidden: the form lives until the program ends; a running step
  // completes meanwhile.
  FormClose();
  e->accept();
  hide();
}

// Escape in a QDialog ends here and not in closeEvent, so the autostart choice has to be stored
// here too. The base reject() is not called, so no rejected or finished signal is sent.
void TStartupWizardForm::reject() {
  FormClose();
  hide();
}

// Finds the form by the object name its constructor sets; both strings must stay the same, and the
// form must be a direct child of the main window. Null means that there is no main window or that
// the wizard was not created.
TStartupWizardForm* StartupWizardOf(QWidget* mainWindow) {
  if (!mainWindow) return nullptr;
  return mainWindow->findChild<TStartupWizardForm*>(QStringLiteral("StartupWizardForm"), Qt::FindDirectChildrenOnly);
}

// A second call returns the existing form and ignores `app`, so there is one wizard per main
// window. A new form becomes a child of the main window, which deletes it.
TStartupWizardForm* StartupWizardOf(QWidget* mainWindow, TZorvanApp& app) {
  if (!mainWindow) return nullptr;
  TStartupWizardForm* f = StartupWizardOf(mainWindow);
  return f ? f : new TStartupWizardForm(app, mainWindow);
}

}  // namespace zsetup
