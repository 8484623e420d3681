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
source "$(dirname "${BASH_SOURCE[0]}")/../support/check.sh"
cd "$tmp"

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
check "erase question" "orvctl: ARE YOU SURE? [y/N] n (no terminal)" "$err"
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
check "poll again message" "orvctl: Keep node number anyway [y/N] y (--yes)
orvctl: Poll of requested type already exists" "$err"
"$orvctl" "${o[@]}" --yes request 250/18 --file 'a.zip!pw' b.zip 2>/dev/null
check "request" "A.ZIP !PW|B.ZIP " "$(paste -sd'|' "$out/00fa0012.req")"
err=$("$orvctl" "${o[@]}" info 250/18 2>&1)
check "info without nodelist" "1|orvctl: Keep node number anyway" "$?|$err"

# Send needs an existing file; unorphan; cleanup; zones.
err=$("$orvctl" "${o[@]}" --yes send 250/18 --file "$tmp/files/nothing" 2>&1 | tail -1)
check "send missing file" "orvctl: Unable to find the requested file" "$err"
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
# The name case kept in the profile (as orv's configuration stores it), and
# --case over it for one run.
# A copy of its own, so ORV.INI of the current directory, which later commands
# read, keeps lower case.
cp "$tmp/ORV.INI" "$tmp/upper.ini"
printf 'ORV\tORV_NAME_CASE\t%s\n' "$(printf upper | od -An -tx1 | tr -d ' \n')" >> "$tmp/upper.ini"
"$orvctl" --profile "$tmp/upper.ini" --yes poll 3:250/19 2>/dev/null
check "profile's upper case" "00FA0013.flo" "$(cd "$tmp/out.003" && ls 00?a0013.* 00?A0013.* 2>/dev/null)"
"$orvctl" --profile "$tmp/upper.ini" --case lower --yes poll 3:250/20 2>/dev/null
check "--case over the profile" "00fa0014.flo" "$(cd "$tmp/out.003" && ls 00?a0014.* 00?A0014.* 2>/dev/null)"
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

# Names and lines are shown with their control characters escaped; JSON
# carries them escaped as JSON does.
mkdir -p "$tmp/esc"
printf '/tmp/\033]0;owned\007x\n' > "$tmp/esc/00fa0012.flo"
: > "$tmp/esc/$(printf 'evil\033[2J')"
e=(--outbound "$tmp/esc" --address 2:250/17 --nodelist "$tmp/none")
list=$("$orvctl" "${e[@]}" list)
check "escaped line" '/tmp/\x1b]0;owned\x07x' "$(echo "$list" | grep Missing | awk '{print $NF}')"
check "escaped name" 'evil\x1b[2J' "$(echo "$list" | grep N/A | awk '{print $NF}')"
check "no raw escape" 0 "$(printf '%s' "$list" | tr -cd '\033\007' | wc -c)"
check "json escape" 1 "$("$orvctl" "${e[@]}" --json list | grep -c 'evil\\u001b\[2J')"

