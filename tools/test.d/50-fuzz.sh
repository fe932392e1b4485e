#!/usr/bin/env bash
# Fuzzes for a while (60 seconds for whole splits, 60 for whole splits in
# the modes and options taken from the input, 20 for the number parser and
# line reader; TQX_FUZZ_SECONDS changes the first two): libFuzzer with
# AddressSanitizer and UndefinedBehaviorSanitizer, through tools/fuzz.sh,
# seeded from the golden fixtures, the project's own seeds and the shared
# corpus. A crash or a failed check fails the stage; the input that caused
# it is saved in build-fuzz/artifacts/ (replay: any normal build's
# tqx_split_fuzzer, tqx_modes_fuzzer or tqx_numbers_fuzzer FILE).
set -euo pipefail
cd "$(dirname "$0")/../.."
TQX_FUZZ_TARGET=split bash tools/fuzz.sh "${TQX_FUZZ_SECONDS:-60}"
TQX_FUZZ_TARGET=modes bash tools/fuzz.sh "${TQX_FUZZ_SECONDS:-60}"
TQX_FUZZ_TARGET=numbers bash tools/fuzz.sh 20
