#!/usr/bin/env bash
# Installs what is missing, builds, starts what the tests need, and runs every test through CTest;
# then checks the formatting, runs each fuzz target briefly on its seeds and the malformed-input suite under
# AddressSanitizer and UndefinedBehaviorSanitizer, each in its own build folder beside the build.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VELUMO_BUILD_DIR:-$here/build}"
"$here/scripts/ensure-packages.sh"
"$here/scripts/build.sh"
if [[ -x "$here/scripts/start-test-services.sh" ]]; then
  "$here/scripts/start-test-services.sh"
fi
(cd "$build" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --no-tests=error -j"$(nproc)" "$@")

echo "== Format check"
"$here/scripts/check-format.sh"

echo "== Fuzz smoke run"
VELUMO_FUZZ_BUILD_DIR="${VELUMO_FUZZ_BUILD_DIR:-$build-fuzz-smoke}" \
  "$here/scripts/fuzz.sh" 12

echo "== Malformed-input suite and the window's real modal paths under the sanitizers"
VELUMO_ASAN_BUILD_DIR="$build-asan-robustness" VELUMO_ASAN_TARGETS="MalformedInputTest MainWindowModalTest" \
  "$here/scripts/sanitize.sh" -R '^(MalformedInputTest|MainWindowModalTest)\.'
