#!/usr/bin/env bash
# Makes (make DIR) or removes (remove DIR) a folder that holds "已修改.BIN"
# and cannot be written, for the Windows tests of a read-only output folder.
# Wine does not enforce Windows access lists, so the folder is read-only on
# the Linux side: without write permission, and immutable when run as root,
# whom permissions do not bind.
set -euo pipefail
action=$1 dir=$2
chattr -i "$dir" 2>/dev/null || true
chmod -R u+w "$dir" 2>/dev/null || true
rm -rf "$dir"
[[ $action == remove ]] && exit 0
mkdir -p "$dir"
printf 'the earlier image, whole' >"$dir/已修改.BIN"
chmod a-w "$dir"
if ((EUID == 0)); then
  # Not every file system can; the test then finds the folder writable and
  # says so.
  chattr +i "$dir" 2>/dev/null || true
fi
