#!/usr/bin/env bash
# Pictures of the chip configuration dialog (from the demo chip description
# and from the fake chip driver library) and of the Device Option dialog,
# shown through the libraries' exports under a virtual X server:
#   testing/screenshot_cfg.sh [out-folder]
set -euo pipefail
cd "$(dirname "$0")/.."
outdir="${1:-build}"
. testing/xvfb_lib.sh
mp_xvfb screenshot_cfg 141 190
for kind in config driver option; do
  timeout 30 build/bin/cfgshot "$kind" "$outdir/shot-$kind.png"
done
