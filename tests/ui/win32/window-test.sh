#!/usr/bin/env bash
# The Windows program's window under Wine, on the X display it is given,
# driven with xdotool as a person would use it, and checked from the Linux
# side: what it shows (screenshots read with ImageMagick), what it writes,
# and its work directory.
#   window-test.sh CASE PROGRAM.exe PREFIX XDND_DROP OUT
# PREFIX is the Wine prefix the tests run in (its server already started);
# XDND_DROP an X drag source (tests/ui/gui/XdndDrop.cpp) built for this
# machine; OUT a folder for the run's files. CASE is one of
#   looks      title, size, centring, label, buttons, black view, icon; Esc
#              closes it with status 0, and the work area exists only
#              meanwhile
#   drop       a real XDND drop of a file with a Chinese name, then
#              "保存文件" through the system's save dialog into a folder that
#              already has a "已修改.BIN": the question "确认另存为" answered
#              "否" keeps that file; again, answered "是", it holds the dropped
#              file's bytes; the typed name is never written
#   keyboard   Enter opens nothing (no default button); Tab moves from
#              "打开jpg图片" to "保存文件", Space presses it: with nothing
#              loaded it says so ("提示") and writes nothing
#   open       "打开jpg图片" through the open dialog, with no image loaded:
#              the failure box "提示" shows, and the view stays black
#   damaged    a firmware whose boot picture lost its end code (its slot runs
#              on over a second still) dropped, then a picture chosen: the
#              failure box shows, nothing is written beside the picture, and
#              "保存文件" then writes the firmware as dropped, byte for byte
#   blocked    a firmware dropped, a folder in the place of the "已修改.BIN"
#              beside the picture, then the picture chosen: the failure box
#              shows, and "保存文件" then writes the firmware as dropped
#   replace    a firmware (its boot picture made by FFmpeg) dropped, then a
#              picture chosen with "打开jpg图片": "已修改.BIN" beside the
#              picture keeps every byte outside the boot picture, and its new
#              boot picture, decoded by FFmpeg, is the chosen one; the view
#              shows it when the program has its decoder
#   screenshot the firmware FIRMWARE given on the command line shows its boot
#              picture, as FFmpeg decodes it; the window is saved as
#              SCREENSHOT
set -uo pipefail
case=$1 program=$2 prefix=$3 drop_program=$4 out=$5
root=$(cd "$(dirname "$0")/../../.." && pwd)
wine=("$root/scripts/wine-run" --prefix "$prefix")
export WINEPREFIX=$prefix WINEDEBUG=-all
rm -rf "$out"
mkdir -p "$out"

source "$root/tests/support/win32/script-checks.sh"

# Polls COMMAND every 0.1 s until it succeeds or SECONDS_LEFT run out.
wait_for() {
  local seconds=$1
  shift
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    ((SECONDS >= deadline)) && return 1
    sleep 0.1
  done
}


# The work directory: "bootlume\" in the user's temporary folder.
temp=$("${wine[@]}" cmd /c 'echo %TEMP%' 2>/dev/null | tr -d '\r')
work_dir=$("${wine[@]}" winepath -u "$temp" 2>/dev/null)
work_dir=${work_dir%/}/bootlume

start() {
  "${wine[@]}" "$program" "$@" &
  pid=$!
  find_main() { main=$(xdotool search --onlyvisible --name '^Bootlume1\.0,Mirelo制作$' 2>/dev/null | head -1); [[ -n $main ]]; }
  if ! wait_for 60 find_main; then
    fail "no window"
    kill "$pid" 2>/dev/null
    exit 1
  fi
}

# Screenshots of the main window; it has settled when two a moment apart are
# equal (and, with an argument, its picture view is no longer all black).
shot() { timeout 10 import -window "${2:-$main}" -depth 8 "$1" 2>/dev/null; }
settled() {  # settled FILE [picture-expected]
  shot "$out/a.png" && sleep 0.3 && shot "$1" && [[ $(compare -metric AE "$out/a.png" "$1" null: 2>&1) == 0 ]] || return 1
  [[ -z ${2:-} ]] || [[ $(brightest "$1" 352x264+0+0) != 0 ]]
}
# The brightest sample (0..1) and the mean (0..1) of a part of a picture.
brightest() { convert "$1" -crop "$2" +repage -format '%[fx:maxima]' info:; }
dark_pixels() {  # pixels whose R+G+B is below 300, in a part of a picture
  convert "$1" -crop "$2" +repage -fx '(r+g+b)*255 < 300 ? 1 : 0' -format '%[fx:round(mean*w*h)]' info:
}

