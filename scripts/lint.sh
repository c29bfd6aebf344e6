#!/usr/bin/env bash
# Checks the layout of every source file, and runs clang-tidy over what the Linux build compiles
# outside the tests. Needs a configured build/native.
set -euo pipefail
cd "$(dirname "$0")/.."

find src standins tests bench \( -name '*.h' -o -name '*.cpp' \) -print0 |
  xargs -0 clang-format --dry-run --Werror

log=build/clang-tidy.log
if ! run-clang-tidy -quiet -p build/native -j "${JOBS:-$(nproc)}" -extra-arg=-Wno-unknown-warning-option \
  "^$PWD/(src|standins)/" >"$log" 2>&1; then
  grep -vE 'clang-tidy.* -p=|warnings? generated' "$log"
  exit 1
fi
echo "Format and clang-tidy: clean"
