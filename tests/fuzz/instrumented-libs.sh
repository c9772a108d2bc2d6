#!/usr/bin/env bash
# Builds the SID, game-music, Atari, YM and tracker libraries with the fuzzer's
# instrumentation (clang, AddressSanitizer, libFuzzer coverage), so that the fuzz
# targets over them see the libraries' own branches and memory faults. The sources
# are the ones scripts/setup unpacked (and, for Game_Music_Emu and libresidfp, mended) in the cache
# (libopenmpt: its tarball in VORNELLE_DEPS, which setup has checked); nothing more
# is changed here.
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
# Each copy here remembers the set-up's build stamp of its library, so a library the
# set-up rebuilt with another recipe (a new patch) is rebuilt here too.
recipe_of() { (cd "$NATIVE/$1" && compgen -G '.built-*') || true; }
current() { [[ -f $OUT/native/$1/.built && $(<"$OUT/native/$1/.built") == "$(recipe_of "$1")" ]]; }
mark() { recipe_of "$1" >"$OUT/native/$1/.built"; }
for d in "$NATIVE"/*/; do
  d=${d%/}
  case ${d##*/} in "$SIDPLAYFP"|"$RESIDFP"|"$GME"|"$ASAP"|"$STSOUND"|"$OPENMPT") ;; *) ln -sfn "$d" "$OUT/native/${d##*/}" ;; esac
done

autotools() {  # NAME [configure args]: a copy of the configured source tree, built out of tree
  local n=$1; shift
  current "$n" && return
  [[ -x $CACHE/src/$n/configure ]] || { echo "$CACHE/src/$n has no configure: run scripts/setup" >&2; exit 1; }
  rm -rf "$OUT/src/$n" "$OUT/native/$n"
  cp -a "$CACHE/src/$n" "$OUT/src/$n"
  mkdir -p "$OUT/src/$n/build-fuzz"
  (cd "$OUT/src/$n/build-fuzz" && ../configure -q --disable-shared --enable-static --prefix="$OUT/native/$n" "$@" \
    && make -s -j"$JOBS" && make -s install >/dev/null)
  mark "$n"
}
autotools "$RESIDFP"
autotools "$SIDPLAYFP" --without-exsid --without-usbsid \
  "RESIDFP_CFLAGS=-I$OUT/native/$RESIDFP/include" "RESIDFP_LIBS=-L$OUT/native/$RESIDFP/lib -lresidfp"

if ! current "$GME"; then
  rm -rf "$OUT/src/$GME" "$OUT/src/$GME-build" "$OUT/native/$GME"
  cp -a "$CACHE/src/$GME" "$OUT/src/$GME"
  # Assertions off, as in the set-up's build.
  CFLAGS="$FLAGS -DNDEBUG" CXXFLAGS="$FLAGS -DNDEBUG" \
  cmake -S "$OUT/src/$GME" -B "$OUT/src/$GME-build" -G Ninja -DCMAKE_BUILD_TYPE=None \
    -DGME_BUILD_SHARED=OFF -DGME_BUILD_STATIC=ON -DGME_BUILD_TESTING=OFF -DGME_BUILD_EXAMPLES=OFF \
    -DBUILD_TESTING=OFF -DCMAKE_INSTALL_PREFIX="$OUT/native/$GME" >/dev/null
  cmake --build "$OUT/src/$GME-build" -j "$JOBS" >/dev/null && cmake --install "$OUT/src/$GME-build" >/dev/null
  mark "$GME"
fi

# ASAP (one C file) and ST-Sound (six units, built as the set-up builds them:
# -fno-strict-aliasing, or YM5/YM6 files are misread). ASAP's mixer function
# named in asap-known-faults.txt is left unchecked: its fault is known.
units() {  # NAME COMPILER ARCHIVE [flags] -- SOURCES
  local n=$1 cc=$2 lib=$3 f objs=(); shift 3
  local flags=(); while [[ $1 != -- ]]; do flags+=("$1"); shift; done; shift
  current "$n" && return
  rm -rf "$OUT/native/$n"; mkdir -p "$OUT/native/$n/lib" "$OUT/src/$n"
  for f in "$@"; do
    $cc $FLAGS "${flags[@]}" -w -c "$CACHE/src/$n/$f" -o "$OUT/src/$n/$(basename "${f%.*}").o"
    objs+=("$OUT/src/$n/$(basename "${f%.*}").o")
  done
  ar rcs "$OUT/native/$n/lib/$lib" "${objs[@]}"
  cp -a "$NATIVE/$n/include" "$OUT/native/$n/"
  mark "$n"
}
HERE=$(cd "$(dirname "$0")" && pwd)
units "$ASAP" clang libasap.a "-fsanitize-ignorelist=$HERE/asap-known-faults.txt" -- asap.c
units "$STSOUND" clang++ libStSound.a -fno-strict-aliasing -- \
  StSoundLibrary/digidrum.cpp StSoundLibrary/LZH/LzhLib.cpp StSoundLibrary/Ym2149Ex.cpp \
  StSoundLibrary/Ymload.cpp StSoundLibrary/YmMusic.cpp StSoundLibrary/YmUserInterface.cpp

if ! current "$OPENMPT"; then
  rm -rf "$OUT/src/$OPENMPT" "$OUT/native/$OPENMPT"
  tar xzf "${VORNELLE_DEPS:-$ROOT/../shared/deps}/$OPENMPT.tar.gz" -C "$OUT/src"
  # Static library only: the default also links a shared one, which the sanitizer flags break.
  args=(CONFIG=clang DYNLINK=0 SHARED_LIB=0 STATIC_LIB=1 EXAMPLES=0 OPENMPT123=0 TEST=0 OPTIMIZE=speed
        NO_ZLIB=1 NO_MPG123=1 NO_OGG=1 NO_VORBIS=1 NO_VORBISFILE=1 NO_PORTAUDIO=1 NO_PORTAUDIOCPP=1
        NO_PULSEAUDIO=1 NO_SDL2=1 NO_FLAC=1 NO_SNDFILE=1 PREFIX="$OUT/native/$OPENMPT")
  (cd "$OUT/src/$OPENMPT" && make -s -j"$JOBS" "${args[@]}" >/dev/null && make -s "${args[@]}" install >/dev/null)
  mark "$OPENMPT"
fi

{ echo "include(\"$DEPS\")"; echo "set(VORNELLE_NATIVE_DEPS \"$OUT/native\")"; } >"$OUT/deps.cmake"
echo "instrumented libraries in $OUT/native; configure the fuzz build with -DVORNELLE_DEPS_FILE=$OUT/deps.cmake"
