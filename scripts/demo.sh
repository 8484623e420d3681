#!/usr/bin/env bash
# Builds the kestrin tool, makes a sample nodelist and point list in demo/,
# compiles them into Version 7 files and looks a node and a net up.
# Usage: scripts/demo.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

echo "== build (Release, build-demo)"
cmake -S . -B build-demo -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRIN_TESTS=OFF -DKESTRIN_BENCH=OFF >/dev/null
cmake --build build-demo -j 2 --target kestrin_tool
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
