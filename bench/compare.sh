#!/usr/bin/env bash
# Times whole runs of tqxsplit against `split -C` and `cat` on a realistic
# input of SIZE_MB megabytes (1 MB = 1,000,000 bytes), for pieces of 1000 KB
# and of 10 KB (also with --sync, whose cost it prints), and checks the
# speed and memory targets:
#   - 1000 KB pieces: at most 1.5 x `split -C 1000000` with 4 or more CPUs,
#     at most 3.5 x with --threads 1;
#   - 10 KB pieces: under 0.8 x `split -C 10000` with 4 or more CPUs;
#   - on two CPUs (taskset -c 0,1) no slower than --threads 1;
#   - peak resident memory at most 16 MB at every input size and thread
#     count, the same for a 10 MB input and for the SIZE_MB input;
#   - the record interpreter alone at least 25 million records per second.
# It also prints what the record loop costs a record in memory, with the
# numbers parsed ahead and parsed in the loop, beside what the 1000 KB
# targets leave a record of the whole run.
# Page cache warm, all files on one file system; the commands of a group run
# in turn round after round and are judged by their medians
# (bench/compare_runs.py), with the load average printed around each group.
#
# Usage: bench/compare.sh SIZE_MB
# Environment: BUILD_DIR (default build-bench, built in Release here),
#   WORK_DIR (inputs and pieces; default BUILD_DIR/compare; the inputs are
#   made once and kept there by tools/make_example.py --size, seed 1),
#   RUNS (rounds per group; default 5, 3 for 10 KB pieces and two CPUs).
# Needs: python3, split and taskset, cmake, Google Benchmark, /usr/bin/time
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

missing=()
for tool in python3 split taskset cmake /usr/bin/time; do
  command -v "$tool" > /dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "$0: missing: ${missing[*]}; install them with" >&2
  echo "  bash tools/setup.sh tools/test.d/90-bench.packages" >&2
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

results=$work/results
mkdir -p "$results"
echo "== machine: $(nproc) processors, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
echo "== input: $input ($(stat -c %s "$input") bytes)"

echo "== record interpreter (in memory, null sink)"
"$bench" --benchmark_filter='BM_ProcessRecord/262144$' --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true --benchmark_format=json \
  > "$results/interpreter.json" 2> /dev/null

echo "== record loop in memory on the small input's records"
TQX_BENCH_INPUT=$small_input "$bench" --benchmark_filter='BM_Process(Parsed)?Record/262144$' \
  --benchmark_repetitions=3 --benchmark_report_aggregates_only=true --benchmark_format=json \
  > "$results/floor.json" 2> /dev/null

python3 "$root/bench/compare_runs.py" "$tqxsplit" "$input" "$small_input" "$work" \
  "$results/interpreter.json" "$size_mb" "$runs" "${RUNS:-3}" "$results/floor.json"
