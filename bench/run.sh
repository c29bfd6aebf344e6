#!/usr/bin/env bash
# Measures the Linux build on the disk and on tmpfs, and the DLL under Wine, and prints one table.
# It takes about four minutes, and wants the machine to itself. The samples stay in build/bench/.
set -euo pipefail
cd "$(dirname "$0")/.."
export LC_ALL=C ROUNDS=${ROUNDS:-5} INSTANCES=${INSTANCES:-2} WORKERS=${WORKERS:-4}
samples=$PWD/build/bench
mkdir -p "$samples"
read -r load_before _ </proc/loadavg

# measure COLUMN FOLDER COMMAND...
measure() {
  echo "Measuring: $1" >&2
  TMPDIR=$2 timeout --foreground 300 "${@:3}" |
    sort --key=1,1 --key=2g >"$samples/$1"
}
measure disk "$samples" "$PWD/bench/measure.sh" "$PWD/build/native/bin" '' .so
measure tmpfs /dev/shm "$PWD/bench/measure.sh" "$PWD/build/native/bin" '' .so
ROUNDS=3 measure wine "$samples" scripts/with-wine.sh \
  "$PWD/bench/measure.sh" "$PWD/build/win64/bin" .exe .dll "$PWD/scripts/wine.sh"

disk=$(findmnt --noheadings --output FSTYPE --target "$samples")
cat <<END

Medians of $ROUNDS rounds (Wine: 3). $(nproc) cores, load average $load_before before the run.
Instances of vlapp: $INSTANCES. Workers of vlhost: $WORKERS.
The peer: nginx with 2 workers and 2 libfcgi processes.
The host's share is what a request costs with an extension that does nothing. Idle time is the whole
process's. The Wine server's time is not counted.
Each body is timed in a fresh process that does not count the heap, up to the hand-off; its floor is
the time to turn the same bytes into UTF-16 once. The memory for a body of 64 MiB (32 MiB
for the last ten) is measured once, in a fresh process, to the size of the body, which was in memory
before. It is counted as the heap hands it out, touched or not: on Linux all that the process's
operator new gives, on Windows what the runner's DLL takes from the C runtime; and what the runner
commits beside the heap. Its bound is 1.25 and the UTF-16 text of the request file, to the size of
the body; for the claimed body, 1.25 of what was sent.

END
awk -v disk="$disk" -f bench/table.awk "$samples"/{disk,tmpfs,wine}
