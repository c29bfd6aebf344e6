#!/usr/bin/env bash
# Runs the demo until Ctrl-C: vlhub, vlapp and vlhost as separate processes, on a fresh copy of the
# sample configuration.
#
#   run.sh BUILD [FOLDER]
#
# BUILD is native or win64. The files go to demo/ in FOLDER, a full path; by default build/BUILD.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/demo-config.sh

build=$1
bin=$PWD/build/$build/bin
folder=${2:-$PWD/build/$build}/demo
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
runs() { kill -0 "${pids[$1]}" 2>/dev/null; }
ignore_signals() { trap '' INT TERM HUP; }

# Under Wine only SIGINT lets a program end in order. One that has not after ten seconds is killed.
stop() {
  local limit=$((SECONDS + 10))
  kill -INT "${pids[$1]}" 2>/dev/null || return 0
  while runs "$1"; do
    ((SECONDS < limit)) || kill -KILL "${pids[$1]}" 2>/dev/null || true
    sleep 0.05
  done
}

stop_all() {
  ignore_signals
  for name in vlhost vlapp vlhub; do
    if [[ -v pids[$name] ]]; then stop "$name"; fi
  done
}
trap stop_all EXIT
trap 'ignore_signals; exit 0' INT TERM HUP

# start PROGRAM ARGUMENTS...: starts it and waits for the line in which it says that it is ready.
start() {
  local name=$1 output
  exec {output}< <(exec "${launcher[@]}" "$bin/$name$suffix" "${@:2}" {lock}>&-)
  pids[$name]=$!
  read -r -u "$output" ready || exit 1
  ready=${ready%$'\r'}
  echo "$ready"
  # Its last words need a reader, also when the whole process group is told to end.
  (ignore_signals && exec cat) <&"$output" {lock}>&- &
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
while ((${#pids[@]} > 0)); do
  sleep 0.5
  for name in "${!pids[@]}"; do
    runs "$name" && continue
    echo "$name has ended." >&2
    unset "pids[$name]"
  done
done
exit 1
