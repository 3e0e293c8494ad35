#!/usr/bin/env bash
# A picture of the serial-number configuration dialog hosting the web-key
# generator's settings window, under a virtual X server:
#   testing/screenshot_sncfg.sh [out-folder]
set -euo pipefail
cd "$(dirname "$0")/.."
outdir="${1:-build}"
. testing/xvfb_lib.sh
mp_xvfb screenshot_sncfg 391 440
timeout 30 build/bin/sncfgshot "$outdir/shot-sncfg.png"
