#!/usr/bin/env bash
# Makes a seed folder for a fuzz target from the real files of the test data
# (never committed):  tests/fuzz/seed-corpus.sh TARGET OUT_DIR
# asap_fuzz and peek_fuzz inputs start with a byte that picks the extension
# (their tables in asap_fuzz.cpp and peek_fuzz.cpp). The test data holds only
# SAP and RMT files, so for the other Atari formats a minimal module that
# passes the library's header checks is added, for the fuzzer to grow from.
# ym_fuzz gets the YM files, the unpacked register dumps of the LHA-packed ones
# (a mutant of a packed file rarely gets past the CRC check) and a small
# sample-mixing (MIX1) and tracker (YMT1, YMT2) file each, as the test data has none.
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
  ym_fuzz)
    seed "" "$DATA"/ym/*.ym
    python3 - "$out" "$DATA"/ym/*.ym <<'PY'
import ctypes, struct, sys
out, files = sys.argv[1], sys.argv[2:]
lhasa = ctypes.CDLL("liblhasa.so.0")
Reader = ctypes.CFUNCTYPE(ctypes.c_size_t, ctypes.c_void_p, ctypes.c_size_t, ctypes.c_void_p)
lhasa.lha_decoder_for_name.restype = ctypes.c_void_p
lhasa.lha_decoder_new.restype = ctypes.c_void_p
lhasa.lha_decoder_new.argtypes = [ctypes.c_void_p, Reader, ctypes.c_void_p, ctypes.c_size_t]
lhasa.lha_decoder_read.restype = ctypes.c_size_t
lhasa.lha_decoder_read.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t]
lhasa.lha_decoder_free.argtypes = [ctypes.c_void_p]
def unpack(b):  # one level-0 -lh5- member: header size, method, packed and unpacked sizes
    packed, original = struct.unpack_from("<II", b, 7)
    data = b[b[0] + 2:][:packed]
    pos = [0]
    def read(buf, n, _):
        chunk = data[pos[0]:pos[0] + n]; ctypes.memmove(buf, chunk, len(chunk)); pos[0] += len(chunk)
        return len(chunk)
    reader = Reader(read)
    dec = lhasa.lha_decoder_new(lhasa.lha_decoder_for_name(b"-lh5-"), reader, None, original)
    got = ctypes.create_string_buffer(original); n = 0
    while n < original:
        k = lhasa.lha_decoder_read(dec, ctypes.addressof(got) + n, original - n)
        if k == 0: break
        n += k
    lhasa.lha_decoder_free(dec)
    return got.raw[:n]
for f in files:
    b = open(f, "rb").read()
    if len(b) > 7 and b[2:7] == b"-lh5-":
        open(f"{out}/unpacked-{f.rsplit('/', 1)[-1]}", "wb").write(unpack(b))
def leonard(tag, fields):  # tag, "LeOnArD!", big-endian (value, bytes) fields
    return tag + b"LeOnArD!" + b"".join(v.to_bytes(n, "big") for v, n in fields)
texts = b"Song\0Author\0Comment\0"
square = bytes(0x40 if i % 20 < 10 else 0xC0 for i in range(2000))
blocks = [(0, 1000, 10, 10000), (1000, 1000, 5, 5000)]  # start, length, repeats, rate
open(f"{out}/minimal-mix1", "wb").write(
    leonard(b"MIX1", [(1, 4), (len(square), 4), (len(blocks), 4)])
    + b"".join(struct.pack(">IIHH", *b) for b in blocks) + texts + square)
for tag, interleaved in ((b"YMT1", 1), (b"YMT2", 0)):  # 2 voices, 50 frames at 50 Hz
    saw, hit = bytes(range(256)), bytes(0x20 if i % 8 < 4 else 0xE0 for i in range(400))
    samples = b"".join(len(s).to_bytes(2, "big") + (loop.to_bytes(2, "big") + b"\0\0" if tag == b"YMT2" else b"") + s
                       for s, loop in ((saw, 128), (hit, 0)))
    lines = [bytes([0 if f == 0 else 0xFF, 0x68, 0x0F, 0xA0, 1 if f % 10 == 0 else 0xFF, 50, 0x17, 0x70])
             for f in range(50)]
    body = b"".join(bytes(l[c] for l in lines) for c in range(8)) if interleaved else b"".join(lines)
    open(f"{out}/minimal-{tag.decode().lower()}", "wb").write(
        leonard(tag, [(2, 2), (50, 2), (50, 4), (0, 4), (2, 2), (interleaved | (1 << 28 if tag == b"YMT2" else 0), 4)])
        + texts + samples + body)
PY
    ;;
  font_check_fuzz)  # the free font the window tests place as the system font
    seed "" /usr/share/fonts/truetype/dejavu/DejaVuSans{,Mono,-Bold}.ttf ;;
  wav_fuzz) seed "" "$DATA"/wav/*.wav ;;
  flac_fuzz) seed "" "$DATA"/flac/*.flac ;;
  mp3_fuzz|id3tags_fuzz) seed "" "$DATA"/mp3/*.mp3 ;;
  # The first byte picks the extension (peek_fuzz.cpp): 0 wav, 1 flac, 2 mp3.
  peek_fuzz) seed 000 "$DATA"/wav/*.wav; seed 001 "$DATA"/flac/*.flac; seed 002 "$DATA"/mp3/*.mp3 ;;
  *) echo "no seeds for $target" >&2; exit 1 ;;
esac
echo "$(ls "$out" | wc -l) seeds in $out"
