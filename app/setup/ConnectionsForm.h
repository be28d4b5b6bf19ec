#pragma once
// TConnectionsForm "Verbindungen": edits every configured connection of
// the settings record: which serial ports are used and, per port on a tab
// of its own (TFrameCOM), interface module, protocol plug-ins, rate, node
// range and the device the port is bound to; the CAN connection; the USB
// rate. Reads the settings when created and writes them back only when
// closed with OK after the checks passed. The registry is not written here.
#include <QDialog>
#include <array>
#include <memory>

#include "core/Records.h"

namespace Ui {
class TConnectionsForm;
}
class QListWidgetItem;
class TFrameCOM;

class TConnectionsForm : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kHelpContext = 10;
  static constexpr int kComTabs = 32;

  explicit TConnectionsForm(QWidget* parent);
  ~TConnectionsForm() override;

  // The text of the port list's entry up to its first blank.
  QString ItemPortName(int index) const;
  TFrameCOM* Frame(int k) const { return frames_[static_cast<std::size_t>(k)]; }
  QWidget* Tab(int k) const { return tabs_[static_cast<std::size_t>(k)]; }
  // Whether the tab of COM k+1 is shown.
  bool TabShown(int k) const;
  Ui::TConnectionsForm* Form() const { return ui_.get(); }

  void done(int result) override;

 private:
  void FormCreate();
  bool FormCloseQuery();
  void FormClose();
  void CheckBoxComClick();
  void CheckListBoxComClickCheck();
  void ButtonHelpClick();
  void ButtonAddPortClick();
  void UpdatePortEntry(int port);
  void FillNewPortList();
  int TabIndexOf(const QString& caption) const;
  void ShowPage(QWidget* page);
  bool Refuse(int string, QWidget* page);

  std::unique_ptr<Ui::TConnectionsForm> ui_;
  std::array<QWidget*, kComTabs> tabs_{};
  std::array<TFrameCOM*, kComTabs> frames_{};
  int32_t loadedCanBaudNo_ = 0;
  int32_t loadedUsbBaudNo_ = 0;
};

// The dialog while it exists.
extern TConnectionsForm* ConnectionsForm;
