#!/usr/bin/env bash
# The Windows console programs under wine, at a glance:
#   smoke_under_wine.sh LINUX_BIN WINDOWS_BIN EXAMPLE
# tqxsplit.exe --version names the module beside it; it splits EXAMPLE into
# the same pieces as the Linux tqxsplit, byte for byte, with the same
# message; tqxcheck.exe and tqxsplit.exe --verify find them sound.
# WINEPREFIX names a prepared wine prefix.
set -euo pipefail
linux_bin=$1 windows_bin=$2 example=$3
: "${WINEPREFIX:?WINEPREFIX must name a wine prefix}"
export WINEDEBUG=-all

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/linux" "$work/windows"
fail() { echo "FAIL: $*" >&2; exit 1; }

windows_path() { local path=${1//\//\\}; printf 'Z:%s' "$path"; }

version=$(wine "$windows_bin/tqxsplit.exe" --version)
expected="tqxsplit $(sed -n 's/^project(tqxsplit VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../../CMakeLists.txt")
module interface version 1000
module $(windows_path "$windows_bin/tqxsection.dll")"
[ "$version" == "$expected" ] || fail "--version: $version"

cp "$example" "$work/linux/part.TQX"
cp "$example" "$work/windows/part.TQX"
linux=$(cd "$work/linux" && "$linux_bin/tqxsplit" -y -s 50 part.TQX)
windows=$(cd "$work/windows" && wine "$windows_bin/tqxsplit.exe" -y -s 50 part.TQX)
[ "$linux" == "$windows" ] || fail "the messages differ: '$linux' and '$windows'"
(cd "$work/linux" && ls) > "$work/linux.files"
(cd "$work/windows" && ls) > "$work/windows.files"
cmp "$work/linux.files" "$work/windows.files" || fail "different files: $(tr '\n' ' ' < "$work/windows.files")"
for piece in "$work"/linux/part[0-9]*.TQX; do
  cmp "$piece" "$work/windows/$(basename "$piece")" || fail "$(basename "$piece") differs"
done
(cd "$work/windows" && wine "$windows_bin/tqxcheck.exe" part.TQX) > "$work/check.out" ||
  fail "tqxcheck.exe: $(cat "$work/check.out")"
(cd "$work/windows" && wine "$windows_bin/tqxsplit.exe" --verify part.TQX) > "$work/verify.out" ||
  fail "tqxsplit.exe --verify: $(cat "$work/verify.out")"
grep -q '^OK: 6 pieces of part.TQX' "$work/verify.out" || fail "--verify: $(cat "$work/verify.out")"
echo "tqxsplit.exe under wine: $(grep -c . "$work/windows.files") files, the pieces the same as Linux's"
