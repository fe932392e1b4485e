#!/usr/bin/env bash
# One split of the bundled example by the release tqxsplit under valgrind:
# any memory error or leak fails the stage. The pieces are then checked
# against the input with tqxcheck.
set -euo pipefail
cd "$(dirname "$0")/../.."
example=examples/bracket.TQX
if [ ! -f "$example" ]; then
  shared="${TQX_SHARED_DIR:-$(cd .. && pwd)/shared}"
  example="$shared/corpus/tqx/linuxcnc_mmount.TQX"
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$example" "$work/part.TQX"
valgrind --quiet --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,indirect,possible \
  build/bin/tqxsplit --yes --quiet --size 50 "$work/part.TQX"
build/bin/tqxcheck "$work/part.TQX"
