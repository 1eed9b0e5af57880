#!/usr/bin/env bash
# Installs what is missing, builds the station and opens its window.
#
# Usage: tools/run-station.sh [--no-sim] [program arguments...]
#
# Where no line is set up ([PORTS] in build/bin/ZorControl.ini names none)
# and no serial port of this machine has units that answer, the unit
# simulator stands in: two simulated lines, COM11 and COM12, with units of
# every firmware generation, mapped in [PORTS] to links under build/bin/sim/.
# The simulator stops when the window ends; the next run starts it again for
# the same COM names, so the lines' folders and files carry on.
# --no-sim runs on the machine's own ports only.
# Without a display the window runs on a virtual X server (xvfb-run).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
use_sim=1
if [ "${1:-}" = "--no-sim" ]; then
  use_sim=0
  shift
fi

bash "$root/tools/install-deps.sh"
bash "$root/tools/build.sh" "$root/build"

app="$root/build/bin"
ini="$app/ZorControl.ini"
sim_dir="$app/sim"

# The [PORTS] entries of the settings, one "KEY=VALUE" a line.
port_entries() {
  [ -f "$ini" ] || return 0
  tr -d '\r' <"$ini" | awk '
    /^[ \t]*\[/ { section = $0; gsub(/[][ \t]/, "", section); next }
    toupper(section) == "PORTS" && /=/ { print }'
}

# True when a serial port of this machine (a tty with a driver) has units
# that answer: the station's own engine searches them for a while.
machine_ports_answer() {
  local tty found=0
  for tty in /sys/class/tty/*; do
    [ -e "$tty/device/driver" ] || continue
    if [ -f "$tty/type" ] && [ "$(cat "$tty/type")" = 0 ]; then continue; fi
    found=1
  done
  [ "$found" = 1 ] || return 1
  local probe
  probe=$(mktemp -d)
  echo "Looking for units on this machine's serial ports..."
  local found_units
  found_units=$(timeout -s TERM 12 "$app/zor_headless" --app "$probe" 2>/dev/null | grep '^restored ' || true)
  rm -rf "$probe"
  [ -n "$found_units" ]
}

sim_pids=()
stop_sims() {
  local pid
  for pid in "${sim_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${sim_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  sim_pids=()
}
trap stop_sims EXIT

# Starts one simulated line linked at $sim_dir/NAME.
start_sim() {
  local name=$1
  shift
  mkdir -p "$sim_dir"
  rm -f "$sim_dir/$name"
  "$app/unitsim" --link "$sim_dir/$name" "$@" >"$sim_dir/$name.out" 2>"$sim_dir/$name.err" &
  sim_pids+=($!)
  local i
  for i in $(seq 1 50); do
    [ -e "$sim_dir/$name" ] && return 0
    sleep 0.1
  done
  echo "The unit simulator did not start (see $sim_dir/$name.err)" >&2
  return 1
}

# Writes the [PORTS] map of the simulated lines, keeping every other section.
map_sim_ports() {
  local rest=""
  if [ -f "$ini" ]; then
    rest=$(tr -d '\r' <"$ini" | awk '
      /^[ \t]*\[/ { section = $0; gsub(/[][ \t]/, "", section) }
      toupper(section) != "PORTS" { print }')
  fi
  {
    printf '[PORTS]\r\nCOM11=%s\r\nCOM12=%s\r\n' "$sim_dir/COM11" "$sim_dir/COM12"
    [ -z "$rest" ] || printf '%s\n' "$rest" | sed 's/$/\r/'
  } >"$ini.tmp"
  mv "$ini.tmp" "$ini"
}

want_sim=0
if [ "$use_sim" = 1 ]; then
  entries=$(port_entries)
  if [ -n "$entries" ]; then
    # Entries of an earlier simulated run are the simulator's again.
    if ! printf '%s\n' "$entries" | grep -v "=$sim_dir/COM1[12]\$" | grep -q .; then want_sim=1; fi
  elif ! machine_ports_answer; then
    want_sim=1
  fi
fi

if [ "$want_sim" = 1 ]; then
  echo "No tester units on this machine: starting the unit simulator on COM11 and COM12."
  # Firmware generations: 101 (0x65), 103 (0x67), 104 (0x68), 4097 (CRC frames).
  start_sim COM11 0:101 2:104:q19:5000:5 5:4097:q25:20000:5
  start_sim COM12 1:103:q15:500:5 3:4097:q25:1000:5:100
  map_sim_ports
fi

status=0
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: the window runs on a virtual X server (xvfb-run)."
  xvfb-run -a -s "-screen 0 1600x1000x24" "$app/ZorControl" "$@" || status=$?
else
  "$app/ZorControl" "$@" || status=$?
fi
stop_sims
# The station ends with 1 after an orderly close.
if [ "$status" = 1 ]; then status=0; fi
exit $status
