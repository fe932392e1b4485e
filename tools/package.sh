#!/usr/bin/env bash
# Makes the Debian package from a clean Release build of the program, its
# module and tqxcheck in FOLDER (default build-package/), and prints the
# package's path. The package is reproducible: two runs in any two folders
# give the same bytes. SOURCE_DATE_EPOCH, the time the man pages carry and
# every file has in the package, is the last commit's time unless set.
#
# Usage: tools/package.sh [FOLDER]
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
build=${1:-build-package}
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$source_dir" log -1 --format=%ct) || {
    echo "package: not a git checkout: set SOURCE_DATE_EPOCH" >&2
    exit 1
  }
fi
export SOURCE_DATE_EPOCH
# Files and folders made here are readable by all whatever the caller's umask.
umask 022

# Clean: a folder left by an earlier run is made again from nothing, so that
# nothing built with another SOURCE_DATE_EPOCH is reused.
if [ -e "$build" ]; then
  [ -f "$build/CMakeCache.txt" ] || {
    echo "package: $build exists and is not a build folder; give another" >&2
    exit 1
  }
  rm -rf "$build"
fi
mkdir -p "$build"
log=$build/package.log
step() {  # step WHAT COMMAND...: runs COMMAND, its output in the log, shown if it fails
  local what=$1
  shift
  "$@" >> "$log" 2>&1 || {
    cat "$log" >&2
    echo "package: $what failed" >&2
    exit 1
  }
}
step configure cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
step build cmake --build "$build"
step cpack cpack -G DEB --config "$build/CPackConfig.cmake" -B "$(realpath "$build")"
deb=$(echo "$build"/tqxsplit_*.deb)
[ -f "$deb" ] || { echo "package: cpack made no package" >&2; exit 1; }
realpath "$deb"
