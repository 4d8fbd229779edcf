#!/usr/bin/env bash
# Installs the driver of the page's tests and benchmark, playwright-core from
# npm at a fixed version, into FOLDER/node_modules (build-web/test-driver/):
# it drives Debian's Chromium, and brings no browser of its own.
#   scripts/install-web-test-driver.sh FOLDER
set -euo pipefail
driver=$1
version=1.57.0
installed=$driver/node_modules/playwright-core/package.json
if [[ -f $installed && $(node -p "require('$installed').version") == "$version" ]]; then
  exit 0
fi
# Debian's nodejs comes without npm: its own package brings it, where no
# other Node.js installation has one.
if ! command -v npm >/dev/null; then
  sudo=()
  ((EUID == 0)) || sudo=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends npm >/dev/null
fi
npm install --silent --no-audit --no-fund --prefix "$driver" "playwright-core@$version" >/dev/null
