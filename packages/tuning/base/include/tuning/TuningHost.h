#pragma once
// The tuning assistant's host interface. A controller-type plug-in loads the
// package Gainpilot, creates the assistant by the class name
// "TGainAssistForm" from the platform class registry, hands it the main
// window's handle and runs it modally with a command object and a settings
// record it keeps between runs. Hosts call the operations by their position,
// so their order after QDialog's is binding: do not reorder, insert or remove.
//
// The three records cross the package boundary by pointer: their layouts
// (little-endian) are fixed and checked below.
#include <QDialog>
#include <cstddef>
#include <cstdint>

#include "platform/Messages.h"
#include "shared/TraceMode.h"

#define TUNINGBASE_API __attribute__((visibility("default")))

inline constexpr const char* kGainAssistClassName = "TGainAssistForm";

// What the host keeps between runs (40 bytes).
struct AssistSettings {
  uint8_t Valid = 0;             // holds the values of an earlier run
  uint8_t NoSafetyNotice = 0;    // do not show the notice before a sequence again
  uint8_t NoGainWarning = 0;     // do not show the high-gain warning again
  uint8_t Reserved = 0;
  int32_t Speed1 = 0;            // rpm; read back as its low 16 bits (signed)
  int32_t Speed2 = 0;
  int32_t Position1 = 0;         // Inc, relative to the actual position
  int32_t Position2 = 0;
  int32_t CorridorRpm = 30;      // target corridor of velocity steps
  int32_t CorridorInc = 20;      // target corridor of position steps
  int32_t HoldVelocity = 4;      // hold time of velocity steps (timer ticks)
  int32_t HoldPosition = 4;
  int32_t SpeedSource = 0;       // trace source of the actual speed: 0 filtered, 7 unfiltered
};
static_assert(sizeof(AssistSettings) == 40);
static_assert(offsetof(AssistSettings, Valid) == 0);
static_assert(offsetof(AssistSettings, NoSafetyNotice) == 1);
static_assert(offsetof(AssistSettings, NoGainWarning) == 2);
static_assert(offsetof(AssistSettings, Speed1) == 4);
static_assert(offsetof(AssistSettings, Speed2) == 8);
static_assert(offsetof(AssistSettings, Position1) == 12);
static_assert(offsetof(AssistSettings, Position2) == 16);
static_assert(offsetof(AssistSettings, CorridorRpm) == 20);
static_assert(offsetof(AssistSettings, CorridorInc) == 24);
static_assert(offsetof(AssistSettings, HoldVelocity) == 28);
static_assert(offsetof(AssistSettings, HoldPosition) == 32);
static_assert(offsetof(AssistSettings, SpeedSource) == 36);

// Filled by the command interface (24 bytes).
struct DriveActualValues {
  int32_t Reserved = 0;   // the host's; the assistant does not read it
  int32_t Speed = 0;      // actual speed, rpm
  int32_t MaxSpeed = 0;   // SP, rpm
  int32_t Position = 0;   // actual position, Inc
  int32_t GainPOR = 0;    // velocity-controller gain
  int32_t GainPP = 0;     // position-controller gain
};
static_assert(sizeof(DriveActualValues) == 24);
static_assert(offsetof(DriveActualValues, Speed) == 4);
static_assert(offsetof(DriveActualValues, MaxSpeed) == 8);
static_assert(offsetof(DriveActualValues, Position) == 12);
static_assert(offsetof(DriveActualValues, GainPOR) == 16);
static_assert(offsetof(DriveActualValues, GainPP) == 20);

// Filled by the command interface (24 bytes).
struct DriveState {
  uint8_t Enabled = 0;          // power stage on
  uint8_t Pad[3] = {};
  int32_t UnitsPerStep = 1;     // position units per step of the position spin buttons
  int32_t Reserved = 0;
  int32_t LowestPosition = 0;   // Inc
  int32_t HighestPosition = 0;  // Inc
  uint8_t PositionOnly = 0;     // a drive without a velocity page of its own
  uint8_t ConfigBracket = 0;    // wants commands 9 and 10 around saving and closing
  uint8_t Reserved2[2] = {};
};
static_assert(sizeof(DriveState) == 24);
static_assert(offsetof(DriveState, Enabled) == 0);
static_assert(offsetof(DriveState, UnitsPerStep) == 4);
static_assert(offsetof(DriveState, LowestPosition) == 12);
static_assert(offsetof(DriveState, HighestPosition) == 16);
static_assert(offsetof(DriveState, PositionOnly) == 20);
static_assert(offsetof(DriveState, ConfigBracket) == 21);

// Command codes of TCmdInterfaceGasi::Execute (the value is 0 where none is named).
enum GasiCommand : int32_t {
  kGasiEnable = 0,          // power stage on
  kGasiDisable = 1,         // power stage off
  kGasiSave = 2,            // store the parameters in the drive
  kGasiMoveAbsolute = 3,    // move to the absolute position value
  kGasiPositionControl = 4, // switch to position control
  kGasiVelocity = 5,        // velocity value (0 stops the drive)
  kGasiSetPOR = 6,          // velocity-controller gain := value
  kGasiSetPP = 7,           // position-controller gain := value
  kGasiHome = 8,            // actual position := 0
  kGasiConfigClose = 9,     // configuration bracket, closing part
  kGasiConfigOpen = 10,     // configuration bracket, opening part
};

// Implemented by the host: every drive command of the assistant goes through it.
class TCmdInterfaceGasi {
 public:
  virtual ~TCmdInterfaceGasi() = default;
  // The result is ignored by the assistant.
  virtual void Execute(int32_t code, int32_t value) = 0;
  // true when read.
  virtual bool ReadActualValues(DriveActualValues& values) = 0;
  virtual bool ReadDriveState(DriveState& state) = 0;
};

// The assistant as its hosts see it.
class TUNINGBASE_API TGainAssistBase : public QDialog {
  Q_OBJECT
 public:
  explicit TGainAssistBase(QWidget* owner = nullptr);
  ~TGainAssistBase() override;

  // ---- the operations, in slot order ----
  // Runs the assistant modally; reads and writes the record.
  virtual void RunWizard(TCmdInterfaceGasi* commands, AssistSettings* settings) = 0;
  // The handle that receives WM_USER+21 when a recording starts or stops.
  virtual void SetHostWindow(ZHWND host) = 0;
  // One trace sample: actual value, set point, sample-time code.
  virtual void NewSample(int32_t actual, int32_t setPoint, int32_t timeCode) = 0;
  // Fills the host's recording request.
  virtual void GetTraceMode(TTraceMode& mode) = 0;
};
