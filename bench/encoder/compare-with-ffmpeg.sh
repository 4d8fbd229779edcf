#!/usr/bin/env bash
# bootlume-encode against FFmpeg's MPEG-2 encoder on the project's picture
# corpus: quality, speed and memory.
#
# Quality: bench/encoder/receiver-quality.py at each budget (default 16384
# 32704 65536), every stream scored as a receiver shows it; see that script.
# Speed: a 720x576 source (PNG) encoded at 32704 bytes, median of RUNS runs, and
# FFmpeg encodes of the same picture measured in the same run (the ratios); a
# 3840x2400 JPEG source likewise.
# Memory: peak RSS against 3x the decoded source picture + 16 MiB.
#
# Usage: bench/encoder/compare-with-ffmpeg.sh [BUDGET...]
# Env: BUILD (default build), RUNS (default 15), PICTURES (default: the corpus),
#      QUALITY=0 for the speed and memory figures alone, PEER_CACHE (a folder
#      that keeps the peers' sizes and scores between runs).
# Targets (printed beside the figures): quality >= best peer on every picture
# and >= +0.5 dB in the mean; bytes >= 98% of the budget unless our best stream
# is smaller; 720x576 <= 150 ms median and <= 2x FFmpeg; 3840x2400 JPEG
# <= 400 ms; peak RSS <= 3x decoded source + 16 MiB.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD:-$root/build}
ours=$build/bin/bootlume-encode
runs=${RUNS:-15}
budgets=("$@")
[[ ${#budgets[@]} -gt 0 ]] || budgets=(16384 32704 65536)
[[ -x $ours ]] || { echo "build first: $ours is missing" >&2; exit 1; }
corpus=$("$root/scripts/fetch-corpus.sh" --quiet)
if [[ -n ${PICTURES:-} ]]; then read -r -a pictures <<<"$PICTURES"; else
  pictures=(); for f in "$corpus"/*; do [[ $f == *.bad ]] || pictures+=("$f"); done; fi
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT

median() { sort -g | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
now() { date +%s.%N; }

if [[ ${QUALITY:-1} != 0 ]]; then
  BUILD=$build PICTURES="${pictures[*]}" "$root/bench/encoder/receiver-quality.py" \
    ${PEER_CACHE:+--cache "$PEER_CACHE"} "${budgets[@]}"
fi

echo
echo "# Speed (median of $runs runs, wall clock; the machine may be shared)"
small=${pictures[0]}
convert "$small" -resize '720x576!' -depth 8 "PNG24:$work/src576.png"
big=""
for img in "${pictures[@]}"; do
  if [[ $(identify -format '%m %w %h' "$img" 2>/dev/null) == "JPEG 3840 2400" ]]; then big=$img; break; fi
done
[[ -n $big ]] || { convert "$small" -resize '3840x2400!' -quality 92 "$work/big.jpg"; big=$work/big.jpg; }
time_runs() { # command... -> median seconds
  for ((i = 0; i < runs; i++)); do t0=$(now); "$@" >/dev/null 2>&1 || true; t1=$(now); echo "$t1 - $t0" | bc; done | median
}
ff_encode() { ffmpeg -v error -y -i "$1" -c:v mpeg2video -frames:v 1 -pix_fmt yuv420p -q:v 8 -qmin 1 -trellis 2 -mbd rd -intra_vlc 1 -f mpeg2video "$work/ff.m2v"; }
ff_plain() { ffmpeg -v error -y -i "$1" -c:v mpeg2video -frames:v 1 -pix_fmt yuv420p -q:v 8 -f mpeg2video "$work/ff.m2v"; }
ours576=$(time_runs "$ours" -p -f "$work/src576.png" -o "$work/o.m2v" -s 32704)
ff576=$(time_runs ff_encode "$work/src576.png")
ffplain576=$(time_runs ff_plain "$work/src576.png")
oursbig=$(time_runs "$ours" -p -f "$big" -o "$work/o.m2v" -s 32704)
printf "%-44s %8.3f s\n" "ours, 720x576 PNG, budget 32704" "$ours576"
printf "%-44s %8.3f s   ratio ours/ffmpeg %.2f\n" "ffmpeg-tuned, one encode of the same PNG" "$ff576" "$(echo "$ours576 / $ff576" | bc -l)"
printf "%-44s %8.3f s   ratio ours/ffmpeg %.2f\n" "ffmpeg-default, one encode of the same PNG" "$ffplain576" "$(echo "$ours576 / $ffplain576" | bc -l)"
printf "%-44s %8.3f s   (%s)\n" "ours, 3840x2400 JPEG, budget 32704" "$oursbig" "$(basename "$big")"

echo
echo "# Memory (peak RSS)"
rss() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
for src in "$work/src576.png" "$big"; do
  read -r w h < <(identify -format '%w %h\n' "$src" | head -1)
  kb=$(rss "$ours" -p -f "$src" -o "$work/o.m2v" -s 32704)
  limit=$(( (3 * w * h * 3 + 16 * 1024 * 1024) / 1024 ))
  printf "%-44s %8d KiB   limit %8d KiB (3 x %dx%d x 3 bytes + 16 MiB)\n" "ours, $(basename "$src")" "$kb" "$limit" "$w" "$h"
done
