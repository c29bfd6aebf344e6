#!/usr/bin/env bash
# The library exports its three functions and no others, and the DLL needs nothing but Windows.
source "$(dirname "$0")/../support/programs.sh"

library=$bin/vlrunner$library_suffix
if [[ $library_suffix == .dll ]]; then
  x86_64-w64-mingw32-objdump -p "$library" >"$work/headers.log"
  exports=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^\t\[ *[0-9]*\] //p' "$work/headers.log")
  imports=$(sed -n 's/^\tDLL Name: //p' "$work/headers.log" | tr A-Z a-z | sort | xargs)
  expect "imports" "advapi32.dll kernel32.dll msvcrt.dll ws2_32.dll" "$imports"
else
  exports=$(nm --dynamic --defined-only --format=just-symbols "$library")
fi
expect "exports" "GetExtensionVersion HttpExtensionProc TerminateExtension" "$(xargs <<<"$exports")"
