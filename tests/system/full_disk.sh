#!/usr/bin/env bash
# A request file that cannot be written whole is not left for the hub.
source "$(dirname "$0")/../support/programs.sh"
source "$(dirname "$0")/../../scripts/demo-config.sh"

demo_config "$work" "$bin/vlrunner$library_suffix"
start vlhub --ignore-requests
head -c 3000000 /dev/zero | tr '\0' x >"$work/body"

# From here on, a write beyond 4 MB of a file fails. The body takes 6 MB as UTF-16.
trap '' XFSZ
ulimit -f 4096
start_host vlrunner

expect_in "a large request" "Situation: HubNotFound" "$(fetch -i --data-binary "@$work/body" "$url?demo")"
expect "request files" "" "$(ls "$work/data/vlIPC/in/demo")"

expect_in "a small request" "Situation: AppNotRunning" "$(fetch -i --data a=1 "$url?demo")"
expect_in "request files" "-1-2.in" "$(ls "$work/data/vlIPC/in/demo")"
stop vlhost 0
