#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-asan/ and runs the whole CTest suite there: any memory error, leak or
# undefined behaviour fails the stage.
set -euo pipefail
cd "$(dirname "$0")/../.."
flags="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
shared=()
[ -n "${TQX_SHARED_DIR:-}" ] && shared=(-DTQX_SHARED_DIR="$TQX_SHARED_DIR")
# The system's Python, where setup.sh installs the modules the tests use.
[ -x /usr/bin/python3 ] && shared+=(-DPython3_EXECUTABLE=/usr/bin/python3)
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug "${shared[@]}" \
  -DTQX_BUILD_TESTS=ON -DTQX_BUILD_FUZZ=ON \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags"
cmake --build build-asan
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir build-asan --output-on-failure -j "$(nproc)"

# The read-ahead pipeline and the piece writer under ThreadSanitizer, in
# build-tsan/: the tests that run the threaded path (the line reader's with
# its workers, the piece files' with the writer thread, and tqxsplit at
# several thread counts, by default one per CPU), but not the suites that split the whole corpus, too slow under the
# sanitizer; any data race fails.
tsan="-fsanitize=thread -fno-omit-frame-pointer"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug "${shared[@]}" -DTQX_BUILD_TESTS=ON \
  -DCMAKE_CXX_FLAGS="$tsan" -DCMAKE_EXE_LINKER_FLAGS="$tsan" -DCMAKE_SHARED_LINKER_FLAGS="$tsan"
cmake --build build-tsan
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
ctest --test-dir build-tsan --output-on-failure -j "$(nproc)" \
  -R '^cli_test[.]|^threads_test|LineReader|^PieceFiles[.]' -E 'Corpus'
