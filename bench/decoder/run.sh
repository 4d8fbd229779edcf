#!/usr/bin/env bash
# The decoder tool's benchmarks, on stills FFmpeg makes here and now (a
# 1920x1080 MPEG-2 Main@High still of testsrc2 is the one the targets name):
# 1. The system's exact command line
#      WORKDIR/ffmpge.exe -i WORKDIR/1.mpg -y -f image2 -t 0.001 -s 720x480 WORKDIR/1.jpg
#    against Debian's ffmpeg on the same line with -frames:v 1 in place of
#    -t 0.001 (it writes nothing for an MPEG-2 still otherwise), and against
#    an earlier build of the tool given as PEER_TOOL (the libavcodec one, say),
#    alternating in the same run: medians of wall time, ratios, peak RSS.
#    Targets: <= 0.2x ffmpeg, <= 0.5x the libavcodec tool, <= 16 MiB.
# 2. The decode step alone, in process: our core against libavcodec's
#    single-threaded decode (Google Benchmark, medians). Target: <= 1x.
#   Usage: bench/decoder/run.sh [RUNS]     (default 21 runs each)
#   TOOL=path/to/bootlume-decode overrides the built program;
#   PEER_TOOL=path/to/old/bootlume-decode adds its column.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build}
tool=${TOOL:-$build/bin/bootlume-decode}
bench=$build/bin/bench_decoder
peer_tool=${PEER_TOOL:-}
runs=${1:-21}
command -v ffmpeg >/dev/null || { echo "ffmpeg is not installed" >&2; exit 1; }
[[ -x $tool && -x $bench ]] || { echo "no $tool or $bench: build first (scripts/build.sh)" >&2; exit 1; }
[[ -z $peer_tool || -x $peer_tool ]] || { echo "PEER_TOOL $peer_tool is not a program" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "GNU time (/usr/bin/time) is needed for peak RSS" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$tool" "$work/ffmpge.exe"
[[ -n $peer_tool ]] && cp "$peer_tool" "$work/peer.exe"
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
ff -f lavfi -i testsrc2=s=1920x1080:r=25 -frames:v 1 -c:v mpeg2video -profile:v 4 -level:v 4 -q:v 3 \
  -f mpeg2video "$work/hd1080.m2v"
ff -f lavfi -i testsrc2=s=720x576:r=25 -frames:v 1 -c:v mpeg2video -q:v 3 -f mpeg2video "$work/pal576.m2v"
ff -f lavfi -i testsrc2=s=1280x720:r=25 -frames:v 1 -c:v mpeg1video -q:v 2 -f mpeg1video "$work/hd720.m1v"

ours=("$work/ffmpge.exe" -i "$work/1.mpg" -y -f image2 -t 0.001 -s 720x480 "$work/1.jpg")
peer=(ffmpeg -i "$work/1.mpg" -y -f image2 -frames:v 1 -s 720x480 "$work/2.jpg")
old=("$work/peer.exe" -i "$work/1.mpg" -y -f image2 -t 0.001 -s 720x480 "$work/3.jpg")

# Wall and CPU (user + system) time of one run, in microseconds: "wall cpu".
TIMEFORMAT='%3R %3U %3S'
elapsed_us() {
  local times
  times=$({ time "$@" </dev/null >/dev/null 2>&1; } 2>&1) || return 1
  awk '{ printf "%d %d\n", $1 * 1e6, ($2 + $3) * 1e6 }' <<<"$times"
}
median() { sort -n | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
median_of() { awk -v c="$1" '{print $c}' "$2" | median; }
peak_rss_kib() { /usr/bin/time -f %M "$@" </dev/null 2>&1 >/dev/null | tail -1; }

echo "1. The system's line, $runs alternating runs each: medians of wall time (and of CPU time, user + system,"
echo "   for the record); peak RSS the median of 3 runs"
printf '%-22s %15s %15s %7s %15s %7s %9s\n' stream "ours ms (cpu)" "ffmpeg ms (cpu)" ratio "old ms (cpu)" ratio "ours RSS"
for entry in "1920x1080 MPEG-2 M@H:hd1080.m2v" "720x576 MPEG-2:pal576.m2v" "1280x720 MPEG-1:hd720.m1v"; do
  name=${entry%%:*}
  cp "$work/${entry#*:}" "$work/1.mpg"
  rm -f "$work/1.jpg" "$work/2.jpg" "$work/3.jpg"
  elapsed_us "${ours[@]}" >/dev/null && elapsed_us "${peer[@]}" >/dev/null  # warm the caches
  [[ -z $peer_tool ]] || elapsed_us "${old[@]}" >/dev/null
  [[ -s $work/1.jpg && -s $work/2.jpg ]] || { echo "$name: a program wrote no picture" >&2; exit 1; }
  : >"$work/ours.txt"
  : >"$work/peer.txt"
  : >"$work/old.txt"
  for ((i = 0; i < runs; i++)); do
    elapsed_us "${ours[@]}" >>"$work/ours.txt"
    elapsed_us "${peer[@]}" >>"$work/peer.txt"
    [[ -z $peer_tool ]] || elapsed_us "${old[@]}" >>"$work/old.txt"
  done
  ours_rss=$(for _ in 1 2 3; do peak_rss_kib "${ours[@]}"; done | median)
  old_wall=0 old_cpu=0
  if [[ -s $work/old.txt ]]; then old_wall=$(median_of 1 "$work/old.txt"); old_cpu=$(median_of 2 "$work/old.txt"); fi
  awk -v n="$name" -v o="$(median_of 1 "$work/ours.txt")" -v oc="$(median_of 2 "$work/ours.txt")" \
    -v p="$(median_of 1 "$work/peer.txt")" -v pc="$(median_of 2 "$work/peer.txt")" -v q="$old_wall" -v qc="$old_cpu" \
    -v rss="$ours_rss" 'BEGIN {
    old = q > 0 ? sprintf("%7.1f (%5.1f) %6.2fx", q / 1000, qc / 1000, o / q) : sprintf("%15s %7s", "-", "-")
    printf "%-22s %7.1f (%5.1f) %7.1f (%5.1f) %6.2fx %s %5.1f MiB\n", n, o / 1000, oc / 1000, p / 1000, pc / 1000,
      o / p, old, rss / 1024 }'
done
echo "targets on 1920x1080: <= 0.20x ffmpeg, <= 0.50x the old tool, <= 16 MiB"

echo
echo "2. The decode step in process (Google Benchmark, medians of 15 repetitions)"
json=$work/bench.json
"$bench" --benchmark_repetitions=15 --benchmark_report_aggregates_only=true --benchmark_format=json \
  "$work/hd1080.m2v" >"$json" 2>/dev/null
python3 - "$json" <<'PY'
import json, sys
rows = {b["run_name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"] if b["aggregate_name"] == "median"}
for name, row in rows.items(): print(f"{name:30} {row['real_time']:8.2f} ms")
ratio = rows["OurDecode"]["real_time"] / rows["LibavcodecDecode"]["real_time"]
print(f"our decode / libavcodec's: {ratio:.2f}x (target <= 1.00x)")
PY
