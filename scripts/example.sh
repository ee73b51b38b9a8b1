#!/usr/bin/env bash
# Installs what is needed, builds, and runs the example host on the bundled configuration.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/deps.sh"
BUILD_DIR="${BUILD_DIR:-$here/build}" bash "$here/scripts/build.sh" -DQNL_BUILD_EXAMPLES=ON -DQNL_BUILD_TESTS=OFF -DQNL_BUILD_BENCH=OFF
exec "${BUILD_DIR:-$here/build}/examples/quenlar_example_host" "$@"
