#!/usr/bin/env bash
# What scripts/run starts once the program is built (scripts/lib/launch.bash),
# against a program folder of stand-ins that only write down how they were
# started, a sysfs root of made-up HID devices and ports taken by name.
# Usage: test_launch.sh <source dir>
set -uo pipefail
lib=$1/scripts/lib/launch.bash
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
n=0

# xvfb-run as a stand-in too: it notes its use and runs the program.
mkdir -p "$work/path"
cat >"$work/path/xvfb-run" <<'STUB'
#!/usr/bin/env bash
echo "xvfb-run $*" >>started
while [ $# -gt 0 ]; do case $1 in -a) shift ;; -s) shift 2 ;; *) break ;; esac; done
exec "$@"
STUB
chmod +x "$work/path/xvfb-run"

# One start: name, environment (VAR=value ...), ports taken, HID_IDs of the
# hidraw devices, and a command run in the case's folder beforehand. Leaves the
# folder in $bin, what the script said in $said.
launch() {
  local name=$1 envs=$2 busy=$3 ids=$4 setup=${5:-} id i=0
  n=$((n + 1))
  case_name=$name
  bin=$work/$n/bin
  mkdir -p "$bin" "$work/$n/sys/class/hidraw"
  for p in ZRM zrm-sim zrm-camserver zrm-uploadserver; do
    printf '#!/usr/bin/env bash\necho "%s $* (in $PWD)" >>"%s/started"\n' "$p" "$bin" >"$bin/$p"
    chmod +x "$bin/$p"
  done
  # The simulator stand-in takes its ports (listed in the case's ports file) and stays a
  # moment, unless SIM_DOWN=1: then it ends at once, as a simulator that
  # cannot serve does.
  cat >>"$bin/zrm-sim" <<'STUB'
[ "${SIM_DOWN:-0}" = 1 ] && exit 1
echo 7790 >>"$(dirname "$0")/../ports"
[[ " $* " == *" --camera-port 7788 "* ]] && echo 7788 >>"$(dirname "$0")/../ports"
sleep 0.5
STUB
  (cd "$work/$n" && eval "$setup")
  for id in $ids; do
    mkdir -p "$work/$n/sys/class/hidraw/hidraw$i/device"
    printf 'DRIVER=hid-generic\nHID_ID=%s\nHID_NAME=Some device\n' "$id" \
      >"$work/$n/sys/class/hidraw/hidraw$i/device/uevent"
    i=$((i + 1))
  done
  # TERM ignored from here on, so that the stand-ins started in the background
  # write their line whenever the script's exit stops them; the output is read
  # until the last of them has ended.
  said=$(
    trap '' TERM
    cd "$work/$n" || exit 1
    unset ZRM_SIM ZRM_CAMSERVER ZRM_UPLOADSERVER WAYLAND_DISPLAY
    export ZRM_SYSFS=$work/$n/sys DISPLAY=:99 PATH="$work/path:$PATH" BUSY=" $busy "
    for e in $envs; do
      if [ "${e#*=}" = "" ]; then unset "${e%=}"; else export "$e"; fi
    done
    source "$lib"
    port_in_use() { [[ "$BUSY $(cat "$work/$n/ports" 2>/dev/null | tr '\n' ' ')" == *" $1 "* ]]; }
    launch_program "$bin" --arg 2>&1
  )
  touch "$bin/started"
}

fail() {
  echo "FAIL [$case_name]: $*"
  echo "  said: $said"
  sed 's/^/  started: /' "$bin/started"
  failures=$((failures + 1))
}
started() { grep -q -- "$1" "$bin/started"; }
has() { [ -e "$bin/settings/$1" ]; }

# The simulator's start: "camera" (with its camera), "plain" (without) or "none".
expect_sim() {
  case $1 in
  none) ! started '^zrm-sim' || fail "a simulator was started" ;;
  camera | plain)
    started "^zrm-sim --port 7790 " || fail "no simulator on 7790"
    started "^zrm-sim .*--board-export $bin/sim-board --start-x 400 --start-y 400" \
      || fail "the simulator exports no board or starts elsewhere"
    if [ "$1" = camera ]; then
      started "^zrm-sim .*--camera-port 7788 --camera-mirror-v" || fail "the simulator serves no camera"
    else
      ! started "^zrm-sim .*--camera-port" || fail "the simulator serves a camera"
    fi
    ;;
  esac
}

