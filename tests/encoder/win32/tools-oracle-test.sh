#!/usr/bin/env bash
# The Windows tools under Wine, judged on the Linux side by independent
# decoders: what the Windows encoder writes, FFmpeg and libmpeg2 (mpeg2dec)
# decode cleanly into the chosen picture; what the Windows decoder makes of a
# stream FFmpeg wrote is FFmpeg's own decoding; and bootlume-cli's replace
# keeps every byte outside the boot picture.
#   tools-oracle-test.sh CASE BIN_DIR PREFIX OUT
# BIN_DIR holds the Windows programs, PREFIX is the Wine prefix of the tests
# (its server already started), OUT a folder for the run's files. CASE is one
# of
#   encoder  BMP, PNG with transparency, JPEG and GIF pictures, each within a
#            budget: one clean still (sequence header first, its first end
#            code last) that both decoders take without a complaint, at 30 dB
#            or more against the picture stretched to 720x576 over black
#   decoder  MPEG-2 and MPEG-1 stills made by FFmpeg, decoded to the 720x480
#            JPEG the window shows: 38 dB or more against FFmpeg's decoding
#   cli      replace in the demo firmware: the same size, every byte outside
#            the slot unchanged, the new boot picture decoded by both
#            decoders is the chosen one; info answers in JSON; new makes a
#            clean 1280x720 still at 29.97 frames/s of the 4:3 picture padded
#            between black bars
set -uo pipefail
case=$1 bin=$2 prefix=$3 out=$4
root=$(cd "$(dirname "$0")/../../.." && pwd)
wine=("$root/scripts/wine-run" --prefix "$prefix")
rm -rf "$out"
mkdir -p "$out"

