#!/usr/bin/env bash
# Runs the main job from the program folder: the simulated programmer with
# four sites and MultiPylon, which finds, connects and shows them. Without the
# simulator, MultiPylon alone; without MultiPylon, the core benchmarks.
# With --emmc first the four sites are eMMC programmers (ZT4700C) whose
# master card holds the demo card, for the demo eMMC project; the rest of
# the arguments go to MultiPylon.
set -euo pipefail
cd "$(dirname "$0")"
bin=build/bin

# A screen to show the window on: the desktop's, else a virtual one that
# lives as long as this script (and so as every restarted instance).
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  if command -v xvfb-run >/dev/null; then
    echo "run: no display, running on a virtual X server (testing/screenshot.sh takes a picture)" >&2
    exec xvfb-run -a "$PWD/$(basename "$0")" "$@"
  fi
  export QT_QPA_PLATFORM=offscreen
fi

emmc=0
if [ "${1:-}" = "--emmc" ]; then
  emmc=1
  shift
fi

# The process this program started for a restart (Restart Software, a
# language change): it carries the restarted process's id in its start-up
# environment.
restarted_by() {
  local p
  for p in $(pgrep -x MultiPylon || true); do
    if grep -qxzs "MP_RESTARTED_FROM=$1" "/proc/$p/environ"; then
      echo "$p"
      return 0
    fi
  done
  return 1
}

# Runs the program and every instance that a restart puts in its place; the
# result is that of the first instance when it ended without a restart.
run_gui() {
  local pid rc=0 next
  "$@" &
  pid=$!
  wait "$pid" || rc=$?
  while next=$(restarted_by "$pid"); do
    pid=$next
    rc=0
    while kill -0 "$pid" 2>/dev/null; do sleep 1; done
  done
  return "$rc"
}

if [ -x "$bin/progsim" ] && [ -x "$bin/MultiPylon" ]; then
  # Settings of the demo run (testing/demosettings, laid out as the program
  # folder), each file written only where the program has none: scan the
  # loopback network at start and connect what answers; the first demo site
  # makes the master card of an eMMC project created remotely.
  if [ -d testing/demosettings ]; then
    while IFS= read -r -d '' f; do
      f=${f#testing/demosettings/}
      if [ ! -e "$bin/$f" ]; then
        mkdir -p "$(dirname "$bin/$f")"
        cp "testing/demosettings/$f" "$bin/$f"
      fi
    done < <(find testing/demosettings -type f -print0)
  fi
  # The demo projects (flash, password "123456", eMMC), where the Project
  # button's file dialog opens: the program folder's "projects"; written
  # again when the project maker was built anew.
  if [ -x build/tools/projmaker ] && { [ ! -e "$bin/projects/emmc.pyj" ] ||
       [ build/tools/projmaker -nt "$bin/projects/emmc.pyj" ]; }; then
    mkdir -p "$bin/projects"
    build/tools/projmaker "$bin/projects" >/dev/null
  fi
  # Operations take a real programmer's time, so progress and times move.
  sim_args=(--sites 4 --realistic-times)
  if [ "$emmc" = 1 ]; then
    sim_args+=(--model ZT4700C --master-card "$bin/projects/demo.emimg")
  fi
  "$bin/progsim" "${sim_args[@]}" &
  sim=$!
  trap 'kill $sim 2>/dev/null || true; wait $sim 2>/dev/null || true' EXIT
  sleep 0.5
  run_gui "$bin/MultiPylon" "$@"
  exit $?
fi
if [ -x "$bin/MultiPylon" ]; then
  run_gui "$bin/MultiPylon" "$@"
  exit $?
fi
for b in build/bench/*; do
  [ -x "$b" ] && "$b" --benchmark_min_time=0.2s
done
