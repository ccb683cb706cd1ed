#!/usr/bin/env bash
# Runs a command against an X server of its own. Xvfb picks a free display
# itself (-displayfd), so tests started side by side never race for the same
# one, as `xvfb-run -a` can.
#   scripts/with-xvfb.sh "SERVER OPTIONS" COMMAND [ARG...]
set -uo pipefail
options=$1
shift
work=$(mktemp -d) || exit 1
mkfifo "$work/display" || exit 1
# shellcheck disable=SC2086  # the options are words for the server
Xvfb -displayfd 3 -nolisten tcp $options 3>"$work/display" 2>"$work/log" &
server=$!
cleanup() {
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
if ! read -r -t 60 display <"$work/display" || [[ -z "$display" ]]; then
  echo "with-xvfb: the X server did not start" >&2
  cat "$work/log" >&2
  exit 1
fi
DISPLAY=":$display" "$@"
status=$?
exit $status
