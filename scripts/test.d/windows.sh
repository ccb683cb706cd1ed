#!/usr/bin/env bash
# Cross-builds the Windows DLL and its test programs and runs them under Wine.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../common.sh"
if ! wants_windows "$@"; then echo "skipped (--no-windows)"; exit 0; fi

dir="$root/build/windows"
export WINEPREFIX=${SORN_WINEPREFIX:-$root/build/wineprefix}
mkdir -p "$WINEPREFIX"
# One server for the whole pass: a server that lingers after the build's test
# discovery and exits while the first tests connect kills them at start-up.
# Leave no Wine server behind for the next run or CI.
trap 'wineserver -k 2>/dev/null || true' EXIT
wineserver -p
build_windows
ctest --test-dir "$dir" --output-on-failure -j "$jobs"
