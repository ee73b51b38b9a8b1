#!/usr/bin/env bash
# Builds every fuzz target with clang's libFuzzer (ASan + UBSan) into build-fuzz/ and runs each
# for a bounded time, starting from its seed corpus in tests/fixtures/fuzz/.
#   scripts/fuzz.sh                 every target, QNL_FUZZ_SECONDS (default 20) each
#   scripts/fuzz.sh NAME...         only these targets (NAME as in tests/fuzz/NAME_fuzz.cpp)
# New inputs go to build-fuzz/corpus/NAME; a crash leaves its input in build-fuzz/findings/.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$here/build-fuzz"
seconds="${QNL_FUZZ_SECONDS:-20}"
QNL_EXTRA_PACKAGES="clang libclang-rt-14-dev" bash "$here/scripts/deps.sh"
CC=clang CXX=clang++ BUILD_DIR="$build" bash "$here/scripts/build.sh" -DQNL_FUZZ=ON
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:new_delete_type_mismatch=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
if (($#)); then targets=("$@"); else
  targets=()
  for f in "$here"/tests/fuzz/*_fuzz.cpp; do n="$(basename "$f" _fuzz.cpp)"; targets+=("$n"); done
fi
mkdir -p "$build/findings"
for name in "${targets[@]}"; do
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  echo "== $name ($seconds s)"
  # Memory in use is capped by -rss_limit_mb. A single large request alone is no fault:
  # libarchive reserves 4 GiB for an image whose directory claims that size, and touches none
  # of it (the seed found-directory-claims-4gib.iso), so the per-request cap sits above that.
  (cd "$build/findings" && "$build/tests/${name}_fuzz" -max_total_time="$seconds" -timeout=10 \
      -rss_limit_mb=2048 -malloc_limit_mb=8192 -print_final_stats=1 "$corpus" "$here/tests/fixtures/fuzz/$name" 2>&1) \
    | grep -E '^(INFO: (Running|Seed|Loaded)|#[0-9]+ *(DONE|INITED)|stat::number_of_executed_units|==[0-9]+==ERROR|SUMMARY|.*Test unit written)' || true
  test "${PIPESTATUS[0]}" -eq 0 || { echo "fuzz target $name failed"; exit 1; }
done
