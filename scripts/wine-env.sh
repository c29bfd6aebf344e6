# Sourced: the environment of the project's own Wine prefix.
WINEPREFIX=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/${VELMOR_WINE_PREFIX:-wine}
export WINEPREFIX
export WINEDEBUG=-all
export WINEDLLOVERRIDES='mscoree,mshtml=;winedbg.exe=d'
# Wine takes the encoding of file names, and the ANSI code page (1252 here), from the locale.
export LC_ALL=C.UTF-8
unset DISPLAY
