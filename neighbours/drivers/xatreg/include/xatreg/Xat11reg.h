#pragma once
// The layer in place of the IXXAT hardware registry library ("Xat11reg"):
// a shared library loaded by name at run time. XAT_SelectHardware lets the
// user pick one of the adapters the VCI2 layer offers, in a Qt dialog
// (object name "XatSelectHardware", list "BoardList", buttons "OK" and
// "Cancel"); without a QApplication on the calling thread it chooses nothing.
#include <cstdint>

#pragma pack(push, 1)
struct XAT_BoardCFG {
  uint16_t board_no;
  int32_t board_type;
  char sz_brd_name[256];
  char sz_manufacturer[256];
  char sz_brd_info[256];
  char sz_CardAddString[256];
};
#pragma pack(pop)

// The product version this layer carries (the module checks it).
#define XAT11REG_VERSION "1.1.0.0"

extern "C" {
// 1 = the user chose an adapter (cfg filled), 0 = no choice.
typedef int32_t (*TXAT_SelectHardware)(uint32_t ownerWindow, XAT_BoardCFG* cfg);
// 1 = done (nothing to install for simulated adapters).
typedef int32_t (*TXAT_InstallHardware)(uint32_t ownerWindow);
// 1 = the configuration of board_no was found.
typedef int32_t (*TXAT_GetConfig)(uint16_t boardNo, XAT_BoardCFG* cfg);
}
