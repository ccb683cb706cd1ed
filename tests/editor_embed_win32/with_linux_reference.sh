#!/usr/bin/env bash
# Makes the Linux build's frame of the editor's reference state, then runs the
# rest of the command with SORN_LINUX_REFERENCE naming it, for the Windows
# tests that compare the DLL's frame with it.
# Usage: with_linux_reference.sh MAKER OUT.ppm COMMAND...
set -euo pipefail
maker=$1 out=$2
shift 2
if [[ ! -x "$maker" ]]; then
  echo "with_linux_reference: $maker is missing: build the Linux release tree first" >&2
  exit 1
fi
"$maker" "$out"
SORN_LINUX_REFERENCE=$out exec "$@"
