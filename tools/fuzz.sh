#!/usr/bin/env bash
# Runs a fuzzing campaign: JOBS libFuzzer processes (AddressSanitizer and
# UndefinedBehaviorSanitizer, clang 14, build-fuzz/) for SECONDS each, from
# one corpus, each taking up what the others find; then merges what they
# found into the corpus and prints the totals: executions, time, rate,
# coverage of the whole corpus, and every input that failed.
#
# Usage: tools/fuzz.sh SECONDS
# Environment:
#   TQX_FUZZ_TARGET  split (default: whole splits with the round-trip check),
#                    modes (the same in the modes and with the options taken
#                    from the input) or numbers (the host's number parser and
#                    line reader against a plain reading of the grammar)
#   TQX_FUZZ_JOBS    processes (default: half the cores, at most 4)
#   TQX_FUZZ_MAX_LEN longest input (default 4096 for split and modes, 512
#                    for numbers)
#   TQX_SHARED_DIR   the shared folder whose corpus seeds the split and
#                    modes targets
#   TQX_FUZZ_BUILD   the build folder (default build-fuzz)
# Corpus: build-fuzz/corpus-TARGET (kept between campaigns); logs:
# build-fuzz/logs-TARGET/; failing inputs: build-fuzz/artifacts/ (replay
# them with any normal build's tqx_split_fuzzer, tqx_modes_fuzzer or
# tqx_numbers_fuzzer, and keep them in fuzz/regressions/,
# fuzz/modes_regressions/ or fuzz/numbers_seeds/, which CTest replays).
# Exit status 1 when an input failed.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -ne 1 ] || ! [[ $1 =~ ^[0-9]+$ ]] || [ "$1" -lt 1 ]; then
  echo "usage: $0 SECONDS" >&2
  exit 2
fi
seconds=$1
target=${TQX_FUZZ_TARGET:-split}
# Whole splits differ a hundredfold in cost (a piece written, read back and
# checked costs more than a record): the split target's schedule gives the
# inputs that run fast more of its runs, as AFL's does, and the slow ones
# fewer (down to a tenth), never none.
schedule=()
case "$target" in
  split) binary=tqx_split_fuzzer; max_len=${TQX_FUZZ_MAX_LEN:-4096}
         schedule=(-entropic_scale_per_exec_time=1) ;;
  modes) binary=tqx_modes_fuzzer; max_len=${TQX_FUZZ_MAX_LEN:-4096}
         schedule=(-entropic_scale_per_exec_time=1) ;;
  numbers) binary=tqx_numbers_fuzzer; max_len=${TQX_FUZZ_MAX_LEN:-512} ;;
  *) echo "$0: TQX_FUZZ_TARGET is split, modes or numbers, not $target" >&2; exit 2 ;;
esac
jobs=${TQX_FUZZ_JOBS:-$(( $(nproc) / 2 ))}
[ "$jobs" -gt 4 ] && [ -z "${TQX_FUZZ_JOBS:-}" ] && jobs=4
[ "$jobs" -lt 1 ] && jobs=1
shared="${TQX_SHARED_DIR:-$(cd .. && pwd)/shared}"
build=${TQX_FUZZ_BUILD:-build-fuzz}

# Small read blocks: short inputs then cross block ends and refill the
# buffer, and each run allocates little.
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
flags+=" -fno-omit-frame-pointer -DTQX_INPUT_BLOCK_SIZE=512"
mkdir -p "$build"
CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTQX_BUILD_TESTS=OFF -DTQX_BUILD_FUZZ=ON -DTQX_FUZZ=ON -DCMAKE_CXX_FLAGS="$flags" > "$build/build.log" ||
  { cat "$build/build.log"; echo "$0: configuring $build failed" >&2; exit 1; }
# The build's output is shown only when it fails: ninja prints a compiler's
# errors on its standard output.
cmake --build "$build" --target "$binary" > "$build/build.log" ||
  { cat "$build/build.log"; echo "$0: building $binary failed" >&2; exit 1; }

