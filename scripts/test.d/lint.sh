#!/usr/bin/env bash
# Layout and static checks over what this branch changed (scripts/lint.sh).
set -euo pipefail
exec "$(dirname "${BASH_SOURCE[0]}")/../lint.sh"
