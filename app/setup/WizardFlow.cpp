#include "setup/WizardFlow.h"

#include <QCoreApplication>
#include <array>

#include "core/MainStrings.h"
#include "core/Records.h"
#include "platform/Dialogs.h"
#include "setup/WizardCANopen.h"
#include "setup/WizardSupport.h"
#include "shared/BitRates.h"

namespace zsetup {

const char* const kCanBoardNames[kCanBoardCount] = {"IXXAT - VCI3", "IXXAT - VCI2", "Brelmak", "HARLO", "PEAK - Canpost-Basic"};

namespace {
// Indexed by the enum value in PageName, so the order must follow WizardPage exactly; a page added
// there needs its name at the same position here.
constexpr std::array<const char*, kWizardPageCount> kPageNames = {
    "PanelSteuerung",   "PanelRS232",         "PanelRS232Ende",       "PanelSCBasic",
    "PanelSCBasicEnde", "PanelCANInterface",  "PanelCANGeraete",      "PanelCANGlobalConfig",
    "PanelCANSelectiveConfig", "PanelCANEnde"};

template <std::size_t N>
int32_t RateAt(const std::array<int32_t, N>& table, int index) {
  return BitRateAt(table, index).value_or(0);
}

// Each argument replaces the leftmost placeholder still present, whether it is %d or %s, so
// arguments must come in text order. "COM%d, %s baud" with "3" and "9600" becomes "COM3, 9600
// baud". Arguments without a placeholder left are dropped.
QString Format(int number, std::initializer_list<QString> args) {
  QString t = zcore::LoadStr(number);
  for (const QString& a : args) {
    int pos = -1;
    for (const char* p : {"%d", "%s"}) {
      const int at = static_cast<int>(t.indexOf(QLatin1String(p)));
      if (at >= 0 && (pos < 0 || at < pos)) pos = at;
    }
    if (pos >= 0) t.replace(pos, 2, a);
  }
  return t;
}

QString WizardCaption() { return QCoreApplication::translate("TStartupWizardForm", "Assistent zum Einrichten der Verbindung"); }
}  // namespace

const char* PageName(WizardPage page) { return kPageNames[static_cast<std::size_t>(page)]; }

// Back and Next are off while a hardware step runs and on again at its end,
// whatever the outcome.
class BusyStep {
 public:
  // Next() and Back() test busy_, so a click handled while a step is still running cannot start a
  // second one. OnButtons fires at once because the form would otherwise show the change only
  // after the step.
  explicit BusyStep(TWizardFlow& f) : f_(f) {
    ++f_.busy_;
    f_.Model.backEnabled = f_.Model.nextEnabled = false;
    if (f_.OnButtons) f_.OnButtons();
  }
  // Runs on every return path of a step, after its last Show(), and therefore overrides any button
  // state the step itself set in the model.
  ~BusyStep() {
    --f_.busy_;
    f_.Model.backEnabled = f_.Model.nextEnabled = true;
    if (f_.OnButtons) f_.OnButtons();
  }
  BusyStep(const BusyStep&) = delete;
  BusyStep& operator=(const BusyStep&) = delete;

