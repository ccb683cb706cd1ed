#!/usr/bin/env bash
# Sets up this machine, builds Sorn and runs its main job.
#   --no-windows   skip the Windows cross-build
#   any other arguments are handed to sorn-render (files to limit, options)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

setup_args=()
render_args=()
for arg in "$@"; do
  case "$arg" in
    --no-windows) setup_args+=("$arg") ;;
    *) render_args+=("$arg") ;;
  esac
done
"$root/scripts/setup.sh" "${setup_args[@]}"
configure_and_build "$root/build/release" -DCMAKE_BUILD_TYPE=Release
# Sorn.clap into ~/.clap and Sorn.vst3 into ~/.vst3, where Linux hosts look:
# the per-user install, into the home of whoever runs this.
cmake --install "$root/build/release" --component user >/dev/null
echo "installed the Linux plug-ins into ~/.clap, ~/.vst3 and ~/.lv2"
# The Debian package (and its SHA-256 sum), for installing elsewhere.
cmake --build "$root/build/release" --target package >/dev/null
echo "Debian package: $root/build/release/packages (sorn_*_amd64.deb)"

if wants_windows "${setup_args[@]}"; then
  build_windows
  echo "Windows bundles: $root/build/windows/windows (Sorn.clap, Sorn.vst3, zip, installer)"
fi

# The limiter's own speed, stereo frames at 48 kHz.
"$root/build/release/bench/dsp/sorn-bench-dsp" --benchmark_min_time=0.2

# The main job: Sorn on its built-in demo clip, written to sorn-demo.wav, with
# its report. Give audio files to limit them instead (see the README).
cd "$root"
if (( ${#render_args[@]} )); then
  "$root/build/release/tools/render/sorn-render" "${render_args[@]}"
else
  "$root/build/release/tools/render/sorn-render" --force
fi