corpus=$build/corpus-$target
logs=$build/logs-$target
artifacts=$build/artifacts
mkdir -p "$corpus" "$artifacts"
rm -rf "$logs" && mkdir -p "$logs"
seed_dirs=()
if [ "$target" != numbers ]; then
  seeds=$build/seeds-$target
  rm -rf "$seeds"
  python3 fuzz/make_seed_corpus.py --target "$target" "$seeds" "$shared" > /dev/null
  seed_dirs+=("$seeds")
fi
# The project's own seeds and saved inputs of earlier faults run first.
case "$target" in
  split) [ -d fuzz/regressions ] && seed_dirs+=(fuzz/regressions) ;;
  modes) [ -d fuzz/modes_regressions ] && seed_dirs+=(fuzz/modes_regressions) ;;
  numbers) [ -d fuzz/numbers_seeds ] && seed_dirs+=(fuzz/numbers_seeds) ;;
esac

echo "== fuzzing $target: $jobs process(es), $seconds s, inputs up to $max_len bytes"
started=$(date +%s)
# Independent processes from the same corpus, each writing what it finds
# into a folder of its own: libFuzzer rereads its first folder every few
# seconds, which costs more than the runs once a shared one holds thousands
# of files, and its fork mode restarts its jobs too often for runs this short.
found=$build/found-$target
rm -rf "$found"
pids=()
for job in $(seq 1 "$jobs"); do
  mkdir -p "$found/$job"
  "$build/bin/$binary" "${schedule[@]}" -max_len="$max_len" -timeout=30 -max_total_time="$seconds" \
    -print_final_stats=1 -artifact_prefix="$artifacts/" "$found/$job" "$corpus" "${seed_dirs[@]}" \
    > "$logs/$job.log" 2>&1 &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
elapsed=$(( $(date +%s) - started ))

# What they found joins the corpus where it adds coverage; one pass over the
# corpus then gives the coverage of the whole.
"$build/bin/$binary" -merge=1 -max_len="$max_len" "$corpus" "$found"/* > "$logs/merge.log" 2>&1 || true
rm -rf "$found"
"$build/bin/$binary" -runs=0 -max_len="$max_len" "$corpus" > "$logs/coverage.log" 2>&1 || true

python3 - "$logs" "$jobs" "$elapsed" "$status" <<'EOF'
import glob, os, re, sys
logs, jobs, elapsed, status = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
total = 0
rates = []
failed = []
for path in sorted(glob.glob(os.path.join(logs, "[0-9]*.log"))):
    text = open(path, errors="replace").read()
    runs = re.findall(r"stat::number_of_executed_units: (\d+)", text)
    rate = re.findall(r"stat::average_exec_per_sec:\s+(\d+)", text)
    if not runs:  # stopped early: its last status line counts
        runs = re.findall(r"^#(\d+)\s", text, re.M)[-1:] or ["0"]
    total += int(runs[-1])
    if rate:
        rates.append(int(rate[-1]))
    for artifact in re.findall(r"Test unit written to (\S+)", text):
        failed.append(f"{artifact} ({os.path.basename(path)})")
print(f"executions: {total:,} in {elapsed} s on {jobs} process(es)"
      f" ({total / max(elapsed, 1):,.0f} a second in all)")
if rates:
    print(f"per process: {min(rates):,} to {max(rates):,} executions a second")
coverage = open(os.path.join(logs, "coverage.log"), errors="replace").read()
inited = re.findall(r"INITED cov: (\d+) ft: (\d+) corp: (\d+)/(\S+)", coverage)
if inited:
    cov, ft, units, size = inited[-1]
    print(f"coverage of the corpus: {cov} edges, {ft} features, {units} inputs ({size})")
print(f"failing inputs: {len(failed)}")
for line in failed:
    print(f"  {line}")
sys.exit(1 if failed or status else 0)
EOF
