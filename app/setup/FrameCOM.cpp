/*
 * Loads one port's stored settings into widgets and reads them back, turning shown plug-in names
 * into stored paths on the way. The lists must be filled before the setters select in them, since
 * a selection is looked up among the entries present. Every entry of the device list carries a
 * pair, an action code and a device path, and all binding methods decide from the pair currently
 * selected. Choosing a device only refreshes the state text and emits DeviceChosen; the port
 * itself changes in ApplyBinding.
 */
#include "setup/FrameCOM.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>

#include "platform/Codec1252.h"
#include "platform/Paths.h"
#include "platform/SerialDevices.h"
#include "setup/SetupUtil.h"
#include "shared/CommaText.h"
#include "ui_FrameCOM.h"

namespace {
constexpr const char* kSerialPrefix = "\\Serial\\";
constexpr int kKeep = 0;    // device list entry: the port as it is
constexpr int kBind = 1;    // bind to the entry's device
constexpr int kUnbind = 2;  // remove the binding
}  // namespace

TFrameCOM::TFrameCOM(int port, QWidget* parent) : QWidget(parent), ui_(new Ui::TFrameCOM), port_(port) {
  ui_->setupUi(this);
  // Runs on index changes made by code as well as by the user, except while LoadDevices blocks the
  // signals. The state text is updated first, so a receiver of DeviceChosen finds the frame
  // already consistent.
  connect(ui_->ComboDevice, &QComboBox::currentIndexChanged, this, [this] {
    ShowDeviceState();
    emit DeviceChosen(port_);
  });
}

TFrameCOM::~TFrameCOM() = default;

QComboBox* TFrameCOM::ComboInterface() const { return ui_->ComboInterface; }
QListWidget* TFrameCOM::CheckListProtocol() const { return ui_->CheckListProtocol; }
QComboBox* TFrameCOM::ComboBaudRate() const { return ui_->ComboBaudRate; }
QLineEdit* TFrameCOM::EditScanMin() const { return ui_->EditScanMin; }
QLineEdit* TFrameCOM::EditScanMax() const { return ui_->EditScanMax; }
QComboBox* TFrameCOM::ComboDevice() const { return ui_->ComboDevice; }

void TFrameCOM::SetInterfaceList(const QStringList& list) {
  ui_->ComboInterface->clear();
  ui_->ComboInterface->addItems(list);
}

void TFrameCOM::SetProtocolList(const QStringList& list) { zsetup::FillCheckList(ui_->CheckListProtocol, list); }

void TFrameCOM::SetBaudList(const QStringList& list) {
  ui_->ComboBaudRate->clear();
  ui_->ComboBaudRate->addItems(list);
}

void TFrameCOM::SetInterface(const std::string& path) {
  // The first entry is the fallback when the stored path is not in the list, so a selection left
  // from an earlier call cannot remain. An empty list gets -1, which makes GetInterface return
  // false.
  ui_->ComboInterface->setCurrentIndex(ui_->ComboInterface->count() > 0 ? 0 : -1);
  const int i = zsetup::FindStoredEntry(ui_->ComboInterface, kSerialPrefix, path);
  if (i >= 0) ui_->ComboInterface->setCurrentIndex(i);
}

void TFrameCOM::SetProtocols(const std::string& commaText) {
  zsetup::CheckStoredEntries(ui_->CheckListProtocol, kSerialPrefix, commaText);
}

void TFrameCOM::SetBaudNo(int32_t index) {
  loadedBaudNo_ = index;
  // With five rates, index 7 selects nothing but stays in loadedBaudNo_: GetBaudNo then gives -1,
  // while StoredBaudNo still gives 7.
  ui_->ComboBaudRate->setCurrentIndex(index >= 0 && index < ui_->ComboBaudRate->count() ? index : -1);
}

void TFrameCOM::SetScanMin(int32_t v) { ui_->EditScanMin->setText(QString::number(v)); }
void TFrameCOM::SetScanMax(int32_t v) { ui_->EditScanMax->setText(QString::number(v)); }

bool TFrameCOM::GetInterface(std::string& path) const {
  path.clear();
  if (ui_->ComboInterface->currentIndex() < 0) return false;
  path = kSerialPrefix + zplat::ToAnsi(ui_->ComboInterface->currentText());
  return true;
}

bool TFrameCOM::GetProtocols(std::string& commaText) const {
  commaText = zsetup::CheckedComma(ui_->CheckListProtocol, kSerialPrefix);
  return !commaText.empty();
}

int32_t TFrameCOM::GetBaudNo() const {
  const QString rate = ui_->ComboBaudRate->currentText();
  for (int i = 0; i < ui_->CheckListProtocol->count(); ++i) {
    const QListWidgetItem* item = ui_->CheckListProtocol->item(i);
    // The rate is compared by its text, so the test does not depend on the order of the rate list.
    // With this plug-in checked, "19200" gives -1; unchecked, it gives the index of "19200".
    if (item->checkState() == Qt::Checked && item->text().trimmed().toLower() == QLatin1String("vekscprot.dll") &&
        rate != QLatin1String("9600") && rate != QLatin1String("57600") && rate != QLatin1String("115200"))
      return -1;
  }
  return ui_->ComboBaudRate->currentIndex();
}

int32_t TFrameCOM::StoredBaudNo() const {
  // No protocol check here, unlike GetBaudNo: a selected rate is returned even when it does not
  // suit the checked plug-ins.
  const int i = ui_->ComboBaudRate->currentIndex();
  return i >= 0 ? i : loadedBaudNo_;
}

