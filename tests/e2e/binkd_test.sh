#!/usr/bin/env bash
# End to end with a real mailer: Debian's binkd as three nodes on localhost.
#
#   A  2:250/17      our node: its outbound is managed only through orvctl;
#                    binkd -p calls out and ends when its queue is done
#   B  2:250/18      a server, with the aka 3:100/5 (another zone's outbound)
#   C  2:250/17.5    a server: A's own point
#
# Work is created with orvctl (polls of every flavor, sends with each
# disposition, a request, a flavor change with merge, a re-address into
# another zone, a point), the sessions run, and then: every file arrived
# once and byte-identical, the dispositions were carried out, nothing is
# left behind. Then the faults that made installations lose mail or stop
# calling a node stay fixed beside binkd: its session flag holds the node
# (delete-node refused), a signal at a question strands no flag, our flag is
# lower case whatever the name case setting (binkd refuses a session beside
# it), upper-case names are delivered, binkd's own files (.ilo, .hld, .try,
# point directories of other nodes) are listed under their node and no
# cleanup deletes them.
#
# Usage: binkd_test.sh ORVCTL FLAG_PROBE. Exit 77 (skipped) without binkd.
set -u
export LC_ALL=C
orvctl="$1"
probe="$2"
binkd=$(command -v binkd || { [ -x /usr/sbin/binkd ] && echo /usr/sbin/binkd; })
if [ -z "$binkd" ]; then
    echo "SKIPPED: binkd is not installed (scripts/deps.sh installs it: apt-get install binkd)"
    exit 77
fi
tmp=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
    wait 2>/dev/null
    if [ -n "${KEEP_E2E:-}" ]; then echo "kept $tmp"; else rm -rf "$tmp"; fi
}
trap cleanup EXIT
unset ORV_INI
export XDG_CONFIG_HOME="$tmp/xdg"
source "$(dirname "${BASH_SOURCE[0]}")/../support/check.sh"
step() { echo "== $*"; }

