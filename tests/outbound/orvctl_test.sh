#!/usr/bin/env bash
# orvctl from the command line: settings, exit statuses, messages on standard
# error with their titles, answers by --yes and by a missing terminal.
set -u
orvctl="$1"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# No profile of the machine's user is read: only the ones the checks name.
unset ORV_INI
export XDG_CONFIG_HOME="$tmp/xdg"
cd "$tmp"
failures=0
check() {  # check NAME EXPECTED ACTUAL
    if [ "$2" != "$3" ]; then
        echo "FAIL: $1"
        echo "  expected: $2"
        echo "  actual:   $3"
        failures=$((failures + 1))
    fi
}

out="$tmp/out"
mkdir -p "$out/00fa0011.pnt" "$tmp/out.003" "$tmp/files"
printf 'data' > "$tmp/files/a.zip"
printf '%s\n%s\n' "$tmp/files/a.zip" "#$tmp/files/gone.zip" > "$out/00FA0012.CLO"
printf 'x' > "$out/0000FFFF.su0"
printf '\002\000' > "$out/00fa0012.\$\$1"
: > "$out/00fa0011.pnt/00000005.flo"
o=(--outbound "$out" --address 2:250/17 --nodelist "$tmp/none")

# list: title, rows, point directory items by their ITEM name.
list=$("$orvctl" "${o[@]}" list)
check "list status" 0 $?
check "list title" "Local Address: 2:250/17" "$(echo "$list" | sed -n 1p)"
check "list point item" "00fa0011.pnt/00000005.flo" "$(echo "$list" | grep 250/17.5 | awk '{print $NF}')"
check "list missing line" "Missing" "$(echo "$list" | grep gone.zip | awk '{print $1}')"
check "list json rows" 6 "$("$orvctl" "${o[@]}" list --json | grep -c '"item":')"
check "list filter" 3 "$("$orvctl" "${o[@]}" --json list --filter busy | grep -c '"item":')"

# A question without a terminal is answered No: nothing is erased, status 1.
err=$("$orvctl" "${o[@]}" erase 00FA0012.clo:2 2>&1 </dev/null)
check "erase without terminal" 1 $?
check "erase question" "YO! Orvane sez...: ARE YOU SURE? [y/N] n (no terminal)" "$err"
check "line kept" 2 "$(wc -l < "$out/00FA0012.CLO")"
"$orvctl" "${o[@]}" --yes erase 00FA0012.clo:2 2>/dev/null
check "erase with --yes" 0 $?
check "line erased" "$tmp/files/a.zip" "$(cat "$out/00FA0012.CLO")"

# Flavor change of a point's poll; poll; request with password; node info.
"$orvctl" "${o[@]}" flavor 00000005.flo crash
check "flavor status" 0 $?
check "flavor renamed" "00000005.clo" "$(ls "$out/00fa0011.pnt")"
"$orvctl" "${o[@]}" --yes poll 250/18 --flavor hold 2>/dev/null
check "poll status" 0 $?
check "poll file" "" "$(cat "$out/00fa0012.hlo")"
err=$("$orvctl" "${o[@]}" --yes poll 250/18 --flavor hold 2>&1)
check "poll again status" 1 $?
check "poll again message" "YO! Orvane sez...: Keep node number anyway [y/N] y (--yes)
YO! Orvane sez...: Poll of requested type already exists" "$err"
"$orvctl" "${o[@]}" --yes request 250/18 --file 'a.zip!pw' b.zip 2>/dev/null
check "request" "A.ZIP !PW|B.ZIP " "$(paste -sd'|' "$out/00fa0012.req")"
err=$("$orvctl" "${o[@]}" info 250/18 2>&1)
check "info without nodelist" "1|YO! Orvane sez...: Keep node number anyway" "$?|$err"

# Send needs an existing file; unorphan; cleanup; zones.
err=$("$orvctl" "${o[@]}" --yes send 250/18 --file "$tmp/files/nothing" 2>&1 | tail -1)
check "send missing file" "ORV Send Files: Unable to find the requested file" "$err"
"$orvctl" "${o[@]}" --yes unorphan 0000FFFF.su0 --flavor direct --disposition kill 2>/dev/null
check "unorphan line" "^$out/0000FFFF.su0" "$(cat "$out/00fa0012.dlo")"
"$orvctl" "${o[@]}" --yes cleanup noconnect 2>/dev/null
check "cleanup" "no" "$([ -e "$out/00fa0012.\$\$1" ] && echo yes || echo no)"
check "zones" "$out|$tmp/out.003" "$("$orvctl" "${o[@]}" zones | sort | paste -sd'|')"

# Settings from a profile written by a zone change.
"$orvctl" --profile "$tmp/ORV.INI" "${o[@]}" zones "$tmp/out.003"
check "zone change status" 0 $?
check "profile title" "Outbound Zone: 3  Dir: $tmp/out.003" \
    "$("$orvctl" --profile "$tmp/ORV.INI" list 2>/dev/null | sed -n 2p)"
# --editor keeps the nodelist editor orv starts, and the rest of the profile.
"$orvctl" --profile "$tmp/ORV.INI" --editor /opt/kestrin/orvnle list >/dev/null 2>&1
check "editor status" 0 $?
check "editor kept" 1 "$(grep -ci "$(printf '/opt/kestrin/orvnle' | od -An -tx1 | tr -d ' \n')" "$tmp/ORV.INI")"
check "editor keeps the rest" "Outbound Zone: 3  Dir: $tmp/out.003" \
    "$("$orvctl" --profile "$tmp/ORV.INI" list 2>/dev/null | sed -n 2p)"
"$orvctl" --profile "$tmp/missing.ini" list >/dev/null 2>&1
check "no settings" 2 $?
"$orvctl" "${o[@]}" frobnicate >/dev/null 2>&1
check "unknown command" 2 $?
check "help" 0 "$("$orvctl" erase --help >/dev/null; echo $?)"

if [ "$failures" -ne 0 ]; then
    echo "$failures failed"
    exit 1
fi
echo "orvctl: all checks passed"
