#!/usr/bin/env bash
# Runs the main job from the program folder: the simulated programmer with
# four sites and MultiPylon, which finds, connects and shows them. Without the
# simulator, MultiPylon alone; without MultiPylon, the core benchmarks.
set -euo pipefail
cd "$(dirname "$0")"
bin=build/bin

# A screen to show the window on: the desktop's, else a virtual one.
run_gui() {
  if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    "$@"
  elif command -v xvfb-run >/dev/null; then
    echo "run: no display, running on a virtual X server (testing/screenshot.sh takes a picture)" >&2
    xvfb-run -a "$@"
  else
    QT_QPA_PLATFORM=offscreen "$@"
  fi
}

if [ -x "$bin/progsim" ] && [ -x "$bin/MultiPylon" ]; then
  # Settings of the demo run, written only when the program has none: scan
  # the loopback network at start and connect what answers.
  if [ ! -e "$bin/MultiCfg.ini" ]; then
    printf '[Automatic]\r\nAutoEn=0\r\n[DevScan]\r\nScanUSB=0\r\nScanNET=1\r\nAutoConnect=1\r\nNetBroadcastAddr=127.255.255.255\r\n' \
      >"$bin/MultiCfg.ini"
  fi
  # The demo projects (flash, password "123456", eMMC), where the Project
  # button's file dialog opens: the program folder's "projects".
  if [ -x build/tools/projmaker ] && [ ! -e "$bin/projects/flash.pyj" ]; then
    mkdir -p "$bin/projects"
    build/tools/projmaker "$bin/projects" >/dev/null
  fi
  # Operations take a real programmer's time, so progress and times move.
  "$bin/progsim" --sites 4 --realistic-times &
  sim=$!
  trap 'kill $sim 2>/dev/null || true; wait $sim 2>/dev/null || true' EXIT
  sleep 0.5
  run_gui "$bin/MultiPylon" "$@"
  exit $?
fi
if [ -x "$bin/MultiPylon" ]; then
  run_gui "$bin/MultiPylon" "$@"
  exit $?
fi
for b in build/bench/*; do
  [ -x "$b" ] && "$b" --benchmark_min_time=0.2s
done
