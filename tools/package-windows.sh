#!/usr/bin/env bash
# Makes the Windows packages of the 64-bit console programs from a clean
# Release cross build in FOLDER (default build-win64-package/): the zip
# tqxsplit-VERSION-win64.zip (cpack -G ZIP) and the installer
# tqxsplit-VERSION-win64-setup.exe (makensis, packaging/windows/tqxsplit.nsi),
# which installs the zip's files. Prints the two paths, the zip's first.
# Both are reproducible: two runs in any two folders give the same bytes.
# SOURCE_DATE_EPOCH, the time every file has in them, is the last commit's
# time unless set.
#
# Usage: tools/package-windows.sh [FOLDER]
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
build=${1:-build-win64-package}
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$source_dir" log -1 --format=%ct) || {
    echo "package-windows: not a git checkout: set SOURCE_DATE_EPOCH" >&2
    exit 1
  }
fi
export SOURCE_DATE_EPOCH
# The zip stores its times as local times too: those of UTC, whatever the
# builder's time zone.
export TZ=UTC0
umask 022

if [ -e "$build" ]; then
  [ -f "$build/CMakeCache.txt" ] || {
    echo "package-windows: $build exists and is not a build folder; give another" >&2
    exit 1
  }
  rm -rf "$build"
fi
mkdir -p "$build"
build=$(realpath "$build")
log=$build/package.log
step() {  # step WHAT COMMAND...: runs COMMAND, its output in the log, shown if it fails
  local what=$1
  shift
  "$@" >> "$log" 2>&1 || {
    cat "$log" >&2
    echo "package-windows: $what failed" >&2
    exit 1
  }
}
step configure cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-x86_64.cmake" -DTQX_WINDOWS_PACKAGE=ON
step build cmake --build "$build"
step cpack cpack -G ZIP --config "$build/CPackConfig.cmake" -B "$build"
zip=$(echo "$build"/tqxsplit-*-win64.zip)
[ -f "$zip" ] || { echo "package-windows: cpack made no zip" >&2; exit 1; }
name=$(basename "$zip" .zip)
version=${name#tqxsplit-}
version=${version%-win64}

# The installer takes its files from the zip, unpacked with their times,
# and installs them in name order; the uninstaller removes those files and
# the folders that hold them, deepest first, and nothing else.
files=$build/installer-files
step unzip unzip -q -d "$files" "$zip"
root=$files/$name
files_nsh=$build/installer-files.nsh
unfiles_nsh=$build/installer-unfiles.nsh
: > "$files_nsh"
: > "$unfiles_nsh"
folder=
while read -r file; do
  file=${file#./}
  case "$file" in *'$'*|*'"'*) echo "package-windows: $file: a name NSIS would read as a variable or a quote" >&2; exit 1 ;; esac
  here=$(dirname "$file")
  if [ "$here" != "$folder" ]; then
    folder=$here
    if [ "$here" = . ]; then echo 'SetOutPath "$INSTDIR"'; else echo "SetOutPath \"\$INSTDIR\\${here//\//\\}\""; fi
  fi
  echo "File \"$root/$file\""
done < <(cd "$root" && find . -type f | LC_ALL=C sort) > "$files_nsh"
{
  (cd "$root" && find . -type f | LC_ALL=C sort) | while read -r file; do
    file=${file#./}
    echo "Delete \"\$INSTDIR\\${file//\//\\}\""
  done
  (cd "$root" && find . -mindepth 1 -type d | LC_ALL=C sort -r) | while read -r dir; do
    dir=${dir#./}
    echo "RMDir \"\$INSTDIR\\${dir//\//\\}\""
  done
} > "$unfiles_nsh"
step makensis makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DFILES="$root" \
  -DFILES_NSH="$files_nsh" -DUNFILES_NSH="$unfiles_nsh" \
  -DOUTFILE="$build/$name-setup.exe" "$source_dir/packaging/windows/tqxsplit.nsi"
echo "$zip"
echo "$build/$name-setup.exe"