source "$root/tests/support/win32/script-checks.sh"
# at_least WHAT VALUE MINIMUM
at_least() {
  echo "$1: $2"
  python3 -c 'import sys; sys.exit(0 if float(sys.argv[1]) >= float(sys.argv[2]) else 1)' "$2" "$3" 2>/dev/null ||
    fail "$1: $2, less than $3"
}
# RGB PSNR in dB of two pictures of the same size, as FFmpeg measures it.
psnr() {
  ffmpeg -hide_banner -nostdin -i "$1" -i "$2" -lavfi '[0:v]format=rgb24[a];[1:v]format=rgb24[b];[a][b]psnr' \
    -f null - 2>&1 | sed -n 's/.*average:\([0-9.inf]*\).*/\1/p' | tail -1
}
# Checks that STREAM is one clean still, no longer than BUDGET when given, and
# that FFmpeg and mpeg2dec both decode it without a word; FFmpeg's picture
# goes to DECODED.
check_stream() {  # check_stream WHAT STREAM DECODED [BUDGET]
  local what=$1 stream=$2 decoded=$3 budget=${4:-}
  python3 - "$stream" "$budget" <<'PY' || fail "$what: not one clean still"
import sys
data = open(sys.argv[1], "rb").read()
end = data.find(b"\x00\x00\x01\xb7")
ok = data.startswith(b"\x00\x00\x01\xb3") and end == len(data) - 4
if sys.argv[2]:
    ok = ok and len(data) <= int(sys.argv[2])
sys.exit(0 if ok else 1)
PY
  local complaints
  complaints=$(ffmpeg -v warning -nostdin -y -f mpegvideo -i "$stream" -frames:v 1 -update 1 "$decoded" 2>&1) ||
    fail "$what: FFmpeg cannot decode it"
  [[ -z $complaints ]] && [[ -s $decoded ]] || fail "$what: FFmpeg says: $complaints"
  mkdir -p "$out/mpeg2dec" && rm -f "$out/mpeg2dec"/*
  # Beyond its banner and its count of frames.
  complaints=$(cd "$out/mpeg2dec" && mpeg2dec -o pgm "$stream" 2>&1 >/dev/null) || fail "$what: mpeg2dec failed"
  complaints=$(grep -v -e '^libmpeg2-' -e 'frames decoded in' -e '^[[:space:]]*$' <<<"$complaints")
  [[ -z $complaints ]] || fail "$what: mpeg2dec says: $complaints"
  compgen -G "$out/mpeg2dec/*.pgm" >/dev/null || fail "$what: mpeg2dec gave no picture"
}

case $case in
  encoder)
    convert -size 500x375 gradient:navy-orange -fill white -draw 'circle 250,187 250,40' -fill black \
      -draw 'rectangle 60,60 160,300' "$out/scene.png"
    convert "$out/scene.png" BMP3:"$out/picture.bmp"
    convert "$out/scene.png" -quality 90 "$out/picture.jpg"
    convert "$out/scene.png" -colors 64 "$out/picture.gif"
    convert "$out/scene.png" -alpha set -channel A -fx 'i < w/2 ? 1 : 0' +channel "$out/transparent.png"
    for picture in picture.bmp picture.jpg picture.gif transparent.png; do
      for budget in 60000 20000; do
        stream=$out/$picture-$budget.m2v
        rm -f "$stream"
        "${wine[@]}" "$bin/bootlume-encode.exe" -p -f "$(windows_path "$out/$picture")" \
          -o "$(windows_path "$stream")" -s "$budget" >"$out/encode.log" 2>&1 ||
          { fail "$picture in $budget bytes: the encoder failed: $(cat "$out/encode.log")"; continue; }
        check_stream "$picture in $budget bytes" "$stream" "$out/decoded.png" "$budget"
        convert "$out/$picture" -background black -flatten -resize '720x576!' -depth 8 "PNG24:$out/reference.png"
        at_least "$picture in $budget bytes, dB" "$(psnr "$out/decoded.png" "$out/reference.png")" 30
      done
    done
    ;;
  decoder)
    # FFmpeg's careful rendering at 720x480, with each standard's chroma
    # siting (MPEG-2 left, MPEG-1 between samples), as the decoder's own
    # tests compare.
    for format in mpeg2video mpeg1video; do
      [[ $format == mpeg2video ]] && siting=0 || siting=128
      stream=$out/$format.mpg
      ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=720x576:rate=25 -frames:v 1 -c:v "$format" -q:v 2 \
        -f "$format" "$stream" || { fail "$format: FFmpeg made no stream"; continue; }
      rm -f "$out/$format.jpg"
      "${wine[@]}" "$bin/bootlume-decode.exe" -i "$(windows_path "$stream")" -y -f image2 -t 0.001 -s 720x480 \
        "$(windows_path "$out/$format.jpg")" >"$out/decode.log" 2>&1 ||
        { fail "$format: the decoder failed: $(cat "$out/decode.log")"; continue; }
      ffmpeg -v error -nostdin -y -f mpegvideo -i "$stream" -frames:v 1 -update 1 -vf \
        "scale=720:480:flags=bicubic+accurate_rnd+full_chroma_int+full_chroma_inp:in_h_chr_pos=$siting:in_v_chr_pos=128:in_color_matrix=bt601:in_range=tv:out_range=pc,format=rgb24" \
        "$out/reference.png"
      at_least "$format, dB" "$(psnr "$out/$format.jpg" "$out/reference.png")" 38
    done
    ;;
  cli)
    firmware=$bin/../samples/demo-firmware.bin
    convert -size 640x480 gradient:teal-yellow -fill black -draw 'circle 320,240 320,120' "$out/new.png"
    "${wine[@]}" "$bin/bootlume-cli.exe" info "$(windows_path "$firmware")" --json >"$out/before.json" 2>"$out/cli.log" ||
      fail "info failed: $(cat "$out/cli.log")"
    python3 -m json.tool "$out/before.json" >/dev/null || fail "info did not answer in JSON"
    "${wine[@]}" "$bin/bootlume-cli.exe" replace "$(windows_path "$firmware")" "$(windows_path "$out/new.png")" \
      -o "$(windows_path "$out/modified.bin")" >"$out/cli.log" 2>&1 || fail "replace failed: $(cat "$out/cli.log")"
    # The slot: from the first sequence header to the first end code after it.
    python3 - "$firmware" "$out/modified.bin" "$out/new.m2v" <<'PY' || fail "replace changed bytes outside the slot"
import sys
old, new = open(sys.argv[1], "rb").read(), open(sys.argv[2], "rb").read()
start = old.find(b"\x00\x00\x01\xb3")
end = old.find(b"\x00\x00\x01\xb7", start) + 4
assert len(new) == len(old), "the size changed"
assert new[:start] == old[:start] and new[end:] == old[end:], "bytes outside the slot changed"
stream_end = new.find(b"\x00\x00\x01\xb7", start) + 4
assert 4 <= stream_end <= end, "no end code inside the slot"
assert set(new[stream_end:end]) <= {0xFF}, "the slot's rest is not FF"
open(sys.argv[3], "wb").write(new[start:stream_end])
PY
    check_stream "the new boot picture" "$out/new.m2v" "$out/decoded.png"
    convert "$out/new.png" -resize '720x576!' -depth 8 "PNG24:$out/reference.png"
    at_least "the new boot picture, dB" "$(psnr "$out/decoded.png" "$out/reference.png")" 30

    # In place: the firmware becomes what replace -o elsewhere makes of it.
    # Read-only, it is left alone unless forced, and stays read-only.
    cp "$firmware" "$out/in-place.bin"
    cp "$firmware" "$out/read-only.bin"
    chmod 444 "$out/read-only.bin"
    edit() {  # edit FIRMWARE [OPTIONS...]: replace FIRMWARE in place
      local target=$1
      shift
      "${wine[@]}" "$bin/bootlume-cli.exe" replace "$(windows_path "$target")" "$(windows_path "$out/new.png")" \
        -o "$(windows_path "$target")" "$@" >"$out/cli.log" 2>&1
    }
    edit "$out/in-place.bin" || fail "replace in place failed: $(cat "$out/cli.log")"
    cmp -s "$out/in-place.bin" "$out/modified.bin" || fail "replace in place did not write what replace -o writes"
    expect_eq "the temporaries left" "$(ls -A "$out" | grep -c bootlume-)" 0
    edit "$out/read-only.bin"
    expect_eq "replace in place of a read-only firmware" "$?" 1
    expect_eq "its message" "$(tr -d '\r' <"$out/cli.log")" \
      "bootlume-cli: $(windows_path "$out/read-only.bin") is read-only: give --force to replace it anyway"
    cmp -s "$out/read-only.bin" "$firmware" || fail "the read-only firmware was changed"
    edit "$out/read-only.bin" --force || fail "replace --force in place failed: $(cat "$out/cli.log")"
    cmp -s "$out/read-only.bin" "$out/modified.bin" || fail "replace --force in place did not write the new image"
    expect_eq "the forced firmware's mode" "$(stat -c %a "$out/read-only.bin")" 444
    "${wine[@]}" "$bin/bootlume-cli.exe" replace "$(windows_path "$firmware")" "$(windows_path "$out/new.png")" \
      -o "" >"$out/cli.log" 2>&1
    expect_eq "replace -o \"\"" "$?" 2

    "${wine[@]}" "$bin/bootlume-cli.exe" new "$(windows_path "$out/new.png")" -o "$(windows_path "$out/still.m2v")" \
      --frame-rate 29.97 --fit pad >"$out/cli.log" 2>&1 || fail "new failed: $(cat "$out/cli.log")"
    check_stream "the new still" "$out/still.m2v" "$out/still.png" 150000
    probed=$(ffprobe -v error -f mpegvideo -show_entries stream=width,height,r_frame_rate -of csv=p=0 "$out/still.m2v")
    probed=${probed%,}  # an empty field of side data
    [[ $probed == 1280,720,30000/1001 ]] || fail "the new still is $probed, not 1280,720,30000/1001"
    convert "$out/new.png" -resize 1280x720 -background black -gravity center -extent 1280x720 -depth 8 \
      "PNG24:$out/padded.png"
    at_least "the new still, dB" "$(psnr "$out/still.png" "$out/padded.png")" 30
    ;;
  *)
    echo "tools-oracle-test.sh: unknown case $case" >&2
    exit 2
    ;;
esac
((failures == 0)) || { echo "$failures failure(s)" >&2; exit 1; }
echo "all good"
