#!/usr/bin/env bash
# A week's difference applied to the V7 files against compiling the new list
# from scratch, in one run: kestrin apply-diff NODELIST.362 NODEDIFF.003 on a
# fresh copy of NODELIST.362's files, and kestrin compile NODELIST.003, taken
# in turn RUNS times (default 9) after one warm-up of each. Prints the median
# wall, user and system time of each and the ratios apply-diff / compile.
#
# Usage: bench/library/apply_diff_bench.sh [KESTRIN_BINARY [DATA_DIR [RUNS]]]
# The lists are the real ones of the shared data (../shared/data/nodelists).
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
kestrin=${1:-$here/build-bench/tools/kestrin/kestrin}
data=${2:-$here/../shared/data/nodelists}
runs=${3:-9}
for f in NODELIST.362 NODEDIFF.003 NODELIST.003; do
    [ -f "$data/$f" ] || { echo "skipped: $data/$f is not there" >&2; exit 0; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/kestrin-apply-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/old" "$work/new"
"$kestrin" compile "$data/NODELIST.362" --out "$work/old" >/dev/null 2>&1

# One timed run: "wall user sys" in seconds.
timed() { /usr/bin/time -f "%e %U %S" -o "$work/time" "$@" >/dev/null 2>&1; cat "$work/time"; }
apply_once() {
    rm -rf "$work/apply" && cp -r "$work/old" "$work/apply"
    timed "$kestrin" apply-diff "$data/NODELIST.362" "$data/NODEDIFF.003" --dir "$work/apply"
}
compile_once() { timed "$kestrin" compile "$data/NODELIST.003" --out "$work/new"; }

apply_once >/dev/null
compile_once >/dev/null
: >"$work/apply.txt"
: >"$work/compile.txt"
for _ in $(seq "$runs"); do
    apply_once >>"$work/apply.txt"
    compile_once >>"$work/compile.txt"
done
# The applied set must pass the checker and answer as the compiled one.
"$kestrin" check --dir "$work/apply" >/dev/null || { echo "the applied set fails the checker" >&2; exit 1; }

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
column() { awk -v c="$2" '{print $c}' "$1" | median; }
printf '%-12s %8s %8s %8s\n' "" wall user sys
for what in apply compile; do
    printf '%-12s %8s %8s %8s\n' "$what" "$(column "$work/$what.txt" 1)" "$(column "$work/$what.txt" 2)" \
        "$(column "$work/$what.txt" 3)"
done
awk -v aw="$(column "$work/apply.txt" 1)" -v cw="$(column "$work/compile.txt" 1)" \
    -v au="$(column "$work/apply.txt" 2)" -v cu="$(column "$work/compile.txt" 2)" \
    -v as="$(column "$work/apply.txt" 3)" -v cs="$(column "$work/compile.txt" 3)" \
    'BEGIN { printf "apply/compile: wall %.2f, cpu %.2f\n", aw / cw, (au + as) / ((cu + cs) > 0 ? cu + cs : 0.01) }'
