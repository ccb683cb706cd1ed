#!/usr/bin/env bash
# sorn-render's bash completion, run as bash runs it on a tab: each case is the
# words typed so far and what must (or must not) be offered for the last one.
#   completion_test.sh COMPLETION_FILE SORN_RENDER
set -u  # not -e: a completion function runs in shells without it
# shellcheck source=/dev/null
source "$1"
PATH=$(cd "$(dirname "$2")" && pwd):$PATH
cd "$(mktemp -d)" || exit 1
trap 'rm -rf "$PWD"' EXIT
mkdir limited
touch song.wav take1.flac

failures=0
# expect "<words>" "<offered, space-separated>" ["<not offered>"]
expect() {
  read -ra COMP_WORDS <<<"$1"
  [[ $1 == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  _sorn_render
  local got=" ${COMPREPLY[*]} " want
  for want in $2; do
    [[ $got == *" $want "* ]] || { echo "'$1' offers [$got], not $want"; failures=$((failures + 1)); }
  done
  for want in ${3:-}; do
    [[ $got != *" $want "* ]] || { echo "'$1' offers $want"; failures=$((failures + 1)); }
  done
}

expect "sorn-render --ou" "--output --out-dir" "--set"
expect "sorn-render -" "-o -j -q --set --list-params --target-lufs --help --version"
expect "sorn-render --set th" "threshold=" "song.wav"
expect "sorn-render --set " "mode= drive= law= bypass= cutoff1="
expect "sorn-render --format " "f32 s24 s16" "song.wav"
expect "sorn-render --out-dir " "limited" "song.wav"
expect "sorn-render -o " "song.wav take1.flac limited"
expect "sorn-render --state " "song.wav"
expect "sorn-render so" "song.wav" "take1.flac"
expect "sorn-render --jobs " "" "song.wav"
expect "sorn-render --deliver " "streaming ebu-r128 atsc-a85" "song.wav"
expect "sorn-render --" "--true-peak-max --deliver --measure"
((failures == 0)) || exit 1
echo "completion: all cases offered as expected"
