#!/usr/bin/env bash
# Runs one Windows program in the project's Wine prefix.
#
# This Wine has no preloader to hold Windows' fixed addresses before Linux lays out the process.
# With a random layout the loader's heap now and then covers the shared user data, and the program
# dies before it starts ("failed to map the shared user data", exit code 1). A fixed layout never
# does, and the programs that it starts inherit it. Where the layout cannot be fixed, it stays.
source "$(dirname "$0")/wine-env.sh"
fixed_layout=()
if [ "$VELMOR_WINE_FIXED_LAYOUT" = yes ]; then fixed_layout=(setarch --addr-no-randomize); fi
exec "${fixed_layout[@]}" /usr/lib/wine/wine64 "$@"
