#!/usr/bin/env bash
# Runs a Windows test program under Wine with one quiet prefix under the build
# tree, so repeated runs reuse it (the first Wine start takes seconds).
#
# A Wine client that connects while the server is shutting down dies before
# the program starts, failing without a word. Such a start (non-zero exit and
# no output at all) is retried twice; every program here prints something when
# it fails, so a real failure still fails.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX=${SORN_WINEPREFIX:-$root/build/wineprefix}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# Console programs need no display; keep Wine from looking for one.
unset DISPLAY
mkdir -p "$WINEPREFIX"

out=$(mktemp) && err=$(mktemp) || exit 1
trap 'rm -f "$out" "$err"' EXIT
for attempt in 1 2 3; do
  wine "$@" >"$out" 2>"$err"
  status=$?
  if [[ $status -eq 0 || -s "$out" || -s "$err" || $attempt -eq 3 ]]; then break; fi
  echo "wine-run: $1 exited with $status before printing anything; starting it again" >&2
done
cat "$out"
cat "$err" >&2
exit $status
