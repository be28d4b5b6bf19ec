#!/usr/bin/env bash
# The demo's surroundings: its own registry and ports folder under one
# folder, the simulated serial controller on COM1 (nodes 1, 2, 3) and the
# simulated CAN bus (nodes 1 and 2 at 250 kbit/s, and one without node-ID
# for the wizard's LSS pages), with the CAN connection set up once.
#
#   scripts/demo.sh start <folder>   prepares the folder, starts both
#                                    simulators and prints the environment
#                                    for the program as export lines
#   scripts/demo.sh stop <folder>    stops the simulators it started
#
# The programs come from ZORVAN_BUILD_DIR (default: build). scripts/run
# uses it when no hardware is configured; the demo test calls it too.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${ZORVAN_BUILD_DIR:-$ROOT/build}"
DIST="$BUILD/dist"

# What the demo's CAN bus holds, also written into the CAN connection.
CAN_RATE=250
CAN_BAUD_NO=3  # 250 kbit/s in the CAN rate table 20, 50, 125, 250, 500, 1000
CAN_NODES=3
CAN_UNCONFIGURED=1

usage() {
  echo "usage: $0 start|stop <folder>" >&2
  exit 2
}

# Waits up to 10 s for a path to appear.
wait_for() {
  for _ in $(seq 100); do
    [ -e "$1" ] && return 0
    sleep 0.1
  done
  echo "demo: $1 did not appear" >&2
  return 1
}

prepare() {
  local demo="$1"
  mkdir -p "$demo/registry" "$demo/ports" "$demo/firmware" "$demo/Database"
  # What the setup program would have written per machine.
  if [ ! -f "$demo/registry/HKLM.reg" ]; then
    printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Kestrowan\\Axiscope\\4.0]\r\n"Language"="DE"\r\n"FirmwareDir"="%s"\r\n"Version"="4.0.0.1"\r\n' \
      "$demo/firmware" > "$demo/registry/HKLM.reg"
  fi
  # The CAN connection beside COM1, once: later changes of the person stay.
  # Keys repeated at the end of the file add to what it holds, as in an
  # import file, and the program writes the file whole at its end.
  if [ ! -f "$demo/registry/.can-connection" ]; then
    local user="$demo/registry/HKCU.reg"
    [ -s "$user" ] || printf 'Windows Registry Editor Version 5.00\r\n' > "$user"
    printf '\r\n[HKEY_CURRENT_USER\\Software\\Kestrowan\\Axiscope\\4.0\\Connection]\r\n"CANPort"="1"\r\n' >> "$user"
    printf '\r\n[HKEY_CURRENT_USER\\Software\\Kestrowan\\Axiscope\\4.0\\Connection\\CAN]\r\n"Interface"="\\\\CAN\\\\Canvoy3.dll"\r\n"Protocol"="\\\\CAN\\\\Vekcanprot.dll"\r\n"BaudNo"="%s"\r\n"ScanMin"="1"\r\n"ScanMax"="10"\r\n' \
      "$CAN_BAUD_NO" >> "$user"
    touch "$demo/registry/.can-connection"
  fi
  # The controller list beside the firmware folder, as an installation has it.
  ln -sf "$DIST/Database/MotionControllers.tab" "$demo/Database/MotionControllers.tab"
}

start() {
  local demo="$1"
  prepare "$demo"
  stop "$demo"
  rm -f "$demo/ports/com1" "$demo/can.sock"
  "$BUILD/sim/simcontroller" --ports "$demo/ports" --com 1 --nodes 1,2,3 > "$demo/simcontroller.log" 2>&1 &
  echo $! > "$demo/simcontroller.pid"
  # A bus named by ZORVAN_CANBUS (a simcanbus of one's own) is used instead.
  local bus="${ZORVAN_CANBUS:-}"
  if [ -z "$bus" ]; then
    bus="$demo/can.sock"
    "$BUILD/sim/simcanbus" --socket "$bus" --nodes "$CAN_NODES" --first-id 1 --rate "$CAN_RATE" \
      --unconfigured "$CAN_UNCONFIGURED" --serial 1001 > "$demo/simcanbus.log" 2>&1 &
    echo $! > "$demo/simcanbus.pid"
    wait_for "$bus"
  fi
  wait_for "$demo/ports/com1"
  printf 'export ZORVAN_REGISTRY_DIR=%q ZORVAN_PORTS_DIR=%q ZORVAN_CANBUS=%q\n' \
    "$demo/registry" "$demo/ports" "$bus"
  # A simulated speed controller on USB device 0, for a USB connection.
  printf 'export ZORVAN_USBSIM=%q\n' "${ZORVAN_USBSIM:-A:SN0001}"
}

stop() {
  local demo="$1" pid
  for sim in simcontroller simcanbus; do
    if [ -f "$demo/$sim.pid" ]; then
      pid="$(cat "$demo/$sim.pid")"
      # Only a simulator of ours: a recycled process id is left alone.
      if [ -n "$pid" ] && [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = "$sim" ]; then
        kill "$pid" 2>/dev/null || true
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
      fi
      rm -f "$demo/$sim.pid"
    fi
  done
}

[ $# -eq 2 ] || usage
case "$1" in
  start) start "$(mkdir -p "$2" && cd "$2" && pwd)" ;;
  stop) if [ -d "$2" ]; then stop "$(cd "$2" && pwd)"; fi ;;
  *) usage ;;
esac
