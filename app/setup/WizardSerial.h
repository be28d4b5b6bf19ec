#pragma once
// TWizardSerial: the serial steps of the connection wizard. It writes one
// serial (motion or speed controller) or USB connection into the settings
// record, rebuilds the connection list, unloads the controller-type plug-in
// and rescans; and it finds the bit rate of a motion controller by sending
// "VER" at up to eight rates, switching the rate of the open connection
// through the main window's WM_USER+18/19.
#include <cstdint>

class TZorvanApp;

class TWizardSerial {
 public:
  // Works through `app`, which outlives it.
  explicit TWizardSerial(TZorvanApp& app) : app_(app) {}

  // The rate in baud at which the controller answered, or -1 after a message.
  int32_t DetectSerialBaudrate();
  // COM port (1-32) for a motion controller; true when connected afterwards.
  bool ConfigureSerial(int32_t port, int32_t baud);
  // COM port (1-32) or USB (256) for a speed controller at 9600, 57600 or
  // 115200 baud; true once the settings are written.
  bool ConfigureSpeedController(int32_t port, int32_t baud);

 private:
  void Reconnect();

  TZorvanApp& app_;
};
