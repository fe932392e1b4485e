#!/usr/bin/env bash
# Sets up, builds and runs every test: the unit and end-to-end tests through
# CTest, then each further stage in tools/test.d (in name order). Each stage's
# packages are in tools/test.d/*.packages; they are installed here first.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh tools/test.d/*.packages
bash tools/build.sh
ctest --test-dir build --output-on-failure -j "$(nproc)"
for stage in tools/test.d/*.sh; do
  [ -e "$stage" ] || continue
  echo "== $(basename "$stage")"
  bash "$stage"
done
