#!/usr/bin/env bash
# The 32-bit Windows build: cross-builds the module tqxsection.dll and its
# stand-in host in build-win32/ with mingw, then checks the module's tables
# and resources and runs the host under wine, comparing its pieces with
# those of the Linux build in build/ (TQX_LINUX_BIN_DIR to use another).
# Last, the module is built once more in a scratch folder elsewhere, later:
# the two DLLs must be the same byte for byte.
set -euo pipefail
cd "$(dirname "$0")/../.."
linux_bin=${TQX_LINUX_BIN_DIR:-$PWD/build/bin}
configure=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
  -DTQX_LINUX_BIN_DIR="$linux_bin" -DTQX_BUILD_TESTS=ON)
cmake -S . -B build-win32 "${configure[@]}"
cmake --build build-win32
ctest --test-dir build-win32 --output-on-failure -j "$(nproc)"

again=$(mktemp -d "${TMPDIR:-/tmp}/tqxsplit-win32-again.XXXXXX")
trap 'rm -rf "$again"' EXIT
cmake -S . -B "$again/build" "${configure[@]}" > "$again/configure.log" 2>&1 ||
  { cat "$again/configure.log" >&2; exit 1; }
cmake --build "$again/build" --target tqxsection > "$again/build.log" 2>&1 ||
  { cat "$again/build.log" >&2; exit 1; }
if ! cmp build-win32/bin/tqxsection.dll "$again/build/bin/tqxsection.dll"; then
  echo "30-windows: tqxsection.dll built in $again/build differs from build-win32's" >&2
  exit 1
fi
echo "tqxsection.dll built again in another folder: the same, sha256 $(sha256sum < build-win32/bin/tqxsection.dll | cut -d' ' -f1)"
