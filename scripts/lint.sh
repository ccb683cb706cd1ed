#!/usr/bin/env bash
# Layout and static checks for C++ sources (clang-format and clang-tidy 14,
# configured by .clang-format and .clang-tidy at the top of the tree).
#   scripts/lint.sh            what this branch changed since it left main
#                              (SORN_LINT_BASE=<commit> for another base),
#                              uncommitted edits included
#   scripts/lint.sh FILE...    those files, whole
#   scripts/lint.sh --all      every source file, whole
# Changed files are checked for layout on their changed lines only, so code
# nobody touched keeps its layout until the tree is formatted in one go.
# clang-tidy reads build/release/compile_commands.json (made by the release
# build); a file that build does not compile (the Windows-only ones) gets the
# layout check alone. clang's -Wdouble-promotion is off there: it also flags
# initialisations, where GCC's, which the build enforces, flags arithmetic.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$root"

format=$(command -v clang-format-14 || command -v clang-format || true)
format_diff=$(command -v clang-format-diff-14 || command -v clang-format-diff || true)
tidy=$(command -v clang-tidy-14 || command -v clang-tidy || true)
if [[ -z "$format" || -z "$format_diff" || -z "$tidy" ]]; then
  echo "lint: clang-format and clang-tidy 14 are needed (Debian: clang-format-14 clang-tidy-14)" >&2
  exit 2
fi
database="$root/build/release"
if [[ ! -f "$database/compile_commands.json" ]]; then
  echo "lint: $database/compile_commands.json is missing: build the release tree first" >&2
  exit 2
fi

is_source() { [[ "$1" == *.cpp || "$1" == *.h ]]; }

files=()
whole=true
if [[ $# -eq 1 && "$1" == --all ]]; then
  mapfile -t files < <(git ls-files '*.cpp' '*.h')
elif [[ $# -gt 0 ]]; then
  files=("$@")
else
  whole=false
  base=${SORN_LINT_BASE:-$(git merge-base HEAD main 2>/dev/null || git rev-parse HEAD)}
  mapfile -t files < <(git diff --name-only --diff-filter=ACMR "$base" -- '*.cpp' '*.h')
fi
if [[ ${#files[@]} -eq 0 ]]; then
  echo "lint: no C++ sources to check"
  exit 0
fi

status=0

echo "-- layout (${#files[@]} files)"
if $whole; then
  for f in "${files[@]}"; do
    is_source "$f" || continue
    "$format" --dry-run -Werror "$f" || status=1
  done
else
  # The whole diff, so that a moved file is compared with where it came from.
  changes=$(git diff -U0 -M --no-color "$base" | "$format_diff" -p1 -binary "$format")
  if [[ -n "$changes" ]]; then
    printf '%s\n' "$changes"
    echo "lint: changed lines are not laid out as .clang-format says (the diff above fixes them)" >&2
    status=1
  fi
fi

# Each changed header is checked through the source file of the same name.
units=()
for f in "${files[@]}"; do
  case "$f" in
    *.cpp) units+=("$f") ;;
    *.h) stem=$(basename "$f" .h)
         while IFS= read -r unit; do units+=("$unit"); done < <(git ls-files "*/$stem.cpp") ;;
  esac
done
mapfile -t known < <(python3 -c '
import json, os, sys
root = sys.argv[1]
for entry in json.load(open(os.path.join(sys.argv[2], "compile_commands.json"))):
    path = os.path.relpath(entry["file"], root)
    if not path.startswith(".."):
        print(path)' "$root" "$database" | sort -u)
declare -A compiled=()
for k in "${known[@]}"; do compiled["$k"]=1; done
selected=()
for u in "${units[@]}"; do
  [[ -n "${compiled[$u]:-}" ]] && selected+=("$u")
done
mapfile -t selected < <(printf '%s\n' "${selected[@]}" | sort -u | sed '/^$/d')

echo "-- clang-tidy (${#selected[@]} translation units)"
if [[ ${#selected[@]} -gt 0 ]]; then
  printf '%s\n' "${selected[@]}" |
    xargs -P "$jobs" -n 1 "$tidy" -p "$database" --quiet --extra-arg=-Wno-double-promotion || status=1
fi

if [[ $status -ne 0 ]]; then
  echo "lint: failed" >&2
else
  echo "lint: clean"
fi
exit $status