# JSON for scripts: names for keys, numbers as numbers, times in ISO 8601
# with the zone's offset, addresses as text and fields, an empty list as [].
mkdir -p "$tmp/empty"
json=$("$orvctl" --outbound "$tmp/empty" --address 2:250/17 --nodelist "$tmp/none" --json list 2>/dev/null)
check "empty list" 1 "$(echo "$json" | grep -c '"rows":\[\]}$')"
json=$("$orvctl" "${o[@]}" --json list)
check "keys are names" "" "$(echo "$json" | grep -o '"[^"]*":' | grep '[^a-z_":]' | sort -u)"
row=$(echo "$json" | grep '"item":"00fa0012.req"')
check "row address" '"address":"2:250/18.0","zone":2,"net":250,"node":18,"point":0' \
    "$(echo "$row" | grep -o '"address":"[^"]*","zone":[0-9]*,"net":[0-9]*,"node":[0-9]*,"point":[0-9]*')"
check "row kind and flavor" '"kind":"request","flavor":"normal"' "$(echo "$row" | grep -o '"kind":"[a-z_]*","flavor":"[a-z]*"')"
check "row size" '"size":'"$(stat -c %s "$out/00fa0012.req")" "$(echo "$row" | grep -o '"size":[0-9]*' | head -1)"
check "row time" "\"time\":\"$(date -d "@$(stat -c %Y "$out/00fa0012.req")" +%Y-%m-%dT%H:%M:%S%:z)\"" \
    "$(echo "$row" | grep -o '"time":"[^"]*"' | head -1)"
check "row display" '"file_name":"00fa0012.req"}}' "$(echo "$row" | grep -o '"file_name":"[^"]*"}}')"
printf '/nowhere/gone.zip\n' >"$tmp/empty/00fa0012.flo"
json=$("$orvctl" --outbound "$tmp/empty" --address 2:250/17 --nodelist "$tmp/none" --json list 2>/dev/null)
check "missing file" '"line":"/nowhere/gone.zip","line_number":1,"sent":false,"exists":false,"size":null,"time":null' \
    "$(echo "$json" | grep -o '"line":"/nowhere/gone.zip".*"time":null')"

# binkd's immediate flavor can be chosen.
"$orvctl" "${o[@]}" --yes poll 250/19 --flavor immediate 2>/dev/null
check "immediate poll" "yes" "$([ -e "$out/00fa0013.ilo" ] && echo yes || echo no)"
check "immediate label" "Poll Immd" "$("$orvctl" "${o[@]}" list | grep 00fa0013.ilo | awk '{print $2, $3}')"

# Busy flags: a stale one (its process ended) is shown as such, asks before
# it is erased, and goes with --remove-stale; a live one (this shell's)
# keeps delete-node from the node's mail.
sh -c 'exit 0' & gone=$!
wait $gone
echo "$gone" > "$out/00fa0014.bsy"
check "stale shown" "StaleBusy" "$("$orvctl" "${o[@]}" list | grep 00fa0014.bsy | awk '{print $2}')"
err=$("$orvctl" "${o[@]}" --yes erase 00fa0014.bsy 2>&1 | tail -1)
check "stale erase asks" "orvctl: Busy flag 00fa0014.bsy is stale (process $gone no longer runs). Remove it? [y/N] y (--yes)" "$err"
check "stale erased" "no" "$([ -e "$out/00fa0014.bsy" ] && echo yes || echo no)"
echo "$gone" > "$out/00fa0014.bsy"
err=$("$orvctl" "${o[@]}" --remove-stale list 2>&1 >/dev/null)
check "remove stale" "orvctl: removed stale busy flag 00fa0014.bsy" "$err"
check "stale removed" "no" "$([ -e "$out/00fa0014.bsy" ] && echo yes || echo no)"
echo "$$" > "$out/00fa0013.bsy"
err=$("$orvctl" "${o[@]}" --yes delete-node 250/19 2>&1)
check "delete-node busy status" 1 $?
check "delete-node busy" "orvctl: Node 2:250/19.0 is busy (mailer session in progress)" "$(echo "$err" | tail -1)"
check "busy mail kept" "00fa0013.bsy 00fa0013.ilo" "$(cd "$out" && echo 00fa0013.*)"
# A cleanup goes on past the busy node, and says at the end that it is not
# all done: status 1.
printf '\002\000' > "$out/00fa0013.\$\$1"
printf '\002\000' > "$out/00fa0018.\$\$1"
err=$("$orvctl" "${o[@]}" --yes cleanup noconnect 2>&1)
check "cleanup beside a busy node: status" 1 $?
check "cleanup beside a busy node: said" "orvctl: the cleanup left 1 item it could not erase" "$(echo "$err" | tail -1)"
check "cleanup beside a busy node: the rest done" "yes no" \
    "$([ -e "$out/00fa0013.\$\$1" ] && echo yes || echo no) $([ -e "$out/00fa0018.\$\$1" ] && echo yes || echo no)"
rm -f "$out/00fa0013.\$\$1"
rm -f "$out/00fa0013.bsy"

# A signal while orvctl waits at a question on its terminal: the process ends
# by the signal and leaves no busy flag or temporary behind.
at_question() {  # at_question SIGNAL ANSWERS-FIRST PROMPT-COUNT ARGS...: runs orvctl on a terminal
    local signal=$1 answers=$2 prompts=$3
    shift 3
    rm -f "$tmp/pty.in" "$tmp/pty.out" "$tmp/pty.pid"
    mkfifo "$tmp/pty.in"
    exec 7<>"$tmp/pty.in"
    # With job control on, the shell does not start the job with SIGINT
    # ignored, as an interactive user's Ctrl-C would find it.
    set -m
    script -qfec "sh -c 'echo \$\$ > $tmp/pty.pid; exec $orvctl $*'" /dev/null <&7 >"$tmp/pty.out" 2>&1 &
    local script_pid=$! i
    set +m
    for i in $(seq 1 100); do
        [ "$(grep -o '\[y/N\]' "$tmp/pty.out" 2>/dev/null | wc -l)" -ge 1 ] && break
        sleep 0.05
    done
    if [ -n "$answers" ]; then
        printf '%s\n' "$answers" >&7
        for i in $(seq 1 100); do
            [ "$(grep -o '\[y/N\]' "$tmp/pty.out" | wc -l)" -ge "$prompts" ] && break
            sleep 0.05
        done
    fi
    kill "-$signal" "$(cat "$tmp/pty.pid")"
    wait "$script_pid"
    local status=$?
    exec 7>&-
    echo "$status"
}
for signal in INT TERM HUP; do
    printf '/nowhere/a\n' > "$out/00fa0015.flo"
    status=$(at_question "$signal" y 2 "${o[@]}" erase 00fa0015.flo:1)
    check "$signal at the empty-list question: status" "$((128 + $(kill -l "$signal")))" "$status"
    check "$signal at the empty-list question: asked" 1 "$(grep -c 'Should I delete the empty FLO file' "$tmp/pty.out")"
    check "$signal at the empty-list question: no flag" "" "$(cd "$out" && ls -A | grep -i -e '\.bsy$' -e '^\.')"
    check "$signal at the empty-list question: list emptied" 0 "$(wc -c < "$out/00fa0015.flo")"
    rm -f "$out/00fa0015.flo"
    printf '/nowhere/b\n' > "$out/00fa0015.clo"
    : > "$out/00fa0015.flo"
    status=$(at_question "$signal" "" 1 "${o[@]}" flavor 00fa0015.clo normal)
    check "$signal at the merge question: status" "$((128 + $(kill -l "$signal")))" "$status"
    check "$signal at the merge question: no flag" "" "$(cd "$out" && ls -A | grep -i -e '\.bsy$' -e '^\.')"
    check "$signal at the merge question: kept" "/nowhere/b|0" "$(cat "$out/00fa0015.clo")|$(wc -c < "$out/00fa0015.flo")"
    rm -f "$out/00fa0015.clo" "$out/00fa0015.flo"
done

if [ "$failures" -ne 0 ]; then
    echo "$failures failed"
    exit 1
fi
echo "orvctl: all checks passed"
