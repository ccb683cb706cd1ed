#!/usr/bin/env bash
# Runs a Windows test program under Wine with one quiet prefix under the build
# tree, so repeated runs reuse it (the first Wine start takes seconds).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX=${SORN_WINEPREFIX:-$root/build/wineprefix}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# Console programs need no display; keep Wine from looking for one.
unset DISPLAY
mkdir -p "$WINEPREFIX"
exec wine "$@"
