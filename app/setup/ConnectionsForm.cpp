/*
 * Edits the serial, CAN and USB connection settings held in the global Ini. The constructor wires
 * the signals and then fills the widgets from Ini, with one hidden tab and frame for each COM
 * port. OK goes through done(), which first lets FormCloseQuery check the input and write the
 * device bindings, and then lets FormClose copy the widgets back to Ini; Cancel skips both. The
 * port list and the tabs are matched by name: the list text before the first blank must equal the
 * tab's caption. A binding made by double click is separate from this path and is not undone by
 * Cancel.
 */
#include "setup/ConnectionsForm.h"

#include <QRegularExpressionValidator>

#include "core/MainStrings.h"
#include "platform/BusyCursor.h"
#include "platform/Codec1252.h"
#include "platform/Dialogs.h"
#include "platform/Paths.h"
#include "platform/SerialDevices.h"
#include "setup/BindPortForm.h"
#include "setup/FrameCOM.h"
#include "setup/Setup.h"
#include "setup/SetupUtil.h"
#include "shared/BitRates.h"
#include "shared/CommaText.h"
#include "ui_ConnectionsForm.h"

// Set at the end of the constructor, after the widgets are filled, and cleared by the destructor
// only if it still points to the form being destroyed.
TConnectionsForm* ConnectionsForm = nullptr;

namespace {
// These prefixes serve twice: as the folder below a plug-in directory when listing, and as the
// front part of the path stored in Ini.
constexpr const char* kCanPrefix = "\\CAN\\";
constexpr const char* kUsbPrefix = "\\USB\\";

// Keeps the table's order, so a combo box filled from it has the table index as its current index.
// That index, not the rate itself, is what BaudNo stores.
QStringList RateTexts(const int32_t* rates, std::size_t n) {
  QStringList out;
  for (std::size_t i = 0; i < n; ++i) out << QString::number(rates[i]);
  return out;
}

// The port number of a list entry ("COM12 (open)" -> 12), 0 when none.
int PortOfEntry(const QString& name) { return name.startsWith(QLatin1String("COM")) ? name.mid(3).toInt() : 0; }
}  // namespace

// The signals are connected before FormCreate runs, because FormCreate relies on the toggled
// handlers to show the CAN and USB tabs.
TConnectionsForm::TConnectionsForm(QWidget* parent) : QDialog(parent), ui_(new Ui::TConnectionsForm) {
  ui_->setupUi(this);
  setProperty("HelpContext", kHelpContext);
  connect(ui_->ButtonOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui_->ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(ui_->ButtonHelp, &QPushButton::clicked, this, [this] { ButtonHelpClick(); });
  connect(ui_->ButtonAddPort, &QPushButton::clicked, this, [this] { ButtonAddPortClick(); });
  connect(ui_->CheckBoxCom, &QCheckBox::toggled, this, [this] { CheckBoxComClick(); });
  connect(ui_->CheckListBoxCom, &QListWidget::itemChanged, this, [this] { CheckListBoxComClickCheck(); });
  // A port without its device: a double click offers to bind it at once.
  connect(ui_->CheckListBoxCom, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
    // The text is cut at the first blank because toInt gives 0 when anything follows the digits:
    // "COM12 (not found)" becomes "COM12" and then 12.
    const int n = PortOfEntry(item->text().section(QLatin1Char(' '), 0, 0));
    if (n < 1 || n > kComTabs || !item->text().contains(QLatin1String(" (not found)"))) return;
    if (!zsetup::OfferPortBinding(n, this)) return;
    // The frame still holds the device list read when the dialog opened, so it is read again
    // before the entry takes its new suffix from the frame. The other frames keep the earlier
    // list.
    frames_[static_cast<std::size_t>(n - 1)]->LoadDevices(zplat::ListSerialDevices());
    UpdatePortEntry(n);
  });
  connect(ui_->CheckBoxCAN, &QCheckBox::toggled, this, [this](bool on) {
    ui_->PageControl1->setTabVisible(ui_->PageControl1->indexOf(ui_->TabSheetCAN), on);
  });
  connect(ui_->CheckBoxUSB, &QCheckBox::toggled, this, [this](bool on) {
    ui_->PageControl1->setTabVisible(ui_->PageControl1->indexOf(ui_->TabSheetUSB), on);
  });
  // Only digits and backspace in the CAN and USB node ranges.
  for (QLineEdit* e : {ui_->EditScanMinCAN, ui_->EditScanMaxCAN, ui_->EditScanMinUSB, ui_->EditScanMaxUSB})
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), e));
  FormCreate();
  ConnectionsForm = this;
}

