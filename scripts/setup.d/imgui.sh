#!/usr/bin/env bash
# Fetches Dear ImGui 1.86 as Debian's source package into build/third_party/,
# where CMake compiles it. We build it ourselves (with our own backend glue and
# compile flags) rather than link Debian's libimgui.a.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
dest="$root/build/third_party/imgui"
version=1.86

if [[ -f "$dest/imgui.h" ]] && grep -q "IMGUI_VERSION \"$version\"" "$dest/imgui.h"; then
  exit 0
fi

sudo=()
if [[ $(id -u) != 0 ]]; then sudo=(sudo); fi

# apt-get source needs a deb-src entry. When the machine has none, add one for
# the Debian mirror and suite it already uses for binaries, in the same deb822
# form, in a file of our own so that nothing else is touched.
has_deb_src() {
  grep -qsE '^\s*deb-src\s' /etc/apt/sources.list /etc/apt/sources.list.d/*.list && return 0
  grep -qsiE '^\s*Types:.*\bdeb-src\b' /etc/apt/sources.list.d/*.sources && return 0
  return 1
}
if ! has_deb_src; then
  mirror="" suite=""
  # The first deb822 stanza that serves Debian's main archive (not -security).
  for f in /etc/apt/sources.list.d/*.sources; do
    [[ -e "$f" ]] || continue
    mirror=$(awk 'BEGIN{IGNORECASE=1} /^URIs:/ && $2 !~ /security/ && $2 ~ /debian/ {print $2; exit}' "$f")
    if [[ -n "$mirror" ]]; then
      suite=$(awk -v m="$mirror" 'BEGIN{IGNORECASE=1} /^URIs:/ {hit=($2==m)} hit && /^Suites:/ {print $2; exit}' "$f")
      break
    fi
  done
  if [[ -z "$mirror" && -f /etc/apt/sources.list ]]; then
    read -r mirror suite < <(awk '$1=="deb" && $0 !~ /security/ {for(i=2;i<=NF;i++) if($i !~ /^\[/){print $i, $(i+1); exit}}' /etc/apt/sources.list) || true
  fi
  mirror=${mirror:-http://deb.debian.org/debian}
  suite=${suite:-bookworm}
  echo "setup: adding a deb-src entry for $mirror $suite"
  "${sudo[@]}" tee /etc/apt/sources.list.d/sorn-deb-src.sources >/dev/null <<SRC
Types: deb-src
URIs: $mirror
Suites: $suite
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  "${sudo[@]}" apt-get update -q
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "setup: fetching the imgui $version source package"
(cd "$work" && apt-get source -q --download-only imgui >/dev/null 2>&1 \
  || { "${sudo[@]}" apt-get update -q; apt-get source -q --download-only imgui; })
dsc=$(ls "$work"/imgui_"$version"*.dsc 2>/dev/null | head -n1)
[[ -n "$dsc" ]] || { echo "setup: Debian's imgui source is not version $version" >&2; exit 1; }
(cd "$work" && dpkg-source -x --no-check "$dsc" src >/dev/null)
[[ -f "$work/src/imgui.h" ]] || { echo "setup: imgui source package has no imgui.h" >&2; exit 1; }
rm -rf "$dest"
mkdir -p "$(dirname "$dest")"
mv "$work/src" "$dest"
echo "setup: imgui $version sources in $dest"
