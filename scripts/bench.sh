#!/usr/bin/env bash
# Builds the library benchmarks (Release, in build-bench), runs them with five
# repetitions each, measures the compiler's peak memory on the same list, and
# prints Markdown tables: the median wall time of each operation on each
# side, and the ratios V7/SQLite and V7/floor; then index insertion (time,
# file size and node fill per side) and the maintenance calls.
#
# Usage: scripts/bench.sh [extra benchmark flags...]
# KESTRIN_BENCH_NODES / KESTRIN_BENCH_POINTS shrink the list for a trial run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

build=build-bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRIN_BENCH=ON >/dev/null
cmake --build "$build" -j 2 --target kestrin_lookup_bench kestrin_compile_bench kestrin_insert_bench \
    kestrin_maintenance_bench kestrin_tool

out=$(mktemp -d "${TMPDIR:-/tmp}/kestrin-bench-results-XXXXXX")
trap 'rm -rf "$out"' EXIT

flags=(--benchmark_repetitions=5 --benchmark_report_aggregates_only=true --benchmark_out_format=csv "$@")
for bench in lookup_bench compile_bench insert_bench maintenance_bench; do
    echo "== $bench"
    "$build/bench/library/kestrin_$bench" "${flags[@]}" --benchmark_out="$out/$bench.csv"
done

# Peak memory of compiling the same list with the command-line tool: the
# defaults of the benchmarks (52,000 entries, 20,000 points, seed 7).
nodes=${KESTRIN_BENCH_NODES:-52000}
points=${KESTRIN_BENCH_POINTS:-20000}
"$build/tools/kestrin/kestrin" sample --nodes "$nodes" --points "$points" --seed 7 \
    --out "$out/NODELIST.001" --pointlist "$out/POINTS.001" >/dev/null
mkdir "$out/v7"
/usr/bin/time -v -o "$out/time.txt" "$build/tools/kestrin/kestrin" compile "$out/NODELIST.001" "$out/POINTS.001" \
    --out "$out/v7" >"$out/compile.txt"
peak_kib=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$out/time.txt")
compiled=$(head -n 1 "$out/compile.txt")