TConnectionsForm::~TConnectionsForm() {
  if (ConnectionsForm == this) ConnectionsForm = nullptr;
}

void TConnectionsForm::FormCreate() {
  zplat::BusyCursorScope busy;
  // The ports present, and the configured ones that are not.
  {
    // Setting a check state on an item already in the list emits itemChanged, which would run
    // CheckListBoxComClickCheck while tabs_ is still unfilled.
    QSignalBlocker block(ui_->CheckListBoxCom);
    ui_->CheckListBoxCom->clear();
    for (int n = 1; n <= kMaxComPort; ++n) {
      const zplat::PortState state = zplat::ProbeComPort(n);
      const bool configured = ComInUse(Ini.ComPorts, n);
      // A configured port stays listed even when its device is missing, so that its settings can
      // still be seen and changed. A port skipped here is offered by FillNewPortList instead.
      if (state == zplat::PortState::Absent && !configured) continue;
      auto* item = new QListWidgetItem(QStringLiteral("COM%1%2").arg(n).arg(QLatin1String(zplat::PortStateSuffix(state))),
                                       ui_->CheckListBoxCom);
      item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
      item->setCheckState(configured ? Qt::Checked : Qt::Unchecked);
    }
  }
  // What a COM frame offers: the serial modules, protocols, rates and devices.
  const QStringList interfaces = zsetup::ListPlugins(Ini.PluginInterfaceDir, "\\Serial\\");
  const QStringList protocols = zsetup::ListPlugins(Ini.PluginProtocolDir, "\\Serial\\");
  const QStringList rates = RateTexts(kSerialBitRates.data(), kSerialBitRates.size());
  // Read once and handed to every frame, so all tabs offer the same devices.
  const std::vector<std::string> devices = zplat::ListSerialDevices();
  // One tab and frame per port, after the first tab, hidden.
  for (int k = 0; k < kComTabs; ++k) {
    auto* tab = new QWidget;
    tab->setObjectName(QStringLiteral("TabCOM%1").arg(k));
    auto* layout = new QVBoxLayout(tab);
    auto* frame = new TFrameCOM(k + 1, tab);
    frame->setObjectName(QStringLiteral("FrameCOM%1").arg(k));
    layout->addWidget(frame);
    layout->addStretch();
    // Page 0 is the first tab, so COM n sits at page n: COM3 has k = 2 and page 3.
    // CheckBoxComClick and FormClose depend on this offset. The CAN and USB pages move as tabs are
    // inserted, which is why they are looked up with indexOf.
    ui_->PageControl1->insertTab(k + 1, tab, QStringLiteral("COM%1").arg(k + 1));
    ui_->PageControl1->setTabVisible(k + 1, false);
    frame->SetInterfaceList(interfaces);
    frame->SetProtocolList(protocols);
    frame->SetBaudList(rates);
    const ConnectionTyp& c = Ini.ConnectionSettings[static_cast<std::size_t>(SlotOfCom(k + 1))];
    frame->SetInterface(c.Interface);
    frame->SetProtocols(c.Protocol);
    frame->SetBaudNo(c.BaudNo);
    frame->SetScanMin(c.ScanMin);
    frame->SetScanMax(c.ScanMax);
    frame->LoadDevices(devices);
    connect(frame, &TFrameCOM::DeviceChosen, this, [this](int port) { UpdatePortEntry(port); });
    tabs_[static_cast<std::size_t>(k)] = tab;
    frames_[static_cast<std::size_t>(k)] = frame;
  }
  FillNewPortList();
  // The serial ports' list and tabs follow the check box.
  ui_->CheckBoxCom->setChecked(Ini.ComPorts != 0);
  // Called directly because setChecked emits toggled only on a change. Without this call, a box
  // already in the right state would leave the lists and tabs unadjusted.
  CheckBoxComClick();
  // CAN.
  const ConnectionTyp& can = Ini.ConnectionSettings[kCanSlot];
  ui_->ComboInterfaceCAN->addItems(zsetup::ListPlugins(Ini.PluginInterfaceDir, kCanPrefix));
  // The first module is the default; a stored one that is found in the list replaces it below.
  ui_->ComboInterfaceCAN->setCurrentIndex(ui_->ComboInterfaceCAN->count() > 0 ? 0 : -1);
  if (const int i = zsetup::FindStoredEntry(ui_->ComboInterfaceCAN, kCanPrefix, can.Interface); i >= 0)
    ui_->ComboInterfaceCAN->setCurrentIndex(i);
  zsetup::FillCheckList(ui_->CheckListCAN, zsetup::ListPlugins(Ini.PluginProtocolDir, kCanPrefix));
  zsetup::CheckStoredEntries(ui_->CheckListCAN, kCanPrefix, can.Protocol);
  ui_->ComboBaudCAN->addItems(RateTexts(kCanBitRates.data(), kCanBitRates.size()));
  // Kept because an index outside the table shows as no selection. FormClose writes this value
  // back if the person picks no rate.
  loadedCanBaudNo_ = can.BaudNo;
  ui_->ComboBaudCAN->setCurrentIndex(BitRateAt(kCanBitRates, can.BaudNo) ? can.BaudNo : -1);
  ui_->EditScanMinCAN->setText(QString::number(can.ScanMin));
  ui_->EditScanMaxCAN->setText(QString::number(can.ScanMax));
  // Hidden first; checking the box on the next line shows the tab again through its toggled
  // handler.
  ui_->PageControl1->setTabVisible(ui_->PageControl1->indexOf(ui_->TabSheetCAN), false);
  ui_->CheckBoxCAN->setChecked(Ini.CANPort != 0);
  // USB: the download library as interface, Hubtalk as protocol; only the rate is chosen.
  const ConnectionTyp& usb = Ini.ConnectionSettings[kUsbSlot];
  // The library is accepted from either the interface plug-in directory or the program directory.
  // If it is in neither, the combo box stays empty and FormClose stores an empty interface.
  if (zsetup::PluginExists(Ini.PluginInterfaceDir, "\\Flashlink.dll") ||
      zsetup::PluginExists(Ini.ProgramDir, "Flashlink.dll"))
    ui_->ComboInterfaceUSB->addItem(QStringLiteral("Flashlink.dll"));
  ui_->ComboInterfaceUSB->setCurrentIndex(ui_->ComboInterfaceUSB->count() > 0 ? 0 : -1);
  ui_->ComboInterfaceUSB->setEnabled(false);
  QStringList hubtalk;
  if (zsetup::PluginExists(Ini.PluginProtocolDir, "\\USB\\Hubtalk.dll")) hubtalk << QStringLiteral("Hubtalk.dll");
  zsetup::FillCheckList(ui_->CheckListUSB, hubtalk);
  // The list is disabled below, so the check has to be set here.
  if (ui_->CheckListUSB->count() > 0) ui_->CheckListUSB->item(0)->setCheckState(Qt::Checked);
  ui_->CheckListUSB->setEnabled(false);
  ui_->ComboBaudUSB->addItems(RateTexts(kSpeedControllerBitRates.data(), kSpeedControllerBitRates.size()));
  loadedUsbBaudNo_ = usb.BaudNo;
  ui_->ComboBaudUSB->setCurrentIndex(BitRateAt(kSpeedControllerBitRates, usb.BaudNo) ? usb.BaudNo : -1);
  ui_->EditScanMinUSB->setText(QString::number(usb.ScanMin));
  ui_->EditScanMaxUSB->setText(QString::number(usb.ScanMax));
  ui_->EditScanMinUSB->setEnabled(false);
  ui_->EditScanMaxUSB->setEnabled(false);
  ui_->PageControl1->setTabVisible(ui_->PageControl1->indexOf(ui_->TabSheetUSB), false);
  ui_->CheckBoxUSB->setChecked(Ini.USBPort != 0);
  // The dialog opens on its first page.
  ui_->PageControl1->setCurrentWidget(ui_->TabSheet1);
}

