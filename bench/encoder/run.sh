#!/usr/bin/env bash
# Encoder speed and memory: bootlume-encode on 1920x1080 stills at 131072
# bytes against FFmpeg's mpeg2video in the same run (encode-speed.py: medians,
# peak RSS, ratios). Quality is measured by receiver-quality.py (--format for
# the HD stills, --format new for what bootlume-cli new makes), which takes
# much longer.
# Usage: bench/encoder/run.sh [encode-speed.py options and pictures]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
"$root/scripts/build.sh"
exec python3 "$root/bench/encoder/encode-speed.py" "$@"
