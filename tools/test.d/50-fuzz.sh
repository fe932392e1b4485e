#!/usr/bin/env bash
# Fuzzes whole splits for a while (60 seconds; TQX_FUZZ_SECONDS changes it):
# libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer, the split
# fuzz target of fuzz/, seeded from the golden fixtures and the shared corpus.
# A crash or a failed check stops the stage; the input that caused it is
# saved as build-fuzz/crash-* (replay: build the target with
# -DTQX_FUZZ_LINKMAIN=ON, or run the libFuzzer binary on the file).
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds="${TQX_FUZZ_SECONDS:-60}"
shared="${TQX_SHARED_DIR:-$(cd .. && pwd)/shared}"
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTQX_BUILD_TESTS=OFF -DTQX_BUILD_FUZZ=ON -DTQX_FUZZ=ON -DCMAKE_CXX_FLAGS="$flags"
cmake --build build-fuzz --target tqx_split_fuzzer
rm -rf build-fuzz/seeds
python3 fuzz/make_seed_corpus.py build-fuzz/seeds "$shared"
mkdir -p build-fuzz/corpus
# Saved inputs of earlier faults run first, as seeds.
seed_dirs=(build-fuzz/seeds)
[ -d fuzz/regressions ] && seed_dirs+=(fuzz/regressions)
# Up to four fuzzing processes, on half the cores.
jobs=$(( $(nproc) / 2 )); [ "$jobs" -gt 4 ] && jobs=4
fork=(); [ "$jobs" -gt 1 ] && fork=(-fork="$jobs")
build-fuzz/bin/tqx_split_fuzzer "${fork[@]}" -max_len=32768 -timeout=30 -max_total_time="$seconds" \
  -print_final_stats=1 -artifact_prefix=build-fuzz/ build-fuzz/corpus "${seed_dirs[@]}"
