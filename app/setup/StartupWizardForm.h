#pragma once
// TStartupWizardForm: the modeless, stay-on-top connection wizard of ten
// pages. The page machine (TWizardFlow) decides; the form only carries the
// widgets, copies their values into the machine's model before a step and
// shows the model afterwards.
#include <QDialog>
#include <memory>

#include "setup/WizardCANopen.h"
#include "setup/WizardFlow.h"
#include "setup/WizardSerial.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class TZorvanApp;

namespace zsetup {

class TStartupWizardForm : public QDialog {
  Q_OBJECT
 public:
  // The set-up steps work through `app`, which outlives the form.
  TStartupWizardForm(TZorvanApp& app, QWidget* owner = nullptr);
  ~TStartupWizardForm() override;

  void ShowFirstPage();
  void ButtonWeiterClick();
  void ButtonZurueckClick();
  void ButtonAbbrechenClick();
  void FormClose();

  TWizardFlow& Flow() { return *flow_; }
  // Owned set-up classes.
  TWizardSerial* WizardSerial = nullptr;
  TWizardCANopen* WizardCANopen = nullptr;

 protected:
  void closeEvent(QCloseEvent* e) override;
  void reject() override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  class Steps;
  void BuildPages();
  void ReadWidgets();
  void WriteWidgets();
  void WriteButtons();
  void EditNodeNoChange();

  TZorvanApp& app_;
  std::unique_ptr<Steps> steps_;
  std::unique_ptr<TWizardFlow> flow_;
  bool writing_ = false;

  QStackedWidget* pages_ = nullptr;
  QWidget* panels_[kWizardPageCount] = {};
  QPushButton *ButtonZurueck = nullptr, *ButtonWeiter = nullptr, *ButtonAbbrechen = nullptr;
  QComboBox *ComboBoxSteuerung = nullptr, *ComboBoxComMC = nullptr, *ComboBoxBaudMC = nullptr,
            *ComboBoxComSC = nullptr, *ComboBoxBaudSC = nullptr, *ComboBoxCANBoard = nullptr,
            *ComboBoxCANBaud = nullptr, *ComboCANBaudNet = nullptr, *ComboCANBaudGlobal = nullptr;
  QCheckBox* CBAutostart = nullptr;
  QRadioButton *RBManualSerialConfig = nullptr, *RBAutoSerialConfig = nullptr, *RBManualCANConfig = nullptr,
               *RBAutoCANConfig = nullptr, *RBEinCANGeraet = nullptr, *RBMehrereCANGeraete = nullptr;
  QLineEdit *EditNodeNo = nullptr, *Edit_Node = nullptr, *EditVendorId = nullptr, *EditProductCode = nullptr,
            *EditSerialNumber = nullptr;
  QLabel *StaticSerialEnde = nullptr, *StaticCANEnde = nullptr;
};

// The wizard form of a main window (nullptr before it was created).
TStartupWizardForm* StartupWizardOf(QWidget* mainWindow);
// Creates it hidden on first use, working through `app`.
TStartupWizardForm* StartupWizardOf(QWidget* mainWindow, TZorvanApp& app);

}  // namespace zsetup
