#!/usr/bin/env bash
# Checks the format, builds everything and runs the whole test suite: once
# in a Release build, once under AddressSanitizer and
# UndefinedBehaviorSanitizer, the threaded tests once more under
# ThreadSanitizer; builds everything with Clang too, and runs the fuzz
# targets for a few seconds each on their corpus. Warnings are errors here.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

jobs=$(nproc)

echo "== format"
find . -path './build*' -prune -o \( -name '*.cpp' -o -name '*.h' \) -print0 | xargs -0 clang-format --dry-run --Werror

echo "== build and test (Release)"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRIN_WERROR=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== build and test under AddressSanitizer + UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTRIN_WERROR=ON -DKESTRIN_SANITIZE=ON -DKESTRIN_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "== the editor's threaded tests under ThreadSanitizer"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRIN_WERROR=ON -DKESTRIN_TSAN=ON -DKESTRIN_BENCH=OFF >/dev/null
cmake --build build-tsan -j "$jobs" --target editor_tests
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 ctest --test-dir build-tsan --output-on-failure -R '^editor_tests$'

echo "== build with Clang (Release)"
CC=clang CXX=clang++ cmake -S . -B build-clang -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRIN_WERROR=ON \
    -DKESTRIN_BENCH=OFF >/dev/null
cmake --build build-clang -j "$jobs"

if [ -f tests/fuzz/CMakeLists.txt ]; then
    echo "== fuzz targets, briefly"
    CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DKESTRIN_FUZZ=ON -DKESTRIN_TESTS=OFF -DKESTRIN_BENCH=OFF >/dev/null
    cmake --build build-fuzz -j "$jobs" --target index_reader_fuzzer record_decoder_fuzzer
    bash tests/fuzz/run.sh build-fuzz "${FUZZ_SECONDS:-10}"
fi
echo "All test stages passed."
