#!/usr/bin/env bash
# Measures one build on the file system of TMPDIR, and prints each sample as a line "name value".
# Its arguments are those of tests/support/programs.sh; run.sh gives it its variables.
#
# What is compared takes turns within each round. Each sample of vlbench comes from a fresh process,
# so that neither size of a body finds a warm heap.
bench=$(dirname "$0")
source "$bench/../tests/support/programs.sh"
source "$bench/../scripts/demo-config.sh"

# The floor and the peer exist only for Linux.
compared() { ((${#emulator[@]} == 0)); }

# figure PROGRAM ARGUMENTS...
figure() {
  run "$@" | tr -d '\r' || fail "$*"
}

# sample NAME PROGRAM ARGUMENTS...
sample() {
  printf '%s ' "$1"
  figure "${@:2}"
}

# load NAME URL THREADS CONNECTIONS SECONDS
load() {
  local output rate latency failed
  output=$(wrk --script "$bench/check.lua" --threads "$3" --connections "$4" --duration "$5" "$2")
  read -r rate latency failed <<<"${output##*$'\n'}"
  printf '%s\n' "$1-rate-$4 $rate" "$1-latency-$4 $latency" "$1-failed $failed"
}

start_neighbours() {
  demo_config "$work" "$bin/vlrunner$library_suffix"
  start vlhub
  for ((instance = 1; instance <= INSTANCES; ++instance)); do
    start vlapp --scripted
    pids[vlapp$instance]=${pids[vlapp]}
    unset 'pids[vlapp]'
  done
}

start_peer() {
  local port=${PEER_PORT:-18089}
  peer_url=http://127.0.0.1:$port/hello
  # The name of a socket must be short, so this one is relative.
  cd "$work"
  start vlpeer peer.socket
  sed "s/@USER@/$(id -un) $(id -gn)/; s/@PORT@/$port/; s/@SOCKET@/peer.socket/" \
    "$bench/nginx.conf" >nginx.conf
  /usr/sbin/nginx -p "$work" -c nginx.conf -e stderr >nginx.log 2>&1 &
  nginx=$!
  # Killed like the other programs, it would leave its workers behind.
  trap 'kill "$nginx" && wait "$nginx" || true; clean_up' EXIT
  eventually test -s nginx.pid
}

measure_cpu() {
  if compared; then sample floor vlfloor "$(mktemp -d -p "$work/data")"; fi
  local all host
  for requests in 64 1; do
    all=$(figure vltimer --measure cpu --in-flight $requests)
    host=$(figure vltimer --measure cpu --in-flight $requests --no-runner)
    echo "host-$requests $host"
    awk "BEGIN { print \"cpu-$requests\", $all - $host }"
  done
}

measure_bodies() {
  for kind in form json multipart; do
    sample $kind-2 vltimer --measure $kind --megabytes 2
    sample $kind-20 vltimer --measure $kind --megabytes 20
    sample $kind-floor-20 vltimer --measure $kind-floor --megabytes 20
  done
  sample entities-8000 vltimer --measure entities --items 8000
  sample entities-80000 vltimer --measure entities --items 80000
  sample port-part vltimer --measure port
  sample port-full vltimer --measure port --full
  sample upload vlbench --measure upload --megabytes 50
  sample reply vlbench --measure reply --megabytes 1024
  sample trickle vlbench --measure trickle
}

# memory KIND MEGABYTES: the growth for one body, and its bound.
memory() {
  local growth bound
  read -r growth bound <<<"$(figure vlbench --measure "$1-memory" --megabytes "$2")"
  printf '%s\n' "$1-memory $growth" "$1-bound $bound"
}

# The memory that a body takes hardly varies, and the echo of a large one takes seconds. The shapes
# whose text is several times their size are measured at half the size.
measure_body_memory() {
  for kind in form encoded json xml field preamble; do memory $kind 64; done
  for kind in utf8 returns short-fields empty-fields brackets text-returns; do memory $kind 32; done
  for kind in cjk-text raw-form json-string json-blanks; do memory $kind 32; done
  memory chunked 64
  memory claimed 100
}

# Each kind of reply that 50 clients wait for and read nothing of.
measure_stalled_clients() {
  for kind in 404-headers 404-bare maitred 200; do
    sample stalled-$kind vlbench --measure stalled-$kind
  done
}

measure_http() {
  if compared; then load peer "$peer_url" 2 64 2; fi
  load runner "$url?demo:hello" 2 64 2
  if compared; then load peer "$peer_url" 1 1 1; fi
  load runner "$url?demo:hello" 1 1 1
}

rounds() {
  for ((round = 0; round < ROUNDS; ++round)); do "$1"; done
}

start_neighbours
rounds measure_cpu
rounds measure_bodies
measure_body_memory
measure_stalled_clients
sample idle vltimer --measure idle

if compared; then start_peer; fi
# Idle workers make the host the bottleneck: the answer-port thread has to wake one for each reply.
start_host vlrunner --threads "$WORKERS"
fetch --output /dev/null "$url?demo:hello" # opens the start gate
rounds measure_http
stop vlhost 0
