#!/usr/bin/env bash
# The 32-bit Windows build: cross-builds the module tqxsection.dll and its
# stand-in host in build-win32/ with mingw, then checks the module's tables
# and resources and runs the host under wine, comparing its pieces with
# those of the Linux build in build/ (TQX_LINUX_BIN_DIR to use another).
set -euo pipefail
cd "$(dirname "$0")/../.."
linux_bin=${TQX_LINUX_BIN_DIR:-$PWD/build/bin}
cmake -S . -B build-win32 -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DTQX_LINUX_BIN_DIR="$linux_bin" -DTQX_BUILD_TESTS=ON
cmake --build build-win32
ctest --test-dir build-win32 --output-on-failure -j "$(nproc)"
