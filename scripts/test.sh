#!/usr/bin/env bash
# Installs what is needed, builds, and runs the test suite.
#   scripts/test.sh                      plain build in build/
#   scripts/test.sh address,undefined    AddressSanitizer + UBSan build in build-asan/
#   scripts/test.sh thread               ThreadSanitizer build in build-tsan/, threaded suites only
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
sanitize="${1:-}"
bash "$here/scripts/deps.sh"
case "$sanitize" in
  "") build="$here/build"; filter=() ;;
  thread) build="$here/build-tsan"; filter=(-R Concurrency) ;;
  *) build="$here/build-asan"; filter=() ;;
esac
# Tests on, whatever an earlier configuration of the same folder (the example's) left cached.
BUILD_DIR="$build" bash "$here/scripts/build.sh" -DQNL_SANITIZE="$sanitize" -DQNL_BUILD_TESTS=ON \
  -DQNL_BUILD_BENCH=$([ -z "$sanitize" ] && echo ON || echo OFF)
# log4cxx 1.0 deletes every fixed-window rolling policy through the wrong type (its own
# fault, seen at each re-configuration and at exit); that one check is off, all others on.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:new_delete_type_mismatch=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
cd "$build"
ctest --output-on-failure --no-tests=error -j "$(nproc)" "${filter[@]}"
