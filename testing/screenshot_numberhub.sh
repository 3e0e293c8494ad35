#!/usr/bin/env bash
# A picture of NumberHub's window as it opens: the program runs from a copy
# of itself beside a Config.ini and a log folder, under a virtual X server:
#   testing/screenshot_numberhub.sh [out-folder]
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
command -v Xvfb >/dev/null || { echo "screenshot_numberhub: Xvfb is missing (./setup.sh installs it)" >&2; exit 1; }
command -v import >/dev/null || { echo "screenshot_numberhub: ImageMagick's import is missing" >&2; exit 1; }
display=""
for n in $(seq 191 240); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "screenshot_numberhub: no free display" >&2; exit 1; }
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
mkdir -p "$work/hub/log"
cp build/bin/NumberHub "$work/hub/"
printf '[Server]\nPort =0\nIP=127.0.0.1\nThreadCnt =5\n' > "$work/hub/Config.ini"
export DISPLAY="$display" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work"
"$work/hub/NumberHub" &
pids+=($!)
sleep 3
import -window root "$outdir/shot-numberhub.png"
echo "picture: $outdir/shot-numberhub.png"
