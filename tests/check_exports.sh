#!/usr/bin/env bash
# The shared library's dynamic symbol table is exactly the list in exports.txt: every
# exported function, variable, vtable and type information, demangled. A lost export fails,
# and so does a leaked one.
#   check_exports.sh LIBRARY            compare
#   check_exports.sh LIBRARY --write    rewrite exports.txt from LIBRARY (then review the diff)
set -euo pipefail
lib="$1"
golden="$(dirname "$0")/exports.txt"
actual="$(nm -D --defined-only "$lib" | awk '{print $3}' | sed 's/@.*//' | c++filt | LC_ALL=C sort -u)"
if [ "${2:-}" = "--write" ]; then
  printf '%s\n' "$actual" >"$golden"
  exit 0
fi
expected="$(LC_ALL=C sort -u "$golden")"
if [ "$actual" != "$expected" ]; then
  echo "exported symbols differ from $golden (< missing, > not listed):"
  diff <(printf '%s\n' "$expected") <(printf '%s\n' "$actual") | grep '^[<>]' || true
  exit 1
fi
echo "exports: $(wc -l <<<"$actual") symbols, exactly the listed interface"
