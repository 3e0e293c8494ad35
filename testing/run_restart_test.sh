#!/usr/bin/env bash
# ./run.sh through a restart: a program that starts a new instance of itself
# (as Restart Software does, MP_RESTARTED_FROM in its environment) and ends
# must leave run.sh, its simulator and its screen in place until the new
# instance has ended. Stand-ins for the program and the simulator in a copy
# of run.sh's folder.
set -euo pipefail
src="$(cd "$(dirname "$0")/.." && pwd)"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/build/bin"
cp "$src/run.sh" "$dir/"
cat >"$dir/build/bin/progsim" <<'SIM'
#!/bin/sh
echo $$ >"$(dirname "$0")/../../sim.pid"
exec sleep 60
SIM
cat >"$dir/build/bin/MultiPylon" <<'PROG'
#!/bin/sh
out="$(dirname "$0")/../../log"
if [ -z "${MP_RESTARTED_FROM:-}" ]; then
  echo "first $$" >>"$out"
  MP_RESTARTED_FROM=$$ "$0" &
  sleep 1
  exit 3
fi
# Outlives the first instance by three seconds: run.sh looks for it among
# every program of that name on the machine, which takes a while when the
# machine is busy.
sleep 4
kill -0 "$(cat "$(dirname "$0")/../../sim.pid")" && echo "simulator alive" >>"$out"
echo "restarted from $MP_RESTARTED_FROM, ended" >>"$out"
PROG
chmod +x "$dir/run.sh" "$dir/build/bin/progsim" "$dir/build/bin/MultiPylon"
rc=0
QT_QPA_PLATFORM=offscreen DISPLAY= WAYLAND_DISPLAY= "$dir/run.sh" || rc=$?
cat "$dir/log"
first=$(sed -n 's/^first //p' "$dir/log")
grep -qx "simulator alive" "$dir/log" || { echo "FAIL: the simulator was gone while the restarted program ran"; exit 1; }
grep -qx "restarted from $first, ended" "$dir/log" || { echo "FAIL: run.sh ended before the restarted program"; exit 1; }
[ "$rc" = 0 ] || { echo "FAIL: run.sh gave $rc after a restart"; exit 1; }
if kill -0 "$(cat "$dir/sim.pid")" 2>/dev/null; then echo "FAIL: the simulator outlived run.sh"; exit 1; fi
echo "PASS"
