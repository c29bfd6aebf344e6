#!/usr/bin/env bash
# Runs a command while a Wine server is up, so that each Windows program starts at once.
# A server that this script started is stopped afterwards.
set -euo pipefail
scripts=$(dirname "$0")
source "$scripts/wine-env.sh"
mkdir -p "$WINEPREFIX"

# Wine's own background programs must not inherit our output, or its reader would wait for them.
if wineserver --persistent </dev/null >/dev/null 2>&1; then
  trap 'wineserver --kill; wineserver --wait' EXIT
fi
"$scripts/wine.sh" cmd /c exit </dev/null >/dev/null 2>&1

# Signals are for the command, so that it ends in order and the server goes after it. Ctrl-C reaches
# it by itself.
env --default-signal=INT,QUIT "$@" <&0 &
command=$!
trap 'kill $command 2>/dev/null || true' TERM HUP
trap : INT
while kill -0 $command 2>/dev/null; do wait $command || true; done
trap '' INT TERM HUP
wait $command
