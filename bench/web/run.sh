#!/usr/bin/env bash
# The page against the native bootlume-cli on this machine, medians of runs
# in one go (not a timed test):
#   - replace the demo firmware's boot picture with a 1920x1080 picture
#     (PAL, as the window does), and a 1920x1080 still file's picture like the
#     original (target: page <= 3 x native)
#   - from choosing a 16 MiB image to its picture shown (target: <= 1 s)
#   - the page's weight: what a browser downloads, gzip-compressed
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
native=${NATIVE_BUILD_DIR:-$root/build}
web=${BUILD_DIR:-$root/build-web}
runs=${RUNS:-5}
"$root/scripts/install-deps.sh" --web
# Only what the peer needs of the native build.
[[ -f $native/build.ninja ]] || BUILD_DIR=$native "$root/scripts/build.sh" -DBUILD_TESTING=OFF
cmake --build "$native" --target bootlume-cli demo_firmware -- -j"$(nproc)" --quiet
BUILD_DIR=$web "$root/scripts/build-web.sh"
"$root/scripts/install-web-test-driver.sh" "$web/test-driver"
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR=$work/runtime; mkdir -p "$XDG_RUNTIME_DIR"

# Fixtures: the 1920x1080 still file (no end code, as HD receivers' come), a
# 1920x1080 picture, and a 16 MiB image (the demo firmware, then random data
# without start codes).
"$root/tests/support/make-fixture-stills.sh" "$work"
cp "$work/mpeg2-1920x1080.m2v" "$work/hd-still.mvi"
ffmpeg -v error -nostdin -y -f lavfi -i "mandelbrot=size=1920x1080:rate=25" -frames:v 1 -q:v 2 "$work/picture.jpg"
python3 - "$native/samples/demo-firmware.bin" "$work/firmware16.bin" <<'PY'
import os, sys
demo = open(sys.argv[1], "rb").read()
rest = bytearray(os.urandom(16 * 2**20 - len(demo)))
for code in (b"\x00\x00\x01\xb3", b"\x00\x00\x01\xb7"):
    rest = rest.replace(code, b"\x00\x00\x02" + code[3:])
open(sys.argv[2], "wb").write(demo + bytes(rest))
PY

BOOTLUME_WEB_SITE=$web/web BOOTLUME_CLI=$native/bin/bootlume-cli BOOTLUME_SAMPLES=$native/samples \
  BOOTLUME_TEST_DRIVER=$web/test-driver BOOTLUME_BENCH_WORK=$work BOOTLUME_BENCH_RUNS=$runs \
  node "$root/bench/web/page-bench.mjs"
