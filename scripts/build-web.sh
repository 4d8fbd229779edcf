#!/usr/bin/env bash
# Builds the browser edition into build-web/ (or $BUILD_DIR) with Debian's
# Emscripten: bootlume-cli as WebAssembly and the page beside it in
# build-web/web/, optimised. Extra arguments go to CMake's configure step.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-web}
# Debian's Emscripten finds its JavaScript tools (acorn) only through this.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
# Emscripten compiles slowly: ccache, where it is installed, keeps what it
# compiled for the next build, in this checkout or another.
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
emcmake cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DBOOTLUME_PICTURE_LIBRARIES=stb -DBOOTLUME_THREADS=OFF "${launcher[@]}" "$@" > /dev/null 2> >(grep -v '^configure: ' >&2)
cmake --build "$build" -- -j"$(nproc)" --quiet