free_port() {
    local p
    for p in $(shuf -i 20000-60000 -n 50); do
        (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null || { echo "$p"; return; }
    done
}
pa=$(free_port)
pb=$(free_port)
pc=$(free_port)
dead=$(free_port)  # nobody listens there

# node NAME "ADDRESSES" PORT [node lines...]
node() {
    local name=$1 addresses=$2 port=$3
    shift 3
    mkdir -p "$tmp/$name/out" "$tmp/$name/in"
    {
        echo "log $tmp/$name/log"
        echo "loglevel 6"
        echo "conlog 0"
        echo "domain fidonet $tmp/$name/out 2"
        echo "address $addresses"
        echo "sysname $name"
        echo "sysop $name"
        echo "location localhost"
        echo "nodeinfo 115200,TCP,BINKP"
        echo "iport $port"
        echo "inbound $tmp/$name/in"
        echo "inbound-nonsecure $tmp/$name/in"
        echo "pid-file $tmp/$name/pid"
        for line in "$@"; do echo "$line"; done
    } > "$tmp/$name/binkd.cfg"
}
# One call at a time: two calls of A to B's two akas at once would have B
# refuse one of them as busy, which is binkd's own business, not ours.
a_nodes=("maxclients 1" "node 2:250/18@fidonet 127.0.0.1:$pb pw" "node 3:100/5@fidonet 127.0.0.1:$pb pw"
         "node 2:250/17.5@fidonet 127.0.0.1:$pc pw" "node 2:250/18.1@fidonet 127.0.0.1:$dead pw")
node a "2:250/17@fidonet" "$pa" "${a_nodes[@]}"
node b "2:250/18@fidonet 3:100/5@fidonet" "$pb" "node 2:250/17@fidonet 127.0.0.1:$pa pw"
node c "2:250/17.5@fidonet" "$pc" "node 2:250/17@fidonet 127.0.0.1:$pa pw"
# A with a slow line to B, for a session that lasts a few seconds.
cp "$tmp/a/binkd.cfg" "$tmp/a/slow.cfg"
sed -i "s|^node 2:250/18@fidonet |node 2:250/18@fidonet -bw 100k |" "$tmp/a/slow.cfg"

for name in b c; do
    "$binkd" -s "$tmp/$name/binkd.cfg" >/dev/null 2>&1 &
    pids+=($!)
done
for port in "$pb" "$pc"; do
    for i in $(seq 1 100); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.05; done
done

out="$tmp/a/out"
o=(--outbound "$out" --address 2:250/17 --nodelist "$tmp/no-nodelist" --yes)
run() { "$orvctl" "${o[@]}" "$@" >/dev/null 2>&1; }
sessions() { "$binkd" -p "$tmp/a/${1:-binkd}.cfg" >/dev/null 2>&1; }
# Every file below a directory, but directories: "relative size" lines.
files_in() { (cd "$1" && find . -type f -printf '%P %s\n' | sort); }
# The names of the files (not directories) of one directory.
names_in() { (cd "$1" && find . -maxdepth 1 -type f -printf '%P\n' | sort | paste -sd' '); }
mkdir -p "$tmp/files"
make_file() { head -c "$2" /dev/urandom > "$tmp/files/$1"; cp "$tmp/files/$1" "$tmp/files/$1.orig"; }

step "polls of every flavor, to B, to the own point and to another zone"
for flavor in normal crash direct hold leave immediate; do
    run poll 250/18 --flavor "$flavor"
    check "poll $flavor status" 0 $?
done
run poll 2:250/17.5 --flavor crash
check "poll of the own point (its directory made)" 0 $?
run poll 3:100/5
check "poll into zone 3 (its directory made)" 0 $?
check "polls" "00fa0011.pnt/00000005.clo 0
00fa0012.clo 0
00fa0012.dlo 0
00fa0012.flo 0
00fa0012.hlo 0
00fa0012.ilo 0
00fa0012.nfo 0" "$(files_in "$out")"
check "immediate poll listed" "Poll Immd" "$("$orvctl" "${o[@]}" list 2>/dev/null | grep 00fa0012.ilo | grep -o 'Poll Immd')"
sessions
# binkd knows no Leave flavor: that poll waits; every other one made its call.
check "after the polls' sessions" "00fa0012.nfo 0" "$(files_in "$out")"
check "zone 3 done" "" "$(files_in "$out.003")"
check "B called" "yes" "$(grep -q 'done (from 2:250/17@fidonet, OK' "$tmp/b/log" && echo yes)"
check "C called" "yes" "$(grep -q 'done (from 2:250/17@fidonet, OK' "$tmp/c/log" && echo yes)"
run erase 00fa0012.nfo

step "sends with each disposition, a request, a flavor change with merge, a re-address into zone 3, a point"
make_file truncated.bin 3000
make_file killed.bin 4000
make_file kept.bin 5000
make_file merged.bin 6000
make_file zone3.bin 7000
make_file point.bin 8000
run send 250/18 --file "#$tmp/files/truncated.bin" "^$tmp/files/killed.bin" "$tmp/files/kept.bin" --flavor crash
check "send status" 0 $?
run send 250/18 --file "$tmp/files/merged.bin"
run flavor 00fa0012.clo normal
check "flavor change with merge" "00fa0012.flo" "$(names_in "$out")"
check "merged list" "#$tmp/files/truncated.bin|$tmp/files/kept.bin|$tmp/files/merged.bin|^$tmp/files/killed.bin" \
    "$(sort "$out/00fa0012.flo" | paste -sd'|')"
run request 250/18 --file 'FILES!secret'
check "request" "FILES !SECRET" "$(cat "$out/00fa0012.req")"
run send 250/19 --file "$tmp/files/zone3.bin"
run readdress 00fa0013.flo 3:100/5
check "re-addressed into zone 3" "00640005.flo" "$(names_in "$out.003")"
run send 2:250/17.5 --file "^$tmp/files/point.bin"
check "send to the own point" "00000005.flo" "$(names_in "$out/00fa0011.pnt")"
sessions
for f in truncated killed kept merged zone3; do
    check "$f.bin arrived once, byte-identical" "ok" \
        "$(cmp -s "$tmp/b/in/$f.bin" "$tmp/files/$f.bin.orig" && [ "$(ls "$tmp/b/in" | grep -c "^$f")" = 1 ] && echo ok)"
done
check "point.bin arrived at the point" "ok" "$(cmp -s "$tmp/c/in/point.bin" "$tmp/files/point.bin.orig" && echo ok)"
check "request arrived" "FILES !SECRET" "$(cat "$tmp/b/in/"*.req 2>/dev/null)"
check "# truncated after sending" 0 "$(stat -c %s "$tmp/files/truncated.bin")"
check "^ killed after sending" "no" "$([ -e "$tmp/files/killed.bin" ] && echo yes || echo no)"
check "^ killed at the point" "no" "$([ -e "$tmp/files/point.bin" ] && echo yes || echo no)"
check "kept as it was" "ok" "$(cmp -s "$tmp/files/kept.bin" "$tmp/files/kept.bin.orig" && echo ok)"
check "nothing left behind" "" "$(files_in "$out"; files_in "$out.003")"
check "no dot-files left" "" "$(find "$out" "$out.003" -name '.*' ! -name . )"

step "binkd's own files: another node's point directory, its hold and last-try files"
# binkd -P makes its own poll for a point of B (in B's point directory); the
# call goes nowhere, and a try/hold setting leaves .try and .hld.
sed -e 's/^loglevel 6/loglevel 6\ntry 1\nhold 1h/' "$tmp/a/binkd.cfg" > "$tmp/a/try.cfg"
"$binkd" -p -P 2:250/18.1 "$tmp/a/try.cfg" >/dev/null 2>&1
list=$("$orvctl" "${o[@]}" list 2>/dev/null)
check "binkd's point poll, with the point's address" "250/18.1 Poll Drec" \
    "$(echo "$list" | grep '00000001.dlo' | awk '{print $1, $2, $3}')"
check "binkd's last try" "NodeTry" "$(echo "$list" | grep '00000001.try' | awk '{print $1}')"
check "binkd's hold" "NodeHold" "$(echo "$list" | grep '00000001.hld' | awk '{print $1}')"
run cleanup other
run cleanup all
check "no cleanup deletes them" "00fa0012.pnt/00000001.dlo 0
00fa0012.pnt/00000001.hld 10
00fa0012.pnt/00000001.try 23" "$(files_in "$out" | sed 's/try [0-9]*/try 23/')"
run erase 00fa0012.pnt/00000001.dlo
rm -f "$out/00fa0012.pnt/"*

step "a session in progress: its flags hold the node"
make_file big.bin 300000
run send 250/18 --file "$tmp/files/big.bin"
"$binkd" -p "$tmp/a/slow.cfg" >/dev/null 2>&1 &
slow=$!
for i in $(seq 1 200); do [ -e "$out/00fa0012.bsy" ] && break; sleep 0.02; done
list=$("$orvctl" "${o[@]}" --remove-stale list 2>&1)
check "binkd's flags listed as live, not stale" "2 0" \
    "$(echo "$list" | grep -E '00fa0012\.(bsy|csy) \(process [0-9]+\)' | grep -c NodeBusy) $(echo "$list" | grep -c StaleBusy)"
check "a live flag is not removed as stale" "" "$(echo "$list" | grep 'removed stale')"
"$orvctl" "${o[@]}" delete-node 250/18 >/dev/null 2>"$tmp/err"
check "delete-node beside a session: status" 1 $?
check "delete-node beside a session: said" "orvctl: Node 2:250/18.0 is busy (mailer session in progress)" \
    "$(tail -1 "$tmp/err")"
"$orvctl" "${o[@]}" poll 250/18 --flavor crash >/dev/null 2>&1
check "poll beside a session" 1 $?
"$orvctl" "${o[@]}" erase 00fa0012.csy >/dev/null 2>&1
check "binkd's flag is not erased" 1 $?
check "the session's files untouched" "00fa0012.bsy 00fa0012.csy 00fa0012.flo" "$(names_in "$out")"
wait "$slow"
check "big.bin arrived" "ok" "$(cmp -s "$tmp/b/in/big.bin" "$tmp/files/big.bin.orig" && echo ok)"
check "nothing left after the session" "" "$(files_in "$out")"

step "a signal at a question leaves no flag for binkd to stop at"
make_file last.bin 1000
refusals() { grep -c 'Secure AKA 2:250/17@fidonet busy, drop the session' "$tmp/b/log"; }
refused_before=$(refusals)
for signal in INT TERM HUP; do
    printf '/nowhere/gone.zip\n' > "$out/00fa0012.flo"
    rm -f "$tmp/pty.in" "$tmp/pty.out" "$tmp/pty.pid"
    mkfifo "$tmp/pty.in"
    exec 7<>"$tmp/pty.in"
    set -m
    script -qfec "sh -c 'echo \$\$ > $tmp/pty.pid; exec $orvctl --outbound $out --address 2:250/17 --nodelist $tmp/none erase 00fa0012.flo:1'" \
        /dev/null <&7 >"$tmp/pty.out" 2>&1 &
    term=$!
    set +m
    for i in $(seq 1 100); do grep -q 'ARE YOU SURE' "$tmp/pty.out" 2>/dev/null && break; sleep 0.05; done
    printf 'y\n' >&7
    for i in $(seq 1 100); do grep -q 'delete the empty FLO' "$tmp/pty.out" && break; sleep 0.05; done
    kill "-$signal" "$(cat "$tmp/pty.pid")"
    wait "$term"
    status=$?
    check "$signal at the empty-list question ends orvctl" "$((128 + $(kill -l "$signal")))" "$status"
    exec 7>&-
    check "$signal leaves no flag" "00fa0012.flo 0" "$(files_in "$out")"
done
run send 250/18 --file "$tmp/files/last.bin"
sessions
check "binkd calls the node after the signals" "ok" "$(cmp -s "$tmp/b/in/last.bin" "$tmp/files/last.bin.orig" && echo ok)"
check "binkd refused no session as busy" "$refused_before" "$(refusals)"

step "upper-case names: ours are delivered, our flag is the lower-case one binkd takes"
make_file upper.bin 2000
"$orvctl" "${o[@]}" --case upper send 250/18 --file "$tmp/files/upper.bin" >/dev/null 2>&1
check "upper-case list" "00FA0012.flo" "$(names_in "$out")"
sessions
check "upper-case list delivered" "ok" "$(cmp -s "$tmp/b/in/upper.bin" "$tmp/files/upper.bin.orig" && echo ok)"
# The operator of B polls A with the upper-case setting; while that poll
# holds B's flag for A, A calls B with mail: binkd B, answering, must find
# the node busy (its own exclusive create fails beside our flag).
make_file refused.bin 1000
run send 250/18 --file "$tmp/files/refused.bin"
"$probe" "$tmp/b/out" 2:250/18 2:250/17 "$tmp/held" "$tmp/go" 2>"$tmp/probe.err" &
held=$!
for i in $(seq 1 200); do [ -e "$tmp/held" ] && break; sleep 0.02; done
check "our flag, upper-case setting" "00fa0011.bsy" "$(names_in "$tmp/b/out")"
check "our flag holds our process id" "$held" "$(cat "$tmp/b/out/00fa0011.bsy")"
refused_before=$(refusals)
sessions
check "binkd answering refuses the session beside our flag" "$((refused_before + 1))" "$(refusals)"
check "the mail waits" "no" "$([ -e "$tmp/b/in/refused.bin" ] && echo yes || echo no)"
touch "$tmp/go"
wait "$held"
check "the probe's poll made" 0 $?
check "B's poll for A, upper case, flag gone" "00FA0011.clo" "$(names_in "$tmp/b/out")"
sessions
check "the mail goes once the flag is let go" "ok" \
    "$(cmp -s "$tmp/b/in/refused.bin" "$tmp/files/refused.bin.orig" && echo ok)"
check "nothing left at the end" "" "$(files_in "$out"; files_in "$out.003")"

if [ "$failures" -ne 0 ]; then
    echo "$failures failed; binkd's logs:"
    tail -n 30 "$tmp/a/log" "$tmp/b/log"
    exit 1
fi
echo "binkd end to end: all checks passed"