 private:
  TWizardFlow& f_;
};

// Only a reference is kept, so the steps object must outlive the flow.
TWizardFlow::TWizardFlow(TWizardSteps& steps) : steps_(steps) {}

void TWizardFlow::Show(WizardPage page) { page_ = page; }

void TWizardFlow::ShowFirstPage() {
  Show(WizardPage::Steuerung);
  Model.backEnabled = false;
  Model.nextEnabled = true;
  Model.nextCaption = 59;
}

// Preselects the rate stored for the selected port. With no selection, a port outside 1 to 32 or a
// stored number outside the rate table, baudMcIndex keeps its previous value.
void TWizardFlow::FillMotionControllerPorts() {
  const TPortList list = steps_.ListPorts(false);
  Model.comMc = list.entries;
  Model.comMcIndex = list.selected;
  if (list.selected < 0) return;
  const int port = PortNumberOfEntry(list.entries[list.selected]);
  if (port >= 1 && port <= 32) {
    const int32_t no = steps_.StoredComBaudNo(port);
    if (no >= 0 && no < static_cast<int32_t>(kSerialBitRates.size())) Model.baudMcIndex = no;
  }
}

void TWizardFlow::FillSpeedControllerPorts() {
  const TPortList list = steps_.ListPorts(true);
  Model.comSc = list.entries;
  Model.comScIndex = list.selected;
  Model.baudScIndex = 2;
}

void TWizardFlow::PresetCanPage() {
  const std::string module = steps_.StoredCanInterface();
  Model.canBoard = 0;
  for (int i = 0; i < kCanBoardCount; ++i)
    if (module == TWizardCANopen::ModuleOf(i)) Model.canBoard = i;
  const int32_t no = steps_.StoredCanBaudNo();
  if (no >= 0 && no < static_cast<int32_t>(kCanBitRates.size())) Model.canBaudIndex = Model.netBaudIndex = no;
  Model.canRatesEnabled = !steps_.OpenCanFoundNodes();
}

void TWizardFlow::CanEndPage() {
  const int b = Model.canBoard >= 0 && Model.canBoard < kCanBoardCount ? Model.canBoard : 0;
  Model.canEnd = Format(61, {QString::fromLatin1(kCanBoardNames[b]), QString::number(Baud)}) + CanEndText;
  Finish();
  Show(WizardPage::CANEnde);
}

void TWizardFlow::Next() {
  if (busy_ > 0) return;
  switch (page_) {
    case WizardPage::Steuerung:
      if (Model.kind == ControllerKind::MotionCan) {
        PresetCanPage();
        Show(WizardPage::CANInterface);
      } else if (Model.kind == ControllerKind::SpeedController) {
        FillSpeedControllerPorts();
        Show(WizardPage::SCBasic);
      } else {
        FillMotionControllerPorts();
        Show(WizardPage::RS232);
      }
      Model.backEnabled = Model.nextEnabled = true;
      break;
    case WizardPage::RS232: StepRS232(); break;
    case WizardPage::CANInterface: StepCANInterface(); break;
    case WizardPage::SCBasic: StepSCBasic(); break;
    case WizardPage::CANGeraete: StepCANGeraete(); break;
    case WizardPage::CANGlobalConfig: StepGlobalConfig(); break;
    case WizardPage::CANSelectiveConfig: StepSelectiveConfig(); break;
    case WizardPage::RS232Ende:
    case WizardPage::CANEnde:
    case WizardPage::SCBasicEnde:
      if (OnClose) OnClose();
      break;
  }
}

void TWizardFlow::StepRS232() {
  BusyStep busy(*this);
  // Without a valid selection the port becomes 0, which lies below COM1 and also keeps the probing
  // below from running.
  Port = Model.comMcIndex >= 0 && Model.comMcIndex < Model.comMc.size() ? PortNumberOfEntry(Model.comMc[Model.comMcIndex])
                                                                         : 0;
  Baud = RateAt(kSerialBitRates, Model.baudMcIndex);
  bool ok = steps_.ConfigureSerial(Port, Baud);
  // Probing needs the chosen port set up; with an invalid one it would
  // probe whatever connection was open before and name the wrong port.
  if (Model.autoSerial && Port >= 1 && Port <= 32) {
    // The probe's outcome replaces that of ConfigureSerial: failing to connect at the preselected
    // rate does not matter if another rate answers. On failure r is -1 and the page stays.
    const int32_t r = steps_.DetectSerialBaudrate();
    Baud = r;
    ok = r >= 0;
  }
  if (!ok) return;
  Model.serialEnd = Format(58, {QString::number(Port), QString::number(Baud)}) + SerialEndText;
  Finish();
  Show(WizardPage::RS232Ende);
}

void TWizardFlow::StepCANInterface() {
  // Cleared before anything can fail, so that Back from an end page reached directly from here
  // returns to the interface page and not to a route used earlier.
  GlobalConfigUsed = SelectiveConfigUsed = false;
  BusyStep busy(*this);
  // On the CAN route Port holds the adapter's index, not a COM number.
  Port = Model.canBoard;
  Baud = RateAt(kCanBitRates, Model.canBaudIndex);
  steps_.SetStayOnTop(false);
  const bool ok = steps_.InitCanInterface(Port, Baud);
  // Restored before the result is tested, so a failed initialisation also brings stay-on-top back.
  steps_.SetStayOnTop(true);
  if (!ok) return;
  Model.canRatesEnabled = !steps_.OpenCanFoundNodes();
  // The network rate can no longer be chosen: it is the rate at which the
  // drives were just found, not the one shown before.
  if (!Model.canRatesEnabled) Model.netBaudIndex = Model.canBaudIndex;
  if (Model.autoCan) {
    Show(WizardPage::CANGeraete);
    return;
  }
  CanEndPage();
}

void TWizardFlow::StepSCBasic() {
  BusyStep busy(*this);
  const QString entry = Model.comScIndex >= 0 && Model.comScIndex < Model.comSc.size() ? Model.comSc[Model.comScIndex]
                                                                                        : QString();
  Port = entry == QLatin1String("USB") ? kUsbPortNo : PortNumberOfEntry(entry);
  Baud = RateAt(kSpeedControllerBitRates, Model.baudScIndex);
  if (!steps_.ConfigureSpeedController(Port, Baud)) return;
  Finish();
  Show(WizardPage::SCBasicEnde);
}

void TWizardFlow::StepCANGeraete() {
  BusyStep busy(*this);
  // With several drives on the bus, only the PC side is set to the chosen rate; nothing is
  // detected or inquired. The identity fields restart from the defaults, vendor 421 (0x1A5) and
  // product 256 (0x100), and the serial number must be typed in.
  if (!Model.oneDevice) {
    Baud = RateAt(kCanBitRates, Model.netBaudIndex);
    steps_.SetCanBitrate(Baud);
    SelectiveConfigUsed = true;
    GlobalConfigUsed = false;
    Model.vendor = QString::number(kMakerVendorId);
    Model.product = QString::number(kDefaultProductCode);
    Model.serial.clear();
    Show(WizardPage::CANSelectiveConfig);
    return;
  }
  const int32_t r = steps_.DetectCanBitrate();
  Baud = r;
  if (r < 0) return;
  // The order matters: StepGlobalConfig reads index 0 as the detected rate and index 1 as
  // automatic.
  Model.globalBauds = QStringList{QString::number(r), QStringLiteral("Auto")};
  Model.globalBaudIndex = -1;
  // Writes straight into the NodeId and AutoBaud fields, which the lines below turn into the
  // page's inputs.
  if (!steps_.InquireNodeId(NodeId, AutoBaud)) return;
  if (NodeId == 255) {
    // Not configured: "255" stays visible and the next step refuses it.
    Model.globalBaudIndex = 1;
    Model.nodeNo = QStringLiteral("255");
    Model.unconfiguredMark = true;
  } else {
    Model.globalBaudIndex = AutoBaud ? 1 : 0;
    Model.nodeNo = QString::number(NodeId);
    Model.unconfiguredMark = false;
  }
  GlobalConfigUsed = true;
  SelectiveConfigUsed = false;
  Show(WizardPage::CANGlobalConfig);
}

namespace {
// A node-ID a drive can work with (1-127), or string 63 and nothing.
std::optional<int32_t> ValidNodeId(const QString& field) {
  const std::optional<int32_t> id = FieldInt(field);
  if (id && *id >= 1 && *id <= 127) return id;
  zplat::MessageBox(zcore::LoadStr(63), zplat::MsgIcon::Error, zplat::MsgButtons::OK);
  return std::nullopt;
}
}  // namespace

void TWizardFlow::StepGlobalConfig() {
  BusyStep busy(*this);
  AutoBaud = Model.globalBaudIndex != 0;
  NodeId = FieldInt(Model.nodeNo).value_or(0);
  if (!ValidNodeId(Model.nodeNo)) {
    Model.focusNodeNo = true;
    return;
  }
  const bool ok = steps_.ConfigureNodeAndBitrate(NodeId, Model.globalBaudIndex == 1 ? -1 : Baud);
  if (!ok) return;
  CanEndPage();
}

void TWizardFlow::StepSelectiveConfig() {
  const uint32_t vendor = FieldUInt32(Model.vendor).value_or(0);
  const uint32_t product = FieldUInt32(Model.product).value_or(0);
  const uint32_t serial = FieldUInt32(Model.serial).value_or(0);
  if (product == 0) {
    zplat::MessageBox(zcore::LoadStr(70), zplat::MsgIcon::None, zplat::MsgButtons::OK);
    return;
  }
  if (serial == 0) {
    zplat::MessageBox(zcore::LoadStr(71), zplat::MsgIcon::None, zplat::MsgButtons::OK);
    return;
  }
  // Checked before the bus, as on the single-device page: an empty field
  // would send 255, which leaves the drive without a node-ID.
  const std::optional<int32_t> id = ValidNodeId(Model.node);
  if (!id) {
    Model.focusNode = true;
    return;
  }
  const int32_t node = *id;
  BusyStep busy(*this);
  if (!steps_.SwitchModeSelective(serial, product, vendor)) return;
  if (!steps_.ConfigureNodeSelective(node)) return;
  const int answer = zplat::MessageBox(zcore::LoadStr(64), zplat::MsgIcon::Question, zplat::MsgButtons::YesNo,
                                       WizardCaption());
  if (answer == zplat::IDYES) {
    Model.product = QString::number(kDefaultProductCode);
    Model.serial.clear();
    Model.node = QString::number(node >= 127 ? 127 : node + 1);
    return;
  }
  CanEndPage();
}

void TWizardFlow::Back() {
  if (busy_ > 0) return;
  switch (page_) {
    case WizardPage::RS232:
    case WizardPage::CANInterface:
    case WizardPage::SCBasic:
      Show(WizardPage::Steuerung);
      Model.backEnabled = false;
      Model.nextEnabled = true;
      // Returns early because the common ending below would switch Back on again, and the first
      // page has nothing before it.
      return;
    case WizardPage::RS232Ende: Show(WizardPage::RS232); break;
    case WizardPage::CANEnde:
      // Both flags false means the end page was reached directly from the interface page.
      Show(GlobalConfigUsed ? WizardPage::CANGlobalConfig
                            : SelectiveConfigUsed ? WizardPage::CANSelectiveConfig : WizardPage::CANInterface);
      break;
    case WizardPage::CANGlobalConfig:
    case WizardPage::CANSelectiveConfig: Show(WizardPage::CANGeraete); break;
    case WizardPage::CANGeraete: Show(WizardPage::CANInterface); break;
    case WizardPage::SCBasicEnde: Show(WizardPage::SCBasic); break;
    case WizardPage::Steuerung: return;
  }
  Model.backEnabled = Model.nextEnabled = true;
  // Undoes the caption that Finish() set for an end page.
  Model.nextCaption = 59;
}

}  // namespace zsetup
