#!/usr/bin/env bash
# Makes the HD stills the tests use as real-world cases, with FFmpeg:
#   mpeg1-1280x720.mpg   MPEG-1, 1280x720, 25 frames/s, square pels, a loaded
#                        (non-default) intra quantiser matrix, ending in a
#                        sequence end code
#   mpeg2-1920x1080.m2v  MPEG-2 Main profile at High level, 1920x1080 (coded
#                        as 1920x1088), 16:9, 25 frames/s, with no sequence
#                        end code, as boot stills of HD receivers come
#   mpeg2-720x576.vob    MPEG-2 PAL, 4:3, in a DVD program stream (pack
#                        headers, PES packets, a padding packet), as some
#                        receivers' still files come
#   tests/support/make-fixture-stills.sh FOLDER
set -euo pipefail
out=$1
mkdir -p "$out"
ff() { ffmpeg -v error -nostdin -y "$@"; }

# A matrix that rises towards high frequencies less steeply than the default
# one, so a decoder that ignores it gets visibly wrong pictures.
matrix=$(python3 -c 'print(",".join(str(8 + 2 * (i % 8) + 3 * (i // 8)) for i in range(64)))')
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
ff -f lavfi -i "mandelbrot=size=1280x720:rate=25" -frames:v 1 -c:v mpeg1video -q:v 5 \
  -intra_matrix "$matrix" -aspect 16:9 -f mpeg1video "$scratch/mpeg1.mpg"
printf '\x00\x00\x01\xb7' >>"$scratch/mpeg1.mpg"

ff -f lavfi -i "testsrc2=size=1920x1080:rate=25" -frames:v 1 -c:v mpeg2video -profile:v 4 -level:v 4 \
  -q:v 3 -aspect 16:9 -f mpeg2video "$scratch/mpeg2.m2v"

ff -f lavfi -i "mandelbrot=size=720x576:rate=25" -frames:v 1 -c:v mpeg2video -q:v 3 -aspect 4:3 -f vob \
  "$scratch/program.vob"

mv "$scratch/program.vob" "$out/mpeg2-720x576.vob"
mv "$scratch/mpeg1.mpg" "$out/mpeg1-1280x720.mpg"
mv "$scratch/mpeg2.m2v" "$out/mpeg2-1920x1080.m2v"
