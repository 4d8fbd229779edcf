#!/usr/bin/env bash
# The page's tests (./test --web): the native bootlume-cli and demo firmware
# as the oracle (build/), the page (build-web/web/), the test driver
# (playwright-core from npm, in build-web/test-driver/, driving Debian's
# Chromium), then tests/web/page-test.mjs with Node's test runner.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
native=${NATIVE_BUILD_DIR:-$root/build}
web=${BUILD_DIR:-$root/build-web}

# Only what the oracle needs of the native build, when ./test has not made it all.
if [[ ! -f $native/build.ninja ]]; then
  cmake -S "$root" -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBOOTLUME_PICTURE_LIBRARIES=system \
    -DBOOTLUME_WERROR=ON >/dev/null
fi
cmake --build "$native" --target bootlume-cli demo_firmware -- -j"$(nproc)" --quiet
BUILD_DIR=$web "$root/scripts/build-web.sh" -DBOOTLUME_WERROR=ON

driver=$web/test-driver
"$root/scripts/install-web-test-driver.sh" "$driver"

work=$web/test-work
rm -rf "$work"
export BOOTLUME_WEB_SITE=$web/web BOOTLUME_CLI=$native/bin/bootlume-cli BOOTLUME_SAMPLES=$native/samples \
  BOOTLUME_WEB_WORK=$work BOOTLUME_WEB_SCREENSHOT=$web/screenshot-web.png BOOTLUME_TEST_DRIVER=$driver
node --test --test-reporter=tap "$root/tests/web/page-test.mjs"
