#!/usr/bin/env bash
# The manual pages keep up with the programs: every command a program's
# usage lists, and every option its usage or a command's usage names, is in
# its manual page.
# Usage: manual_test.sh MAN_DIR KESTRIN ORVCTL [ORV ORVNLE]
set -u
man="$1"
kestrin="$2"
orvctl="$3"
orv="${4:-}"
orvnle="${5:-}"
source "$(dirname "${BASH_SOURCE[0]}")/../support/check.sh"
unset DISPLAY WAYLAND_DISPLAY

# documented PAGE PROGRAM WORD...: each WORD is in bold in the page.
documented() {
    local page=$1 program=$2
    shift 2
    for word in "$@"; do
        grep -qF -- "*$word*" "$man/$page.1.scd" || { echo "FAIL: $program: $word is not in $page(1)"; failures=$((failures + 1)); }
    done
}
options() { grep -oE -- '--[a-z][a-z-]*' | sort -u; }

commands=$("$kestrin" --help | sed -n 's/^  \([a-z][a-z-]*\) .*/\1/p; s/^  \([a-z][a-z-]*\)$/\1/p')
check "kestrin lists its commands" 13 "$(echo "$commands" | wc -l)"
documented kestrin kestrin $commands $("$kestrin" --help | options)
for command in $commands; do documented kestrin "kestrin $command" $("$kestrin" "$command" --help | options); done

commands=$("$orvctl" --help | sed -n '/^commands:/,/^ITEM/s/^  \([a-z][a-z-]*\).*/\1/p')
check "orvctl lists its commands" 13 "$(echo "$commands" | wc -l)"
documented orvctl orvctl $commands $("$orvctl" --help | options)
for command in $commands; do documented orvctl "orvctl $command" $("$orvctl" "$command" --help | options); done

if [ -n "$orv" ]; then
    documented orv orv $(QT_QPA_PLATFORM=xcb "$orv" --help | options)
    documented orvnle orvnle $(QT_QPA_PLATFORM=xcb "$orvnle" --help | options)
fi
[ "$failures" -eq 0 ] && echo "the manual pages name every command and option of the programs"
exit "$failures"
