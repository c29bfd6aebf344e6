#!/usr/bin/env bash
# Runs vlsoak, for ten minutes at most:  soak.sh build/native/bin/vlsoak [OPTIONS...]
#
# The IPC folder gets a small volume that can be filled: a tmpfs in a mount namespace of our own,
# which ends with the run. Where there is none to be had, vlsoak says that it left that fault out.
set -euo pipefail
scripts=$(dirname "$0")
program=$1

if [[ -z ${SOAK_FOLDER:-} ]]; then
  SOAK_FOLDER=$(mktemp -d)
  export SOAK_FOLDER
  trap 'rm -rf "$SOAK_FOLDER"' EXIT
  mkdir "$SOAK_FOLDER/volume"
  for unshare in 'unshare --mount' 'unshare --mount --map-root-user' ''; do
    $unshare true 2>/dev/null && break
  done
  SOAK_UNSHARED=$unshare $unshare "$0" "$@"
  exit
fi

volume=$SOAK_FOLDER/volume
command=("$program" "${@:2}")
if [[ -n $SOAK_UNSHARED ]] && mount -t tmpfs -o size=16m soak "$volume"; then
  [[ $program == *.exe ]] && volume=Z:${volume//\//\\}
  command+=(--small-volume "$volume")
fi

limit=(timeout --foreground --verbose --signal=KILL 600)
if [[ $program == *.exe ]]; then
  # Wine's server opens the files, so it must be one that runs in our namespace.
  VELMOR_WINE_PREFIX=wine-soak "$scripts/with-wine.sh" "${limit[@]}" "$scripts/wine.sh" "${command[@]}"
else
  TMPDIR=$SOAK_FOLDER TSAN_OPTIONS=halt_on_error=1 "${limit[@]}" "${command[@]}"
fi
