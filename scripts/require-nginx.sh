#!/usr/bin/env bash
# Installs nginx if it is missing, without the system service that Debian would start and enable.
set -euo pipefail
[[ ! -x /usr/sbin/nginx ]] || exit 0
as_root=()
((EUID == 0)) || as_root=(sudo)

# While this script gives 101, a package starts no service.
policy=/usr/sbin/policy-rc.d
if [[ ! -e $policy ]]; then
  trap '"${as_root[@]}" rm -f "$policy"' EXIT
  printf '#!/bin/sh\nexit 101\n' | "${as_root[@]}" install /dev/stdin "$policy"
fi
"$(dirname "$0")/require-packages.sh" nginx-light
"${as_root[@]}" /usr/sbin/update-rc.d nginx disable
# The machine's own policy may have let it start.
"${as_root[@]}" /usr/sbin/service nginx stop
