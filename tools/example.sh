#!/usr/bin/env bash
# Sets up, builds, and splits the bundled example into pieces of 50 KB in
# out/example/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
bash tools/build.sh
mkdir -p out/example
cp examples/bracket.TQX out/example/
./build/bin/tqxsplit --yes --size 50 out/example/bracket.TQX
ls -l out/example
