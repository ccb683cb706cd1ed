#!/usr/bin/env bash
# Sorn's editor in jalv's GTK window (the X11 UI embedded through suil), on
# the X server the caller gives (scripts/with-xvfb.sh) and a JACK server of
# the test's own with the dummy backend: the editor opens in the host's
# window with nothing logged at error level, and jalv quits cleanly.
#   jalv_ui_test.sh JACKD JALV_GTK LV2_PATH PLUGIN_URI
set -uo pipefail
jackd=$1 jalv=$2 lv2_path=$3 uri=$4
export JACK_DEFAULT_SERVER="sorn-lv2-ui-test-$$"
export JACK_NO_AUDIO_RESERVATION=1
work=$(mktemp -d) || exit 1
"$jackd" --no-realtime -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
server=$!
host=
cleanup() {
  [[ -n "$host" ]] && kill "$host" 2>/dev/null
  kill "$server" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

opened="Editor: open as an LV2 UI"
for _ in $(seq 40); do
  LV2_PATH="$lv2_path" SORN_LOG=stderr SORN_LOG_LEVEL=trace XDG_CONFIG_HOME="$work/config" \
    "$jalv" "$uri" >"$work/out" 2>&1 &
  host=$!
  # Until the editor opens, jalv gives up (no JACK server yet), or time runs out.
  for _ in $(seq 120); do
    grep -q "$opened" "$work/out" && break
    kill -0 "$host" 2>/dev/null || break
    sleep 0.25
  done
  grep -q "$opened" "$work/out" && break
  # Not open: jalv found no JACK server yet and quit, or hangs; try again.
  kill "$host" 2>/dev/null
  wait "$host" 2>/dev/null
  host=
  sleep 0.25
done
if ! grep -q "$opened" "$work/out"; then
  echo "the editor did not open in jalv:"
  cat "$work/out"
  exit 1
fi
# Frames drawn for a moment, then jalv asked to quit as Ctrl-C does.
sleep 1
kill -INT "$host"
wait "$host"
code=$?
host=
if grep -q 'ERROR' "$work/out"; then
  echo "errors logged:"
  cat "$work/out"
  exit 1
fi
grep "$opened" "$work/out"
(( code == 0 )) || { echo "jalv exited with $code"; cat "$work/out"; exit 1; }
