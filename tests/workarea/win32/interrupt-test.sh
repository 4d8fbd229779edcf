#!/usr/bin/env bash
# Ctrl+C typed into the console of a Windows program that holds the work
# area and runs a tool, under Wine (which turns a typed ^C into the console's
# Ctrl+C event): the tool is ended, the work area removed, the program ends
# with 130 and says it was interrupted.
#   interrupt-test.sh WINE_RUN PREFIX SESSION_EXE PROBE_EXE
set -euo pipefail
wine_run=$1 prefix=$2 session=$3 probe=$4
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
windows() { echo "Z:$1"; }

# The program runs on a terminal of its own (script), into which ^C is typed
# once its tool runs.
mkfifo "$scratch/keys"
script -qec "$(printf '%q ' "$wine_run" --prefix "$prefix" "$session" "$(windows "$scratch")" \
  "$(windows "$scratch/ready")" "$(windows "$probe")" "$(windows "$scratch/marker")")" \
  "$scratch/console" <"$scratch/keys" >/dev/null 2>&1 &
runner=$!
exec 3>"$scratch/keys"
for _ in $(seq 300); do
  [[ -f $scratch/ready ]] && break
  sleep 0.1
done
printf '\003' >&3
status=0
wait "$runner" || status=$?
exec 3>&-
problems=()
[[ -f $scratch/ready ]] || problems+=("the tool never ran")
((status == 130)) || problems+=("the program ended with $status, not 130")
# What the console shows: Wine's console draws with escape sequences, and
# moves the cursor one place on where a blank goes.
shown() { tr -d '\r' <"$scratch/console" | sed -e 's/\x1b\[1C/ /g' -e 's/\x1b\[[0-9;?]*[a-zA-Z]//g'; }
shown | grep -q "bootlume-test-session: interrupted" || problems+=("no 'interrupted' line")
[[ ! -e $scratch/bootlume ]] || problems+=("the work area is still there: $(ls -A "$scratch/bootlume")")
# The tool would have written its marker 2 s after it started.
sleep 2.5
[[ ! -e $scratch/marker ]] || problems+=("the tool outlived the program")
if ((${#problems[@]} > 0)); then
  printf 'FAILED: %s\n' "${problems[@]}"
  echo "--- console:"
  shown
  exit 1
fi
echo "Ctrl+C ended the tool and the program (130) and removed the work area"
