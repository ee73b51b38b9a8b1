#!/usr/bin/env bash
# Builds every fuzz target with clang's libFuzzer (ASan + UBSan) into build-fuzz/ and runs each
# for a bounded time, starting from its seed corpus in tests/fixtures/fuzz/.
#   scripts/fuzz.sh                 every target, QNL_FUZZ_SECONDS (default 20) each
#   scripts/fuzz.sh NAME...         only these targets (NAME as in tests/fuzz/NAME_fuzz.cpp)
# New inputs go to build-fuzz/corpus/NAME; a crash leaves its input in build-fuzz/findings/.
# Each run ends with a line of its executions and exec/s (a summary of all of them after the
# last); libFuzzer's whole output is kept in build-fuzz/logs/NAME.log.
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
mkdir -p "$build/findings" "$build/logs"
summary=()
for name in "${targets[@]}"; do
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  echo "== $name ($seconds s)"
  # Memory in use is capped by -rss_limit_mb. A single large request alone is no fault:
  # libarchive reserves 4 GiB for an image whose directory claims that size, and touches none
  # of it (the seed found-directory-claims-4gib.iso), so the per-request cap sits above that.
  # A target's own libFuzzer flags, one a line, in tests/fuzz/NAME_fuzz.options ('#' starts a comment).
  flags=()
  options="$here/tests/fuzz/${name}_fuzz.options"
  if [[ -f "$options" ]]; then mapfile -t flags < <(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$options"); fi
  log="$build/logs/$name.log"
  status=0
  (cd "$build/findings" && "$build/tests/${name}_fuzz" -max_total_time="$seconds" -timeout=10 \
      -rss_limit_mb=2048 -malloc_limit_mb=8192 -print_final_stats=1 ${flags[@]+"${flags[@]}"} \
      "$corpus" "$here/tests/fixtures/fuzz/$name" >"$log" 2>&1) \
    || status=$?
  grep -E '^(INFO: (Running|Seed|Loaded)|#[0-9]+ *(DONE|INITED)|stat::number_of_executed_units|==[0-9]+==ERROR|SUMMARY|.*Test unit written)' "$log" || true
  test "$status" -eq 0 || { echo "fuzz target $name failed (whole output: $log)"; exit 1; }
  # The rate over the run: executed units over the seconds libFuzzer reports ("Done N runs in
  # T second(s)"), which count from its start, seed loading included.
  units="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
  ran="$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -n 1)"
  rate="?"
  if [[ "$units" =~ ^[0-9]+$ && "$ran" =~ ^[0-9]+$ ]] && ((ran > 0)); then rate=$((units / ran)); fi
  line="$name: ${units:-?} executions in ${ran:-?} s, $rate exec/s"
  echo "== $line"
  summary+=("$line")
done
if ((${#summary[@]} > 1)); then
  echo "== summary"
  printf '%s\n' "${summary[@]}"
fi
