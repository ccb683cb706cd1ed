#!/usr/bin/env bash
# Cross-builds the Windows DLL and its test programs and runs them under Wine.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../common.sh"
if ! wants_windows "$@"; then echo "skipped (--no-windows)"; exit 0; fi

dir="$root/build/windows"
build_windows
status=0
ctest --test-dir "$dir" --output-on-failure -j "$jobs" || status=$?
# Leave no Wine server behind for the next run or CI.
WINEPREFIX=${SORN_WINEPREFIX:-$root/build/wineprefix} wineserver -k 2>/dev/null || true
exit $status
