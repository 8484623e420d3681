#!/usr/bin/env bash
# Runs every fuzz target for a number of seconds on its committed corpus.
# Usage: tests/fuzz/run.sh BUILD_DIR SECONDS [--merge]
#   --merge adds what the run found to the committed corpus (minimised).
set -euo pipefail
build=${1:?build directory}
seconds=${2:-10}
merge=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
for target in index_reader_fuzzer:index record_decoder_fuzzer:record; do
    binary=${target%%:*}
    corpus=$here/corpus/${target##*:}
    work=$(mktemp -d)
    echo "-- $binary for ${seconds}s"
    log=$work.log
    status=0
    "$build/tests/fuzz/$binary" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
        -artifact_prefix="$work/" -print_final_stats=1 "$work" "$corpus" >"$log" 2>&1 || status=$?
    grep -E "stat::number_of_executed_units|stat::new_units_added" "$log" || true
    if [ "$status" -ne 0 ]; then
        tail -n 60 "$log" >&2
        echo "$binary failed (exit $status); artifacts in $work" >&2
        exit 1
    fi
    if [ "$merge" = "--merge" ]; then
        "$build/tests/fuzz/$binary" -merge=1 "$corpus" "$work" >/dev/null 2>&1
    fi
    rm -rf "$work" "$log"
done
