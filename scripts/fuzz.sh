#!/usr/bin/env bash
# Runs the libFuzzer targets of build/fuzz side by side, each on one core and for its own time.
#
#   FUZZ_TARGET=xml    only this target
#   FUZZ_SECONDS=30    this long, in place of the table's time
#
# Target x is the program x_fuzz. It starts from tests/fuzz/seeds/x/, and uses tests/fuzz/x.dict if
# there is one. Its log, its corpus and the inputs that failed are kept in build/fuzz/runs/x/.
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A seconds=(
  [reply]=600
  [request]=600
  [xml]=300
  [xpath]=300
)

fuzz() {
  local target=$1 run=build/fuzz/runs/$1 options=()
  mkdir -p "$run/corpus" "$run/findings"
  [[ -f tests/fuzz/$target.dict ]] && options+=("-dict=tests/fuzz/$target.dict")
  exec "build/fuzz/bin/${target}_fuzz" "${options[@]}" \
    -max_total_time="${FUZZ_SECONDS:-${seconds[$target]}}" -timeout=20 \
    -artifact_prefix="$run/findings/" "$run/corpus" "tests/fuzz/seeds/$target" >"$run/log" 2>&1
}

targets=("${!seconds[@]}")
if [[ -n ${FUZZ_TARGET:-} ]]; then
  if [[ -z ${seconds[$FUZZ_TARGET]:-} ]]; then
    echo "No fuzz target $FUZZ_TARGET; there are: ${targets[*]}" >&2
    exit 2
  fi
  targets=("$FUZZ_TARGET")
fi

declare -A running=()
trap '((${#running[@]} == 0)) || kill "${running[@]}" 2>/dev/null' EXIT
for target in "${targets[@]}"; do
  echo "$target: fuzzing for ${FUZZ_SECONDS:-${seconds[$target]}} s"
  fuzz "$target" &
  running[$target]=$!
done

status=0
for target in "${targets[@]}"; do
  log=build/fuzz/runs/$target/log
  if wait "${running[$target]}"; then
    echo "$target: clean. $(grep '^Done ' "$log")"
  else
    tail -n 60 "$log"
    echo "$target: FAILED; see $log"
    status=1
  fi
  unset "running[$target]"
done
exit $status