# Other visible windows, by title (xdotool's own matching misses some
# non-ASCII titles): a dialog of Wine's, a message box.
find_window() {  # find_window REGEX
  local id
  for id in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
    [[ $id != "$main" && $(xdotool getwindowname "$id" 2>/dev/null) =~ $1 ]] && { echo "$id"; return 0; }
  done
  return 1
}
find_dialog() { dialog=$(find_window '^(打开|另存为|Open|Save As)$'); }
dialog_gone() { ! find_dialog; }
# Types a Windows path into the file dialog that has just opened, and confirms.
answer_dialog() {
  wait_for 30 find_dialog || { fail "no file dialog"; return 1; }
  sleep 1
  xdotool windowfocus --sync "$dialog"
  xdotool key ctrl+a
  xdotool type --delay 20 "$1"
  sleep 0.3
  xdotool key Return
}
click() { xdotool mousemove --window "$main" "$1" "$2" click 1; }
# Waits for the message box titled $1 and answers it: Enter on its default
# button, or with $2 "yes" Shift+Tab from the default "否" to "是" first.
# Without a window manager a box that shows after the encoder's console has
# gone may not get the keyboard: then its one button, in the middle of its
# bottom, is clicked.
answer_box() {
  local box pattern=$1 width height
  find_box() { box=$(find_window "$pattern"); }
  wait_for 60 find_box || { fail "no box $1"; return 1; }
  sleep 0.5
  xdotool windowfocus --sync "$box"
  [[ ${2:-} == yes ]] && xdotool key shift+Tab
  xdotool key Return
  wait_for 3 eval '! find_box' && return 0
  if [[ -z ${2:-} ]]; then
    read -r width height < <(xwininfo -id "$box" | awk '/^ *Width/{w=$NF} /^ *Height/{h=$NF} END{print w, h}')
    xdotool mousemove --window "$box" $((width / 2)) $((height - 22)) click 1
  fi
  wait_for 10 eval '! find_box' || fail "the box $1 did not go"
}
drop() {  # drop FILE: a real XDND drop on the picture view
  local uri
  uri="file://$(python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1]))' "$1")"
  timeout 30 "$drop_program" "$main" 176 132 text/uri-list "$uri"$'\r\n' >"$out/drop" 2>&1
}
# "保存文件" into FOLDER; waits until "已修改.BIN" there is FILE byte for byte.
save_image_as() {  # save_image_as FOLDER FILE
  click 160 332
  answer_dialog "$(windows_path "$1")\\typed-name.bin"
  wait_for 30 cmp -s "$1/已修改.BIN" "$2" || fail "已修改.BIN saved in $1 is not $2"
  wait_for 10 dialog_gone
}

# A firmware image around a boot picture that FFmpeg makes from its test
# pattern: filler, the MPEG-2 still, an end code, more filler.
make_firmware() {
  local still=$out/still.m2v
  ffmpeg -loglevel error -y -f lavfi -i testsrc=size=720x576:rate=25 -frames:v 1 -c:v mpeg2video -q:v 3 \
    -f mpeg2video "$still" || return 1
  { head -c 4096 /dev/zero | tr '\0' '\021'; cat "$still"; printf '\0\0\1\267'; head -c 1024 /dev/zero | tr '\0' '\042'; } >"$1"
}

