#!/usr/bin/env bash
# Cross-builds the Windows DLL and its test programs and runs them under Wine.
set -euo pipefail
for arg in "$@"; do
  [[ "$arg" == --no-windows ]] && { echo "skipped (--no-windows)"; exit 0; }
done
source "$(dirname "${BASH_SOURCE[0]}")/../common.sh"

dir="$root/build/windows"
configure_and_build "$dir" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DSORN_BUILD_BENCH=OFF
status=0
ctest --test-dir "$dir" --output-on-failure -j "$jobs" || status=$?
# Leave no Wine server behind for the next run or CI.
WINEPREFIX=${SORN_WINEPREFIX:-$root/build/wineprefix} wineserver -k 2>/dev/null || true
exit $status
