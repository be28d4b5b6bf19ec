#pragma once
// Serial port engine shared (as a static library) by the modules that reach
// serial ports. Ports are addressed by index 0-35 (COM1-COM36); every
// operation refuses other indices. Each module that links the engine has its
// own copy of the process-local state (it is built with hidden visibility),
// and all copies, in this and other processes, meet in the shared port
// table, so a port one of them holds cannot be opened by another.
//
// Realisation on POSIX:
// - The table is a POSIX shared memory object named "/ROZEZEDE_DLL_MEM.<uid>"
//   (per user, as a Windows session-local name is), with ".<hash of
//   ZORVAN_PORTS_DIR>" appended when that folder is set (each test and demo
//   has its own set of ports, so it gets its own table) and with
//   ZORVAN_SHM_SUFFIX appended when set. Every mapper holds a shared flock on
//   it for its life; a mapper that can take the exclusive lock is alone and
//   starts from a zeroed table, so a crashed holder never blocks a port for
//   ever. A record whose holding process is gone is reclaimed at open too.
// - A port is the device that zplat::ResolveComPort names, opened
//   non-blocking in raw mode (termios), locked with an exclusive flock.
// - One event thread per configured port waits with epoll (edge-triggered)
//   on the device and an eventfd for the stop request, so it never spins
//   while bytes wait unread. A hang-up of the device is reported once as
//   EV_ERR and ends the thread.
// - A write that the line refuses (XOFF, full queue) waits for the line
//   instead of dropping the byte, up to the time-out "SerialWriteByte"
//   (10,000 ms).
// - A port counts as valid only for the engine copy that opened it, so one
//   module can never close or read another's port. The open count is taken
//   with a compare-and-swap, and each copy keeps the result of its own last
//   open, so two modules racing for a port never both win and never read
//   each other's result.
// - Flow control: 0x10 RTS/CTS, 0x80 XON/XOFF; 0x20 (DTR/DSR) has no
//   terminal form and is refused. Modem-line calls a pseudo-terminal
//   refuses are no error.
// - Only the operations the modules call are built; the table's further
//   operations (line and modem status reads, break, RTS toggle, state save
//   and restore, peek and push back, user data, ...) are not.
#include <cstdint>
#include <string>

#include <termios.h>

namespace serialengine {

// Runs on the port's event thread. Returns 0.
using EventHandler = int32_t (*)(uint8_t port, uint32_t eventMask);

// The device name the port index stands for: "COM9" for 8, "\\.\COM10" for 9.
std::string PortDeviceName(uint8_t port);
// The shared memory name this process uses.
std::string TableName();

// Raw mode with the given line parameters, as PortConfigure sets them
// (a rate without a terminal constant keeps the current rate).
void ApplyLineSettings(termios& tio, uint32_t baud, uint8_t dataBits, uint8_t stopBits, char parity);

void PortOpen(uint8_t port);
uint16_t PortTakeOpenError(uint8_t port);
void PortConfigure(uint8_t port, uint32_t baud, uint8_t dataBits, uint8_t stopBits, char parity, uint8_t handshake);
EventHandler PortSetEventHandler(uint8_t port, EventHandler handler);
void PortPurge(uint8_t port, int side);
void PortClose(uint8_t port);
int PortWriteByte(uint8_t port, uint8_t byte);
int PortReadByte(uint8_t port, uint8_t* byte);
uint32_t PortQueueCount(uint8_t port, int side);
int PortSetHandshake(uint8_t port, uint8_t flags);
void PortSetQueueSizes(uint8_t port, uint32_t rxSize, uint32_t txSize);
bool IsPortValid(uint8_t port);

// Closes every port this copy holds and leaves the table (the last process
// to leave removes it). Modules call it when they are unloaded.
void EngineShutdown();

// Read-only view of the shared table for tests (nullptr when not mapped).
const struct SharedPortTable* PeekTable();

}  // namespace serialengine