# The replaced firmware keeps every byte outside the boot picture's place
# (from its sequence header to the first end code after it), and its new
# picture, decoded by FFmpeg, is yellow at the top and blue at the bottom.
check_replacement() {  # check_replacement ORIGINAL REPLACED OUT
  python3 - "$@" <<'CHECK'
import subprocess, sys
original, replaced, out = (open(sys.argv[1], 'rb').read(), open(sys.argv[2], 'rb').read(), sys.argv[3])
def slot(image):
    start = image.find(b'\0\0\1\xb3')
    return start, image.find(b'\0\0\1\xb7', start) + 4
start, end = slot(original)
if len(replaced) != len(original) or replaced[:start] != original[:start] or replaced[end:] != original[end:]:
    sys.exit('bytes outside the boot picture changed')
new_start, new_end = slot(replaced)
if new_start != start or new_end > end or set(replaced[new_end:end]) - {0xFF}:
    sys.exit('the new picture is not in the old one\'s place, filled with FF')
open(out + '/new.m2v', 'wb').write(replaced[new_start:new_end])
subprocess.run(['ffmpeg', '-loglevel', 'error', '-y', '-i', out + '/new.m2v', '-frames:v', '1', '-pix_fmt', 'rgb24',
                '-f', 'rawvideo', out + '/new.rgb'], check=True)
rgb = open(out + '/new.rgb', 'rb').read()
width = 720
height = len(rgb) // (width * 3)
def pixel(x, y):
    at = (y * width + x) * 3
    return rgb[at:at + 3]
top, bottom = pixel(360, 10), pixel(360, height - 10)
if not (top[0] > 180 and top[1] > 180 and top[2] < 100 and bottom[2] > 150 and bottom[0] < 100):
    sys.exit(f'the new picture is not the chosen one: top {tuple(top)}, bottom {tuple(bottom)}')
CHECK
}

gone() { ! kill -0 "$pid" 2>/dev/null; }
close_with_esc() {
  xdotool windowfocus --sync "$main" 2>/dev/null
  xdotool key Escape
  if wait_for 30 gone; then
    wait "$pid"
    expect_eq "exit status after Esc" "$?" 0
  else
    fail "Esc did not close the window"
    kill "$pid" 2>/dev/null
  fi
}

