#!/usr/bin/env bash
# Builds everything and runs the whole test suite: once in a normal build,
# once under AddressSanitizer and UndefinedBehaviorSanitizer, the threaded
# tests once more under ThreadSanitizer, and the fuzz targets for a few
# seconds each on their corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

jobs=$(nproc)

echo "== build and test"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== build and test under AddressSanitizer + UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTRIN_SANITIZE=ON -DKESTRIN_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "== the editor's threaded tests under ThreadSanitizer"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRIN_TSAN=ON -DKESTRIN_BENCH=OFF >/dev/null
cmake --build build-tsan -j "$jobs" --target editor_tests
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 ctest --test-dir build-tsan --output-on-failure -R '^editor_tests$'

if [ -f tests/fuzz/CMakeLists.txt ]; then
    echo "== fuzz targets, briefly"
    CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DKESTRIN_FUZZ=ON -DKESTRIN_TESTS=OFF -DKESTRIN_BENCH=OFF >/dev/null
    cmake --build build-fuzz -j "$jobs" --target index_reader_fuzzer record_decoder_fuzzer
    bash tests/fuzz/run.sh build-fuzz "${FUZZ_SECONDS:-10}"
fi
echo "All test stages passed."
