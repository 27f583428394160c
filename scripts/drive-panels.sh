#!/usr/bin/env bash
# Plays the Release client against the login peer on a virtual X server and drives the harbour's
# panels with real key presses and clicks (xdotool), as a new user would, run after run. Every frame
# the client presents is recorded (a preloaded probe around SDL_GL_SwapWindow, present_probe.c); a
# watcher takes the stacks of every thread (gdb) once no frame has come for ten seconds, and a client
# that does not end after its window is closed counts as frozen.
#
#   bash scripts/drive-panels.sh [--runs N] [--client BUILD] [--peer PROGRAM] [--display :N]
#                                [--port P] [--out FOLDER] [--env NAME=VALUE]...
#
# BUILD is the Release build folder (kestrune, its shader compiler and run/Content.vrak; default
# build-release); PROGRAM the login peer (default BUILD/tests/peers/login/kestrune_login_peer, run
# with --objects on P and P+1). --env passes a variable to the client, e.g.
# MESA_EXTENSION_OVERRIDE=-GL_EXT_texture_filter_anisotropic. Each run leaves its logs, the gaps of
# more than two seconds between frames and any stacks in FOLDER/run-N, and one line in
# FOLDER/summary.txt. Needs Xvfb, xdotool, gdb and a C compiler with the X11 headers.
set -uo pipefail
scripts=$(cd "$(dirname "$0")" && pwd)
runs=1 client=$scripts/../build-release peer="" display=:95 port=29510 out=/tmp/kestrune-drive
extra_env=()
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --client) client=$2; shift 2 ;;
    --peer) peer=$2; shift 2 ;;
    --display) display=$2; shift 2 ;;
    --port) port=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --env) extra_env+=("$2"); shift 2 ;;
    *) echo "drive-panels: unknown argument $1" >&2; exit 2 ;;
  esac
done
client=$(cd "$client" && pwd) || exit 2
[ -n "$peer" ] || peer=$client/tests/peers/login/kestrune_login_peer
for tool in Xvfb xdotool gdb cc; do
  command -v $tool > /dev/null || { echo "drive-panels: $tool is needed" >&2; exit 2; }
done
[ -x "$client/kestrune" ] && [ -f "$client/run/Content.vrak" ] || { echo "drive-panels: no client in $client" >&2; exit 2; }
[ -x "$peer" ] || { echo "drive-panels: no login peer at $peer" >&2; exit 2; }
mkdir -p "$out"
cc -O2 -shared -fPIC -o "$out/present_probe.so" "$scripts/present_probe.c" -ldl &&
  cc -O2 -o "$out/close_window" "$scripts/close_window.c" -lX11 || exit 2

now() { date +%s%3N; }
xvfb=""
trap '[ -n "$xvfb" ] && kill $xvfb 2> /dev/null' EXIT
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp > "$out/xvfb.log" 2>&1 &
xvfb=$!
export DISPLAY=$display
for _ in $(seq 100); do xdotool getmouselocation > /dev/null 2>&1 && break; sleep 0.1; done

# Without a window manager the 1024 x 768 window opens centred on the 1280 x 800 screen, at (128, 16);
# the points below are the window's own.
click() { xdotool mousemove $((128 + $1)) $((16 + $2)); sleep 0.3; xdotool click 1; sleep "${3:-2.5}"; }
# Held for a while: on a busy machine a frame can take a second, and a press let go within one
# frame may not be seen (kept under the server's auto-repeat delay).
key() { xdotool keydown "$1"; sleep 0.6; xdotool keyup "$1"; sleep "${2:-2.5}"; }
step() { echo "$(now) $*" >> "$run/steps"; }

# Stacks once a frame is ten seconds overdue, again after frames have come back.
watch_frames() {
  local pid=$1 dumped=0 last late
  while kill -0 "$pid" 2> /dev/null; do
    sleep 0.5
    last=$(cut -d' ' -f2 "$run/presents" 2> /dev/null) || continue
    [ -n "$last" ] || continue
    late=$(($(now) - last))
    if [ $late -gt 10000 ] && [ $dumped -eq 0 ]; then
      dumped=1
      echo "$(now) no frame for $late ms: $(tail -1 "$run/steps")" >> "$run/stalls"
      gdb -batch -p "$pid" -ex "thread apply all bt" > "$run/stacks-$(now).txt" 2>&1
    elif [ $late -lt 1000 ]; then
      dumped=0
    fi
  done
}