case $case in
  looks)
    started=$SECONDS
    start
    echo "window shown after about $((SECONDS - started)) s"
    expect_eq title "$(xdotool getwindowname "$main")" "Bootlume1.0,Mirelo制作"
    read -r x y width height < <(xwininfo -id "$main" | awk '/Absolute upper-left X/{x=$NF}
      /Absolute upper-left Y/{y=$NF} /^ *Width/{w=$NF} /^ *Height/{h=$NF} END{print x, y, w, h}')
    expect_eq "client size" "$width x $height" "352 x 344"
    # Centred on 1024 x 768 by its outer frame: the client area sits a border
    # in from the frame's left and a title bar below its top.
    ((x >= 330 && x <= 336)) || fail "client left $x is not centred"
    ((y >= 212 && y <= 240)) || fail "client top $y is not centred"
    [[ -d $work_dir ]] || fail "no work directory $work_dir while the window is open"
    for tool in ffmpge.exe eempge.exe; do [[ -s $work_dir/$tool ]] || fail "$tool not in the work directory"; done
    wait_for 20 settled "$out/window.png" || fail "the window did not settle"
    # An empty view is a black rectangle.
    expect_eq "empty view's brightest sample" "$(brightest "$out/window.png" 352x264+0+0)" 0
    # The label's first four characters (拖入中六) are four different glyphs:
    # a font without Chinese would draw the same box four times.
    for i in 0 1 2 3; do
      convert "$out/window.png" -crop "16x20+$((i * 16))+264" +repage "$out/glyph$i.png"
      (($(dark_pixels "$out/window.png" "16x20+$((i * 16))+264") > 8)) || fail "glyph $i is not drawn"
    done
    for i in 0 1 2; do
      for j in $(seq $((i + 1)) 3); do
        [[ $(compare -metric AE "$out/glyph$i.png" "$out/glyph$j.png" null: 2>&1) != 0 ]] ||
          fail "glyphs $i and $j are the same"
      done
    done
    # The text wraps onto a second line; the three buttons have captions.
    (($(dark_pixels "$out/window.png" 120x20+0+284) > 40)) || fail "no second line of the label"
    for button in 0:104 104:112 224:128; do
      left=${button%:*} wide=${button#*:}
      (($(dark_pixels "$out/window.png" "$((wide / 2))x14+$((left + wide / 4))+325") > 20)) ||
        fail "the button at $left has no caption"
    done
    # Its own icon, given to the X window by Wine (64 x 64 among the sizes);
    # Wine may first give the exe's icon in other sizes and update it later.
    has_icon() { xprop -id "$main" _NET_WM_ICON | grep -q "Icon (64 x 64)"; }
    wait_for 10 has_icon || fail "no 64 x 64 icon"
    close_with_esc
    [[ ! -e $work_dir ]] || fail "the work directory is still there after Esc"
    ;;

  drop)
    folder=$out/folder
    mkdir -p "$folder"
    echo earlier >"$folder/已修改.BIN"
    cp "$folder/已修改.BIN" "$out/earlier"
    dropped="$out/固件 dump.bin"
    head -c 70000 /dev/urandom >"$dropped"
    start
    settled "$out/before.png"
    drop "$dropped"
    expect_eq "the drag source's view of the drop" "$(tr '\n' ' ' <"$out/drop")" "accepted 1 finished "
    # The dropped file has no boot picture: the window says so.
    answer_box '^提示$'
    click 160 332  # "保存文件"
    answer_dialog "$(windows_path "$folder")\\typed-name.bin"
    answer_box '^确认另存为$' no
    wait_for 10 dialog_gone
    sleep 1
    cmp -s "$folder/已修改.BIN" "$out/earlier" || fail "已修改.BIN was replaced although the answer was no"
    click 160 332
    answer_dialog "$(windows_path "$folder")\\typed-name.bin"
    answer_box '^确认另存为$' yes
    wait_for 30 cmp -s "$folder/已修改.BIN" "$dropped" || fail "已修改.BIN is not the dropped file"
    wait_for 10 dialog_gone
    [[ ! -e $folder/typed-name.bin ]] || fail "the typed name was written"
    close_with_esc
    ;;

  keyboard)
    folder=$out/folder
    mkdir -p "$folder"
    start
    settled "$out/before.png"
    xdotool windowfocus --sync "$main"
    xdotool key Return F1
    sleep 2
    find_dialog && fail "Enter opened a dialog"
    xdotool key Tab space  # from "打开jpg图片" to "保存文件", pressed
    # Nothing is loaded: a message instead of the dialog, and nothing written.
    answer_box '^提示$'
    find_dialog && fail "a save dialog opened with nothing to save"
    expect_eq "files in the folder" "$(ls -A "$folder")" ""
    close_with_esc
    ;;

  open)
    folder=$out/folder
    mkdir -p "$folder"
    convert -size 720x576 gradient:yellow-blue "$folder/picture.jpg"
    start
    settled "$out/before.png"
    click 52 332  # "打开jpg图片"
    answer_dialog "$(windows_path "$folder")\\picture.jpg"
    find_box() { box=$(find_window '^提示$'); }
    if wait_for 60 find_box; then
      sleep 0.5
      shot "$out/box.png" "$box"
      # The exclamation icon is yellow; the message is drawn in dark glyphs.
      yellow=$(convert "$out/box.png" -fx 'r > 0.78 && g > 0.59 && b < 0.31 ? 1 : 0' -format '%[fx:round(mean*w*h)]' info:)
      ((yellow > 50)) || fail "no exclamation icon in the box ($yellow yellow pixels)"
      (($(dark_pixels "$out/box.png" "$(identify -format '%wx%h+0+0' "$out/box.png")") > 100)) ||
        fail "no message in the box"
      xdotool windowfocus --sync "$box"
      xdotool key Return
      wait_for 10 eval '! find_box' || fail "the box did not go"
    else
      fail "no failure box"
    fi
    wait_for 20 settled "$out/after.png"
    expect_eq "view after the failure" "$(brightest "$out/after.png" 352x264+0+0)" 0
    [[ ! -e $folder/已修改.BIN ]] || fail "a failed replacement wrote 已修改.BIN"
    close_with_esc
    ;;

  damaged | blocked)
    folder=$out/folder saves=$out/saves
    mkdir -p "$folder" "$saves"
    firmware=$out/firmware.bin
    make_firmware "$firmware" || { fail "FFmpeg could not make a firmware"; exit 1; }
    if [[ $case == damaged ]]; then
      # The boot picture's end code lost (FF FF FF FF); a second still follows.
      python3 - "$firmware" <<'DAMAGE'
