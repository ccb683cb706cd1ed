#!/usr/bin/env bash
# Sets up this machine, builds Sorn and runs its main job.
#   --no-windows   skip the Windows cross-build
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

"$root/scripts/setup.sh" "$@"
configure_and_build "$root/build/release" -DCMAKE_BUILD_TYPE=Release
# Sorn.clap into ~/.clap and Sorn.vst3 into ~/.vst3, where Linux hosts look.
cmake --install "$root/build/release" >/dev/null
echo "installed the Linux plug-ins into ~/.clap and ~/.vst3"

if wants_windows "$@"; then
  build_windows
  echo "Windows bundles: $root/build/windows/windows (Sorn.clap, Sorn.vst3, zip)"
fi

# The main job: the limiter's own speed, stereo frames at 48 kHz.
"$root/build/release/bench/dsp/sorn-bench-dsp" --benchmark_min_time=0.2
