# Sourced: the environment of the project's own Wine prefix.
WINEPREFIX=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/${VELMOR_WINE_PREFIX:-wine}
export WINEPREFIX
export WINEDEBUG=-all
export WINEDLLOVERRIDES='mscoree,mshtml=;winedbg.exe=d'
# Wine takes the encoding of file names, and the ANSI code page (1252 here), from the locale.
export LC_ALL=C.UTF-8
unset DISPLAY
# Whether programs may start with a fixed memory layout (wine.sh tells why). Tested once, and passed
# on to every program below.
if [ -z "${VELMOR_WINE_FIXED_LAYOUT:-}" ]; then
  VELMOR_WINE_FIXED_LAYOUT=no
  if setarch --addr-no-randomize true 2>/dev/null; then VELMOR_WINE_FIXED_LAYOUT=yes; fi
  export VELMOR_WINE_FIXED_LAYOUT
fi
