#pragma once
// Binding one COM port to a serial device present, for port lists that
// offer it for a port marked " (not found)": TBindPortForm lists the
// devices (stable names first) and writes the port's link on "Zuordnen".
#include <QDialog>
#include <QString>
#include <memory>

#include "platform/SerialDevices.h"

namespace Ui {
class TBindPortForm;
}

class TBindPortForm : public QDialog {
  Q_OBJECT
 public:
  TBindPortForm(int port, QWidget* parent);
  ~TBindPortForm() override;
  Ui::TBindPortForm* Form() const { return ui_.get(); }
  void accept() override;

 private:
  std::unique_ptr<Ui::TBindPortForm> ui_;
  int port_;
};

namespace zsetup {
// The entry of COM n in a port list: "COM" + n, the state's mark, and the
// device a link binds it to ("COM3 (not found) [/dev/ttyUSB0]"); the text
// before the first blank stays the port's name.
QString PortListEntry(int port, zplat::PortState state);
// Offers to bind COM n; true when it was bound.
bool OfferPortBinding(int port, QWidget* parent);
}  // namespace zsetup
