#pragma once
#include <QString>

namespace patchwell {
// The main program's window on the session bus.
inline constexpr const char* kWindowService = "com.kestrowan.Zorvan4";
inline constexpr const char* kWindowPath = "/com/kestrowan/Zorvan4/MainWindow";
inline constexpr const char* kWindowInterface = "com.kestrowan.Zorvan4.Window";
inline constexpr unsigned kWM_CLOSE = 0x0010;

enum class CloseResult { Handled, NotFound, Failed };

// Finds the window by class name and caption and sends it WM_CLOSE; returns
// once the window has handled it (or its program left the bus).
CloseResult CloseWindow(const QString& className, const QString& caption);
}  // namespace patchwell
