#!/usr/bin/env bash
# The pictures of the README, taken of the real program under a virtual X
# server and driven with xdotool as an operator would drive it:
#   testing/screenshots.sh [out-folder]        (default build/shots)
#   main.png      the main window with the demo flash project loaded
#   buffer.png    the buffer editor, opened with the tool bar's Buffer button
#   program.png   the Program operation window after each site's Start:
#                 site 3 with one failing socket, site 4 with all failing
#   allfail.png   site 4's panel of that run, close up
#   firmware.png  Utilities > Firmware Update after demo.fwm went to every site
#   chinese.png   the main window with [Language] CurLang "Chinese"
#   restarted.png ./run.sh after Utilities > Restart Software: the program
#                 that came back (the script fails when none did)
# The program runs from a program folder of its own (the build's files
# linked in, its own settings); the simulated programmers answer on
# 127.0.3.2-5. The clicks are places on the 1600x1000 screen.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out="${1:-build/shots}"
mkdir -p "$out"
out=$(cd "$out" && pwd)
. testing/xvfb_lib.sh
for tool in import convert xdotool; do
  command -v "$tool" >/dev/null || { echo "screenshots: $tool is missing (./setup.sh installs it)" >&2; exit 1; }
done
[ -x build/bin/MultiPylon ] && [ -x build/bin/progsim ] && [ -x build/tools/projmaker ] \
  || { echo "screenshots: build first (./setup.sh)" >&2; exit 1; }
mp_xvfb screenshots 150 189

# The program folder: a copy of the program (its folder is where it runs
# from), copies of the build's folders (what the program writes there stays
# here), the build's other files linked in, and the program data beside it.
app="$work/app/bin"
mkdir -p "$app/log" "$app/projects"
cp build/bin/MultiPylon "$app/"
for e in build/bin/*; do
  case "$(basename "$e")" in
    MultiPylon | MultiCfg.ini | log | projects) ;;
    *) if [ -d "$e" ]; then cp -r "$root/$e" "$app/"; else ln -s "$root/$e" "$app/"; fi ;;
  esac
done
ln -s "$root/build/Pylon" "$work/app/Pylon"
build/tools/projmaker "$app/projects" >/dev/null
settings() {
  printf '[Automatic]\r\nAutoEn=0\r\n[DevScan]\r\nScanUSB=0\r\nScanNET=1\r\nAutoConnect=1\r\nNetBroadcastAddr=127.255.255.255\r\n[Language]\r\nCurLang=%s\r\n' \
    "$1" >"$app/MultiCfg.ini"
}

# Four simulated programmers: site 3 socket 5 fails Program, site 4 every socket.
fails=(--fail 3:5:0x2074:66)
for k in 1 2 3 4 5 6 7 8; do fails+=(--fail "4:$k:0x2074:66"); done
build/bin/progsim --sites 4 --address 127.0.3.2 "${fails[@]}" >"$work/progsim.log" 2>&1 &
sim=$!
pids+=("$sim")
sleep 0.5

app_pid=""
start_program() {
  settings "$1"
  (cd "$app" && exec ./MultiPylon) >"$work/app.log" 2>&1 &
  app_pid=$!
  pids+=("$app_pid")
  sleep 5
}
stop_program() {
  kill "$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
}
shot() { import -display "$DISPLAY" -window root "$out/$1"; echo "screenshots: $out/$1"; }
click() { xdotool mousemove "$1" "$2" click 1; sleep "${3:-1}"; }

start_program English
# Project: the file dialog opens on the demo projects.
click 51 115 2
xdotool type --delay 20 flash.pyj
xdotool key Return
sleep 5
shot main.png
# The tool bar's Buffer button; Escape closes the editor.
click 35 50 3
shot buffer.png
xdotool key Escape
sleep 1
# Program, then each site's Start button.
click 233 50 4
for x in 356 628 900 1172; do click "$x" 714 0.3; done
sleep 12
shot program.png
convert "$out/program.png" -crop 270x300+1068+433 +repage "$out/allfail.png"
echo "screenshots: $out/allfail.png"
click 1181 394 2                      # Exit
# Utilities > Firmware Update with the demo firmware.
click 143 8
click 201 73 2
xdotool type --delay 10 "$app/projects/demo.fwm"
click 1018 361 6                      # Start
shot firmware.png
stop_program

start_program Chinese
shot chinese.png
stop_program
kill "$sim" 2>/dev/null || true
wait "$sim" 2>/dev/null || true

# ./run.sh on this screen, then Restart Software: a program must come back.
DISPLAY=$DISPLAY ./run.sh >"$work/run.log" 2>&1 &
run=$!
pids+=("$run")
sleep 7
click 143 8
click 195 183                         # Restart Software
xdotool key Return                    # OK to the question
sleep 10
back=""
for p in $(pgrep -x MultiPylon || true); do
  if { tr '\0' '\n' <"/proc/$p/environ"; } 2>/dev/null | grep -q "^MP_RESTARTED_FROM="; then
    [ "$(readlink -f "/proc/$p/exe")" = "$root/build/bin/MultiPylon" ] && back=$p
  fi
done
shot restarted.png
if [ -z "$back" ]; then
  echo "screenshots: no program came back after Restart Software" >&2
  exit 1
fi
echo "screenshots: restarted program $back runs under ./run.sh"
kill "$back"
wait "$run" 2>/dev/null || true
