#!/usr/bin/env bash
# Builds the whole test suite with AddressSanitizer and UndefinedBehaviorSanitizer
# in build-asan and runs it through CTest; extra arguments go to ctest (e.g. -R Malformed).
# VELUMO_ASAN_BUILD_DIR builds elsewhere; VELUMO_ASAN_TARGETS builds only those targets.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VELUMO_ASAN_BUILD_DIR:-$here/build-asan}"
"$here/scripts/ensure-packages.sh"
# Compiler cache hits across clones in other folders (paths become relative to the source).
export CCACHE_BASEDIR="$here"
flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" -DVELUMO_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" ${VELUMO_ASAN_TARGETS:+--target $VELUMO_ASAN_TARGETS}
if [[ -x "$here/scripts/start-test-services.sh" ]]; then
  "$here/scripts/start-test-services.sh"
fi
# The installed libraries are not instrumented; leak reports from their caches are noise.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:allocator_may_return_null=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
cd "$build"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --no-tests=error "$@"