# The settings folder: "profiles" (the link and the camera profiles), "link" or "none".
expect_settings() {
  case $1 in
  none) [ ! -e "$bin/settings" ] || fail "settings written: $(ls "$bin/settings")" ;;
  link | profiles)
    grep -q 'Con_ProtocolTab=1' "$bin/settings/setting.ini" 2>/dev/null || fail "no TCP choice written"
    if [ "$1" = profiles ]; then
      has settings_vision.ini && has settings_train.ini || fail "no camera profiles"
    else
      ! has settings_vision.ini && ! has settings_train.ini || fail "camera profiles written"
    fi
    ;;
  esac
}

expect_started() { # program, 0 or 1
  if [ "$2" = 1 ]; then started "^$1 " || fail "$1 not started"; else ! started "^$1 " || fail "$1 started"; fi
}

controller=0003:00000462:0000573C
keyboard=0003:0000046D:0000C31C

#       name                            environment        ports taken  HID devices
launch "no controller, ports free"      ""                 ""           "$keyboard"
expect_sim camera; expect_settings profiles
expect_started zrm-camserver 0; expect_started zrm-uploadserver 1
[[ "$said" != *controller* ]] || fail "a controller named: $said"

launch "a real camera server on 7788"   ""                 "7788 7789"  ""
expect_sim plain; expect_settings link
expect_started zrm-camserver 0; expect_started zrm-uploadserver 0

launch "ZRM_CAMSERVER=0"                "ZRM_CAMSERVER=0"  ""           ""
expect_sim plain; expect_settings link
expect_started zrm-camserver 0

launch "ZRM_UPLOADSERVER=0"             "ZRM_UPLOADSERVER=0" ""         ""
expect_sim camera; expect_started zrm-uploadserver 0

for ids in "$keyboard $controller" "${controller,,}"; do
  launch "controller attached ($ids)"   ""                 ""           "$ids"
  expect_sim none; expect_settings none
  # Without the simulator the fake camera server takes the free camera port.
  expect_started zrm-camserver 1
  [ "$(grep -c . <<<"$said")" = 1 ] && [[ "$said" == *"0462:573C attached (/dev/hidraw"[01]")"* ]] \
    || fail "not one line naming the controller: $said"
done

# The simulator cannot serve: its port is taken, or it does not come up. Either
# way the camera on 7788 is not the simulator's: no camera profiles, and the
# fake camera server takes the port.
launch "7790 taken"                     ""                 "7790"       ""
expect_sim none; expect_settings link; expect_started zrm-camserver 1
[ "$(grep -c . <<<"$said")" = 1 ] && [[ "$said" == *"127.0.0.1:7790 is taken"* ]] \
  || fail "not one line saying the port is taken: $said"

launch "7790 taken, settings there"     ""                 "7790"       "" \
  'mkdir -p bin/settings && printf "[Connection]\r\nCon_ProtocolTab=0\r\n" >bin/settings/setting.ini'
[ "$(ls "$bin/settings")" = setting.ini ] && grep -q 'Con_ProtocolTab=0' "$bin/settings/setting.ini" \
  || fail "the settings there were changed: $(ls "$bin/settings")"

launch "the simulator does not come up" "SIM_DOWN=1"       ""           ""
started "^zrm-sim --port 7790 .*--camera-port 7788" || fail "no simulator started"
expect_settings link; expect_started zrm-camserver 1
[ "$(grep -c . <<<"$said")" = 1 ] && [[ "$said" == *"did not come up"* ]] \
  || fail "not one line saying the simulator did not come up: $said"

launch "zrm-sim not built"              ""                 ""           ""           'rm bin/zrm-sim'
expect_settings none; expect_started zrm-camserver 1
[ "$(grep -c . <<<"$said")" = 1 ] && [[ "$said" == *"zrm-sim is not built"* ]] \
  || fail "not one line saying the simulator is not built: $said"

launch "ZRM_SIM=0"                      "ZRM_SIM=0"        ""           ""
expect_sim none; expect_settings none
[ -z "$said" ] || fail "said something: $said"

# The program itself: in its folder with the arguments given, on a virtual
# screen when there is no display, saying so.
launch "a display"                      ""                 ""           ""
started "^ZRM --arg (in $bin)" || fail "the program not started in its folder"
! started "^xvfb-run" || fail "a virtual screen with a display there"
launch "no display"                     "DISPLAY="         ""           ""
started "^xvfb-run -a -s -screen 0 1600x1000x24 ./ZRM --arg" && started "^ZRM --arg (in $bin)" \
  || fail "the program not started on a virtual screen"
[[ "$said" == *"virtual screen"* ]] || fail "no line about the virtual screen: $said"

if [ "$failures" -gt 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "all $n starts as expected"
