#pragma once
// Window-message numbers to the main window, fixed across deliverables and
// plug-ins.
#include <cstdint>

constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_USER = 0x0400;

constexpr uint32_t WM_ZV_ANSWER = WM_USER + 1;          // wParam 0 lines, 1 binary
constexpr uint32_t WM_ZV_PLUGIN_COMMAND = WM_USER + 10; // wParam: answer time-out ms
constexpr uint32_t WM_ZV_UPLOAD_PARAMS = WM_USER + 11;
constexpr uint32_t WM_ZV_DOWNLOAD_PARAMS = WM_USER + 12;
constexpr uint32_t WM_ZV_COMPARE_PARAMS = WM_USER + 13;
constexpr uint32_t WM_ZV_UPLOAD_PROGRAM = WM_USER + 14;
constexpr uint32_t WM_ZV_DOWNLOAD_PROGRAM = WM_USER + 15;
constexpr uint32_t WM_ZV_COMPARE_PROGRAM = WM_USER + 16;
constexpr uint32_t WM_ZV_STATUS = WM_USER + 17;         // high word panel, low word string
constexpr uint32_t WM_ZV_DISCONNECT = WM_USER + 18;
constexpr uint32_t WM_ZV_BITRATE = WM_USER + 19;
constexpr uint32_t WM_ZV_SCAN_ALL = WM_USER + 20;
constexpr uint32_t WM_ZV_TRACE_REQUEST = WM_USER + 21;
constexpr uint32_t WM_ZV_BINARY = WM_USER + 22;
constexpr uint32_t WM_ZV_LOCK = WM_USER + 23;
constexpr uint32_t WM_ZV_UPLOAD_PARAMFILE = WM_USER + 24;
constexpr uint32_t WM_ZV_COMPARE_PARAMFILE = WM_USER + 25;

// Packs a status request of WM_USER+17: panel 0-4 in the high word, string
// number in the low word.
constexpr int32_t MakeStatusWParam(int panel, int stringNo) {
  return static_cast<int32_t>((static_cast<uint32_t>(panel) << 16) | (static_cast<uint32_t>(stringNo) & 0xFFFF));
}
