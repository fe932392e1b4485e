#!/usr/bin/env bash
# Measures whole runs of the checks of a large split: splits a realistic
# input of SIZE_MB megabytes (1 MB = 1,000,000 bytes) into about PIECES
# pieces, then runs `tqxsplit --verify` and `tqxcheck` on the pieces and
# checks the memory target: peak resident memory (/usr/bin/time %M) under
# 32 MB for each, whatever the input's size or the number of pieces.
#
# Usage: bench/verify_memory.sh [SIZE_MB [PIECES]]   (default 1000 and 1000)
# Environment: BUILD_DIR (default build-bench, built in Release here),
#   WORK_DIR (input and pieces; default BUILD_DIR/verify; the input is made
#   once and kept there; made by tools/make_example.py --size, seed 1).
# Needs: /usr/bin/time (package time), python3, cmake.
set -euo pipefail

size_mb=${1:-1000}
pieces=${2:-1000}
if ! [[ $size_mb =~ ^[0-9]+$ && $pieces =~ ^[0-9]+$ ]] || [ "$pieces" -lt 1 ]; then
  echo "usage: $0 [SIZE_MB [PIECES]]" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
work=${WORK_DIR:-$build/verify}
limit_kb=$((32 * 1000))

for tool in /usr/bin/time python3 cmake; do
  command -v "$tool" > /dev/null || { echo "$0: $tool is missing" >&2; exit 1; }
done

echo "== build (Release) in $build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$build" --target tqxsplit tqxsection tqxcheck > /dev/null

mkdir -p "$work"
input=$work/big_${size_mb}MB.TQX
if [ ! -s "$input" ]; then
  echo "== making $input"
  python3 "$root/tools/make_example.py" --size "$size_mb" --seed 1 "$input.part"
  mv "$input.part" "$input"
fi
dir=$work/split
rm -rf "$dir" && mkdir -p "$dir"
ln -f "$input" "$dir/in.TQX"
bytes=$(stat -c %s "$input")
kb=$(( (bytes / pieces + 999) / 1000 ))
echo "== splitting $bytes bytes into pieces of $kb KB"
"$build/bin/tqxsplit" --size "$kb" --yes --quiet "$dir/in.TQX"
count=$(find "$dir" -maxdepth 1 -name 'in?*.TQX' | wc -l)
echo "   $count pieces"

peak() {  # peak NAME COMMAND... -> prints the run's peak RSS and time, checks the limit
  local name=$1
  shift
  /usr/bin/time -f '%M %e' -o "$work/peak" "$@" > "$work/out" 2>&1 || {
    cat "$work/out" >&2
    echo "FAIL  $name: the check failed" >&2
    return 1
  }
  read -r kbytes seconds < "$work/peak"
  local verdict=PASS
  [ "$kbytes" -lt "$limit_kb" ] || verdict=FAIL
  echo "$verdict  $name: peak RSS $((kbytes / 1000)) MB ($kbytes KB), $seconds s; target < 32 MB"
  [ "$verdict" = PASS ]
}
status=0
peak "tqxsplit --verify ($count pieces)" "$build/bin/tqxsplit" --verify "$dir/in.TQX" || status=1
peak "tqxcheck ($count pieces)" "$build/bin/tqxcheck" "$dir/in.TQX" || status=1
rm -rf "$dir"
exit $status