: > "$out/summary.txt"
for i in $(seq "$runs"); do
  run=$out/run-$i
  rm -rf "$run"
  mkdir -p "$run/documents"
  "$peer" --objects "$port" > "$run/peer.log" 2>&1 &
  peer_pid=$!
  for _ in $(seq 100); do ss -ltn | grep -q ":$((port + 1)) " && break; sleep 0.1; done
  (cd "$client/run" && exec env XDG_DOCUMENTS_DIR="$run/documents" LD_PRELOAD="$out/present_probe.so" PRESENT_PROBE_FILE="$run/presents" \
    "${extra_env[@]}" ../kestrune --nopatch --login-port "$port") > "$run/client.log" 2>&1 &
  client_pid=$!
  watch_frames $client_pid &
  watcher=$!
  step start
  # The login screen once it draws: the gateway, account and password boxes, then Enter twice
  # (log in, play the first character).
  for _ in $(seq 600); do
    frames=$(cut -d' ' -f1 "$run/presents" 2> /dev/null)
    [ "${frames:-0}" -gt 20 ] && break
    sleep 0.5
  done
  sleep 3
  step login
  click 391 101 1; xdotool type --delay 80 127.0.0.1; sleep 0.5
  click 391 135 1; xdotool type --delay 80 sailor; sleep 0.5
  click 391 169 1; xdotool type --delay 80 harbour-lights; sleep 0.5
  key Return 8
  step play
  key Return 3
  for _ in $(seq 600); do grep -q "entered the sample area" "$run/peer.log" && break; sleep 0.5; done
  sleep 10
  step harbour
  # The inventory: a stack of shards picked up and put down in a free cell.
  key i 4; click 584 459; click 922 584; key i
  step character; key c 4; key c
  step passives; key p 4; click 631 336; key p
  step social; key s 4; click 160 420; key s
  step world; key u 4; key u
  step map; key Tab 4; key Tab
  step chat; key Return 2; xdotool type --delay 80 "fair winds"; sleep 0.5; key Return
  step escape; key Escape
  step exit
  "$out/close_window" Kestrune
  ended=0
  for _ in $(seq 120); do kill -0 $client_pid 2> /dev/null || { ended=1; break; }; sleep 0.5; done
  frozen=no
  if [ $ended -eq 0 ]; then
    frozen=yes
    gdb -batch -p "$client_pid" -ex "thread apply all bt" > "$run/stacks-at-exit.txt" 2>&1
    kill -9 $client_pid 2> /dev/null
  fi
  wait $client_pid 2> /dev/null
  code=$?
  kill $watcher 2> /dev/null
  wait $watcher 2> /dev/null
  kill $peer_pid 2> /dev/null
  wait $peer_pid 2> /dev/null
  entered=$(awk '$2 == "harbour" {print $1}' "$run/steps")
  frames=$(cut -d' ' -f1 "$run/presents" 2> /dev/null || echo 0)
  # Gaps over two seconds once in the harbour, and the longest; and before it (start-up, login,
  # the area's generation).
  read -r stalls worst early < <(awk -v t="${entered:-0}" '$1 >= t {n++; if ($3 > w) w = $3} $1 < t {e++} END {print n + 0, w + 0, e + 0}' "$run/presents.gaps" 2> /dev/null || echo 0 0 0)
  grep -q "entered the sample area" "$run/peer.log" && inside=yes || inside=no
  echo "run $i: entered=$inside exit=$code frozen=$frozen frames=$frames stalls_over_2s=$stalls longest_stall_ms=$worst stalls_before_harbour=$early stacks=$(ls "$run" | grep -c '^stacks')" | tee -a "$out/summary.txt"
done
