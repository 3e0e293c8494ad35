#!/usr/bin/env bash
# Pictures of the handler task dialog, the SProtocal settings and the
# HostLink setting dialog, under a virtual X server:
#   testing/screenshot_sproto.sh [out-folder]
set -euo pipefail
cd "$(dirname "$0")/.."
outdir="${1:-build}"
. testing/xvfb_lib.sh
mp_xvfb screenshot_sproto 491 540
timeout 30 build/bin/sprotoshot "$outdir"
