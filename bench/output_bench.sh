#!/usr/bin/env bash
# Long play-and-record run of both outputs while other processes keep the cores busy.
#
#   bench/output_bench.sh BUILD_DIR [seconds=600] [busy=4]
#
# BUILD_DIR is the win64 build. `busy` spinning processes (niced to 10, so they take idle
# time first) run for the whole benchmark and are stopped by PID afterwards.
# AUDIO_NICE=-10 (as root) runs the player at that niceness, to compare: Wine gives its
# time-critical threads no real-time scheduling of their own.
set -u
build=$(cd "${1:?usage: $0 BUILD_DIR [seconds] [busy]}" && pwd)
seconds=${2:-600}
busy=${3:-4}
root=$(cd "$(dirname "$0")/.." && pwd)

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; wait 2>/dev/null; }
trap cleanup EXIT
for _ in $(seq "$busy"); do
  nice -n 10 sh -c 'while :; do :; done' &
  pids+=($!)
done

for output in wasapi waveout; do
  echo "== $output, ${seconds} s, $busy busy processes, load average $(cut -d' ' -f1-3 /proc/loadavg)"
  ${AUDIO_NICE:+nice -n "$AUDIO_NICE"} "$root/tests/harness/own_sound_server.sh" --harness "$root/scripts/wine-harness" "$build/harness" \
    -- "$build/bench/output_bench.exe" "$output" "$seconds"
done
