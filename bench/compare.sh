#!/usr/bin/env bash
# Times whole runs of tqxsplit against `split -C` and `cat` on a realistic
# input of SIZE_MB megabytes (1 MB = 1,000,000 bytes), for pieces of 1000 KB
# and of 10 KB (also with --sync, whose cost it prints), and checks the
# speed and memory targets:
#   - wall time at most 1.5 x `split -C 1000000` (1000 KB pieces) and at most
#     1.5 x `split -C 10000` (10 KB pieces), page cache warm, same file system;
#   - peak resident memory at most 16 MB, the same for a 10 MB input and for
#     the SIZE_MB input;
#   - the record interpreter alone at least 25 million records per second.
#
# Usage: bench/compare.sh SIZE_MB
# Environment: BUILD_DIR (default build-bench, built in Release here),
#   WORK_DIR (inputs and pieces; default BUILD_DIR/compare; the inputs are
#   made once and kept there by tools/make_example.py --size, seed 1),
#   RUNS (timed runs per command; default 5, 3 for 10 KB pieces).
# Needs: hyperfine, /usr/bin/time (package time), python3, split, cmake
#   (bash tools/setup.sh tools/test.d/90-bench.packages installs them).
set -euo pipefail

if [ $# -ne 1 ] || ! [[ $1 =~ ^[0-9]+([.][0-9]+)?$ ]]; then
  echo "usage: $0 SIZE_MB" >&2
  exit 2
fi
size_mb=$1
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
work=${WORK_DIR:-$build/compare}
runs=${RUNS:-5}
runs_small=${RUNS:-3}

missing=()
for tool in hyperfine /usr/bin/time python3 split cmake; do
  command -v "$tool" > /dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "$0: missing: ${missing[*]}; install them with" >&2
  echo "  bash tools/setup.sh tools/test.d/90-bench.packages   (or: apt-get install hyperfine time)" >&2
  exit 1
fi

echo "== build (Release) in $build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTQX_BUILD_BENCHMARKS=ON > /dev/null
cmake --build "$build" --target tqxsplit tqxsection tqx_bench > /dev/null
tqxsplit=$build/bin/tqxsplit
bench=$build/bin/tqx_bench

mkdir -p "$work"
make_input() {  # make_input MB -> path of the cached input
  local path=$work/big_$1MB.TQX
  if [ ! -s "$path" ]; then
    echo "== making $path" >&2
    python3 "$root/tools/make_example.py" --size "$1" --seed 1 "$path.part" >&2
    mv "$path.part" "$path"
  fi
  echo "$path"
}
input=$(make_input "$size_mb")
small_input=$(make_input 10)

# Each command writes its pieces into a folder of its own beside the input.
tqx_dir=$work/tqxsplit-pieces
split_dir=$work/split-pieces
mkdir -p "$tqx_dir" "$split_dir"
ln -f "$input" "$tqx_dir/in.TQX"
clean="find '$tqx_dir' -maxdepth 1 -name 'in?*.TQX' -delete; find '$split_dir' -maxdepth 1 -name 'x*' -delete; sync"
results=$work/results
mkdir -p "$results"

echo "== machine: $(nproc) processors, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
echo "== input: $input ($(stat -c %s "$input") bytes)"
cat "$input" > /dev/null  # page cache warm

time_group() {  # time_group NAME KB SPLIT_BYTES RUNS
  local name=$1 kb=$2 bytes=$3 count=$4
  local -a extra=()
  if [ "$kb" = 1000 ]; then
    extra=(-n "cat > /dev/null" "cat '$input' > /dev/null"
           -n "cat > copy" "cat '$input' > '$split_dir/xcopy'")
  fi
  echo "== $name: pieces of $kb KB"
  hyperfine --style basic --warmup 1 --runs "$count" --prepare "$clean" \
    --export-json "$results/$name.json" \
    "${extra[@]}" \
    -n "split -C $bytes" "split -d -a 6 -C $bytes '$input' '$split_dir/x'" \
    -n "tqxsplit --size $kb" "'$tqxsplit' --size $kb --yes --quiet '$tqx_dir/in.TQX'" \
    -n "tqxsplit --size $kb --sync" "'$tqxsplit' --size $kb --sync --yes --quiet '$tqx_dir/in.TQX'"
}
time_group large 1000 1000000 "$runs"
time_group small 10 10000 "$runs_small"

peak_kb() {  # peak_kb INPUT KB -> the run's peak resident memory in KB
  local dir=$work/memory
  rm -rf "$dir" && mkdir -p "$dir"
  ln -f "$1" "$dir/in.TQX"
  /usr/bin/time -f '%M' -o "$dir/peak" "$tqxsplit" --size "$2" --yes --quiet "$dir/in.TQX"
  cat "$dir/peak"
  rm -rf "$dir"
}
echo "== peak resident memory"
{
  echo "small_1000 $(peak_kb "$small_input" 1000)"
  echo "small_10 $(peak_kb "$small_input" 10)"
  echo "large_1000 $(peak_kb "$input" 1000)"
  echo "large_10 $(peak_kb "$input" 10)"
} > "$results/memory.txt"
eval "$clean"

echo "== record interpreter (in memory, null sink)"
"$bench" --benchmark_filter='BM_ProcessRecord/262144$' --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true --benchmark_format=json \
  > "$results/interpreter.json" 2> /dev/null

python3 - "$results" "$size_mb" <<'EOF'
import json, sys
results, size_mb = sys.argv[1], sys.argv[2]

def means(name):
    with open(f"{results}/{name}.json") as f:
        return {r["command"]: r for r in json.load(f)["results"]}

verdicts = []
costs = []
def verdict(ok, text):
    verdicts.append(("PASS" if ok else "FAIL") + "  " + text)

print()
print(f"{'command':<24} {'mean s':>8} {'± s':>7} {'min s':>8}")
for name, kb, split_bytes in (("large", 1000, 1000000), ("small", 10, 10000)):
    r = means(name)
    for command, row in r.items():
        print(f"{command:<24} {row['mean']:8.3f} {row['stddev']:7.3f} {row['min']:8.3f}")
    tqx = r[f"tqxsplit --size {kb}"]["mean"]
    split = r[f"split -C {split_bytes}"]["mean"]
    ratio = tqx / split
    verdict(ratio <= 1.5, f"{kb} KB pieces: tqxsplit {tqx:.2f} s = {ratio:.2f} x split -C {split_bytes} "
            f"({split:.2f} s); target <= 1.5 x")
    synced = r[f"tqxsplit --size {kb} --sync"]["mean"]
    costs.append(f"--sync, {kb} KB pieces: {synced:.2f} s, {synced - tqx:+.2f} s ({synced / tqx:.2f} x) "
                 f"against {tqx:.2f} s without")
print()
print("\n".join(costs))

memory = dict(line.split() for line in open(f"{results}/memory.txt"))
print()
for key, value in memory.items():
    which, kb = key.split("_")
    print(f"peak RSS, {'10' if which == 'small' else size_mb} MB input, {kb} KB pieces: "
          f"{int(value) / 1024:.1f} MiB")
peaks = {k: int(v) * 1024 for k, v in memory.items()}
largest = max(peaks.values())
growth = max(peaks["large_1000"] - peaks["small_1000"], peaks["large_10"] - peaks["small_10"])
verdict(largest <= 16_000_000 and growth <= 1 << 20,
        f"peak RSS {largest / 1e6:.1f} MB (10 MB and {size_mb} MB inputs differ by at most "
        f"{max(growth, 0) / 1e6:.2f} MB); target <= 16 MB, no growth with input size")

with open(f"{results}/interpreter.json") as f:
    rows = [b for b in json.load(f)["benchmarks"] if b.get("aggregate_name") == "median"]
rate = rows[0]["items_per_second"]
verdict(rate >= 25e6, f"interpreter {rate / 1e6:.1f} M records/s "
        f"({rows[0]['bytes_per_second'] / 1e6:.0f} MB/s); target >= 25 M records/s")
print()
print("\n".join(verdicts))
EOF
