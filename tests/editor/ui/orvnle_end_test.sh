#!/usr/bin/env bash
# orvnle ends on SIGTERM, SIGINT and SIGHUP through its exit routine: the
# window's place is written to the profile, which a profile written without
# a window (--add-nodelist) does not hold before.
set -u
orvnle="$1"
kestrin="$2"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$tmp/xdg"
unset ORV_INI
mkdir -p "$tmp/nl"
"$kestrin" sample --nodes 200 --points 10 --seed 3 --out "$tmp/NODELIST.001" --pointlist "$tmp/POINTS.LST" >/dev/null
"$kestrin" compile "$tmp/NODELIST.001" "$tmp/POINTS.LST" --out "$tmp/nl" >/dev/null
host=$(grep -m1 '^Host,' "$tmp/NODELIST.001" | cut -d, -f2)
zone=$(awk -F, -v host="$host" '/^Zone,/ {z = $2} /^Host,/ && $2 == host {print z; exit}' "$tmp/NODELIST.001")
failures=0
for signal in TERM INT HUP; do
    rm -f "$tmp/ORV.INI"
    if ! "$orvnle" --profile "$tmp/ORV.INI" --add-nodelist "$zone:$host" "$tmp/nl" NODEX >/dev/null; then
        echo "FAIL: --add-nodelist"; exit 1
    fi
    before=$(cat "$tmp/ORV.INI")
    "$orvnle" --profile "$tmp/ORV.INI" >"$tmp/log" 2>&1 &
    pid=$!
    sleep 1.5
    kill -"$signal" "$pid"
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$pid" 2>/dev/null; then
        kill -KILL "$pid"
        echo "FAIL: SIG$signal did not end orvnle"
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
# A first run (no profile) whose configuration is cancelled ends with 1 and writes nothing.
rm -f "$tmp/ORV.INI"
"$orvnle" --profile "$tmp/ORV.INI" >"$tmp/log" 2>&1 &
pid=$!
sleep 1.5
kill -TERM "$pid"
wait "$pid"
status=$?
if [ "$status" -ne 1 ] || [ -e "$tmp/ORV.INI" ]; then
    echo "FAIL: a cancelled first run: status $status, profile $( [ -e "$tmp/ORV.INI" ] && echo written || echo absent)"
    failures=$((failures + 1))
fi
[ "$failures" -eq 0 ] && echo "orvnle ends through its exit routine on every signal"
exit "$failures"
