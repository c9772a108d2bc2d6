#!/usr/bin/env bash
# Builds the SID, game-music, Atari, YM and tracker libraries with the fuzzer's
# instrumentation (clang, AddressSanitizer, libFuzzer coverage), so that the fuzz
# targets over them see the libraries' own branches and memory faults. The sources
# are the ones scripts/setup unpacked into the cache (libopenmpt: its tarball in
# VORNELLE_DEPS, which setup has checked); nothing there is changed.
#
#   tests/fuzz/instrumented-libs.sh OUT
#   CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DVORNELLE_FUZZ=ON \
#     -DVORNELLE_DEPS_FILE=OUT/deps.cmake
#   scripts/fuzz sid_fuzz 600 SEED_FOLDER
#
# OUT/deps.cmake is the cache's deps.cmake with the native libraries taken from
# OUT/native: the instrumented six, the others linked from the cache.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
OUT=$(mkdir -p "${1:?usage: instrumented-libs.sh OUT}" && cd "$1" && pwd)
CACHE=${VORNELLE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vornelle}
DEPS=$CACHE/mingw64/deps.cmake
[[ -f $DEPS ]] || { echo "$DEPS is missing: run scripts/setup first" >&2; exit 1; }
name() { sed -nE "s/^set\($1 \"(.*)\"\)$/\1/p" "$DEPS"; }
NATIVE=$(name VORNELLE_NATIVE_DEPS) SIDPLAYFP=$(name VORNELLE_SIDPLAYFP_NAME)
RESIDFP=$(name VORNELLE_RESIDFP_NAME) GME=$(name VORNELLE_GME_NAME) OPENMPT=$(name VORNELLE_OPENMPT_NAME)
ASAP=$(name VORNELLE_ASAP_NAME) STSOUND=$(name VORNELLE_STSOUND_NAME)
JOBS=${JOBS:-8}
FLAGS="-O1 -g -fsanitize=address,fuzzer-no-link -fno-omit-frame-pointer -fPIC"
export CC=clang CXX=clang++ CFLAGS="$FLAGS" CXXFLAGS="$FLAGS"

mkdir -p "$OUT/native" "$OUT/src"
for d in "$NATIVE"/*/; do
  d=${d%/}
  case ${d##*/} in "$SIDPLAYFP"|"$RESIDFP"|"$GME"|"$ASAP"|"$STSOUND"|"$OPENMPT") ;; *) ln -sfn "$d" "$OUT/native/${d##*/}" ;; esac
done

autotools() {  # NAME [configure args]: a copy of the configured source tree, built out of tree
  local n=$1; shift
  [[ -f $OUT/native/$n/.built ]] && return
  [[ -x $CACHE/src/$n/configure ]] || { echo "$CACHE/src/$n has no configure: run scripts/setup" >&2; exit 1; }
  rm -rf "$OUT/src/$n" "$OUT/native/$n"
  cp -a "$CACHE/src/$n" "$OUT/src/$n"
  mkdir -p "$OUT/src/$n/build-fuzz"
  (cd "$OUT/src/$n/build-fuzz" && ../configure -q --disable-shared --enable-static --prefix="$OUT/native/$n" "$@" \
    && make -s -j"$JOBS" && make -s install >/dev/null)
  touch "$OUT/native/$n/.built"
}
autotools "$RESIDFP"
autotools "$SIDPLAYFP" --without-exsid --without-usbsid \
  "RESIDFP_CFLAGS=-I$OUT/native/$RESIDFP/include" "RESIDFP_LIBS=-L$OUT/native/$RESIDFP/lib -lresidfp"

