#!/usr/bin/env bash
# Installs the Debian 12 packages Sorn's build needs and the machine lacks.
# Idempotent: a machine that has everything is left alone, without apt-get.
#   --no-windows   skip what only the Windows cross-build and its tests need
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
with_windows=1
for arg in "$@"; do
  case "$arg" in
    --no-windows) with_windows=0 ;;
  esac
done

# Each area lists its packages in deps/<area>.txt; deps/windows-*.txt are the
# cross-build's.
wanted=()
for list in "$here"/deps/*.txt; do
  if [[ $with_windows == 0 && $(basename "$list") == windows-* ]]; then
    continue
  fi
  while read -r pkg _; do
    [[ -z "$pkg" || "$pkg" == \#* ]] && continue
    wanted+=("$pkg")
  done < "$list"
done

missing=()
for pkg in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done

if (( ${#missing[@]} )); then
  sudo=()
  if [[ $(id -u) != 0 ]]; then sudo=(sudo); fi
  echo "setup: installing ${missing[*]}"
  "${sudo[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Areas that need more than packages (sources, generated data) hook in here.
for hook in "$here"/setup.d/*.sh; do
  [[ -e "$hook" ]] || continue
  SORN_WITH_WINDOWS=$with_windows bash "$hook"
done
