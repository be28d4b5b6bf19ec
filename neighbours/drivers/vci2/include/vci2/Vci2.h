#pragma once
// The layer in place of the IXXAT VCI2 driver library, over the simulated
// CAN bus (simcan). Boards are the simulated adapters listed by
// vci2sim_board_*; each prepared board is one port of the bus.
//
// The receive callback runs on the board's delivery thread, outside every
// lock of the layer (it re-enters VCI_ReadQueObj), when the receive queue
// holds objects: after the queue's interrupt limit of objects or its
// interrupt time, whichever comes first. After VCI_CancelBoard returns no
// callback of that board runs any more.
#include <cstdint>

#define VCI2_API extern "C" __attribute__((visibility("default")))

#pragma pack(push, 1)
// A receive object: length in bits 0-3 of len_rtr, remote bit 0x10.
struct VCI_CAN_OBJ {
  uint32_t time_stamp;
  uint32_t id;
  uint8_t len_rtr;
  uint8_t a_data[8];
  uint8_t reserved;
};
#pragma pack(pop)
static_assert(sizeof(VCI_CAN_OBJ) == 18);

constexpr uint8_t VCI_RTR_BIT = 0x10;
constexpr uint8_t VCI_TX_QUE = 0;
constexpr uint8_t VCI_RX_QUE = 1;
constexpr uint8_t VCI_ACCEPT = 1;
constexpr int32_t VCI_OK = 1;
constexpr int32_t VCI_ERR = 0;
constexpr int32_t VCI_QUE_EMPTY = 0;
constexpr int32_t VCI_HWSW_ERR = -1;
constexpr int32_t VCI_SUPP_ERR = -2;
constexpr int32_t VCI_PARA_ERR = -3;
constexpr int32_t VCI_RES_ERR = -4;
constexpr int32_t VCI_QUE_ERR = -5;
constexpr int32_t VCI_TX_ERR = -6;

typedef void (*VCI_t_PutS)(const char* text);
typedef void (*VCI_t_UsrRxIntHdlr)();
typedef void (*VCI_t_UsrExcHdlr)(uint8_t funcNo, int32_t errCode, uint16_t extCode, const char* text);

// board handle >= 0, or a negative error.
VCI2_API int32_t VCI2_PrepareBoard(int32_t boardType, uint16_t boardIndex, const char* info, uint8_t infoLen,
                                   VCI_t_PutS putS, VCI_t_UsrRxIntHdlr rxHandler, VCI_t_UsrExcHdlr excHandler);
VCI2_API int32_t VCI_CancelBoard(uint16_t board);
VCI2_API int32_t VCI_ResetBoard(uint16_t board);
// SJA1000 bus timing (8 MHz); 1 ok, VCI_PARA_ERR for a timing that gives no rate.
VCI2_API int32_t VCI_InitCan(uint16_t board, uint8_t can, uint8_t btr0, uint8_t btr1, uint8_t mode);
VCI2_API int32_t VCI_ConfigQueue(uint16_t board, uint8_t can, uint8_t queType, uint16_t queSize, uint16_t intLimit,
                                 uint16_t intTimeMs, uint16_t tsResUs, uint16_t* queHandle);
VCI2_API int32_t VCI_AssignRxQueObj(uint16_t board, uint16_t que, uint8_t mode, uint32_t id, uint32_t mask);
VCI2_API int32_t VCI_StartCan(uint16_t board, uint8_t can);
// Non-blocking: number of objects taken (0 when empty), < 0 on error.
VCI2_API int32_t VCI_ReadQueObj(uint16_t board, uint16_t que, uint16_t count, VCI_CAN_OBJ* objects);
VCI2_API int32_t VCI_TransmitObj(uint16_t board, uint16_t que, uint32_t id, uint8_t len, const uint8_t* data);
// A remote frame; the data length code goes out as given.
VCI2_API int32_t VCI_RequestObj(uint16_t board, uint16_t que, uint32_t id, uint8_t len);

// ------------------------------------------------ simulation controls (tests)
// The adapters the simulation offers: board type, index and name.
VCI2_API int32_t vci2sim_board_count();
VCI2_API int32_t vci2sim_board_type(int32_t i);
VCI2_API int32_t vci2sim_board_index(int32_t i);
VCI2_API const char* vci2sim_board_name(int32_t i);
// The next VCI2_PrepareBoard returns `result` (negative) instead of opening.
VCI2_API void vci2sim_fail_next_prepare(int32_t result);
// Raises a driver exception on a thread of the layer, as the driver would.
VCI2_API void vci2sim_raise_exception(uint16_t board, uint8_t funcNo, int32_t errCode, uint16_t extCode,
                                      const char* text);
// Boards prepared and not cancelled.
VCI2_API int32_t vci2sim_open_boards();
// Receive objects the queue had to drop because it was full.
VCI2_API uint32_t vci2sim_rx_overruns(uint16_t board);
// Bit rate (kbit/s) the board's controller runs at; 0 = not initialised.
VCI2_API int32_t vci2sim_rate(uint16_t board);
// Handle of the board prepared last (-1 = none yet).
VCI2_API int32_t vci2sim_last_board();
