#!/usr/bin/env bash
# A picture of TavonTool's dialog under a virtual X server:
#   testing/screenshot_tavon.sh [out-folder]
set -euo pipefail
cd "$(dirname "$0")/.."
outdir="${1:-build}"
. testing/xvfb_lib.sh
mp_xvfb screenshot_tavon 241 290
timeout 30 build/bin/tavonshot "$outdir/shot-tavontool.png"
