#!/usr/bin/env bash
# Gathers in dist/ what goes to the web server. Needs a built build/win64.
set -euo pipefail
cd "$(dirname "$0")/.."

rm -rf dist
mkdir -p dist/bin
x86_64-w64-mingw32-strip -o dist/bin/vlrunner.dll build/win64/bin/vlrunner.dll
cp examples/web.config dist/bin/
cp -r examples/config dist/
find dist -type f | sort
