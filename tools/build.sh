#!/usr/bin/env bash
# Configures and builds tqxsplit, its module and its tests in build/.
set -euo pipefail
cd "$(dirname "$0")/.."
# The tests' Python is the system's, where setup.sh installs the modules they use.
python=()
[ -x /usr/bin/python3 ] && python=(-DPython3_EXECUTABLE=/usr/bin/python3)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release "${python[@]}" "$@"
cmake --build build
