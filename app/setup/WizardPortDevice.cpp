/*
 * Adds a label and a bind button to a grid row and keeps both in step with the port selected in
 * the list. One shared lambda recomputes them: once at set-up, on every change of selection, and
 * after a successful binding.
 */
#include "setup/WizardPortDevice.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "platform/Paths.h"
#include "platform/SerialDevices.h"
#include "setup/BindPortForm.h"
#include "setup/PortList.h"

namespace zsetup {

void AttachPortDevice(QComboBox* list, QGridLayout* grid, int row, const char* suffix, std::function<void()> refill) {
  // Label and button become children of the list's page, so Qt deletes them together with it.
  QWidget* page = list->parentWidget();
  auto* label = new QLabel(page);
  label->setObjectName(QStringLiteral("LabelComDevice") + QLatin1String(suffix));
  label->setWordWrap(true);
  auto* bind = new QPushButton(QCoreApplication::translate("TStartupWizardForm", "Zuordnen..."), page);
  bind->setObjectName(QStringLiteral("ButtonBind") + QLatin1String(suffix));
  grid->addWidget(label, row, 0, 1, 2);
  grid->addWidget(bind, row, 2);
  auto show = [list, label, bind] {
    const QString entry = list->currentText();
    // Entries such as "USB" give port 0, which leaves the label empty and the button off.
    const int port = entry.startsWith(QLatin1String("COM")) ? PortNumberOfEntry(entry) : 0;
    QString text;
    if (port > 0) {
      const std::string device = zplat::ResolveComPort(port);
      const zplat::PortDiagnosis d = zplat::DiagnoseComPort(port);
      if (!device.empty()) text = QString::fromLocal8Bit(zplat::SerialDeviceLabel(device).c_str());
      if (!d.text.isEmpty()) text += (text.isEmpty() ? QString() : QStringLiteral("\n")) + d.text;
    }
    label->setText(text);
    bind->setEnabled(port > 0 && entry.contains(QLatin1String(" (not found)")));
  };
  QObject::connect(list, &QComboBox::currentIndexChanged, label, show);
  QObject::connect(bind, &QPushButton::clicked, list, [list, refill, show] {
    const int port = PortNumberOfEntry(list->currentText());
    if (port < 1 || !OfferPortBinding(port, list->window())) return;
    if (refill) refill();
    // Called explicitly because refilling may end on the same index, in which case
    // currentIndexChanged need not fire.
    show();
  });
  show();
}

}  // namespace zsetup