import sys
image = open(sys.argv[1], 'rb').read()
start = image.find(b'\0\0\1\xb3')
end = image.find(b'\0\0\1\xb7', start) + 4
still = image[start:end]
open(sys.argv[1], 'wb').write(image[:start] + still[:-4] + b'\xff' * 4 + b'\x33' * 4000 + still + image[end:])
DAMAGE
    else
      mkdir "$folder/已修改.BIN"
    fi
    convert -size 720x576 gradient:yellow-blue "$folder/picture.jpg"
    start
    settled "$out/before.png"
    drop "$firmware"
    if [[ -n ${EXPECT_PREVIEW:-} ]]; then
      wait_for 60 settled "$out/dropped.png" picture || fail "the dropped firmware's boot picture is not shown"
    fi
    click 52 332  # "打开jpg图片"
    answer_dialog "$(windows_path "$folder")\\picture.jpg"
    answer_box '^提示$'
    if [[ $case == damaged ]]; then
      [[ ! -e $folder/已修改.BIN ]] || fail "the damaged firmware's replacement wrote 已修改.BIN"
    else
      [[ -d $folder/已修改.BIN ]] || fail "the folder in the place of 已修改.BIN is gone"
    fi
    click 300 290
    save_image_as "$saves" "$firmware"
    close_with_esc
    ;;

  replace)
    folder=$out/folder
    mkdir -p "$folder"
    firmware=$out/firmware.bin
    make_firmware "$firmware" || { fail "FFmpeg could not make a firmware"; exit 1; }
    convert -size 720x576 gradient:yellow-blue "$folder/picture.jpg"
    start
    settled "$out/before.png"
    drop "$firmware"
    click 52 332  # "打开jpg图片"
    answer_dialog "$(windows_path "$folder")\\picture.jpg"
    output=$folder/已修改.BIN
    # Written once the encoder has ended and the image has been spliced.
    if wait_for 120 test -s "$output"; then
      sleep 1
      check_replacement "$firmware" "$output" "$out" || fail "the replaced firmware is not as chosen"
    else
      fail "no 已修改.BIN beside the chosen picture"
    fi
    find_window '^提示$' >/dev/null && fail "the failure box showed"
    if [[ -n ${EXPECT_PREVIEW:-} ]]; then
      wait_for 60 settled "$out/after.png" picture || fail "the view does not show the new boot picture"
    fi
    # Without a window manager nothing activates the window again once the
    # encoder's console has gone; a click on the label does, as a user's would.
    click 300 290
    close_with_esc
    ;;

  screenshot)
    # The firmware named on the command line, as a person would open it.
    start "$(windows_path "$FIRMWARE")"
    if wait_for 60 settled "$out/window.png" picture; then
      # The view against FFmpeg's decoding of the boot picture, squeezed alike.
      python3 -c '
import sys
image = open(sys.argv[1], "rb").read()
start = image.find(b"\0\0\1\xb3")
open(sys.argv[2], "wb").write(image[start:image.find(b"\0\0\1\xb7", start) + 4])' "$FIRMWARE" "$out/boot.m2v"
      ffmpeg -loglevel error -y -i "$out/boot.m2v" -frames:v 1 -vf scale=352:264 "$out/reference.png"
      convert "$out/window.png" -crop 352x264+0+0 +repage "$out/view.png"
      psnr=$(compare -metric PSNR "$out/view.png" "$out/reference.png" null: 2>&1)
      echo "view against FFmpeg's decoding: $psnr dB"
      python3 -c 'import sys; sys.exit(0 if float(sys.argv[1]) > 20 else 1)' "$psnr" ||
        fail "the view is not the boot picture ($psnr dB)"
      cp "$out/window.png" "$SCREENSHOT"
    else
      fail "the boot picture is not shown"
    fi
    close_with_esc
    ;;

  *)
    echo "usage: window-test.sh looks|drop|keyboard|open|damaged|blocked|replace|screenshot PROGRAM.exe PREFIX XDND_DROP OUT" >&2
    exit 2
    ;;
esac
((failures == 0))
