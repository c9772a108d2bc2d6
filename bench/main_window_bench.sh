#!/usr/bin/env bash
# The main window's figures: the interface's frame time drawn headless, then
# vornelle.exe's start-up and processor time on the end-to-end tests' display
# and a sound server of its own.
#
#   bench/main_window_bench.sh BUILD_DIR [runs=3] [seconds=5]
#
# BUILD_DIR is the win64 build.
set -eu
build=$(cd "${1:?usage: $0 BUILD_DIR [runs] [seconds]}" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/wine-harness" run "$build/harness" "$build/bench/main_window_bench.exe"
mkdir -p "$build/bench/program_bench"
VORNELLE_SCREEN=1920x1200x24 "$root/tests/harness/own_sound_server.sh" \
  --harness "$root/scripts/wine-harness" "$build/harness-e2e" \
  -- "$build/bench/program_bench.exe" "${2:-3}" "${3:-5}"
