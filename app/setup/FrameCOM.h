#pragma once
// TFrameCOM: the settings of one serial port on its tab of the connection
// settings dialog: interface module, protocol plug-ins (several may be
// checked), bit rate, node range to scan, and the device the port is bound
// to. Plug-in names are shown as stored ("Vexcom4.dll"); the stored paths
// are "\Serial\" + name.
#include <QStringList>
#include <QWidget>
#include <memory>
#include <string>

namespace Ui {
class TFrameCOM;
}
class QComboBox;
class QLineEdit;
class QListWidget;

class TFrameCOM : public QWidget {
  Q_OBJECT
 public:
  // port: the COM number (1-32) this frame edits.
  TFrameCOM(int port, QWidget* parent);
  ~TFrameCOM() override;

  void SetInterfaceList(const QStringList& list);
  void SetProtocolList(const QStringList& list);
  void SetBaudList(const QStringList& list);
  void SetInterface(const std::string& path);
  void SetProtocols(const std::string& commaText);
  // An index outside the list selects nothing; it is kept and GetBaudNo
  // answers it again as long as the person selects no rate.
  void SetBaudNo(int32_t index);
  void SetScanMin(int32_t v);
  void SetScanMax(int32_t v);
  bool GetInterface(std::string& path) const;
  bool GetProtocols(std::string& commaText) const;
  // -1 when a checked speed-controller protocol ("vekscprot.dll") has a rate
  // other than 9600, 57600 or 115200, or when no rate is selected.
  int32_t GetBaudNo() const;
  // The stored index to write back: the selected rate, else the one loaded.
  int32_t StoredBaudNo() const;
  int32_t GetScanMin() const;
  int32_t GetScanMax() const;

  // Device binding. The list offers the port's present device first, then
  // every serial device present, and the removal of the binding when the
  // port has one. Nothing changes before ApplyBinding.
  void LoadDevices(const std::vector<std::string>& present);
  bool BindingChanged() const;
  // Whether the chosen device is still there; false with the reason.
  bool CheckBinding(QString& error) const;
  // Writes the chosen binding into the ports folder; false with the reason
  // when that failed.
  bool ApplyBinding(QString& error) const;
  // The port's state as the port list shows it ("", " (open)", " (not found)")
  // with the device chosen.
  QString StateSuffix() const;

  int Port() const { return port_; }
  QComboBox* ComboInterface() const;
  QListWidget* CheckListProtocol() const;
  QComboBox* ComboBaudRate() const;
  QLineEdit* EditScanMin() const;
  QLineEdit* EditScanMax() const;
  QComboBox* ComboDevice() const;

 signals:
  void DeviceChosen(int port);

 private:
  void ShowDeviceState();

  std::unique_ptr<Ui::TFrameCOM> ui_;
  int port_;
  int32_t loadedBaudNo_ = -1;
};
