#!/usr/bin/env bash
# The demo of `make run` and `make run-dll`: it serves, names a taken port, and ends in order.
source "$(dirname "$0")/../support/programs.sh"

demo=("$(dirname "$0")/../../scripts/run.sh" "$(basename "$(dirname "$bin")")" "$work")
stopped() { [[ $(grep -c ': stopped' "$work/demo.log") == "$1" ]]; }

start_host test_extension
PORT=$port "${demo[@]}" >"$work/demo.log" 2>&1 && fail "it started on a taken port"
expect_in "complaint" "port $port: it is taken" "$(<"$work/demo.log")"
eventually stopped 2
stop vlhost 0

: >"$work/demo.log"
PORT=0 "${demo[@]}" >>"$work/demo.log" 2>&1 &
script=$!
# Killing the script would leave its programs behind.
trap 'kill $script 2>/dev/null && wait $script || true; clean_up' EXIT
eventually grep -q Ctrl-C "$work/demo.log"
url=$(grep -om1 'http://[^ ]*/vlrunner.dll' "$work/demo.log")
expect "page" 1024 "$(fetch "$url?demo:hello" | wc -c)"

kill $script
wait $script
trap clean_up EXIT
eventually stopped 3
