#!/usr/bin/env bash
# Layout and static checks over every source (scripts/lint.sh --all): the
# tree is formatted, so any drift is a finding.
set -euo pipefail
exec "$(dirname "${BASH_SOURCE[0]}")/../lint.sh" --all
