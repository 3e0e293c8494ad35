#!/usr/bin/env bash
# A picture of NumberHub's window as it opens: the program runs from a copy
# of itself beside a Config.ini and a log folder, under a virtual X server:
#   testing/screenshot_numberhub.sh [out-folder]
set -euo pipefail
cd "$(dirname "$0")/.."
outdir="${1:-build}"
. testing/xvfb_lib.sh
command -v import >/dev/null || { echo "screenshot_numberhub: ImageMagick's import is missing" >&2; exit 1; }
mp_xvfb screenshot_numberhub 341 390
mkdir -p "$work/hub/log"
cp build/bin/NumberHub "$work/hub/"
printf '[Server]\nPort =0\nIP=127.0.0.1\nThreadCnt =5\n' > "$work/hub/Config.ini"
"$work/hub/NumberHub" &
pids+=($!)
sleep 3
import -window root "$outdir/shot-numberhub.png"
echo "picture: $outdir/shot-numberhub.png"
