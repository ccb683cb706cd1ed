# Shared by run.sh and test.sh: where the builds live and how they are made.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

# configure_and_build <build-dir> [cmake options...]
configure_and_build() {
  local dir=$1; shift
  local werror=OFF
  if [[ "${CI:-}" == "true" ]]; then werror=ON; fi
  cmake -S "$root" -B "$dir" -DSORN_WERROR=$werror "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

# The Windows DLL, its bundles and its test programs, cross-built.
build_windows() {
  configure_and_build "$root/build/windows" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DSORN_BUILD_BENCH=OFF
}

wants_windows() {
  local arg
  for arg in "$@"; do
    [[ "$arg" == --no-windows ]] && return 1
  done
  return 0
}
