/*
 * Lets the person choose one of the serial devices present and binds a COM port to it. The
 * constructor fills the list, and accept writes the binding and closes the dialog only when that
 * worked, so a true result of OfferPortBinding means the port is bound.
 */
#include "setup/BindPortForm.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "platform/Dialogs.h"
#include "ui_BindPortForm.h"

TBindPortForm::TBindPortForm(int port, QWidget* parent) : QDialog(parent), ui_(new Ui::TBindPortForm), port_(port) {
  ui_->setupUi(this);
  connect(ui_->ButtonBind, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui_->ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
  const zplat::PortDiagnosis now = zplat::DiagnoseComPort(port);
  ui_->LabelPort->setText(tr("COM%1 mit diesem Gerät verbinden:").arg(port) +
                          (now.text.isEmpty() ? QString() : QStringLiteral("\n") + now.text));
  // The label is for reading; the device name itself travels as item data, which accept passes to
  // BindComPort.
  for (const std::string& d : zplat::ListSerialDevices())
    ui_->ComboDevice->addItem(QString::fromLocal8Bit(zplat::SerialDeviceLabel(d).c_str()),
                              QString::fromLocal8Bit(d.c_str()));
  ui_->ButtonBind->setEnabled(ui_->ComboDevice->count() > 0);
  if (ui_->ComboDevice->count() == 0) ui_->LabelPort->setText(ui_->LabelPort->text() + tr("\nKein serielles Gerät vorhanden."));
}

TBindPortForm::~TBindPortForm() = default;

void TBindPortForm::accept() {
  const std::string device = ui_->ComboDevice->currentData().toString().toLocal8Bit().toStdString();
  std::string why;
  if (device.empty() || !zplat::BindComPort(port_, device, &why)) {
    zplat::MessageBox(QStringLiteral("COM%1: %2").arg(port_).arg(QString::fromLocal8Bit(why.c_str())),
                      zplat::MsgIcon::Error, zplat::MsgButtons::OK, QString(), 0, this);
    // Returning without QDialog::accept keeps the dialog open, so another device can be tried.
    return;
  }
  QDialog::accept();
}

namespace zsetup {
QString PortListEntry(int port, zplat::PortState state) {
  // The port's name must stay in front, since list readers cut the entry at its first blank.
  QString text = QStringLiteral("COM%1").arg(port) + QLatin1String(zplat::PortStateSuffix(state));
  const std::string bound = zplat::ComPortBinding(port);
  if (!bound.empty()) text += QStringLiteral(" [%1]").arg(QString::fromLocal8Bit(bound.c_str()));
  return text;
}

bool OfferPortBinding(int port, QWidget* parent) {
  TBindPortForm form(port, parent);
  return form.exec() == QDialog::Accepted;
}
}  // namespace zsetup