// Gives the port name without its state: "COM3 (not found)" gives "COM3". Text without a blank is
// returned whole, and an index without an item gives an empty string.
QString TConnectionsForm::ItemPortName(int index) const {
  const QListWidgetItem* item = ui_->CheckListBoxCom->item(index);
  if (!item) return {};
  const QString text = item->text();
  const int blank = text.indexOf(QLatin1Char(' '));
  return blank <= 0 ? text : text.left(blank);
}

// Returns the page index in PageControl1, which is one more than the position in tabs_. The
// caption must match exactly; -1 means that no COM tab has that name.
int TConnectionsForm::TabIndexOf(const QString& caption) const {
  for (int k = 0; k < kComTabs; ++k) {
    const int i = ui_->PageControl1->indexOf(tabs_[static_cast<std::size_t>(k)]);
    if (ui_->PageControl1->tabText(i) == caption) return i;
  }
  return -1;
}

// k is the zero-based position in tabs_, so COM1 is 0.
bool TConnectionsForm::TabShown(int k) const {
  return ui_->PageControl1->isTabVisible(ui_->PageControl1->indexOf(tabs_[static_cast<std::size_t>(k)]));
}

void TConnectionsForm::CheckBoxComClick() {
  // All COM tabs are hidden first, so switching the box off needs nothing more and switching it on
  // shows just the checked ports.
  for (int k = 0; k < kComTabs; ++k) ui_->PageControl1->setTabVisible(k + 1, false);
  const bool on = ui_->CheckBoxCom->isChecked();
  ui_->CheckListBoxCom->setEnabled(on);
  ui_->ComboNewPort->setEnabled(on);
  ui_->ButtonAddPort->setEnabled(on && ui_->ComboNewPort->count() > 0);
  if (!on) return;
  for (int i = 0; i < ui_->CheckListBoxCom->count(); ++i)
    if (ui_->CheckListBoxCom->item(i)->checkState() == Qt::Checked) {
      const int t = TabIndexOf(ItemPortName(i));
      if (t >= 0) ui_->PageControl1->setTabVisible(t, true);
    }
}

