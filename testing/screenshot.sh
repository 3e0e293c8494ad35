#!/usr/bin/env bash
# Takes a screenshot of the main window under a virtual X server:
#   testing/screenshot.sh [out.png] [sites] [demo window options]
# With the simulated programmer built and the device manager able to find it,
# the real program runs against the simulator; otherwise, or with demo window
# options, the demo window (the main frame against simulated sites) stands in:
#   testing/screenshot.sh build/shot-project.png 4 --project build/bin/projects/flash.pyj
#   testing/screenshot.sh build/shot-settings.png 4 --project build/bin/projects/flash.pyj --settings
#   testing/screenshot.sh build/shot-automatic.png 4 --settings --tab Automatic
# MP_SCREENSHOT_JOBS=1 shows the demo window after a Program run on every
# site with one failing socket (the demo flash project on simulated
# programmers); MP_SCREENSHOT_REPORTER=1 with it opens the Reporter window
# over that run (give it MP_SCREENSHOT_WAIT=12 or so).
# MP_SCREENSHOT_SITEMANAGER=1 shows the Site Manager after a
# scan of the simulated programmers with one of them connected;
# MP_SCREENSHOT_FWUPDATE=1 the Firmware Update window while it sends a
# firmware to every connected simulated programmer.
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-build/screenshot.png}"
sites="${2:-4}"
shift $(( $# > 2 ? 2 : $# ))
demo_args=("$@")
bin=build/bin
. testing/xvfb_lib.sh
command -v import >/dev/null || { echo "screenshot: ImageMagick is missing (./setup.sh installs it)" >&2; exit 1; }
mp_xvfb screenshot 90 140
if [ "${MP_SCREENSHOT_JOBS:-0}" = 1 ]; then
  extra=()
  [ "${MP_SCREENSHOT_REPORTER:-0}" = 1 ] && extra=(--reporter)
  build/tests/shell_demo --jobs --sites "$sites" "${extra[@]}" >"$work/app.log" 2>&1 &
  pids+=($!)
elif [ "${MP_SCREENSHOT_SITEMANAGER:-0}" = 1 ]; then
  build/tests/shell_demo --sitemanager --sites "$sites" >"$work/app.log" 2>&1 &
  pids+=($!)
elif [ "${MP_SCREENSHOT_FWUPDATE:-0}" = 1 ]; then
  build/tests/shell_demo --fwupdate --sites "$sites" >"$work/app.log" 2>&1 &
  pids+=($!)
elif [ ${#demo_args[@]} -eq 0 ] && [ -x "$bin/progsim" ] && [ -x "$bin/MultiPylon" ] && [ "${MP_SCREENSHOT_DEMO:-0}" != 1 ] \
   && grep -q ScanAndConnectAuto MultiPylon/devlink/CDevMng.h 2>/dev/null; then
  # The demo run's settings (as run.sh writes them): scan the loopback
  # network at start and connect what answers.
  if [ ! -e "$bin/MultiCfg.ini" ]; then
    printf '[Automatic]\r\nAutoEn=0\r\n[DevScan]\r\nScanUSB=0\r\nScanNET=1\r\nAutoConnect=1\r\nNetBroadcastAddr=127.255.255.255\r\n' \
      >"$bin/MultiCfg.ini"
  fi
  "$bin/progsim" --sites "$sites" >"$work/progsim.log" 2>&1 &
  pids+=($!)
  sleep 0.5
  "$bin/MultiPylon" >"$work/app.log" 2>&1 &
  pids+=($!)
else
  build/tests/shell_demo --sites "$sites" "${demo_args[@]}" >"$work/app.log" 2>&1 &
  pids+=($!)
fi
sleep "${MP_SCREENSHOT_WAIT:-4}"
mkdir -p "$(dirname "$out")"
import -display "$DISPLAY" -window root "$out"
echo "screenshot: $out"
