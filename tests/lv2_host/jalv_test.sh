#!/usr/bin/env bash
# Sorn.lv2 in jalv, headless, on a JACK server of the test's own with the
# dummy backend: both plug-ins load, take a control value from the command
# line and one typed on the console, run, and quit cleanly with nothing
# logged at error level.
#   jalv_test.sh JACKD JALV LV2_PATH STEREO_URI MONO_URI
set -uo pipefail
jackd=$1 jalv=$2 lv2_path=$3
shift 3
# A server name of our own: tests run side by side, and other users' servers
# are not ours to use.
export JACK_DEFAULT_SERVER="sorn-lv2-test-$$"
export JACK_NO_AUDIO_RESERVATION=1
work=$(mktemp -d) || exit 1
"$jackd" --no-realtime -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
server=$!
cleanup() {
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

status=0
fail() {
  echo "$uri: $1"
  cat "$work/out"
  status=1
}
for uri in "$@"; do
  # The server takes a moment to come up; jalv says so and exits meanwhile.
  ok=0
  for _ in $(seq 40); do
    printf 'threshold = -6\ncontrols\n' |
      LV2_PATH="$lv2_path" SORN_LOG=stderr timeout 30 "$jalv" -n sorn-test -c drive=4.5 "$uri" \
        >"$work/out" 2>&1
    code=$?
    if grep -q '^JACK Name:' "$work/out"; then
      ok=1
      break
    fi
    sleep 0.25
  done
  if (( ! ok )); then
    echo "jalv never reached the JACK server for $uri:"
    cat "$work/out" "$work/jackd.log"
    exit 1
  fi
  (( code == 0 )) || fail "jalv exited with $code"
  grep -q '^Plugin: *'"$uri"'$' "$work/out" || fail "another plug-in loaded"
  grep -q '^drive = 4.500000$' "$work/out" || fail "drive from the command line missing"
  grep -q 'threshold = -6.000000$' "$work/out" || fail "the typed threshold missing"
  grep -q '^bypass = 1.000000$' "$work/out" || fail "the enabled port is not on"
  ! grep -q 'ERROR' "$work/out" || fail "errors logged"
done
(( status == 0 )) && echo "jalv ran $# plug-ins"
exit $status
