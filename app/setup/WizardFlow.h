#pragma once
// The page machine of the connection wizard, apart from its widgets: the
// form copies its inputs into `Model` before a step and shows the model
// afterwards; the steps that touch the hardware go through TWizardSteps.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

#include "setup/PortList.h"

namespace zsetup {

enum class WizardPage {
  Steuerung,
  RS232,
  RS232Ende,
  SCBasic,
  SCBasicEnde,
  CANInterface,
  CANGeraete,
  CANGlobalConfig,
  CANSelectiveConfig,
  CANEnde,
};
constexpr int kWizardPageCount = 10;
// The panel's object name ("PanelSteuerung" ...).
const char* PageName(WizardPage page);

// The kinds of controller of the first page, by their list entry.
enum class ControllerKind { MotionRs232 = 0, MotionCan = 1, SpeedController = 2 };

// The maker's CANopen vendor ID and the default product code offered on
// the selective configuration page.
constexpr uint32_t kMakerVendorId = 0x000001A5;
constexpr uint32_t kDefaultProductCode = 0x00000100;

// The adapters' list texts, by index (the wizard's port on the CAN pages).
constexpr int kCanBoardCount = 5;
extern const char* const kCanBoardNames[kCanBoardCount];

// What the page machine asks of the set-up classes and of the program.
class TWizardSteps {
 public:
  virtual ~TWizardSteps() = default;
  virtual bool ConfigureSerial(int32_t port, int32_t baud) = 0;
  virtual int32_t DetectSerialBaudrate() = 0;
  virtual bool ConfigureSpeedController(int32_t port, int32_t baud) = 0;
  virtual bool InitCanInterface(int32_t board, int32_t kbit) = 0;
  virtual int32_t DetectCanBitrate() = 0;
  virtual void SetCanBitrate(int32_t kbit) = 0;
  virtual bool InquireNodeId(int32_t& nodeId, bool& autoBaud) = 0;
  virtual bool ConfigureNodeAndBitrate(int32_t nodeId, int32_t kbit) = 0;
  virtual bool SwitchModeSelective(uint32_t serial, uint32_t product, uint32_t vendor) = 0;
  virtual bool ConfigureNodeSelective(int32_t nodeId) = 0;
  // The port lists.
  virtual TPortList ListPorts(bool speedController) = 0;
  // The stored CAN connection's interface module and rate number.
  virtual std::string StoredCanInterface() = 0;
  virtual int32_t StoredCanBaudNo() = 0;
  // The stored rate number of COM n's slot.
  virtual int32_t StoredComBaudNo(int32_t port) = 0;
  // The open connection is "CAN" and found at least one node.
  virtual bool OpenCanFoundNodes() = 0;
  // The form leaves stay-on-top (false) and returns to it (true).
  virtual void SetStayOnTop(bool on) = 0;
};

// The widgets' values.
struct WizardModel {
  // Step 1.
  ControllerKind kind = ControllerKind::MotionRs232;
  bool autostartOff = false;
  // Motion controller over RS232.
  QStringList comMc;
  int comMcIndex = -1;
  int baudMcIndex = 3;  // "9600"
  bool autoSerial = false;
  QString serialEnd;
  // Speed controller.
  QStringList comSc;
  int comScIndex = -1;
  int baudScIndex = 2;
  // CAN.
  int canBoard = 0;
  int canBaudIndex = 2;  // "125"
  bool canRatesEnabled = true;
  bool autoCan = false;
  bool oneDevice = true;
  int netBaudIndex = 2;
  QStringList globalBauds;
  int globalBaudIndex = -1;
  QString nodeNo = QStringLiteral("1");
  bool unconfiguredMark = false;
  QString node = QStringLiteral("1");
  QString vendor, product, serial;
  QString canEnd;
  // Buttons.
  bool backEnabled = false;
  bool nextEnabled = true;
  int nextCaption = 59;  // string number
  bool focusNodeNo = false;  // EditNodeNo, after a refused node-ID
  bool focusNode = false;    // Edit_Node, likewise
};

class TWizardFlow {
 public:
  explicit TWizardFlow(TWizardSteps& steps);

  WizardModel Model;
  WizardPage Page() const { return page_; }
  bool Busy() const { return busy_ > 0; }

  // Fields of the wizard. Port: the COM port number (1-32), kUsbPortNo
  // for USB, or on the CAN pages the adapter's index.
  int32_t Port = 0;
  int32_t Baud = 0;
  int32_t NodeId = 0;
  bool AutoBaud = false;
  bool GlobalConfigUsed = false;
  bool SelectiveConfigUsed = false;
  QString SerialEndText;  // the design texts of the two end pages
  QString CanEndText;

  void ShowFirstPage();
  // Forward and backward step; refused while a step runs.
  void Next();
  void Back();
  // The form is asked to close (Next on an end page).
  std::function<void()> OnClose;
  // Buttons changed while a step starts or ends: the form shows them at once.
  std::function<void()> OnButtons;

  void FillMotionControllerPorts();
  void FillSpeedControllerPorts();
  void PresetCanPage();

 private:
  void Show(WizardPage page);
  void Finish() { Model.nextCaption = 60; }
  void CanEndPage();
  void StepRS232();
  void StepCANInterface();
  void StepSCBasic();
  void StepCANGeraete();
  void StepGlobalConfig();
  void StepSelectiveConfig();

  TWizardSteps& steps_;
  WizardPage page_ = WizardPage::Steuerung;
  int busy_ = 0;
  friend class BusyStep;
};

}  // namespace zsetup
