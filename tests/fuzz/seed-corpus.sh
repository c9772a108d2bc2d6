#!/usr/bin/env bash
# Makes a seed folder for a fuzz target from the real files of the test data
# (never committed):  tests/fuzz/seed-corpus.sh TARGET OUT_DIR
# asap_fuzz and peek_fuzz inputs start with a byte that picks the extension
# (their tables in asap_fuzz.cpp and peek_fuzz.cpp). The test data holds only
# SAP and RMT files, so for the other Atari formats a minimal module that
# passes the library's header checks is added, for the fuzzer to grow from.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
DATA=${VORNELLE_TESTDATA:-$ROOT/../shared/testdata}
target=${1:?usage: seed-corpus.sh TARGET OUT_DIR} out=${2:?usage: seed-corpus.sh TARGET OUT_DIR}
mkdir -p "$out"
seed() {  # PREFIX_BYTE_OCTAL_OR_EMPTY FILE...
  local prefix=$1 f; shift
  for f in "$@"; do { [[ -z $prefix ]] || printf "\\$prefix"; cat "$f"; } > "$out/$(basename "$f")"; done
}
case $target in
  asap_fuzz)
    seed 000 "$DATA"/sap/*.sap
    seed 011 "$DATA"/rmt/*.rmt
    python3 - "$out" <<'PY'
import sys
out = sys.argv[1]
MUSIC = 0x3000
def module(body, music=MUSIC):  # $FFFF, first and last address, the block
    last = music + len(body) - 1
    return bytes([0xFF, 0xFF, music & 255, music >> 8, last & 255, last >> 8]) + bytes(body)
def put(m, at, *values):  # at: offset in the file (header included)
    for i, v in enumerate(values): m[at - 6 + i] = v
def cmc(size):  # one row of patterns, then the end command
    b = bytearray(size); put(b, 519, 0x8F); return module(b)
def mpt():  # four tracks of two positions, one pattern of one note
    b = bytearray(600); t = MUSIC + 458
    for ch in range(4): put(b, 454 + ch, (t + 4 * ch) & 255); put(b, 458 + ch, (t + 4 * ch) >> 8)
    put(b, 70, (MUSIC + 494) & 255, (MUSIC + 494) >> 8); put(b, 462, 1, 6)
    return module(b)
def tmc():
    b = bytearray(600); p = MUSIC + 432 + 32
    put(b, 102, p >> 8); put(b, 38, p & 255); put(b, 37, 1); return module(b)
def tm2():
    b = bytearray(1000); p = MUSIC + 896 + 34
    put(b, 262, p & 255); put(b, 518, p >> 8); put(b, 37, 1); put(b, 935, 64); return module(b)
def fc():  # three tracks: pattern 0 (one note), then the end; 64 patterns, 32 instruments
    b = bytearray([38, 35, 6]) + bytearray(896)
    for n in range(3): b[3 + 256 * n + 1] = 254
    return bytes(b) + bytes([0, 0xFF]) + bytes([0xFF]) * 95
seeds = {1: [cmc(768)], 2: [cmc(768)], 3: [cmc(768)], 4: [cmc(1024)], 5: [cmc(768)],
         6: [module(bytearray(11264), 8192)], 7: [mpt()], 8: [mpt()], 10: [tmc()], 11: [tmc()],
         12: [tm2()], 13: [fc()]}
for kind, modules in seeds.items():
    for n, m in enumerate(modules):
        open(f"{out}/minimal-{kind}-{n}", "wb").write(bytes([kind]) + m)
PY
    ;;
  ym_fuzz) seed "" "$DATA"/ym/*.ym ;;
  wav_fuzz) seed "" "$DATA"/wav/*.wav ;;
  flac_fuzz) seed "" "$DATA"/flac/*.flac ;;
  mp3_fuzz|id3tags_fuzz) seed "" "$DATA"/mp3/*.mp3 ;;
  # The first byte picks the extension (peek_fuzz.cpp): 0 wav, 1 flac, 2 mp3.
  peek_fuzz) seed 000 "$DATA"/wav/*.wav; seed 001 "$DATA"/flac/*.flac; seed 002 "$DATA"/mp3/*.mp3 ;;
  *) echo "no seeds for $target" >&2; exit 1 ;;
esac
echo "$(ls "$out" | wc -l) seeds in $out"
