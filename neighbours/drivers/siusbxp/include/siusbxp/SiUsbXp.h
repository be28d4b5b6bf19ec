#pragma once
// The operations of the USBXpress driver library that the download library
// uses, named as the vendor names them, over simulated devices. Status 0 =
// success. Each device is a simulated bootloader behind a USB-to-UART bridge:
// what the host writes reaches the bootloader at the rate set with
// SI_SetBaudRate, its answers wait in the receive queue.
//
// Devices: added by tests (usbsim_add), or at first use from
// ZORVAN_USBSIM="<kind>:<serial>[:<id byte hex>],..." with kind A (product
// id "84a7", needs the latch pulse) or M ("8271"), e.g. "A:SN0001:F9".
#include <cstdint>

#define SI_API extern "C" __attribute__((visibility("default")))

typedef void* SI_HANDLE;

enum : int32_t {
  SI_SUCCESS = 0x00,
  SI_INVALID_HANDLE = 0x01,
  SI_READ_ERROR = 0x02,
  SI_RX_QUEUE_NOT_READY = 0x03,
  SI_WRITE_ERROR = 0x04,
  SI_INVALID_PARAMETER = 0x06,
  SI_DEVICE_IO_FAILED = 0x08,
  SI_INVALID_BAUDRATE = 0x09,
  SI_DEVICE_NOT_FOUND = 0xFF,
};
enum : uint32_t { SI_RETURN_SERIAL_NUMBER = 0x00, SI_RETURN_PID = 0x04 };
enum : uint32_t { SI_RX_EMPTY = 0x00, SI_RX_NO_OVERRUN = 0x00, SI_RX_READY = 0x02 };
constexpr int kSiMaxDeviceString = 256;

SI_API int32_t SI_GetNumDevices(uint32_t* count);
// buffer: at least kSiMaxDeviceString bytes; zero-terminated.
SI_API int32_t SI_GetProductString(uint32_t index, char* buffer, uint32_t options);
SI_API int32_t SI_Open(uint32_t index, SI_HANDLE* handle);
SI_API int32_t SI_Close(SI_HANDLE handle);
SI_API int32_t SI_Read(SI_HANDLE handle, void* buffer, uint32_t toRead, uint32_t* read);
SI_API int32_t SI_Write(SI_HANDLE handle, const void* buffer, uint32_t toWrite, uint32_t* written);
SI_API int32_t SI_FlushBuffers(SI_HANDLE handle, uint8_t tx, uint8_t rx);
SI_API int32_t SI_CheckRXQueue(SI_HANDLE handle, uint32_t* count, uint32_t* status);
SI_API int32_t SI_SetBaudRate(SI_HANDLE handle, uint32_t baud);
SI_API int32_t SI_SetLineControl(SI_HANDLE handle, uint16_t lineControl);
SI_API int32_t SI_WriteLatch(SI_HANDLE handle, uint8_t mask, uint8_t latch);

// Test control. Indices count attached devices in the order they were added.
namespace simboot { class Bootloader; struct BootConfig; }
SI_API void usbsim_reset();
SI_API int usbsim_add(const char* productId, const char* serial, const simboot::BootConfig* cfg);
SI_API simboot::Bootloader* usbsim_bootloader(int index);
SI_API void usbsim_unplug(int index);          // the device vanishes; its handle fails from now on
SI_API void usbsim_set_open_error(int index, int32_t status);
SI_API void usbsim_set_line_control_error(int index, int32_t status);
SI_API uint32_t usbsim_host_baud(int index);  // the rate the host last set (9600 after open)
SI_API int usbsim_is_open(int index);
