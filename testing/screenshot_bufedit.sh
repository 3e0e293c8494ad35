#!/usr/bin/env bash
# Pictures of the buffer editor (byte and 16-bit view, through DataPane's
# ShowBufferEditor) and of the device information dialog, under a virtual X
# server:
#   testing/screenshot_bufedit.sh [out-folder]
# The Device Option dialog's picture comes from testing/screenshot_cfg.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
outdir="${1:-build}"
. testing/xvfb_lib.sh
mp_xvfb screenshot_bufedit 191 240
for kind in editor editor16 chipinfo; do
  timeout 30 build/bin/bufshot "$kind" "$outdir/shot-$kind.png"
done
