#!/usr/bin/env bash
# Sets up this machine, builds Sorn and runs its main job.
#   --no-windows   skip the Windows cross-build
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

"$root/scripts/setup.sh" "$@"
configure_and_build "$root/build/release" -DCMAKE_BUILD_TYPE=Release

# The main job: the limiter's own speed, stereo frames at 48 kHz.
"$root/build/release/bench/dsp/sorn-bench-dsp" --benchmark_min_time=0.2
