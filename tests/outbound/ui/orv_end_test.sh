#!/usr/bin/env bash
# orv ends on SIGTERM, SIGINT and SIGHUP through its exit routine: the
# window's place is written to the profile, which a record written by
# orvctl (no window yet) does not hold before. A signal while the first
# run's Configuration dialog waits ends the program at once, writing
# nothing. The command line: --help and --version print and end without a
# window (no display is needed), anything else unknown is refused.
set -u
orv="$1"
orvctl="$2"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$tmp/xdg"
unset ORV_INI
mkdir -p "$tmp/out" "$tmp/out.003"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Waits up to 10 s for a process to end; kills it (and says so) otherwise.
ended() {  # ended PID WHAT
    for _ in $(seq 1 100); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
    kill -KILL "$1"
    fail "$2 did not end orv"
    return 1
}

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
    ended "$pid" "SIG$signal"
    wait "$pid"
    status=$?
    after=$(cat "$tmp/ORV.INI")
    if [ "$status" -ne 0 ]; then
        fail "SIG$signal: exit status $status"; cat "$tmp/log"
    elif [ "$before" = "$after" ]; then
        fail "SIG$signal: the exit routine did not write the window's place"
    fi
done

# No profile: the Configuration dialog waits for the operator; a signal
# closes it and ends the program as its Cancel does (status 1, no profile).
for signal in TERM INT; do
    rm -f "$tmp/ORV.INI"
    "$orv" --profile "$tmp/ORV.INI" >"$tmp/log" 2>&1 &
    pid=$!
    sleep 1.5
    kill -"$signal" "$pid"
    ended "$pid" "SIG$signal at the first run's Configuration dialog"
    wait "$pid"
    status=$?
    [ "$status" -eq 1 ] || { fail "SIG$signal at the first run: exit status $status"; cat "$tmp/log"; }
    [ ! -e "$tmp/ORV.INI" ] || fail "SIG$signal at the first run wrote a profile"
done

# The command line, without any display: nothing may open a window.
usage=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$orv" --help 2>&1)
[ $? -eq 0 ] || fail "orv --help: status"
for word in "--profile FILE" "ORV_INI" "XDG_CONFIG_HOME" "HELP" "ORV.HLP" "--version"; do
    case "$usage" in *"$word"*) ;; *) fail "orv --help does not tell $word";; esac
done
version=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$orv" --version 2>&1)
[ $? -eq 0 ] || fail "orv --version: status"
[ "$version" = "Orvane v1.10 Outbound Display
Version v1.10 (01/18/94)" ] || fail "orv --version printed: $version"
for args in "--frobnicate" "stray" "--profile" "-style"; do
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$orv" $args 2>&1 >/dev/null)
    status=$?
    [ "$status" -eq 2 ] || fail "orv $args: status $status, not refused"
    case "$out" in "orv: "*) ;; *) fail "orv $args: no reason given: $out";; esac
done
[ ! -e "$tmp/ORV.INI" ] || fail "the command line checks wrote a profile"

[ "$failures" -eq 0 ] && echo "orv ends through its exit routine on every signal; its command line is checked"
exit "$failures"
