#!/usr/bin/env bash
# Installs the built library into a temporary prefix, builds a consumer against the CMake
# package and against pkg-config, and runs both.
set -euo pipefail
build="$1"; source="$2"
work="$(mktemp -d)"; trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
cmake -S "$source/tests/consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/consumer" >/dev/null
config="$work/prefix/share/QuenlarUtility/log4cxx.xml"
LD_LIBRARY_PATH="$work/prefix/lib" "$work/consumer/consumer" "$config" "$work/logs-cmake"
PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig" c++ -std=c++17 "$source/tests/consumer/main.cpp" \
  $(PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig" pkg-config --cflags --libs QuenlarUtility) -o "$work/consumer-pc"
LD_LIBRARY_PATH="$work/prefix/lib" "$work/consumer-pc" "$config" "$work/logs-pc"
# Every installed header stands on its own with nothing but the installed tree.
for header in "$work/prefix/include/QuenlarUtility/"*.h; do
  printf '#include "%s"\n' "$(basename "$header")" |
    c++ -std=c++17 -fsyntax-only -x c++ -I"$work/prefix/include/QuenlarUtility" - ||
    { echo "installed header does not compile alone: $(basename "$header")"; exit 1; }
done
echo "installed headers: $(ls "$work/prefix/include/QuenlarUtility" | wc -l), each compiles alone"
# A consumer cannot link what the library keeps hidden, so no installed header declares it:
# the library's own functions live in headers that are not installed.
if grep -l -e 'visibility("hidden")' -e 'QNL_HIDDEN' "$work/prefix/include/QuenlarUtility/"*.h; then
  echo "installed headers above declare hidden functions"; exit 1
fi
