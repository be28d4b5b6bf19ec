#pragma once
// What the set-up classes of the connection wizard share: the main window's
// messages and scan as the step's own calls, waits, message boxes and the
// number parsing of the wizard's fields.
#include <QString>
#include <cstdint>
#include <optional>
#include <string>

class TZorvanApp;

namespace zsetup {

// Sends a message synchronously to the application's main window, as the
// step's own call.
int32_t SendToMainWindow(TZorvanApp& app, uint32_t msg, int32_t wParam, int32_t lParam);
// The main window's node scan, as the step's own call.
void ScanAsOwnCall(TZorvanApp& app, bool initFlag);
// Waits while the window stays alive (events are processed).
void PumpFor(int32_t ms);
// Waits without processing events.
void SleepNoPump(int32_t ms);
// Plain box with the application title; stop box without a title.
void PlainBox(const QString& text);
void StopBox(const QString& text);
// String n with its first %s or %d replaced.
QString FormatStr(int number, const QString& s);
// Whole decimal number of the field, nothing when it holds none.
std::optional<int32_t> FieldInt(const QString& text);
// The same for unsigned 32-bit values (serial numbers, product codes).
std::optional<uint32_t> FieldUInt32(const QString& text);

}  // namespace zsetup
