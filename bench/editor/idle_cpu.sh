#!/usr/bin/env bash
# CPU that sorn-preview's window takes while nothing happens: a silent file
# looping (audio flowing, meters settled), no pointer or keys, on an X server
# of its own (Mesa's software renderer). Prints the share of one core over
# the measured seconds, from the process's own user + system ticks.
#   bench/editor/idle_cpu.sh [SORN_PREVIEW] [SECONDS] [-- PREVIEW OPTIONS...]
# Without options the file is ten seconds of digital silence at 48 kHz.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
preview=${1:-$here/build/release/tools/preview/sorn-preview}
seconds=${2:-5}
shift $(($# < 2 ? $# : 2))
[[ ${1:-} == -- ]] && shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$work/silence.wav" <<'PY'
import sys, wave
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(2); w.setsampwidth(2); w.setframerate(48000)
    w.writeframes(bytes(4 * 48000 * 10))
PY
args=("$@")
[[ ${#args[@]} -eq 0 ]] && args=(--input "$work/silence.wav")
measure() {
  local preview=$1 seconds=$2
  shift 2
  LIBGL_ALWAYS_SOFTWARE=1 "$preview" --no-update-check "$@" >/dev/null 2>&1 &
  local pid=$!
  sleep 8  # start-up and the meters falling to silence (6 s) are not idle
  local hz ticks0 ticks1
  hz=$(getconf CLK_TCK)
  ticks0=$(awk '{print $14 + $15}' "/proc/$pid/stat")
  sleep "$seconds"
  ticks1=$(awk '{print $14 + $15}' "/proc/$pid/stat")
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  awk -v t=$((ticks1 - ticks0)) -v hz="$hz" -v s="$seconds" \
    'BEGIN { printf "sorn-preview idle: %.1f %% of a core over %d s\n", 100 * t / hz / s, s }'
}
export -f measure
"$here/scripts/with-xvfb.sh" "-screen 0 1600x1000x24" \
  bash -c 'measure "$@"' _ "$preview" "$seconds" "${args[@]}"
