# Sourced by the picture scripts: a temporary folder in $work, the PIDs in
# pids stopped and $work removed when the script exits, and mp_xvfb to start
# a private virtual X server.
work="$(mktemp -d)"
pids=()
mp_cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap mp_cleanup EXIT

# mp_xvfb NAME FIRST LAST: Xvfb on the first free display of FIRST..LAST
# (each script has its own range, so they can run side by side); exports
# DISPLAY, QT_QPA_PLATFORM=xcb and XDG_RUNTIME_DIR. NAME prefixes errors.
mp_xvfb() {
  local name="$1" first="$2" last="$3" display="" n
  command -v Xvfb >/dev/null || { echo "$name: Xvfb is missing (./setup.sh installs it)" >&2; exit 1; }
  for n in $(seq "$first" "$last"); do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=":$n"; break; fi
  done
  [ -n "$display" ] || { echo "$name: no free display" >&2; exit 1; }
  Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
  export DISPLAY="$display" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work"
}
