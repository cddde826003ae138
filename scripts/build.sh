#!/usr/bin/env bash
# Configures (once) and builds the project into build/.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VELUMO_BUILD_DIR:-$here/build}"
# Compiler cache hits across clones in other folders (paths become relative to the source).
export CCACHE_BASEDIR="$here"
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  # CI fails on any warning in the program's own code.
  cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo ${CI:+-DVELUMO_WARNINGS_AS_ERRORS=ON} "$@"
fi
cmake --build "$build" -j"$(nproc)"
