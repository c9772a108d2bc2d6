#!/usr/bin/env bash
# Runs a command against a sound server of its own: a PulseAudio daemon with one null sink
# ("vornelle_test", float, stereo, at the given rate) on a private socket, so that audio tests
# record only what they play and never touch another server. Stops that daemon, by its PID, when
# the command ends.
#
#   own_sound_server.sh [--harness WINE_HARNESS DIR] [--rate HZ] [--late] -- COMMAND...
#
#   --harness   run COMMAND (a Windows executable and its arguments) under Wine with the
#               environment of that Wine harness (prefix, wineserver, display), but this
#               script's sound server
#   --rate HZ   sink rate (default 48000)
#   --late      start the server only when the command asks for it: the command creates the file
#               named in VORNELLE_SERVER_REQUEST, the script starts the server and then creates
#               the file named in VORNELLE_SERVER_READY. Until then no server answers.
#
# The command sees PULSE_SERVER, VORNELLE_SINK_MONITOR, VORNELLE_SINK_RATE, VORNELLE_RECORD_DIR and
# VORNELLE_SINK_CONTROL: a Unix script, `$VORNELLE_SINK_CONTROL remove` unloads the sink's module (as
# when a device is unplugged: streams on it end, the monitor's recorders with them) and `... add`
# loads the same sink again as the default (a new device of the same name, so a new recorder of
# VORNELLE_SINK_MONITOR records it). Both exit 0 once the server has done it.
# The server logs at debug level with times into VORNELLE_RECORD_DIR/pulse.log: tests read from it
# when a playing stream ran empty on the server's side.
set -u
rate=48000 late=0 harness=()
while [[ $# -gt 0 ]]; do
  case $1 in
    --harness) harness=("$2" "$3"); shift 3 ;;
    --rate) rate=$2; shift 2 ;;
    --late) late=1; shift ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[[ $# -gt 0 ]] || { echo "usage: $0 [--harness WINE_HARNESS DIR] [--rate HZ] [--late] -- COMMAND..." >&2; exit 2; }

if [[ ${#harness[@]} -gt 0 ]]; then
  eval "$("${harness[0]}" env "${harness[1]}")" || exit 1
  set -- wine "$@"
fi

dir=$(mktemp -d "${TMPDIR:-/tmp}/vornelle-sound.XXXXXX")
server_pid=
cleanup() {
  if [[ -n $server_pid ]]; then
    kill "$server_pid" 2>/dev/null
    wait "$server_pid" 2>/dev/null
  fi
  cp "$dir/pulse.log" /tmp/pulse-last.log; rm -rf "$dir"
}
trap cleanup EXIT

printf 'autospawn = no\n' > "$dir/client.conf"
export PULSE_CLIENTCONFIG=$dir/client.conf
export PULSE_RUNTIME_PATH=$dir
export PULSE_SERVER=unix:$dir/native
export VORNELLE_SINK_MONITOR=vornelle_test.monitor
export VORNELLE_SINK_RATE=$rate
export VORNELLE_RECORD_DIR=$dir
export VORNELLE_SINK_CONTROL=$dir/sink

sink_module="module-null-sink sink_name=vornelle_test rate=$rate channels=2 format=float32le"
cat >"$dir/sink" <<EOF
#!/bin/sh
# remove | add: the sound server's one sink, unloaded or loaded again as the default.
export PULSE_SERVER=$PULSE_SERVER PULSE_CLIENTCONFIG=$PULSE_CLIENTCONFIG PULSE_RUNTIME_PATH=$PULSE_RUNTIME_PATH
case "\$1" in
  remove) for m in \$(pactl list short modules | awk '\$2 == "module-null-sink" {print \$1}'); do
            pactl unload-module "\$m" || exit 1
          done ;;
  add) pactl load-module $sink_module >/dev/null && pactl set-default-sink vornelle_test ;;
  *) echo "usage: \$0 remove|add" >&2; exit 2 ;;
esac
EOF
chmod +x "$dir/sink"

start_server() {
  # Above normal priority where allowed: the null sink's clock must not starve on a busy machine.
  nice -n -15 true 2>/dev/null && prio="nice -n -15" || prio=
  $prio pulseaudio --daemonize=no -n --exit-idle-time=-1 --disallow-exit --use-pid-file=no \
    --log-target=file:"$dir/pulse.log" --log-level=debug --log-time=1 \
    --load="module-native-protocol-unix auth-anonymous=1 socket=$dir/native" \
    --load="$sink_module" \
    >"$dir/pulse.out" 2>&1 &
  server_pid=$!
  for _ in $(seq 100); do
    pactl info >/dev/null 2>&1 && return 0
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "own_sound_server: the sound server did not start" >&2
  cat "$dir/pulse.out" "$dir/pulse.log" >&2 2>/dev/null
  return 1
}

if [[ $late == 0 ]]; then
  start_server || exit 1
  "$@"
  exit $?
fi

export VORNELLE_SERVER_REQUEST=$dir/request VORNELLE_SERVER_READY=$dir/ready
"$@" &
cmd=$!
while kill -0 "$cmd" 2>/dev/null; do
  if [[ -e $dir/request && -z $server_pid ]]; then
    start_server || break
    touch "$dir/ready"
  fi
  sleep 0.05
done
wait "$cmd"