// Goes through the whole list rather than the changed item, so it can also be called directly
// after an insertion.
void TConnectionsForm::CheckListBoxComClickCheck() {
  for (int i = 0; i < ui_->CheckListBoxCom->count(); ++i) {
    const int t = TabIndexOf(ItemPortName(i));
    if (t >= 0) ui_->PageControl1->setTabVisible(t, ui_->CheckListBoxCom->item(i)->checkState() == Qt::Checked);
  }
}

// A port that is neither present nor configured has no entry; the person
// adds it here to bind it to a device.
void TConnectionsForm::FillNewPortList() {
  ui_->ComboNewPort->clear();
  for (int n = 1; n <= kMaxComPort; ++n) {
    bool listed = false;
    for (int i = 0; i < ui_->CheckListBoxCom->count() && !listed; ++i)
      listed = PortOfEntry(ItemPortName(i)) == n;
    // The port number travels as item data, and ButtonAddPortClick reads it from there instead of
    // parsing the text.
    if (!listed) ui_->ComboNewPort->addItem(QStringLiteral("COM%1").arg(n), n);
  }
  ui_->ButtonAddPort->setEnabled(ui_->CheckBoxCom->isChecked() && ui_->ComboNewPort->count() > 0);
}

void TConnectionsForm::ButtonAddPortClick() {
  // With nothing selected the data is invalid and converts to 0, which the next line turns away.
  const int n = ui_->ComboNewPort->currentData().toInt();
  if (n < 1 || n > kMaxComPort) return;
  // In port order, so the write-back and the checks keep their order.
  int row = 0;
  while (row < ui_->CheckListBoxCom->count() && PortOfEntry(ItemPortName(row)) < n) ++row;
  auto* item = new QListWidgetItem(QStringLiteral("COM%1%2").arg(n).arg(QLatin1String(
                                       zplat::PortStateSuffix(zplat::ProbeComPort(n)))));
  item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  // Checked before the item belongs to a list, so no itemChanged reports it.
  item->setCheckState(Qt::Checked);
  {
    QSignalBlocker block(ui_->CheckListBoxCom);
    // With COM1 and COM4 listed, adding COM3 stops the search at row 1, so the new entry goes
    // between them.
    ui_->CheckListBoxCom->insertItem(row, item);
  }
  // Must follow the insertion, since the ports on offer are those missing from the list.
  FillNewPortList();
  // Shows the new port's tab, which no signal has done.
  CheckListBoxComClickCheck();
  ShowPage(tabs_[static_cast<std::size_t>(n - 1)]);
}

// The entry of the port follows the device chosen on its tab.
void TConnectionsForm::UpdatePortEntry(int port) {
  // port counts from 1 and must have a frame, so it must lie between 1 and kComTabs.
  const QString suffix = frames_[static_cast<std::size_t>(port - 1)]->StateSuffix();
  for (int i = 0; i < ui_->CheckListBoxCom->count(); ++i)
    if (PortOfEntry(ItemPortName(i)) == port) {
      // A text change also emits itemChanged. The check mark and the name before the blank stay as
      // they were, so the tabs need no update.
      QSignalBlocker block(ui_->CheckListBoxCom);
      ui_->CheckListBoxCom->item(i)->setText(QStringLiteral("COM%1").arg(port) + suffix);
    }
}

