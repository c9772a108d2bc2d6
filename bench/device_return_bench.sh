#!/usr/bin/env bash
# The time from the sound device's return to the first sound again. vornelle.exe plays a tone on
# the end-to-end tests' display with a sound server of its own; each repetition unloads the
# server's sink (as an unplugged headset goes), waits, loads it again as the default and records
# the new sink from that moment. Prints each time, then the median, min and max.
#
#   bench/device_return_bench.sh BUILD_DIR [repetitions=5] [seconds_without_device=2.5]
#
# BUILD_DIR is the win64 build. The time runs from the sink's module being loaded again to the sink
# starting to play the program's new stream, both from the server's log with times (an idle sink's
# monitor delivers nothing, so a recording has no clock before that); the recording of the new
# sink confirms that what plays is sound (a sample above -50 dBFS).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)

if [[ ${1:-} != --inside ]]; then
  build=$(cd "${1:?usage: $0 BUILD_DIR [repetitions] [seconds_without_device]}" && pwd)
  [[ -f $build/app/vornelle.exe ]] || { echo "$0: no $build/app/vornelle.exe (build the vornelle target)" >&2; exit 2; }
  VORNELLE_SCREEN=1920x1200x24 exec "$root/tests/harness/own_sound_server.sh" \
    -- "$0" --inside "$build" "${2:-5}" "${3:-2.5}"
fi
build=$2 reps=$3 absent=$4

# Wine's display and prefix are the end-to-end harness's; the sound server is this run's own.
own_pulse=$(declare -p PULSE_SERVER PULSE_RUNTIME_PATH PULSE_CLIENTCONFIG)
eval "$("$root/scripts/wine-harness" env "$build/harness-e2e")"
eval "$own_pulse"

work=$build/bench/device_return
rm -rf "$work"
mkdir -p "$work/appdata"
winpath() { local p="Z:$1"; echo "${p//\//\\}"; }
sox -n -r 48000 -c 2 -b 16 "$work/appdata/tone.wav" synth "$((reps * 10 + 20))" sine 1000 vol 0.5
wine reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders' \
  /v AppData /t REG_EXPAND_SZ /d "$(winpath "$work/appdata")" /f >/dev/null 2>&1
(cd "$work" && exec wine "$build/app/vornelle.exe" "$(winpath "$work/appdata/tone.wav")") >"$work/program.log" 2>&1 &
program=$!
trap 'kill "$program" 2>/dev/null; wait "$program" 2>/dev/null' EXIT

playing() { [[ -n $(pactl list short sink-inputs 2>/dev/null) ]]; }
for _ in $(seq 400); do playing && break; sleep 0.05; done
playing || { echo "$0: the tone did not start playing" >&2; exit 1; }
sleep 1

times=()
for rep in $(seq "$reps"); do
  "$VORNELLE_SINK_CONTROL" remove
  sleep "$absent"
  "$VORNELLE_SINK_CONTROL" add
  wav=$work/return-$rep.wav
  parecord --latency-msec=20 --device="$VORNELLE_SINK_MONITOR" --file-format=wav --format=s16le \
    --rate="$VORNELLE_SINK_RATE" --channels=2 "$wav" &
  recorder=$!
  sleep 5
  kill -INT "$recorder"
  wait "$recorder" || true
  # The server's times: the sink loaded again, then the sink starting to play the program's stream.
  t=$(awk '/Loaded "module-null-sink"/ { loaded = substr($1 $2, 2) + 0; running = "" }
           / vornelle_test: state: .*-> RUNNING/ && loaded != "" && running == "" { running = substr($1 $2, 2) + 0 }
           END { if (running != "") printf "%.3f", running - loaded; else print "none" }' "$VORNELLE_RECORD_DIR/pulse.log")
  heard=$(python3 - "$wav" <<'PY'
import struct, sys, wave
w = wave.open(sys.argv[1])
data = w.readframes(w.getnframes())
print(any(abs(s) > 104 for s in struct.unpack("<%dh" % (len(data) // 2), data)))  # -50 dBFS
PY
)
  if [[ $t == none || $heard != True ]]; then
    echo "repetition $rep: no sound within 5 s of the sink's return"
  else
    echo "repetition $rep: $t s from the sink's return to sound"
    times+=("$t")
  fi
done

if [[ ${#times[@]} -eq 0 ]]; then
  echo "no sound came back in any of $reps repetitions"
  exit 1
fi
printf '%s\n' "${times[@]}" | sort -n | awk -v reps="$reps" '
  { t[NR] = $1 }
  END {
    median = NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2
    printf "sound again after the device returned: median %.3f s, min %.3f s, max %.3f s (%d of %d repetitions)\n",
      median, t[1], t[NR], NR, reps
  }'