if [[ ! -f $OUT/native/$GME/.built ]]; then
  rm -rf "$OUT/src/$GME" "$OUT/src/$GME-build" "$OUT/native/$GME"
  cp -a "$CACHE/src/$GME" "$OUT/src/$GME"
  # Assertions off, as in the set-up's build.
  CFLAGS="$FLAGS -DNDEBUG" CXXFLAGS="$FLAGS -DNDEBUG" \
  cmake -S "$OUT/src/$GME" -B "$OUT/src/$GME-build" -G Ninja -DCMAKE_BUILD_TYPE=None \
    -DGME_BUILD_SHARED=OFF -DGME_BUILD_STATIC=ON -DGME_BUILD_TESTING=OFF -DGME_BUILD_EXAMPLES=OFF \
    -DBUILD_TESTING=OFF -DCMAKE_INSTALL_PREFIX="$OUT/native/$GME" >/dev/null
  cmake --build "$OUT/src/$GME-build" -j "$JOBS" >/dev/null && cmake --install "$OUT/src/$GME-build" >/dev/null
  touch "$OUT/native/$GME/.built"
fi

# ASAP (one C file) and ST-Sound (six units, built as the set-up builds them:
# -fno-strict-aliasing, or YM5/YM6 files are misread). ASAP's mixer function
# named in asap-known-faults.txt is left unchecked: its fault is known.
units() {  # NAME COMPILER ARCHIVE [flags] -- SOURCES
  local n=$1 cc=$2 lib=$3 f objs=(); shift 3
  local flags=(); while [[ $1 != -- ]]; do flags+=("$1"); shift; done; shift
  [[ -f $OUT/native/$n/.built ]] && return
  rm -rf "$OUT/native/$n"; mkdir -p "$OUT/native/$n/lib" "$OUT/src/$n"
  for f in "$@"; do
    $cc $FLAGS "${flags[@]}" -w -c "$CACHE/src/$n/$f" -o "$OUT/src/$n/$(basename "${f%.*}").o"
    objs+=("$OUT/src/$n/$(basename "${f%.*}").o")
  done
  ar rcs "$OUT/native/$n/lib/$lib" "${objs[@]}"
  cp -a "$NATIVE/$n/include" "$OUT/native/$n/"
  touch "$OUT/native/$n/.built"
}
HERE=$(cd "$(dirname "$0")" && pwd)
units "$ASAP" clang libasap.a "-fsanitize-ignorelist=$HERE/asap-known-faults.txt" -- asap.c
units "$STSOUND" clang++ libStSound.a -fno-strict-aliasing -- \
  StSoundLibrary/digidrum.cpp StSoundLibrary/LZH/LzhLib.cpp StSoundLibrary/Ym2149Ex.cpp \
  StSoundLibrary/Ymload.cpp StSoundLibrary/YmMusic.cpp StSoundLibrary/YmUserInterface.cpp

if [[ ! -f $OUT/native/$OPENMPT/.built ]]; then
  rm -rf "$OUT/src/$OPENMPT" "$OUT/native/$OPENMPT"
  tar xzf "${VORNELLE_DEPS:-$ROOT/../shared/deps}/$OPENMPT.tar.gz" -C "$OUT/src"
  # Static library only: the default also links a shared one, which the sanitizer flags break.
  args=(CONFIG=clang DYNLINK=0 SHARED_LIB=0 STATIC_LIB=1 EXAMPLES=0 OPENMPT123=0 TEST=0 OPTIMIZE=speed
        NO_ZLIB=1 NO_MPG123=1 NO_OGG=1 NO_VORBIS=1 NO_VORBISFILE=1 NO_PORTAUDIO=1 NO_PORTAUDIOCPP=1
        NO_PULSEAUDIO=1 NO_SDL2=1 NO_FLAC=1 NO_SNDFILE=1 PREFIX="$OUT/native/$OPENMPT")
  (cd "$OUT/src/$OPENMPT" && make -s -j"$JOBS" "${args[@]}" >/dev/null && make -s "${args[@]}" install >/dev/null)
  touch "$OUT/native/$OPENMPT/.built"
fi

{ echo "include(\"$DEPS\")"; echo "set(VORNELLE_NATIVE_DEPS \"$OUT/native\")"; } >"$OUT/deps.cmake"
echo "instrumented libraries in $OUT/native; configure the fuzz build with -DVORNELLE_DEPS_FILE=$OUT/deps.cmake"
