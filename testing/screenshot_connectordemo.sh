#!/usr/bin/env bash
# A picture of ConnectorDemo driving two demo servers (3 virtual sites
# each) under a virtual X server:
#   testing/screenshot_connectordemo.sh [out-folder]
set -euo pipefail
cd "$(dirname "$0")/.."
outdir="${1:-build}"
bin="$(pwd)/build/bin"
. testing/xvfb_lib.sh
mp_xvfb screenshot_connectordemo 441 490
prog="$work/prog"
mkdir -p "$prog/data" "$prog/log" "$prog/buf" "$work/demo"
ln "$bin/MultiPylon" "$prog/MultiPylon" 2>/dev/null || cp "$bin/MultiPylon" "$prog/MultiPylon"
cp "$bin"/data/* "$prog/data/"
printf '[Demo]\nSiteNum=3\nSocketNumPerSite=4\nDelay=0\n' > "$prog/data/DemoCfg.ini"
ln -s "$bin/DataPane.so" "$prog/DataPane.so"
cp "$bin/ConnectorCtl.so" "$prog/ConnectorCtl.so"
printf '[DevScan]\nScanUSB=0\nScanNET=0\n[OCX]\nWindowEn=0\nPrintLogEn=0\n[Buffer]\nBuffPath=%s\n[Log]\nLogPath=%s\n' \
  "$prog/buf" "$prog/log" > "$prog/MultiCfg.ini"
MP_COM_REGISTRY="$work/reg" timeout 60 build/bin/connectordemoshot "$prog" "$work/demo" \
  "$outdir/shot-connectordemo.png"
echo "screenshot_connectordemo: $outdir/shot-connectordemo.png"
