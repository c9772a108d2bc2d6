#!/usr/bin/env bash
# Runs a program twice, each time in a process of its own, with the same SID
# power-on delay, and fails unless both runs succeed and print the same.
#   same-in-two-processes.sh [--harness WINE_HARNESS DIR] -- PROGRAM ARGS...
set -u
run=()
if [[ ${1:-} == --harness ]]; then
  run=("$2" run "$3")
  shift 3
fi
[[ ${1:-} == -- ]] && shift
export VORNELLE_SID_POWER_ON_DELAY=4321
first=$("${run[@]}" "$@") || { echo "the first run failed: $first"; exit 1; }
second=$("${run[@]}" "$@") || { echo "the second run failed: $second"; exit 1; }
printf 'first run:\n%s\nsecond run:\n%s\n' "$first" "$second"
[[ $first == "$second" ]] || { echo "the two runs differ"; exit 1; }
