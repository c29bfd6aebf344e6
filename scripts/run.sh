#!/usr/bin/env bash
# Runs the demo until Ctrl-C: vlhub, vlapp and vlhost as separate processes, on a fresh copy of the
# sample configuration. The argument is the build: native or win64.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/demo-config.sh

build=$1
bin=$PWD/build/$build/bin
folder=$PWD/build/$build/demo
if [[ $build == win64 ]]; then
  launcher=(scripts/wine.sh) suffix=.exe runner=$bin/vlrunner.dll
else
  launcher=() suffix='' runner=$bin/vlrunner.so
fi

# A second demo would take the first one's files away.
exec {lock}>"$folder.lock"
flock --nonblock "$lock" || { echo "This demo is running already." >&2; exit 1; }

rm -rf "$folder"
demo_config "$folder" "$runner"
export VELMOR_OBJECT_DIR=$folder/objects
mkdir "$VELMOR_OBJECT_DIR"

declare -A pids
stop_all() {
  trap '' INT TERM
  for name in vlhost vlapp vlhub; do
    [[ -v pids[$name] ]] || continue
    kill "${pids[$name]}" 2>/dev/null || true
    wait "${pids[$name]}" 2>/dev/null || true
  done
}
trap stop_all EXIT
trap 'exit 0' INT TERM

# start PROGRAM ARGUMENTS...: starts it and waits for the line in which it says that it is ready.
start() {
  local name=$1 output
  exec {output}< <(exec "${launcher[@]}" "$bin/$name$suffix" "${@:2}" {lock}>&-)
  pids[$name]=$!
  read -r -u "$output" ready || exit 1
  ready=${ready%$'\r'}
  echo "$ready"
  cat <&"$output" {lock}>&- &
}

start vlhub
start vlapp
start vlhost --port "${PORT:-8080}" --library "$runner"
[[ $ready =~ http://[^\ ]*/vlrunner\.dll ]]
url=${BASH_REMATCH[0]}

cat <<END

Try:
  $url?demo          the demo, with links to everything else
  $url?demo:echo     the request file, as the application got it
  $url?stopped       the page for an application that is not running
  $url?r:echo        the runner's status page

Configuration and logs are in ${folder#"$PWD"/}. Ctrl-C stops everything.
END

# One of them ending leaves the others running.
for pid in "${pids[@]}"; do
  wait "$pid" || true
done
