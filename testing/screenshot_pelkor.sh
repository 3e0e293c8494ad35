#!/usr/bin/env bash
# Pictures of the Pelkor MES dialogs (login, serial number, product
# information, error report, settings) under a virtual X server:
#   testing/screenshot_pelkor.sh [out-folder]
set -euo pipefail
cd "$(dirname "$0")/.."
outdir="${1:-build}"
. testing/xvfb_lib.sh
mp_xvfb screenshot_pelkor 591 640
timeout 60 build/bin/pelkorshot "$outdir"
