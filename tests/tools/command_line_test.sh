#!/usr/bin/env bash
# The command lines of every program as a new user meets them: --help, -h
# and --version answer on standard output with status 0; an unknown command
# or option is refused in one line on standard error, with the name most
# likely meant or where to look, and status 2; nothing of it needs settings
# or a display.
# Usage: command_line_test.sh KESTRIN ORVCTL [ORV ORVNLE]
set -u
kestrin="$1"
orvctl="$2"
orv="${3:-}"
orvnle="${4:-}"
source "$(dirname "${BASH_SOURCE[0]}")/../support/check.sh"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
unset ORV_INI DISPLAY WAYLAND_DISPLAY
export XDG_CONFIG_HOME="$tmp/xdg" QT_QPA_PLATFORM=xcb
cd "$tmp"

# answers NAME STATUS STDOUT-PATTERN PROGRAM ARGS...: status 0, the pattern on
# standard output, nothing on standard error.
answers() {
    local name=$1 pattern=$2
    shift 2
    "$@" >"$tmp/out" 2>"$tmp/err"
    check "$name: status" 0 $?
    grep -q -- "$pattern" "$tmp/out" || { echo "FAIL: $name: no '$pattern' in: $(head -3 "$tmp/out")"; failures=$((failures + 1)); }
    check "$name: standard error" "" "$(cat "$tmp/err")"
}
# refused NAME LINE PROGRAM ARGS...: status 2, exactly LINE on standard error.
refused() {
    local name=$1 line=$2
    shift 2
    "$@" >"$tmp/out" 2>"$tmp/err"
    check "$name: status" 2 $?
    check "$name: message" "$line" "$(cat "$tmp/err")"
    check "$name: standard output" "" "$(cat "$tmp/out")"
}

version=$(sed -n 's/^project(kestrin VERSION \([0-9.]*\).*/\1/p' "$(dirname "${BASH_SOURCE[0]}")/../../CMakeLists.txt")
answers "kestrin --version" "^kestrin $version\$" "$kestrin" --version
answers "orvctl --version" "^orvctl $version\$" "$orvctl" --version
for args in "--help" "-h" "help"; do answers "kestrin $args" "^usage: kestrin COMMAND" "$kestrin" $args; done
for args in "--help" "-h"; do answers "orvctl $args" "^usage: orvctl" "$orvctl" $args; done
for command in compile find net sysop dump check sample add update delete rebuild compact apply-diff; do
    for h in --help -h; do answers "kestrin $command $h" "^usage: kestrin $command" "$kestrin" "$command" "$h"; done
done
for command in list poll send request update flavor erase cleanup delete-node unorphan readdress zones info; do
    for h in --help -h; do answers "orvctl $command $h" "^orvctl $command" "$orvctl" "$command" "$h"; done
done

refused "kestrin typo" "kestrin: unknown command 'fnd' (did you mean find?)" "$kestrin" fnd 1:1/1
refused "kestrin stranger" "kestrin: unknown command 'frobnicate' (kestrin --help lists the commands)" \
    "$kestrin" frobnicate
refused "kestrin option typo" "kestrin: unknown option '--versoin' (did you mean --version?)" "$kestrin" --versoin
refused "kestrin command option" "kestrin: unknown option '--jsno' (did you mean --json?)" "$kestrin" find 1:1/1 --jsno
refused "kestrin command option with value" "kestrin: unknown option '--drr' (did you mean --dir?)" \
    "$kestrin" find 1:1/1 --drr=x
refused "kestrin option of another command" \
    "kestrin: unknown option '--dry-run' (kestrin find --help tells its options)" "$kestrin" find 1:1/1 --dry-run
# orvctl refuses before it reads settings: there are none here.
refused "orvctl typo" "orvctl: unknown command 'lsit' (did you mean list?)" "$orvctl" lsit
refused "orvctl stranger" "orvctl: unknown command 'frobnicate' (orvctl --help lists them)" "$orvctl" frobnicate
refused "orvctl option typo" "orvctl: unknown option '--yse' (did you mean --yes?)" "$orvctl" --yse list
refused "orvctl command option" "orvctl: unknown option '--fitler' (did you mean --filter?)" \
    "$orvctl" list --fitler busy
refused "orvctl command option, no match" "orvctl: unknown option '--bogus' (orvctl poll --help tells its options)" \
    "$orvctl" poll 1:1/1 --bogus
"$orvctl" >"$tmp/out" 2>"$tmp/err"
check "orvctl without a command: status" 2 $?
check "orvctl without a command: says so first" "orvctl: no command" "$(head -1 "$tmp/err")"

if [ -n "$orv" ]; then
    answers "orv --version" "^Orvane" "$orv" --version
    for args in "--help" "-h"; do answers "orv $args" "^usage: orv" "$orv" $args; done
    refused "orv option typo" "orv: unknown option '--profiel' (did you mean --profile?)" "$orv" --profiel x
    answers "orvnle --version" "^ORV Nodelist Editor v" "$orvnle" --version
    for args in "--help" "-h"; do answers "orvnle $args" "^usage: orvnle" "$orvnle" $args; done
    refused "orvnle option typo" "orvnle: unknown option '--add-nodlist' (did you mean --add-nodelist?)" \
        "$orvnle" --add-nodlist 2:240 /nl NODEX
    refused "orvnle short option" \
        "orvnle: --add-nodelist needs ZONE:NET DIR NAME (orvnle --help tells the options)" "$orvnle" --add-nodelist 2:240
    refused "orvnle argument" "orvnle: orvnle takes no arguments: stray (orvnle --help tells the options)" \
        "$orvnle" stray
fi
[ ! -e "$tmp/xdg" ] || { echo "FAIL: a command line check wrote settings"; failures=$((failures + 1)); }

[ "$failures" -eq 0 ] && echo "every program answers --help, -h and --version, and refuses in one line"
exit "$failures"
