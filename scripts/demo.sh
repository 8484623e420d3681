#!/usr/bin/env bash
# Builds everything, makes a sample nodelist and point list in demo/,
# compiles them into Version 7 files and looks a node and a net up; then
# makes a demo outbound with work of every kind and starts the outbound
# manager orv on it (without a display: orvctl list of the same outbound),
# with the nodelist editor orvnle configured on the demo nodelist (Options,
# Nodelist editor in orv starts it).
# Usage: scripts/demo.sh
#
# It needs root only to install the Debian packages the build needs (cmake,
# ninja-build, g++, pkg-config, libarchive-dev, qt6-base-dev,
# nlohmann-json3-dev) when one is missing;
# run it as root once, or install them with sudo, then as any user. Nothing
# is installed outside this checkout: the build goes to build-demo/, the
# lists, the outbound and the settings to demo/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh --build

echo "== build (RelWithDebInfo, build-demo)"
cmake -S . -B build-demo -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRIN_TESTS=OFF -DKESTRIN_BENCH=OFF >/dev/null
cmake --build build-demo -j 2
kestrin=build-demo/tools/kestrin/kestrin

mkdir -p demo
echo "== sample nodelist: 2000 entries and 300 points"
"$kestrin" sample --nodes 2000 --points 300 --seed 1 --out demo/NODELIST.001 --pointlist demo/POINTS.LST

echo "== compile into demo/"
"$kestrin" compile demo/NODELIST.001 demo/POINTS.LST --out demo

# The first host of the list and its first node, as the list itself gives them.
host=$(grep -m1 '^Host,' demo/NODELIST.001 | cut -d, -f2)
zone=$(awk -F, -v host="$host" '/^Zone,/ {z = $2} /^Host,/ && $2 == host {print z; exit}' demo/NODELIST.001)
node=$(awk -F, -v host="$host" '/^Host,/ {inNet = ($2 == host); next} inNet && ($1 == "" || $1 == "Hub") {print $2; exit}' demo/NODELIST.001)

echo "== kestrin find $zone:$host/$node"
"$kestrin" find "$zone:$host/$node" --dir demo

echo "== kestrin net $zone:$host"
"$kestrin" net "$zone:$host" --dir demo

echo "== kestrin check"
"$kestrin" check --dir demo

# ---- The outbound manager on a demo outbound -------------------------------
# Own address: the first node of the first host above. The outbound holds work
# of every kind for a few nodes of the same net, a point of ours, another
# zone's outbound, and a profile (demo/ORV.INI) that points at both.
echo "== demo outbound for $zone:$host/$node"
root=$(pwd)/demo
out=$root/outbound
rm -rf "$out" "$out".00* "$root/files" "$root/ORV.INI"
mkdir -p "$out" "$root/files"
nodes=($(awk -F, -v host="$host" '/^Host,/ {inNet = ($2 == host); next} inNet && ($1 == "" || $1 == "Hub") {print $2}' demo/NODELIST.001 | head -4))
stem() { printf '%04X%04X' "$1" "$2"; }
packet() { head -c 58 /dev/zero > "$1"; printf 'message text of the demo%.0s' $(seq 1 "${2:-1}") >> "$1"; printf '\0\0' >> "$1"; }
echo "nodelist segment" > "$root/files/NODEDIFF.A01"
echo "a program archive" > "$root/files/PROGRAM.ZIP"
a=${nodes[1]:-$node}; b=${nodes[2]:-$node}; c=${nodes[3]:-$node}
# Node a: a crash packet, a normal attach list (one file missing, one tick), a request, a busy flag.
packet "$out/$(stem "$host" "$a").cut" 3
printf '^%s\n#%s\n%s\n%s\n' "$root/files/NODEDIFF.A01" "$root/files/PROGRAM.ZIP" "$root/files/MISSING.TXT" \
    "$out/DEMO0001.TIC" > "$out/$(stem "$host" "$a").flo"
printf 'Area NODEDIFF\nFile NODEDIFF.A01\n' > "$out/DEMO0001.TIC"
printf 'FILES !SECRET\nNODELIST.ZIP \n' > "$out/$(stem "$host" "$a").req"
: > "$out/$(stem "$host" "$a").bsy"
# Node b: a hold poll, an ArcMail bundle (relative name) with its list line, a truncated bundle, three failed calls.
: > "$out/$(stem "$host" "$b").hlo"
bundle=$(printf '%04X%04X' $(( (host - host) & 0xFFFF )) $(( (node - b) & 0xFFFF )))
head -c 2048 /dev/urandom > "$out/$bundle.mo1"
: > "$out/$bundle.tu0"
printf '#%s\n' "$out/$bundle.mo1" > "$out/$(stem "$host" "$b").dlo"
printf '\003\000' > "$out/$(stem "$host" "$b").\$\$2"
# Node c: a normal packet and an orphaned request (no poll, no packet).
packet "$out/$(stem "$host" "$c").out" 2
printf 'ALLFILES \n' > "$out/$(stem "$host" "$((c + 1))").req"
# A point of ours, a bad WaZOO file, a stray file.
mkdir -p "$out/$(stem "$host" "$node").pnt"
packet "$out/$(stem "$host" "$node").pnt/00000001.out" 1
: > "$out/$(stem "$host" "$a").z"
echo "not an outbound file" > "$out/README.TXT"
# Another zone's outbound beside ours, for the zone change.
otherZone=$(( zone % 6 + 1 ))
mkdir -p "$out.$(printf '%03x' "$otherZone")"
packet "$out.$(printf '%03x' "$otherZone")/00010001.out" 1

orvctl=build-demo/tools/orvctl/orvctl
orvnle=build-demo/editor/ui/orvnle
# orvctl writes the profile when it switches the outbound shown; --editor
# names the nodelist editor that orv starts.
editor_args=()
[ -x "$orvnle" ] && editor_args=(--editor "$(pwd)/$orvnle")
"$orvctl" --profile "$root/ORV.INI" --outbound "$out" --nodelist "$root" --address "$zone:$host/$node" \
    "${editor_args[@]}" zones "$out" >/dev/null
# The editor's own settings in the same profile: the demo nodelist, its own net the first host's.
if [ -x "$orvnle" ]; then
    echo "== orvnle: the demo nodelist, own net $zone:$host"
    "$orvnle" --profile "$root/ORV.INI" --add-nodelist "$zone:$host" "$root" NODEX
fi
# orv starts the editor without arguments: it finds the same profile through ORV_INI.
export ORV_INI="$root/ORV.INI"

orv=build-demo/outbound/ui/orv
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "== no display (\$DISPLAY and \$WAYLAND_DISPLAY are unset): the window of orv cannot open;"
    echo "   this is the list it would show (orvctl list):"
    "$orvctl" --profile "$root/ORV.INI" list
    echo "   On a desktop: $orv --profile $root/ORV.INI (the nodelist editor: ORV_INI=$root/ORV.INI $orvnle)"
    exit 0
fi
if [ ! -x "$orv" ]; then
    echo "orv was not built (configured with -DKESTRIN_GUI=OFF?); the list instead:" >&2
    "$orvctl" --profile "$root/ORV.INI" list
    exit 1
fi
echo "== orv --profile demo/ORV.INI (close the window to end)"
exec "$orv" --profile "$root/ORV.INI"
