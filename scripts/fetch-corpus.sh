#!/usr/bin/env bash
# Downloads the test picture corpus (photos and large graphics) from Debian's
# packages into a cache folder and prints that folder on stdout. The packages
# are only downloaded and unpacked, never installed. Later runs find the cache
# and print it at once.
#
#   scripts/fetch-corpus.sh [--quiet]
#
# Folder: $BOOTLUME_CORPUS_DIR, else $XDG_CACHE_HOME/bootlume/corpus, else
# ~/.cache/bootlume/corpus. Exit status 0 with the folder printed, or 1 with
# the reason on stderr (no network, no package lists, a package without the
# expected picture). --quiet keeps apt's own chatter off stderr.
#
# Photos: scikit-image's sample data. Graphics: desktop wallpapers up to
# 3840x2400, which look like typical boot pictures (logos, gradients, flat
# areas). truncated.jpg.bad is a cut-off JPEG for readers that must refuse it.
set -euo pipefail
quiet=false
[[ ${1:-} == --quiet ]] && quiet=true

folder=${BOOTLUME_CORPUS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/bootlume/corpus}
if [[ -f $folder/.complete ]]; then
  echo "$folder"
  exit 0
fi

# package, path inside it, name in the corpus
pictures=(
  "python3-skimage usr/lib/python3/dist-packages/skimage/data astronaut.png"
  "python3-skimage usr/lib/python3/dist-packages/skimage/data coffee.png"
  "python3-skimage usr/lib/python3/dist-packages/skimage/data chelsea.png"
  "python3-skimage usr/lib/python3/dist-packages/skimage/data rocket.jpg"
  "python3-skimage usr/lib/python3/dist-packages/skimage/data camera.png"
  "python3-skimage usr/lib/python3/dist-packages/skimage/data hubble_deep_field.jpg"
  "python3-skimage usr/lib/python3/dist-packages/skimage/data retina.jpg"
  "python3-skimage usr/lib/python3/dist-packages/skimage/data logo.png"
  "ukui-wallpapers usr/share/backgrounds 2004default.jpg"
  "ukui-wallpapers usr/share/backgrounds the-mouse.jpg"
  "ukui-wallpapers usr/share/backgrounds firstgeneration.jpg"
  "ukui-wallpapers usr/share/backgrounds goldfish.png"
  "ukui-wallpapers usr/share/backgrounds city.png"
)
packages=(python3-skimage ukui-wallpapers)

fail() {
  echo "fetch-corpus: $*" >&2
  exit 1
}
command -v apt-get >/dev/null || fail "apt-get is not available"
mkdir -p "$(dirname "$folder")" || fail "cannot make $(dirname "$folder")"

# One fetch at a time: tests started together wait for the first one's result.
exec 9>"$folder.lock" || fail "cannot lock $folder.lock"
flock 9
if [[ -f $folder/.complete ]]; then
  echo "$folder"
  exit 0
fi

scratch=$(mktemp -d "$folder.partial.XXXXXX") || fail "cannot make a scratch folder beside $folder"
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

chatter=/dev/stderr
$quiet && chatter=/dev/null
download() { apt-get download "${packages[@]}" >"$chatter" 2>&1; }
if ! download; then
  # A fresh machine may have no package lists yet.
  sudo=()
  ((EUID == 0)) || sudo=(sudo -n)
  "${sudo[@]}" apt-get update >"$chatter" 2>&1 || true
  download || fail "cannot download ${packages[*]} from Debian (no network?)"
fi
for deb in ./*.deb; do
  dpkg-deb -x "$deb" unpacked || fail "cannot unpack $deb"
done

mkdir pictures
for entry in "${pictures[@]}"; do
  read -r package path name <<<"$entry"
  cp "unpacked/$path/$name" pictures/ 2>/dev/null || fail "$package holds no $path/$name"
done
cp unpacked/usr/lib/python3/dist-packages/skimage/data/truncated.jpg pictures/truncated.jpg.bad ||
  fail "python3-skimage holds no truncated.jpg"
touch pictures/.complete

rm -rf "$folder"
mv pictures "$folder"
echo "$folder"
