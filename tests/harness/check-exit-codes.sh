#!/usr/bin/env bash
# The harness passes a Windows program's exit code through, and a crash ends the
# program with a failure code instead of a debugger dialog that would hang the suite.
#   check-exit-codes.sh --harness WINE_HARNESS DIR -- EXE
set -u
[[ ${1:-} == --harness && ${4:-} == -- && $# == 5 ]] \
  || { echo "usage: $0 --harness WINE_HARNESS DIR -- EXE" >&2; exit 2; }
harness=$2 dir=$3 exe=$5
status=0
for want in 0 7 200; do
  "$harness" run "$dir" "$exe" "$want" >/dev/null 2>&1
  got=$?
  [[ $got == "$want" ]] || { echo "exit $want came back as $got"; status=1; }
done
timeout 60 "$harness" run "$dir" "$exe" crash >/dev/null 2>&1
got=$?
[[ $got == 5 ]] || { echo "a crash gave exit code $got, expected 5"; status=1; }
exit $status
