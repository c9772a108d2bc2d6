#!/usr/bin/env bash
# Builds the SID, game-music and tracker libraries with the fuzzer's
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
# OUT/native: the instrumented four, the others linked from the cache.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
OUT=$(mkdir -p "${1:?usage: instrumented-libs.sh OUT}" && cd "$1" && pwd)
CACHE=${VORNELLE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vornelle}
DEPS=$CACHE/mingw64/deps.cmake
[[ -f $DEPS ]] || { echo "$DEPS is missing: run scripts/setup first" >&2; exit 1; }
name() { sed -nE "s/^set\($1 \"(.*)\"\)$/\1/p" "$DEPS"; }
NATIVE=$(name VORNELLE_NATIVE_DEPS) SIDPLAYFP=$(name VORNELLE_SIDPLAYFP_NAME)
RESIDFP=$(name VORNELLE_RESIDFP_NAME) GME=$(name VORNELLE_GME_NAME) OPENMPT=$(name VORNELLE_OPENMPT_NAME)
JOBS=${JOBS:-8}
FLAGS="-O1 -g -fsanitize=address,fuzzer-no-link -fno-omit-frame-pointer -fPIC"
export CC=clang CXX=clang++ CFLAGS="$FLAGS" CXXFLAGS="$FLAGS"

mkdir -p "$OUT/native" "$OUT/src"
for d in "$NATIVE"/*/; do
  d=${d%/}
  case ${d##*/} in "$SIDPLAYFP"|"$RESIDFP"|"$GME"|"$OPENMPT") ;; *) ln -sfn "$d" "$OUT/native/${d##*/}" ;; esac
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
