#!/usr/bin/env bash
# Fails when a C++ file of the project is not as clang-format (.clang-format) writes it.
# With --fix, rewrites them instead.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [[ "${1:-}" == "--fix" ]]; then
  clang-format -i "${files[@]}"
  exit 0
fi
if ! clang-format --dry-run --Werror "${files[@]}" 2>/tmp/velumo-format.$$; then
  head -40 /tmp/velumo-format.$$ >&2
  rm -f /tmp/velumo-format.$$
  echo "format: files differ from clang-format; run scripts/check-format.sh --fix" >&2
  exit 1
fi
rm -f /tmp/velumo-format.$$
echo "format: ${#files[@]} files as clang-format writes them"