void TConnectionsForm::ButtonHelpClick() { zsetup::ShowHelpContext(kHelpContext, this); }

// Makes a hidden page visible before selecting it. A widget that is not a page of PageControl1
// changes nothing.
void TConnectionsForm::ShowPage(QWidget* page) {
  const int i = ui_->PageControl1->indexOf(page);
  if (i >= 0) {
    ui_->PageControl1->setTabVisible(i, true);
    ui_->PageControl1->setCurrentIndex(i);
  }
}

// Returns false in every case, so a check can show its message and refuse in one statement. A null
// page leaves the current page in front.
bool TConnectionsForm::Refuse(int string, QWidget* page) {
  if (page) ShowPage(page);
  zplat::MessageBox(zcore::LoadStr(string), zplat::MsgIcon::Error, zplat::MsgButtons::OK, QString(), 0, this);
  return false;
}

// Stops at the first failure and brings up the page concerned in most cases. True lets done() go
// on to FormClose.
bool TConnectionsForm::FormCloseQuery() {
  const bool com = ui_->CheckBoxCom->isChecked();
  const bool can = ui_->CheckBoxCAN->isChecked();
  if (!com && !can && !ui_->CheckBoxUSB->isChecked()) return Refuse(42, ui_->TabSheet1);
  if (com) {
    bool any = false;
    for (int i = 0; i < ui_->CheckListBoxCom->count(); ++i)
      any = any || ui_->CheckListBoxCom->item(i)->checkState() == Qt::Checked;
    if (!any) return Refuse(43, ui_->TabSheet1);
    for (int i = 0; i < ui_->CheckListBoxCom->count(); ++i) {
      // Only checked ports are examined, so incomplete settings on an unchecked port do not block
      // OK.
      if (ui_->CheckListBoxCom->item(i)->checkState() != Qt::Checked) continue;
      const int n = PortOfEntry(ItemPortName(i));
      if (n < 1 || n > kComTabs) continue;
      TFrameCOM* f = frames_[static_cast<std::size_t>(n - 1)];
      QWidget* tab = tabs_[static_cast<std::size_t>(n - 1)];
      // Only the return value matters here; FormClose fetches the text again.
      std::string protocols;
      if (!f->GetProtocols(protocols)) return Refuse(16, tab);
      if (f->GetBaudNo() < 0) return Refuse(18, tab);
      if (f->GetScanMin() > f->GetScanMax()) return Refuse(41, tab);
    }
  }
  if (can) {
    if (zsetup::CheckedComma(ui_->CheckListCAN, kCanPrefix).empty()) return Refuse(16, ui_->TabSheetCAN);
    // The validator admits an empty field and numbers of any length, so parsing and range are
    // tested here. Both ends must lie in 1 to 127: 0 to 5 is refused with string 40, while 9 to 5
    // passes that test and is refused with string 41.
    int32_t lo = 0, hi = 0;
    if (!zsetup::ParseNumber(ui_->EditScanMinCAN->text(), lo) || !zsetup::ParseNumber(ui_->EditScanMaxCAN->text(), hi) ||
        lo < 1 || lo > 127 || hi < 1 || hi > 127)
      return Refuse(40, nullptr);
    if (lo > hi) return Refuse(41, nullptr);
  }
  // Bindings last, all checked before any is written: a refused one keeps
  // every setting and every link as it was.
  for (bool apply : {false, true})
    for (int k = 0; k < kComTabs; ++k) {
      QString error;
      // Frames of unchecked ports take part too, unlike in the checks above. The first pass calls
      // CheckBinding on all of them before the second calls ApplyBinding.
      TFrameCOM* f = frames_[static_cast<std::size_t>(k)];
      if (!(apply ? f->ApplyBinding(error) : f->CheckBinding(error))) {
        ShowPage(tabs_[static_cast<std::size_t>(k)]);
        zplat::MessageBox(error, zplat::MsgIcon::Error, zplat::MsgButtons::OK, QString(), 0, this);
        return false;
      }
    }
  return true;
}

