#!/usr/bin/env bash
# Runs a native program under helgrind and fails on any data race (or other
# thread error) it reports.
#   race_free.sh -- PROGRAM ARGS...
set -u
[[ ${1:-} == -- ]] && shift
command -v valgrind >/dev/null || { echo "valgrind is missing: run scripts/setup"; exit 1; }
exec valgrind --tool=helgrind --error-exitcode=1 -q "$@"
