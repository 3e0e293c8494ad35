#!/usr/bin/env bash
# A picture of the remote-control server's demo window (10 virtual sites of
# 4 sockets: two rows of panels) under a virtual X server:
#   testing/screenshot_demo.sh [out-folder]
set -euo pipefail
cd "$(dirname "$0")/.."
outdir="${1:-build}"
work="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
command -v Xvfb >/dev/null || { echo "screenshot_demo: Xvfb is missing (./setup.sh installs it)" >&2; exit 1; }
display=""
for n in $(seq 191 240); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "screenshot_demo: no free display" >&2; exit 1; }
Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
export DISPLAY="$display" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work"
printf '[Demo]\nSiteNum=10\nSocketNumPerSite=4\nDelay=200\n' > "$work/DemoCfg.ini"
timeout 30 build/bin/demoshot "$work/DemoCfg.ini" "$outdir/shot-demo.png"
echo "screenshot_demo: $outdir/shot-demo.png"
