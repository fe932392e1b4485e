#!/usr/bin/env bash
# Configures and builds tqxsplit, its module, its tests, benchmarks and fuzz
# target in build/ (the test command's build). Further arguments go to cmake.
set -euo pipefail
cd "$(dirname "$0")/.."
# The tests' Python is the system's, where setup.sh installs the modules they use.
python=()
[ -x /usr/bin/python3 ] && python=(-DPython3_EXECUTABLE=/usr/bin/python3)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release "${python[@]}" \
  -DTQX_BUILD_TESTS=ON -DTQX_BUILD_BENCHMARKS=ON -DTQX_BUILD_FUZZ=ON "$@"
cmake --build build