int32_t TFrameCOM::GetScanMin() const { return zsetup::NumberOf(ui_->EditScanMin->text()); }
int32_t TFrameCOM::GetScanMax() const { return zsetup::NumberOf(ui_->EditScanMax->text()); }

void TFrameCOM::LoadDevices(const std::vector<std::string>& present) {
  QComboBox* c = ui_->ComboDevice;
  // Clearing and refilling moves the current index, which would emit DeviceChosen for a half-built
  // list. The blocker lasts to the end of the function, so the state text needs the explicit call
  // there.
  QSignalBlocker block(c);
  c->clear();
  const std::string now = zplat::ResolveComPort(port_);
  const std::string bound = zplat::ComPortBinding(port_);
  const QString nowText = now.empty() ? tr("(kein Gerät)") : QString::fromLocal8Bit(now.c_str());
  // The pair is an action code and a device path. Here the path may be empty, when the port
  // resolves to no device.
  c->addItem(nowText, QStringList{QString::number(kKeep), QString::fromLocal8Bit(now.c_str())});
  for (const std::string& d : present) {
    // The current device is already the first entry; listing it again would offer a binding to
    // what the port uses now.
    if (d == now) continue;
    c->addItem(QString::fromLocal8Bit(zplat::SerialDeviceLabel(d).c_str()),
               QStringList{QString::number(kBind), QString::fromLocal8Bit(d.c_str())});
  }
  // Depends on the binding, not on the resolved device: a port can resolve to a device without
  // having a binding to remove.
  if (!bound.empty())
    c->addItem(tr("Zuordnung entfernen"), QStringList{QString::number(kUnbind), QString()});
  c->setCurrentIndex(0);
  ShowDeviceState();
}

bool TFrameCOM::BindingChanged() const {
  const QStringList d = ui_->ComboDevice->currentData().toStringList();
  // With no current entry the data converts to an empty list, so the size test must come before
  // d[0]. The same guard is used wherever the pair is read.
  return d.size() == 2 && d[0].toInt() != kKeep;
}

bool TFrameCOM::CheckBinding(QString& error) const {
  const QStringList d = ui_->ComboDevice->currentData().toStringList();
  if (d.size() != 2 || d[0].toInt() != kBind) return true;
  const zplat::PortDiagnosis p = zplat::DiagnoseDevice(d[1].toLocal8Bit().toStdString());
  // Only a missing device or one that is no terminal blocks the choice. Other problems, such as a
  // device in use, do not prevent writing the binding.
  if (p.problem != zplat::PortProblem::Gone && p.problem != zplat::PortProblem::NotTerminal) return true;
  error = QStringLiteral("COM%1: %2").arg(port_).arg(p.text);
  return false;
}

bool TFrameCOM::ApplyBinding(QString& error) const {
  const QStringList d = ui_->ComboDevice->currentData().toStringList();
  // Keeping the port as it is counts as success and touches nothing, so this can be called for an
  // unchanged port too.
  if (d.size() != 2 || d[0].toInt() == kKeep) return true;
  std::string why;
  const bool ok = d[0].toInt() == kBind ? zplat::BindComPort(port_, d[1].toLocal8Bit().toStdString(), &why)
                                        : zplat::UnbindComPort(port_, &why);
  if (!ok) error = QStringLiteral("COM%1: %2").arg(port_).arg(QString::fromLocal8Bit(why.c_str()));
  return ok;
}

QString TFrameCOM::StateSuffix() const {
  const QStringList d = ui_->ComboDevice->currentData().toStringList();
  if (d.size() == 2 && d[0].toInt() == kBind) {
    // The chosen device is diagnosed directly because the binding is not written yet; probing the
    // port would still report the old device.
    const zplat::PortDiagnosis p = zplat::DiagnoseDevice(d[1].toLocal8Bit().toStdString());
    return QString::fromLatin1(zplat::PortStateSuffix(zsetup::StateOf(p)));
  }
  if (d.size() == 2 && d[0].toInt() == kUnbind) {
    // Without its link the port falls back to the resolver's default.
    const std::string fallback = zsetup::UnboundDevice(port_);
    return QString::fromLatin1(zplat::PortStateSuffix(
        fallback.empty() ? zplat::PortState::Absent : zsetup::StateOf(zplat::DiagnoseDevice(fallback))));
  }
  return QString::fromLatin1(zplat::PortStateSuffix(zplat::ProbeComPort(port_)));
}

void TFrameCOM::ShowDeviceState() {
  const QStringList d = ui_->ComboDevice->currentData().toStringList();
  QString text;
  if (d.size() == 2 && d[0].toInt() == kUnbind) {
    text = tr("Die Zuordnung von COM%1 wird beim OK entfernt.").arg(port_);
  } else {
    // A kept or newly chosen device is diagnosed by its path. Only when that path is empty is the
    // port number diagnosed, which explains why the port has no device.
    const std::string device = d.size() == 2 ? d[1].toLocal8Bit().toStdString() : std::string();
    const zplat::PortDiagnosis p =
        device.empty() ? zplat::DiagnoseComPort(port_) : zplat::DiagnoseDevice(device);
    text = p.text.isEmpty() ? tr("Bereit.") : p.text;
    if (d.size() == 2 && d[0].toInt() == kBind) text = tr("Wird beim OK an COM%1 gebunden. ").arg(port_) + text;
  }
  ui_->LabelDeviceState->setText(text);
}
