#!/usr/bin/env bash
# Installs the Debian packages a build needs, when any is missing.
# Usage: scripts/deps.sh [--build] [extra-package...]
#   (default)  everything the tests, benchmarks, manual pages and the package
#              need: scripts/test.sh and scripts/bench.sh
#   --build    only what building the programs needs: scripts/demo.sh
# Installing needs root (apt-get); nothing is installed when all are there.
set -euo pipefail

build=(cmake ninja-build g++ pkg-config libarchive-dev qt6-base-dev nlohmann-json3-dev)
# The tests and benchmarks (clang and its run-time for the fuzz targets,
# clang-format for the format check, GoogleTest, Google Benchmark and SQLite
# to compare with, GNU time for peak memory, binkd as the peer of the
# end-to-end test), the manual pages (scdoc), and what the Debian package
# and its staged-install test use (dpkg-shlibdeps, desktop-file-validate).
tests=(clang clang-format libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev libsqlite3-dev sqlite3 time
       binkd scdoc dpkg-dev desktop-file-utils)

if [ "${1:-}" = "--build" ]; then
    shift
    packages=("${build[@]}" "$@")
else
    packages=("${build[@]}" "${tests[@]}" "$@")
fi
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "These Debian packages are missing: ${missing[*]}" >&2
        echo "Installing them needs root: sudo apt-get install ${missing[*]}" >&2
        exit 1
    fi
    echo "Installing (apt-get, as root): ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
