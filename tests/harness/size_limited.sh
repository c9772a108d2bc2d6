#!/usr/bin/env bash
# Runs a command with every file it writes limited to KIB KiB and the limit
# signal ignored, so an oversized write fails as on a full disk. The command
# sees the limit in VORNELLE_FILE_SIZE_LIMIT_KIB.
#
#   size_limited.sh KIB [--harness WINE_HARNESS DIR] -- COMMAND...
#
#   --harness  run COMMAND (a Windows executable and its arguments) under that Wine
#              harness, which is started first without the limit so its servers
#              never inherit it
set -euo pipefail
kib=${1:?usage: $0 KIB [--harness WINE_HARNESS DIR] -- COMMAND...}
shift
if [[ ${1:-} == --harness ]]; then
  "$2" start "$3"
  harness=("$2" run "$3")
  shift 3
else
  harness=()
fi
[[ ${1:-} == -- ]] && shift
export VORNELLE_FILE_SIZE_LIMIT_KIB=$kib
trap '' XFSZ
ulimit -f "$kib"
exec "${harness[@]}" "$@"
