#!/usr/bin/env bash
# A picture of the program in server mode with its main window shown, after
# a client ran Program on two simulated sites (one socket failing): the
# operation window's site panels with the remote job's start, result, end
# and counters. The server end-to-end test drives it under a virtual X
# server and takes the picture before it ends the program:
#   testing/screenshot_server.sh [out-folder]
set -euo pipefail
cd "$(dirname "$0")/.."
outdir="$(cd "${1:-build}" && pwd)"
. testing/xvfb_lib.sh
command -v import >/dev/null || { echo "screenshot_server: ImageMagick is missing (./setup.sh installs it)" >&2; exit 1; }
mp_xvfb screenshot_server 341 390
MP_BIN_DIR="$(pwd)/build/bin" MP_SHOT_SERVER="$outdir/shot-server-panels.png" \
  timeout 120 build/tests/rmtserver_tests --gtest_filter=ServerEndToEnd.RemoteJobsShowOnTheSitePanels >"$work/test.log" 2>&1 \
  || { tail -20 "$work/test.log" >&2; exit 1; }
echo "screenshot_server: $outdir/shot-server-panels.png"
