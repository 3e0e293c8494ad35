#!/usr/bin/env bash
# A picture of the remote-control server's demo window (10 virtual sites of
# 4 sockets: two rows of panels) under a virtual X server:
#   testing/screenshot_demo.sh [out-folder]
set -euo pipefail
cd "$(dirname "$0")/.."
outdir="${1:-build}"
. testing/xvfb_lib.sh
mp_xvfb screenshot_demo 291 340
printf '[Demo]\nSiteNum=10\nSocketNumPerSite=4\nDelay=200\n' > "$work/DemoCfg.ini"
timeout 30 build/bin/demoshot "$work/DemoCfg.ini" "$outdir/shot-demo.png"
echo "screenshot_demo: $outdir/shot-demo.png"
