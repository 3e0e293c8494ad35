#!/usr/bin/env bash
# A picture of TavonTool's dialog under a virtual X server:
#   testing/screenshot_tavon.sh [out-folder]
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
command -v Xvfb >/dev/null || { echo "screenshot_tavon: Xvfb is missing (./setup.sh installs it)" >&2; exit 1; }
display=""
for n in $(seq 191 240); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "screenshot_tavon: no free display" >&2; exit 1; }
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
export DISPLAY="$display" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work"
timeout 30 build/bin/tavonshot "$outdir/shot-tavontool.png"
