#!/usr/bin/env bash
# Rebuilds the editor's embedded fonts in plugin/assets/ (they are committed;
# the build never runs this). Needs npm and Debian's fonttools and
# fonts-dejavu-core.
#   Inter 3.19 Regular and SemiBold ("Inter (web)" WOFF files of the npm
#   package inter-ui@3.19.3), subset to the characters the editor writes;
#   "⚠" from DejaVu Sans, as a one-glyph fallback font.
set -euo pipefail
# Debian's fonttools lives in the system Python.
export PATH=/usr/bin:$PATH

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
assets="$root/plugin/assets"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

coverage="U+0020-007E,U+00A0-0148,U+014A-017F,U+02BB-02BC,U+02C6,U+02DA,U+02DC,\
U+0304,U+0308,U+0329,U+0391-03A1,U+03A3-03A9,U+03B1-03C9,U+2000-200B,U+2010-2027,\
U+202F-205F,U+2070-2071,U+2074-208E,U+2090-209C,U+20AC,U+2122,U+2126,U+2190-2199,\
U+2202,U+2206,U+2211-2212,U+221A,U+221E,U+2248,U+2260,U+2264-2265,U+FEFF"

(cd "$work" && npm pack --silent inter-ui@3.19.3 >/dev/null && tar xzf inter-ui-3.19.3.tgz)
web="$work/package/Inter (web)"

for face in Regular SemiBold; do
  pyftsubset "$web/Inter-$face.woff" --unicodes="$coverage" --flavor= \
    --notdef-outline --name-IDs='*' --name-languages='*' \
    --output-file="$assets/Inter-$face.ttf"
done
cp "$work/package/LICENSE.txt" "$assets/Inter-LICENSE.txt"

pyftsubset /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf --unicodes=U+26A0 \
  --notdef-outline --output-file="$assets/DejaVuSans-Warning.ttf"
cp /usr/share/doc/fonts-dejavu-core/copyright "$assets/DejaVu-LICENSE.txt"

ls -l "$assets"/*.ttf
