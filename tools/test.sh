#!/usr/bin/env bash
# Sets up, builds and runs every test: the unit and end-to-end tests through
# CTest, then each further stage in tools/test.d (in name order).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
bash tools/build.sh
ctest --test-dir build --output-on-failure -j "$(nproc)"
for stage in tools/test.d/*.sh; do
  [ -e "$stage" ] || continue
  echo "== $(basename "$stage")"
  bash "$stage"
done
