#!/usr/bin/env bash
# Installs what is missing, builds, starts what the tests need, and runs every test through CTest.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/ensure-packages.sh"
"$here/scripts/build.sh"
if [[ -x "$here/scripts/start-test-services.sh" ]]; then
  "$here/scripts/start-test-services.sh"
fi
cd "${VELUMO_BUILD_DIR:-$here/build}"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --no-tests=error -j"$(nproc)" "$@"
