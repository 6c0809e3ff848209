# What scripts/run starts once the program is built, sourced by it: the
# controller simulator when no controller is attached, the fake camera and upload
# servers where nothing listens on their ports, then the program itself.
#
#   launch_program <bin dir> [program arguments]
#
# Switches: ZRM_SIM=0 (no simulator), ZRM_CAMSERVER=0 (no camera server of
# either kind), ZRM_UPLOADSERVER=0 (no fake upload server). ZRM_SYSFS names the
# sysfs root where the controller is looked for (default /sys).

LAUNCH_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# The hidraw node of the first attached controller (USB HID 0462:573C), as hidapi
# lists the devices the program can open; nothing and status 1 when there is none.
controller_node() {
  local uevent
  for uevent in "${ZRM_SYSFS:-/sys}"/class/hidraw/*/device/uevent; do
    [ -r "$uevent" ] || continue
    if grep -qix 'HID_ID=0003:00000462:0000573C' "$uevent"; then
      basename "$(dirname "$(dirname "$uevent")")"
      return 0
    fi
  done
  return 1
}

# Whether something listens on 127.0.0.1:<port>.
port_in_use() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# Whether the simulator started as <pid> listens on 127.0.0.1:7790 (and, with
# <camera> 1, serves its camera on 7788) within 10 s, before it ends.
sim_came_up() {
  local pid=$1 camera=$2 i
  for ((i = 0; i < 100; i++)); do
    kill -0 "$pid" 2>/dev/null || return 1
    port_in_use 7790 && { [ "$camera" = "0" ] || port_in_use 7788; } && return 0
    sleep 0.1
  done
  return 1
}

LAUNCH_PIDS=()
stop_launched() {
  local p
  for p in "${LAUNCH_PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
}

launch_program() {
  local bin=$1
  shift
  trap stop_launched EXIT

  # The controller simulator on 127.0.0.1:7790, the port the program's TCP link
  # uses. It always writes the generated board's Gerber and drill files to
  # <bin>/sim-board/ for importing and starts with the carriage over the board's
  # left-bottom marker pad (X 400, Y 400); with 127.0.0.1:7788 free (a real
  # camera server keeps the port) it also serves the camera there: the board
  # under the simulated carriage, flipped top to bottom as the program's default
  # camera orientation undoes. The last print job's exposed picture goes to
  # <bin>/sim-print.png, its record to sim-print.jsonl.
  local sim_camera=0 node
  if [ "${ZRM_SIM:-1}" = "0" ]; then
    :
  elif node=$(controller_node); then
    echo "scripts/run: controller 0462:573C attached (/dev/$node): no simulator started, no simulator settings written"
  elif [ ! -x "$bin/zrm-sim" ]; then
    echo "scripts/run: $bin/zrm-sim is not built (only the program was): no simulator started, no simulator settings written"
  elif port_in_use 7790; then
    # Another program (a simulator started by hand, a second scripts/run) holds
    # the port: the program's link reaches that one, so a fresh folder still
    # chooses TCP, but the camera on 7788 is not the simulator's.
    echo "scripts/run: 127.0.0.1:7790 is taken by another program: no simulator started, no simulator camera profiles written"
    bash "$LAUNCH_DIR/sim-settings" "$bin"
  else
    local args=(--port 7790 --log "$bin/sim.jsonl"
                --print-png "$bin/sim-print.png" --print-record "$bin/sim-print.jsonl"
                --board-export "$bin/sim-board" --start-x 400 --start-y 400)
    if [ "${ZRM_CAMSERVER:-1}" != "0" ] && ! port_in_use 7788; then
      args+=(--camera-port 7788 --camera-mirror-v)
      sim_camera=1
    fi
    "$bin/zrm-sim" "${args[@]}" &
    local sim_pid=$!
    LAUNCH_PIDS+=($sim_pid)
    if ! sim_came_up "$sim_pid" "$sim_camera"; then
      echo "scripts/run: the simulator did not come up on 127.0.0.1:7790 (see what it said above): no simulator camera profiles written"
      kill "$sim_pid" 2>/dev/null || true
      sim_camera=0
    fi
    # A fresh settings folder comes on line to it, with the camera profiles only
    # when the camera the program sees is the simulator's.
    if [ "$sim_camera" = "1" ]; then
      bash "$LAUNCH_DIR/sim-settings" --camera "$bin"
    else
      bash "$LAUNCH_DIR/sim-settings" "$bin"
    fi
  fi

  # Without the simulator's camera, the fake camera server on 127.0.0.1:7788 when
  # nothing listens there yet. Its requests go to <bin>/camserver.log.
  if [ "$sim_camera" = "0" ] && [ "${ZRM_CAMSERVER:-1}" != "0" ] && [ -x "$bin/zrm-camserver" ] \
     && ! port_in_use 7788; then
    "$bin/zrm-camserver" --port 7788 --log "$bin/camserver.log" >/dev/null &
    LAUNCH_PIDS+=($!)
  fi

  # Data-set packs go to 127.0.0.1:7789 by default: without a real upload server
  # there, the fake one takes them and serves the page for sending them by hand.
  # What it receives goes to <bin>/uploads/, its requests to uploadserver.log.
  if [ "${ZRM_UPLOADSERVER:-1}" != "0" ] && [ -x "$bin/zrm-uploadserver" ] && ! port_in_use 7789; then
    mkdir -p "$bin/uploads"
    "$bin/zrm-uploadserver" --port 7789 --log "$bin/uploadserver.log" --save "$bin/uploads" >/dev/null &
    LAUNCH_PIDS+=($!)
  fi

  # Without a display (a server, a container) the program runs on a virtual one.
  # Not exec'd, so that the helpers above are stopped when the program ends.
  local status=0
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "scripts/run: no display (DISPLAY and WAYLAND_DISPLAY unset): the program runs on a virtual screen (xvfb-run, 1600x1000)"
    (cd "$bin" && xvfb-run -a -s "-screen 0 1600x1000x24" ./ZRM "$@") || status=$?
  else
    (cd "$bin" && ./ZRM "$@") || status=$?
  fi
  return $status
}