// Expects input that FormCloseQuery has accepted. It changes Ini in memory and writes no file
// itself.
void TConnectionsForm::FormClose() {
  if (ui_->CheckBoxCom->isChecked()) {
    // The mask is rebuilt from nothing, so a port that is no longer checked loses its bit. Its
    // connection slot is left alone and its settings are there again when the port is checked
    // later.
    Ini.ComPorts = 0;
    for (int i = 0; i < ui_->CheckListBoxCom->count(); ++i) {
      if (ui_->CheckListBoxCom->item(i)->checkState() != Qt::Checked) continue;
      const int t = TabIndexOf(ItemPortName(i));
      // Skips an entry without a COM tab (-1) and the first page (0), either of which would give a
      // negative k.
      if (t < 1) continue;
      const int k = t - 1;
      // Bit k stands for COM k+1: with COM1 and COM3 checked, bits 0 and 2 give 5. The work is
      // done unsigned so that bit 31 can be set without shifting into a sign bit.
      Ini.ComPorts = static_cast<int32_t>(static_cast<uint32_t>(Ini.ComPorts) | (1u << k));
      TFrameCOM* f = frames_[static_cast<std::size_t>(k)];
      ConnectionTyp& c = Ini.ConnectionSettings[static_cast<std::size_t>(SlotOfCom(k + 1))];
      f->GetProtocols(c.Protocol);
      f->GetInterface(c.Interface);
      c.BaudNo = f->StoredBaudNo();
      c.ScanMin = f->GetScanMin();
      c.ScanMax = f->GetScanMax();
    }
  } else {
    Ini.ComPorts = 0;
  }
  if (ui_->CheckBoxCAN->isChecked()) {
    Ini.CANPort = 1;
    ConnectionTyp& c = Ini.ConnectionSettings[kCanSlot];
    c.Protocol = zsetup::CheckedComma(ui_->CheckListCAN, kCanPrefix);
    c.Interface = std::string(kCanPrefix) + zplat::ToAnsi(ui_->ComboInterfaceCAN->currentText());
    // No rate selected (a stored index outside the table): the stored one stays.
    c.BaudNo = ui_->ComboBaudCAN->currentIndex() >= 0 ? ui_->ComboBaudCAN->currentIndex() : loadedCanBaudNo_;
    c.ScanMin = zsetup::NumberOf(ui_->EditScanMinCAN->text());
    c.ScanMax = zsetup::NumberOf(ui_->EditScanMaxCAN->text());
  } else {
    // Only the switch is cleared; the CAN slot keeps its protocol, interface, rate and range.
    Ini.CANPort = 0;
  }
  if (ui_->CheckBoxUSB->isChecked()) {
    ConnectionTyp& c = Ini.ConnectionSettings[kUsbSlot];
    // Builds the same form of path as for CAN, such as "\USB\Hubtalk.dll".
    c.Protocol = std::string(kUsbPrefix) +
                 (ui_->CheckListUSB->count() > 0 ? zplat::ToAnsi(ui_->CheckListUSB->item(0)->text().trimmed()) : std::string());
    // The library lies directly in the directory, so a lone backslash takes the place of a bus
    // prefix.
    c.Interface = ui_->ComboInterfaceUSB->count() > 0 ? "\\" + zplat::ToAnsi(ui_->ComboInterfaceUSB->itemText(0)) : std::string();
    c.BaudNo = ui_->ComboBaudUSB->currentIndex() >= 0 ? ui_->ComboBaudUSB->currentIndex() : loadedUsbBaudNo_;
    // The USB range fields are disabled, so the range is stored as zeros whatever they show.
    c.ScanMin = 0;
    c.ScanMax = 0;
    Ini.USBPort = 1;
  } else {
    Ini.USBPort = 0;
  }
}

// QDialog's accept() and reject() both end here. Returning before the base call keeps the dialog
// open for correction, with Ini unchanged.
void TConnectionsForm::done(int result) {
  if (result == QDialog::Accepted) {
    if (!FormCloseQuery()) return;
    FormClose();
  }
  QDialog::done(result);
}

namespace zsetup {
namespace {
HelpHandler& Help() {
  // A local static is created on first use, so a handler can be set at any point during start-up.
  static HelpHandler handler;
  return handler;
}
}  // namespace

void SetHelpHandler(HelpHandler handler) { Help() = std::move(handler); }
// An unset handler is tested for before the call, and the result is then false.
bool ShowHelpContext(int context, QWidget* parent) { return Help() && Help()(context, parent); }

// Runs the dialog modally. True means that Ini already holds the new values; the form, and with it
// the ConnectionsForm pointer, is gone on return.
bool EditConnections(QWidget* mainWindow) {
  TConnectionsForm form(mainWindow);
  return form.exec() == QDialog::Accepted;
}
}  // namespace zsetup
