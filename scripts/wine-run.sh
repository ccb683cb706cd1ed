#!/usr/bin/env bash
# Runs a Windows test program under Wine with one quiet prefix under the build
# tree, so repeated runs reuse it (the first Wine start takes seconds).
#
# A Wine client that connects while the server is shutting down dies before
# the program starts, failing without a word. Such a start (non-zero exit and
# no output at all) is retried twice; every program here prints something when
# it fails, so a real failure still fails.
#
# Wine's own loader process can also trip glibc's exit-time assertion
# ("Inconsistency detected by ld.so: dl-fini.c") after the program has
# finished; the exit status then says nothing about the program. Such a run is
# retried the same way, and the last attempt's result stands.
#
# Options before the program: --display keeps DISPLAY (window tests under
# Xvfb); --stop-server stops the prefix's Wine server afterwards, so it never
# outlives the X server it talks to.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
keep_display=0 stop_server=0
while [[ $# -gt 0 ]]; do
  case $1 in
    --display) keep_display=1 ;;
    --stop-server) stop_server=1 ;;
    *) break ;;
  esac
  shift
done
export WINEPREFIX=${SORN_WINEPREFIX:-$root/build/wineprefix}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# Console programs need no display; keep Wine from looking for one.
if [[ $keep_display -eq 0 ]]; then unset DISPLAY; fi
mkdir -p "$WINEPREFIX"

out=$(mktemp) && err=$(mktemp) || exit 1
trap 'rm -f "$out" "$err"' EXIT
for attempt in 1 2 3; do
  wine "$@" >"$out" 2>"$err"
  status=$?
  if [[ $status -eq 0 || $attempt -eq 3 ]]; then break; fi
  if [[ ! -s "$out" && ! -s "$err" ]]; then
    echo "wine-run: $1 exited with $status before printing anything; starting it again" >&2
  elif grep -q 'Inconsistency detected by ld.so' "$err" "$out"; then
    echo "wine-run: Wine's loader failed at exit after $1 (status $status); starting it again" >&2
  else
    break
  fi
done
if [[ $stop_server -eq 1 ]]; then wineserver -k 2>/dev/null; fi
cat "$out"
cat "$err" >&2
exit $status
