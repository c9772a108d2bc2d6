#!/usr/bin/env bash
# The SID emulation's cost with the set-up's mended libresidfp against the same
# library unmended, in the Windows build under Wine: the bare library
# (sid_library_bench.cpp, no player code) plays the same stretch of one tune,
# linked once against each, both pinned to one processor, in pairs taking turns
# to go first. Prints each run's whole-process times and the ratio of processor
# time mended/unmended per pair, then their median and the ratio of the fastest
# runs (the aim: at most 1.02).
#
#   bench/sid_dither_bench.sh BUILD_DIR [seconds=120] [pairs=6] [tune]
#
# BUILD_DIR is the win64 build: its wine harness runs the programs, and both are
# built into BUILD_DIR/bench/sid_dither/ with the same compiler line. The unmended
# library is built once from the set-up's verified tarball into the cache
# (bench/ there). CPU picks the processor (default: the last one); MENDED names
# another libresidfp install folder to stand for the mended one.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: $0 BUILD_DIR [seconds] [pairs] [tune]}" && pwd)
seconds=${2:-120}
pairs=${3:-6}
tune=$(realpath "${4:-$root/../shared/testdata/sid/Commando.sid}")
cpu=${CPU:-$(($(nproc) - 1))}
cache=${VORNELLE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vornelle}
deps=$cache/mingw64/deps.cmake
[[ -f $deps ]] || { echo "$deps is missing: run scripts/setup first" >&2; exit 1; }
name() { sed -nE "s/^set\($1 \"(.*)\"\)$/\1/p" "$deps"; }
win=$(name VORNELLE_WIN_DEPS) sidplayfp=$(name VORNELLE_SIDPLAYFP_NAME) residfp=$(name VORNELLE_RESIDFP_NAME)
mended=${MENDED:-$win/$residfp}
unmended=$cache/bench/$residfp-unmended
host=x86_64-w64-mingw32

if [[ ! -f $unmended/.built ]]; then
  tarball=${VORNELLE_DEPS:-$root/../shared/deps}/$residfp.tar.gz
  sum=$(sed -nE "s/^ *\[$residfp\.tar\.gz\]=([0-9a-f]{64})$/\1/p" "$root/scripts/setup")
  [[ -n $sum ]] && echo "$sum  $tarball" | sha256sum -c --quiet - ||
    { echo "$tarball is missing or does not match the set-up's checksum" >&2; exit 1; }
  src=$cache/bench/src-$residfp log=$cache/bench/$residfp-unmended.log
  rm -rf "$src" "$unmended"; mkdir -p "$src"
  echo "building the unmended library into $unmended (log: $log)"
  # The set-up's Windows recipe, without its patch.
  (tar xf "$tarball" -C "$src" --strip-components=1 && cd "$src" && autoreconf -fi && mkdir b && cd b &&
    ../configure -q --host=$host --build=x86_64-pc-linux-gnu CC=$host-gcc-posix CXX=$host-g++-posix \
      CFLAGS=-O2 CXXFLAGS=-O2 --disable-shared --enable-static --prefix="$unmended" &&
    make -s -j4 && make -s install) >"$log" 2>&1 || { echo "the unmended build failed: see $log" >&2; exit 1; }
  rm -rf "$src"; touch "$unmended/.built"
fi

out=$build/bench/sid_dither
mkdir -p "$out"
$host-g++-posix -std=c++17 -O2 -DNDEBUG -I"$root/bench" -I"$win/$sidplayfp/include" \
  -c "$root/bench/sid_library_bench.cpp" -o "$out/sid_library_bench.o"
for v in mended unmended; do
  [[ $v == mended ]] && lib=$mended || lib=$unmended
  $host-g++-posix -static "$out/sid_library_bench.o" "$win/$sidplayfp/lib/libsidplayfp.a" "$lib/lib/libresidfp.a" \
    -o "$out/$v.exe"
done

harness=$build/harness
"$root/scripts/wine-harness" start "$harness" >/dev/null
run() {  # VARIANT -> "wall user+sys"
  local t
  TIMEFORMAT='%R %U %S'
  t=$({ time taskset -c "$cpu" "$root/scripts/wine-harness" run "$harness" "$out/$1.exe" "Z:$tune" "$seconds" \
      >"$out/$1.txt"; } 2>&1) || { echo "$1 failed: $(cat "$out/$1.txt")" >&2; exit 1; }
  awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' <<<"$t"
}
echo "== $(basename "$tune"), $seconds s, $pairs pairs on processor $cpu, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "   mended: $mended"
run mended >/dev/null  # warm-up: file cache, prefix
ratios=() fastest=(999999 999999)
for i in $(seq "$pairs"); do
  if ((i % 2)); then m=$(run mended); u=$(run unmended); else u=$(run unmended); m=$(run mended); fi
  r=$(awk -v m="${m#* }" -v u="${u#* }" 'BEGIN { printf "%.3f", m / u }')
  ratios+=("$r")
  fastest=($(awk -v a="${fastest[0]}" -v b="${fastest[1]}" -v m="${m#* }" -v u="${u#* }" \
    'BEGIN { print (m < a ? m : a), (u < b ? u : b) }'))
  printf 'pair %d: mended %s s (processor %s s), unmended %s s (processor %s s), ratio %s\n' \
    "$i" "${m% *}" "${m#* }" "${u% *}" "${u#* }" "$r"
done
printf '%s\n' "${ratios[@]}" | sort -n | awk '{ r[NR] = $1 } END {
  med = NR % 2 ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2
  printf "ratio mended/unmended: median %.3f (%.3f to %.3f over %d pairs)\n", med, r[1], r[NR], NR }'
# On a busy machine other work only ever adds time: the fastest runs show the cost itself.
awk -v m="${fastest[0]}" -v u="${fastest[1]}" \
  'BEGIN { printf "fastest runs: mended %.3f s, unmended %.3f s of processor time, ratio %.3f\n", m, u, m / u }'
echo "mended: $(cat "$out/mended.txt")"
