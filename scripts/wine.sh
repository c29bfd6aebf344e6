#!/usr/bin/env bash
# Runs one Windows program in the project's Wine prefix.
source "$(dirname "$0")/wine-env.sh"
exec /usr/lib/wine/wine64 "$@"