# A benchmark that stopped with an error (a wrong answer, a failed call) has
# no median, or an error flag; either way the table would lie.
if grep -q ',true,' "$out"/*.csv; then
    echo "a benchmark stopped with an error:" >&2
    grep ',true,' "$out"/*.csv >&2
    exit 1
fi
for name in FindNode/V7 FindNode/SQLite FindNode/Floor ReadIndex/V7 ReadIndex/SQLite ReadIndex/Floor \
    NetEnumeration/V7 NetEnumeration/SQLite SysopPrefix/V7 SysopPrefix/SQLite SysopPrefix/SQLiteLike \
    Compile/V7 Compile/SQLite \
    InsertNodeKeys/V7Pool5 InsertNodeKeys/V7Pool8192 InsertNodeKeys/SQLite InsertNodeKeys/Bulk \
    InsertSysopKeys/V7Pool5 InsertSysopKeys/V7Pool8192 InsertSysopKeys/SQLite InsertSysopKeys/Bulk \
    AddNode/V7 AddNode/SQLite UpdateNode/V7 UpdateNode/SQLite DeleteNode/V7 DeleteNode/SQLite \
    DeleteNodeIndexOnly/V7; do
    if [ $# -eq 0 ] && ! grep -q "^\"${name}\(/iterations:[0-9]*\)\?_median\"," "$out"/*.csv; then
        echo "no median for $name: the benchmark did not run to the end" >&2
        exit 1
    fi
done

cpu=$(awk -F': ' '/^model name/ {print $2; exit}' /proc/cpuinfo)
echo
commit=$(git rev-parse --short HEAD 2>/dev/null || echo unknown)
if [ -n "$(git status --porcelain --untracked-files=no -- library platform include 2>/dev/null)" ]; then
    commit="$commit with local changes to the library"
fi
echo "Machine: $(nproc) cores, $cpu; $(date -u +%Y-%m-%d); commit $commit; load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "Compile peak memory (kestrin compile, $compiled): $((peak_kib / 1024)).$(((peak_kib % 1024) * 10 / 1024)) MiB" \
    "(maximum resident set size $peak_kib KiB; goal under 16 MiB)"
echo
# Median wall time per call (per search for the enumerations); CPU time in
# brackets. Ratios are of wall times.
cat "$out"/lookup_bench.csv "$out"/compile_bench.csv | awk -F, '
    /^"/ {
        name = $1; gsub(/"/, "", name)
        if (name !~ /_median$/) next
        sub(/_median$/, "", name)
        split(name, part, "/")
        op = part[1]; side = part[2]
        if (!(op in seen)) { seen[op] = 1; order[++count] = op }
        real[op, side] = $3; cpu[op, side] = $4; unit[op] = $5
    }
    function cell(op, side) {
        if (!((op, side) in real)) return "-"
        return sprintf("%.1f %s (%.1f)", real[op, side], unit[op], cpu[op, side])
    }
    function ratio(op, a, b) {
        if (!((op, a) in real) || !((op, b) in real) || real[op, b] == 0) return "-"
        return sprintf("%.2f", real[op, a] / real[op, b])
    }
    END {
        print "| Operation | V7 | SQLite | Floor | V7/SQLite | V7/floor |"
        print "|---|---|---|---|---|---|"
        for (i = 1; i <= count; ++i) {
            op = order[i]
            printf "| %s | %s | %s | %s | %s | %s |\n", op, cell(op, "V7"), cell(op, "SQLite"), cell(op, "Floor"),
                ratio(op, "V7", "SQLite"), ratio(op, "V7", "Floor")
            if ((op, "SQLiteLike") in real)
                printf "| %s (SQLite with LIKE) | %s | %s | - | %s | - |\n", op, cell(op, "V7"),
                    cell(op, "SQLiteLike"), ratio(op, "V7", "SQLiteLike")
        }
    }'

# Index insertion: 70,000 keys per index in random order. Pool5 is the
# library's default pool (IndexInit(0, 0): 5 buffers of 512 bytes), Pool8192
# a pool that holds the whole index; Bulk is the compiler's bulk loader on the
# same pairs. Fill is the average node fill of the resulting file; sizes in
# KiB, since the CSV gives counters to six digits.
echo
awk -F, '
    /^name,/ { for (i = 1; i <= NF; ++i) { h = $i; gsub(/"/, "", h); col[h] = i }; next }
    /^"/ {
        name = $1; gsub(/"/, "", name)
        if (name !~ /_median$/) next
        sub(/_median$/, "", name)
        split(name, part, "/")
        op = part[1]; side = part[2]
        if (!(op in seen)) { seen[op] = 1; order[++count] = op }
        real[op, side] = $3; cpu[op, side] = $4; unit[op] = $5
        bytes[op, side] = $(col["file_bytes"]); fill[op, side] = $(col["fill_pct"])
    }
    END {
        print "| Index (70,000 keys) | Side | Time | V7/SQLite | V7/SQLite (CPU) | File size | Fill |"
        print "|---|---|---|---|---|---|---|"
        split("V7Pool5 V7Pool8192 SQLite Bulk", sides, " ")
        for (i = 1; i <= count; ++i) {
            op = order[i]
            for (k = 1; k <= 4; ++k) {
                side = sides[k]
                if (!((op, side) in real)) continue
                r = (side ~ /^V7/ && (op, "SQLite") in real) ? sprintf("%.2f", real[op, side] / real[op, "SQLite"]) : "-"
                rc = (side ~ /^V7/ && (op, "SQLite") in real) ? sprintf("%.2f", cpu[op, side] / cpu[op, "SQLite"]) : "-"
                f = fill[op, side] == "" ? "-" : sprintf("%.1f%%", fill[op, side])
                printf "| %s | %s | %.1f %s (%.1f) | %s | %s | %.0f KiB | %s |\n", op, side, real[op, side], unit[op],
                    cpu[op, side], r, rc, bytes[op, side] / 1024, f
            }
        }
    }' "$out"/insert_bench.csv

# Maintenance: one change per call on the whole list, 3,000 calls per run;
# SQLite with synchronous=OFF, one transaction per change.
echo
awk -F, '
    /^"/ {
        name = $1; gsub(/"/, "", name)
        if (name !~ /_median$/) next
        sub(/_median$/, "", name)
        sub(/\/iterations:[0-9]+$/, "", name)
        split(name, part, "/")
        op = part[1]; side = part[2]
        if (!(op in seen)) { seen[op] = 1; order[++count] = op }
        real[op, side] = $3; cpu[op, side] = $4; unit[op] = $5
    }
    function cell(op, side) {
        if (!((op, side) in real)) return "-"
        return sprintf("%.1f %s (%.1f)", real[op, side], unit[op], cpu[op, side])
    }
    END {
        print "| Operation | V7 | SQLite | V7/SQLite | V7/SQLite (CPU) |"
        print "|---|---|---|---|---|"
        for (i = 1; i <= count; ++i) {
            op = order[i]
            ratio = ((op, "SQLite") in real) ? sprintf("%.2f", real[op, "V7"] / real[op, "SQLite"]) : "-"
            ratioCpu = ((op, "SQLite") in real) ? sprintf("%.2f", cpu[op, "V7"] / cpu[op, "SQLite"]) : "-"
            printf "| %s | %s | %s | %s | %s |\n", op, cell(op, "V7"), cell(op, "SQLite"), ratio, ratioCpu
        }
    }' "$out"/maintenance_bench.csv
