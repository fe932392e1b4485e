#!/usr/bin/env bash
# The 64-bit Windows console programs: cross-builds tqxsplit.exe, tqxcheck.exe
# and their module tqxsection.dll in build-win64/ with mingw and runs their
# tests under wine, comparing with the Linux build in build/
# (TQX_LINUX_BIN_DIR to use another).
set -euo pipefail
cd "$(dirname "$0")/../.."
started=$SECONDS
linux_bin=${TQX_LINUX_BIN_DIR:-$PWD/build/bin}
configure=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake
  -DTQX_LINUX_BIN_DIR="$linux_bin" -DTQX_BUILD_TESTS=ON)
cmake -S . -B build-win64 "${configure[@]}"
cmake --build build-win64
ctest --test-dir build-win64 --output-on-failure -j "$(nproc)"
# The corpus comparison's counts (identical, different, skipped).
grep -h '^corpus comparison: ' build-win64/Testing/Temporary/LastTest.log || true
echo "35-windows64: $((SECONDS - started)) s"
