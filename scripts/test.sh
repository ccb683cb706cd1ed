#!/usr/bin/env bash
# Sets up this machine, builds Sorn and runs every test: a release build, the
# same suite under AddressSanitizer + UndefinedBehaviorSanitizer, and the
# threaded tests under ThreadSanitizer.
#   --no-windows   skip the Windows cross-build and its tests under Wine
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

"$root/scripts/setup.sh" "$@"

ctest_run() { ctest --test-dir "$1" --output-on-failure -j "$jobs" "${@:2}"; }

echo "== release"
configure_and_build "$root/build/release" -DCMAKE_BUILD_TYPE=Release
ctest_run "$root/build/release"

echo "== address + undefined behaviour sanitizers"
configure_and_build "$root/build/asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSORN_SANITIZE=address,undefined -DSORN_BUILD_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions="$root/scripts/lsan.supp" \
  UBSAN_OPTIONS=print_stacktrace=1 ctest_run "$root/build/asan"

echo "== thread sanitizer (threaded tests)"
configure_and_build "$root/build/tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSORN_SANITIZE=thread -DSORN_BUILD_BENCH=OFF
ctest_run "$root/build/tsan" -L threaded --no-tests=ignore

for hook in "$root"/scripts/test.d/*.sh; do
  [[ -e "$hook" ]] || continue
  echo "== $(basename "$hook" .sh)"
  bash "$hook" "$@"
done
echo "all tests passed"
