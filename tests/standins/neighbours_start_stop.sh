#!/usr/bin/env bash
# How vlhub and vlapp start, refuse to start, and end.
source "$(dirname "$0")/../support/programs.sh"

unset QuorlsMap
for program in vlhub vlapp; do
  expect_in "help of $program" "Usage: $program" "$(run $program --help)"
  code=0
  said=$(run $program 2>&1) || code=$?
  expect "exit code of $program without a configuration" 1 $code
  expect_in "complaint of $program" "$program: no configuration" "$said"
  expect "lines of that complaint" 1 "$(wc -l <<<"$said")"
done

source "$(dirname "$0")/../../scripts/demo-config.sh"
demo_config "$work" "$bin/vlrunner$library_suffix"

start vlapp
start vlhub
expect_in "first line of vlapp" "vlapp: serving demo" "$(<"$work/vlapp.log")"
expect "heartbeats" 1 "$(find "$work/data/vlIPC" -name 'heartbeat-demo-*.beat' | wc -l)"
stop vlhub 0
stop vlapp 0
expect "files left" "" "$(find "$work/data/vlIPC" -type f)"
