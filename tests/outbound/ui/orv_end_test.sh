#!/usr/bin/env bash
# orv ends on SIGTERM, SIGINT and SIGHUP through its exit routine: the
# window's place is written to the profile, which a record written by
# orvctl (no window yet) does not hold before.
set -u
orv="$1"
orvctl="$2"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$tmp/xdg"
unset ORV_INI
mkdir -p "$tmp/out" "$tmp/out.003"
failures=0
# SIGINT comes while the start's message box ("Outbound path is empty") is
# open, the others while the window waits for the operator.
for signal in TERM INT HUP; do
    rm -f "$tmp/ORV.INI" "$tmp/out/00fa0012.out"
    [ "$signal" = INT ] || : > "$tmp/out/00fa0012.out"
    "$orvctl" --profile "$tmp/ORV.INI" --outbound "$tmp/out" --address 2:250/17 --nodelist "$tmp" \
        zones "$tmp/out" >/dev/null 2>&1
    before=$(cat "$tmp/ORV.INI")
    "$orv" --profile "$tmp/ORV.INI" >"$tmp/log" 2>&1 &
    pid=$!
    # The window is up once the program has scanned; give it a moment.
    sleep 1.5
    kill -"$signal" "$pid"
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$pid" 2>/dev/null; then
        kill -KILL "$pid"
        echo "FAIL: SIG$signal did not end orv"
        failures=$((failures + 1))
    fi
    wait "$pid"
    status=$?
    after=$(cat "$tmp/ORV.INI")
    if [ "$status" -ne 0 ]; then
        echo "FAIL: SIG$signal: exit status $status"; cat "$tmp/log"; failures=$((failures + 1))
    elif [ "$before" = "$after" ]; then
        echo "FAIL: SIG$signal: the exit routine did not write the window's place"; failures=$((failures + 1))
    fi
done
[ "$failures" -eq 0 ] && echo "orv ends through its exit routine on every signal"
exit "$failures"
