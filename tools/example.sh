#!/usr/bin/env bash
# Sets up and builds tqxsplit and its module only (no tests), then splits the
# bundled example into pieces of 50 KB in out/example/. It prints the
# completion line and the pieces; apt's and the build's output go to
# out/setup.log and out/build.log, named if something fails.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
mkdir -p out/example
log=$PWD/out/build.log
bash tools/build.sh -DTQX_BUILD_TESTS=OFF -DTQX_BUILD_BENCHMARKS=OFF -DTQX_BUILD_FUZZ=OFF \
  > "$log" 2>&1 || { echo "example: the build failed; see $log" >&2; exit 1; }
rm -f out/example/bracket*.TQX
cp examples/bracket.TQX out/example/
./build/bin/tqxsplit --yes --size 50 out/example/bracket.TQX
ls -l out/example
