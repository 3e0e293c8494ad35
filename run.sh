#!/usr/bin/env bash
# Runs the main job from the program folder. Until the main program is
# built, this runs what exists: the benchmarks of the core library.
set -euo pipefail
cd "$(dirname "$0")"
bin=build/bin
if [ -x "$bin/MultiPylon" ]; then
  exec "$bin/MultiPylon" "$@"
fi
for b in build/bench/*; do
  [ -x "$b" ] && "$b" --benchmark_min_time=0.2s
done
