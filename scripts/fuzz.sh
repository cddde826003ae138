#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs each for a bounded time on a corpus seeded from the fixtures.
#   scripts/fuzz.sh [seconds per target, default 600] [target name ...]
# Findings are written to build-fuzz/findings/<target>/; the corpora grow in build-fuzz/corpus/.
# VELUMO_FUZZ_BUILD_DIR builds elsewhere (the test command's short run uses its own folder).
# Exits non-zero when any target found a problem.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-600}"
shift || true
build="${VELUMO_FUZZ_BUILD_DIR:-$here/build-fuzz}"
targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then
  targets=(InvoiceInfoExtractorFuzz PrintJobOutputReaderFuzz PrintJobFileFuzz ImageHeaderReaderFuzz PdfImportFuzz OfdReaderFuzz)
fi

# Compiler cache hits across clones in other folders (paths become relative to the source).
export CCACHE_BASEDIR="$here"
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DVELUMO_BUILD_FUZZERS=ON -DVELUMO_BUILD_TESTS=OFF -DVELUMO_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

seed() {
  local target="$1" corpus="$2"
  case "$target" in
    PdfImportFuzz) cp "$here"/tests/fixtures/invoices/*.pdf "$corpus"/ ;;
    OfdReaderFuzz) cp "$here"/../shared/fixtures/real-ofd/*.ofd "$corpus"/ 2>/dev/null || true ;;
    ImageHeaderReaderFuzz)
      find "$here/tests/fixtures/invoices" -type f ! -name '*.pdf' -size -200k -exec cp {} "$corpus"/ \; ;;
  esac
  if [[ -d "$here/fuzz/seeds/$target" ]]; then cp "$here/fuzz/seeds/$target"/* "$corpus"/; fi
  if [[ -d "$here/fuzz/regressions/$target" ]]; then cp "$here/fuzz/regressions/$target"/* "$corpus"/; fi
}

export QT_QPA_PLATFORM=offscreen
# The libraries under test are not instrumented for leaks; MuPDF keeps process-wide caches.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:allocator_may_return_null=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
failed=0
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  findings="$build/findings/$target"
  mkdir -p "$corpus" "$findings"
  seed "$target" "$corpus"
  echo "== $target: $seconds s"
  if ! "$build/fuzz/$target" "$corpus" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 \
      -max_len=262144 -artifact_prefix="$findings/" -print_final_stats=1 2>"$build/$target.log"; then
    echo "!! $target found a problem; see $build/$target.log and $findings/"
    # The report itself, for runs whose build folder is gone afterwards (CI).
    grep -v -E "^(#[0-9]+|INFO:|stat::)" "$build/$target.log" | tail -n 60 || true
    failed=$((failed + 1))
  fi
  grep -E "^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+ +DONE)" "$build/$target.log" || true
done
echo "fuzz: $((${#targets[@]} - failed)) passed, $failed failed"
((failed == 0))
