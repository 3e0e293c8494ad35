#!/usr/bin/env bash
# Pictures of the MES settings page, the Excel MES and Dravo setting dialogs,
# the two project loaders and the project information, under a virtual X
# server:
#   testing/screenshot_mes.sh [out-folder]
set -euo pipefail
cd "$(dirname "$0")/.."
outdir="${1:-build}"
. testing/xvfb_lib.sh
mp_xvfb screenshot_mes 541 590
for kind in page excel dravo excelloader dravoloader info; do
  timeout 30 build/bin/messhot "$kind" "$outdir/shot-mes-$kind.png"
done
