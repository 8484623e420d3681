#!/usr/bin/env bash
# kestrin says which file and why when the system refuses it: a change of
# files the user may not write, a lookup in a directory that is not there.
# The refused user is the one running the test, or nobody when that is root
# (root may write anything).
# Usage: refusal_test.sh KESTRIN
set -u
kestrin="$1"
source "$(dirname "${BASH_SOURCE[0]}")/../support/check.sh"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
chmod 755 "$tmp"

printf '%s\r\n' ";A nodelist for the refusals" \
    "Zone,2,Zone_Two,Europe,Zed_Coordinator,49-1-111,9600,CM" \
    "Host,240,Net_240_Host,Frankfurt,Harald_Host,49-69-100,9600,CM" \
    ",5,Fifth_System,Offenbach,Jane_Doe,49-69-105,9600,CM" >"$tmp/NODELIST.001"
mkdir "$tmp/nl"
"$kestrin" compile "$tmp/NODELIST.001" --out "$tmp/nl" >/dev/null || { echo "FAIL: compile"; exit 1; }
chmod 444 "$tmp"/nl/*
before=$(cd "$tmp/nl" && md5sum *)
as_user() {
    if [ "$(id -u)" -eq 0 ]; then
        setpriv --reuid=65534 --regid=65534 --clear-groups -- "$@"
    else
        "$@"
    fi
}
if ! as_user test -x "$kestrin"; then
    echo "the unprivileged user cannot run $kestrin here; skipped"
    exit 0
fi

for command in "delete 2:240/5" "update 2:240/5 --baud 2400" "add 2:240/9 --sysop Al_Bo --phone 1 --baud 300"; do
    # shellcheck disable=SC2086
    err=$(as_user "$kestrin" $command --dir "$tmp/nl" 2>&1 >/dev/null)
    check "$command: status" 1 $?
    case "$err" in
        "kestrin: "*": $tmp/nl/"*".NDX: Permission denied" | "kestrin: "*": $tmp/nl/"*".DAT: Permission denied") ;;
        *) echo "FAIL: $command does not say which file and why: $err"; failures=$((failures + 1)) ;;
    esac
done
check "nothing changed" "$before" "$(cd "$tmp/nl" && md5sum *)"
check "still there" 0 "$("$kestrin" find 2:240/5 --dir "$tmp/nl" >/dev/null; echo $?)"

[ "$failures" -eq 0 ] && echo "refused changes name the file and the system's reason"
exit "$failures"
