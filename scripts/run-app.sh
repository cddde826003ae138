#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/ensure-packages.sh"
"$here/scripts/build.sh"
exec "${VELUMO_BUILD_DIR:-$here/build}/main" "$@"
