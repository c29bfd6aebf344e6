#!/usr/bin/env bash
# The library exports its three functions and no others. The DLL needs nothing but Windows, has ASLR
# and DEP on, and names its version.
source "$(dirname "$0")/../support/programs.sh"

library=$bin/vlrunner$library_suffix
exports="GetExtensionVersion HttpExtensionProc TerminateExtension"

one_line() { LC_ALL=C sort | xargs; }

if [[ $library != *.dll ]]; then
  expect exports "$exports" "$(nm --dynamic --defined-only --just-symbols "$library" | one_line)"
  exit
fi

headers=$(x86_64-w64-mingw32-objdump --private-headers "$library")
expect_in format "file format pei-x86-64" "$headers"
expect exports "$exports" \
  "$(sed -n '/^\[Ordinal\/Name Pointer\]/,/^$/s/^\t.* //p' <<<"$headers" | one_line)"
expect "exports, also those without a name" 3 "$(grep -c 'Export RVA' <<<"$headers")"
expect imports "ADVAPI32.dll KERNEL32.dll WS2_32.dll msvcrt.dll" \
  "$(sed -n 's/^\tDLL Name: //p' <<<"$headers" | one_line)"
for protection in DYNAMIC_BASE HIGH_ENTROPY_VA NX_COMPAT "PE File Base Relocations"; do
  grep -q "$protection" <<<"$headers" || fail "no $protection"
done

[[ $(<"$(dirname "$0")/../../src/vlrun/vlVersion.h") =~ \"v([0-9]+)\.([0-9]+)\" ]] || fail "no version"
major=${BASH_REMATCH[1]} minor=${BASH_REMATCH[2]}
resource=$(x86_64-w64-mingw32-windres --output-format rc "$library")
for line in {FILE,PRODUCT}"VERSION $major, $minor, 0, 0" \
  \"{File,Product}"Version\", \"$major.$minor\""; do
  expect_in "version resource" "$line" "$resource"
done
