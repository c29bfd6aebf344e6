# Sourced by the test scripts that drive the built programs with curl. CTest calls such a script as
#
#   script BINARY_FOLDER PROGRAM_SUFFIX LIBRARY_SUFFIX [EMULATOR]
#
# (see velmor_script_test). The script gets a folder of its own, $work; when it ends, that folder
# and the programs that it started are gone.
set -euo pipefail

bin=$1
program_suffix=$2
library_suffix=$3
emulator=("${@:4}")

work=$(mktemp -d)
export VELMOR_OBJECT_DIR=$work/objects
mkdir "$VELMOR_OBJECT_DIR"
declare -A pids

clean_up() {
  for name in "${!pids[@]}"; do
    kill -KILL "${pids[$name]}" 2>/dev/null || true
    wait "${pids[$name]}" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap clean_up EXIT

fail() {
  echo "FAILED: $*" >&2
  tail -n 20 "$work"/*.log >&2
  exit 1
}

# expect WHAT EXPECTED ACTUAL
expect() {
  [[ $3 == "$2" ]] || fail "$1: expected '$2', got '$3'"
}

# expect_in WHAT PART TEXT
expect_in() {
  [[ $3 == *"$2"* ]] || fail "$1: no '$2' in '$3'"
}

# eventually COMMAND...: waits until it succeeds. The limit only ends a failing test.
eventually() {
  local limit=$((SECONDS + 60))
  until "$@"; do
    ((SECONDS < limit)) || fail "never came true: $*"
    sleep 0.05
  done
}

# run PROGRAM ARGUMENTS...: runs a built program to its end.
run() {
  "${emulator[@]}" "$bin/$1$program_suffix" "${@:2}"
}

# start PROGRAM ARGUMENTS...: starts a built program, with its output in $work/PROGRAM.log, and
# waits for its first line.
start() {
  : >"$work/$1.log"
  "${emulator[@]}" "$bin/$1$program_suffix" "${@:2}" >>"$work/$1.log" 2>&1 &
  pids[$1]=$!
  eventually grep -q "^$1: " "$work/$1.log"
}

# stop PROGRAM EXIT_CODE: interrupts it, and expects it to end with that code.
stop() {
  local code=0
  kill -INT "${pids[$1]}"
  wait "${pids[$1]}" || code=$?
  unset "pids[$1]"
  expect "exit code of $1" "$2" "$code"
}

# start_host LIBRARY OPTIONS...: starts vlhost on a free port with a built library; sets $port and
# $url.
start_host() {
  start vlhost --port 0 --library "$bin/$1$library_suffix" "${@:2}"
  [[ $(<"$work/vlhost.log") =~ http://127.0.0.1:([0-9]+)/vlrunner.dll ]] || fail "vlhost did not start"
  url=${BASH_REMATCH[0]}
  port=${BASH_REMATCH[1]}
}

# curl, whatever the user's settings and proxies.
fetch() {
  curl --disable --silent --show-error --noproxy '*' --max-time 60 "$@"
}
