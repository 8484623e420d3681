#!/usr/bin/env bash
# Installs the build tree into a staging root (DESTDIR) and uses what was
# installed as a sysop and a programmer would: the files are where the
# install rules say, the installed programs find the installed library (not
# the build tree's), kestrin compiles a nodelist and finds a node in it,
# orvctl lists an outbound, orv opens its window and ends, and a C program
# built with `pkg-config --cflags --libs kestrin`, and a CMake project with
# find_package(Kestrin), look a node up through the installed header.
# The paths come from the build (see CMakeLists.txt beside this file).
set -u
source "$(dirname "${BASH_SOURCE[0]}")/../support/check.sh"
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
stage="$tmp/stage"
unset ORV_INI HELP
export XDG_CONFIG_HOME="$tmp/xdg"

DESTDIR="$stage" cmake --install "$KESTRIN_BUILD" >"$tmp/install.log" 2>&1
check "cmake --install status" 0 $?
bin="$stage$KESTRIN_BINDIR"
lib="$stage$KESTRIN_LIBDIR"
data="$stage$KESTRIN_DATADIR"

# ---- The files, where the rules put them --------------------------------
library=$(cd "$lib" && ls libkestrin.so.*.*.* 2>/dev/null)
check "the versioned library" 1 "$(echo "$library" | grep -c .)"
check "the SONAME link" "$library" "$(readlink "$lib/libkestrin.so.$KESTRIN_SOVERSION")"
check "the link for -lkestrin" "libkestrin.so.$KESTRIN_SOVERSION" "$(readlink "$lib/libkestrin.so")"
check "the SONAME" "libkestrin.so.$KESTRIN_SOVERSION" \
    "$(objdump -p "$lib/$library" | awk '$1 == "SONAME" {print $2}')"
expected=("$stage$KESTRIN_INCLUDEDIR/kestrin.h" "$stage$KESTRIN_INCLUDEDIR/kestrin/tools.h"
          "$lib/pkgconfig/kestrin.pc" "$lib/cmake/Kestrin/KestrinConfig.cmake"
          "$lib/cmake/Kestrin/KestrinConfigVersion.cmake" "$lib/cmake/Kestrin/KestrinTargets.cmake"
          "$bin/kestrin" "$bin/orvctl"
          "$data/bash-completion/completions/kestrin" "$data/bash-completion/completions/orvctl")
for program in $KESTRIN_GUI_PROGRAMS; do
    help=$(echo "$program" | tr a-z A-Z).HLP
    expected+=("$bin/$program" "$data/kestrin/$help" "$data/applications/$program.desktop"
               "$data/icons/hicolor/scalable/apps/$program.svg" "$data/bash-completion/completions/$program")
done
if [ "$KESTRIN_MAN" = ON ]; then
    for program in kestrin orvctl $KESTRIN_GUI_PROGRAMS; do expected+=("$stage$KESTRIN_MANDIR/man1/$program.1"); done
fi
for file in "${expected[@]}"; do
    [ -s "$file" ] || fail "not installed: ${file#"$stage"}"
done
for program in kestrin orvctl $KESTRIN_GUI_PROGRAMS; do
    # The installed program loads the installed library, whatever the build
    # tree holds: its run path is relative to itself.
    check "$program loads the staged library" "$lib/libkestrin.so.$KESTRIN_SOVERSION" \
        "$(ldd "$bin/$program" | awk '$1 == "libkestrin.so.'"$KESTRIN_SOVERSION"'" {print $3}' | xargs realpath -s)"
    if readelf -d "$bin/$program" | grep -q "$KESTRIN_BUILD"; then fail "$program keeps a run path into the build tree"; fi
    env -u DISPLAY -u WAYLAND_DISPLAY "$bin/$program" --version >/dev/null 2>&1
    check "$program --version" 0 $?
done
if [ -n "$KESTRIN_GUI_PROGRAMS" ] && command -v desktop-file-validate >/dev/null; then
    for program in $KESTRIN_GUI_PROGRAMS; do
        desktop-file-validate "$data/applications/$program.desktop" || fail "$program.desktop is not valid"
    done
fi

# ---- kestrin: compile a nodelist, find a node ---------------------------
printf '%s\r\n' ";A nodelist for the installed tools" \
    "Zone,2,Zone_Two,Europe,Zed_Coordinator,49-1-111,9600,CM" \
    "Host,240,Net_240_Host,Frankfurt,Harald_Host,49-69-100,9600,CM" \
    ",5,Fifth_System,Offenbach,Jane_Doe,49-69-105,9600,CM" \
    ",7,Seventh_System,Hanau,Hans_Hanau,49-6181-7,2400" >"$tmp/NODELIST.001"
mkdir "$tmp/v7"
"$bin/kestrin" compile "$tmp/NODELIST.001" --out "$tmp/v7" >"$tmp/compile.log" 2>&1
check "kestrin compile" 0 $?
found=$("$bin/kestrin" find 2:240/5 --dir "$tmp/v7" --json)
check "kestrin find status" 0 $?
case "$found" in *'"Fifth System"'*'"Jane Doe"'*) ;; *) fail "kestrin find 2:240/5 printed: $found" ;; esac
"$bin/kestrin" find 2:240/6 --dir "$tmp/v7" >/dev/null 2>&1
check "kestrin find of a missing node" 1 $?

# ---- orvctl list ----------------------------------------------------------
mkdir -p "$tmp/out" "$tmp/out.003"
: >"$tmp/out/00f00005.clo"
listed=$("$bin/orvctl" --profile "$tmp/ORV.INI" --outbound "$tmp/out" --address 2:240/7 --nodelist "$tmp/v7" list)
check "orvctl list status" 0 $?
check "orvctl list row" "240/5.0 00f00005.clo" "$(echo "$listed" | awk '/00f00005/ {print $1, $NF}')"

info=$("$bin/orvctl" --profile "$tmp/ORV.INI" --outbound "$tmp/out" --address 2:240/7 --nodelist "$tmp/v7" \
    --json info 2:240/5)
check "orvctl info" '{"address":"2:240/5.0","zone":2,"net":240,"node":5,"point":0,"sysop":"Jane Doe","system":"Fifth System","location":"Offenbach","phone":"49-69-105","baud":9600}' "$info"

# ---- orv: opens on a profile written by orvctl, ends on SIGTERM ------------
if [ -n "$KESTRIN_GUI_PROGRAMS" ]; then
    "$bin/orvctl" --profile "$tmp/ORV.INI" --outbound "$tmp/out" --address 2:240/7 --nodelist "$tmp/v7" \
        zones "$tmp/out" >/dev/null 2>&1
    check "orvctl writes the profile" 0 $?
    before=$(cat "$tmp/ORV.INI")
    QT_QPA_PLATFORM=offscreen "$bin/orv" --profile "$tmp/ORV.INI" >"$tmp/orv.log" 2>&1 &
    pid=$!
    sleep 1.5
    kill -0 "$pid" 2>/dev/null || fail "orv ended before it was asked to: $(cat "$tmp/orv.log")"
    kill -TERM "$pid" 2>/dev/null
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid"; fail "orv did not end on SIGTERM"; fi
    wait "$pid"
    check "orv exit status" 0 $?
    # The exit routine wrote the window's place.
    [ "$before" != "$(cat "$tmp/ORV.INI")" ] || fail "orv did not run its exit routine"
fi

# ---- orvnle: a nodelist added without a window, then opens and ends ------
case " $KESTRIN_GUI_PROGRAMS " in
*" orvnle "*)
    "$bin/orvnle" --profile "$tmp/ORV.INI" --add-nodelist 2:240 "$tmp/v7" NODEX >/dev/null
    check "orvnle --add-nodelist" 0 $?
    before=$(cat "$tmp/ORV.INI")
    QT_QPA_PLATFORM=offscreen "$bin/orvnle" --profile "$tmp/ORV.INI" >"$tmp/orvnle.log" 2>&1 &
    pid=$!
    sleep 1.5
    kill -0 "$pid" 2>/dev/null || fail "orvnle ended before it was asked to: $(cat "$tmp/orvnle.log")"
    kill -TERM "$pid" 2>/dev/null
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid"; fail "orvnle did not end on SIGTERM"; fi
    wait "$pid"
    check "orvnle exit status" 0 $?
    [ "$before" != "$(cat "$tmp/ORV.INI")" ] || fail "orvnle did not run its exit routine"
    ;;
esac

# ---- A C program through pkg-config ----------------------------------------
export PKG_CONFIG_SYSROOT_DIR="$stage" PKG_CONFIG_LIBDIR="$lib/pkgconfig"
flags=$(pkg-config --cflags --libs kestrin)
check "pkg-config status" 0 $?
check "pkg-config version" "$(cd "$KESTRIN_BUILD" && sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' CMakeCache.txt)" \
    "$(pkg-config --modversion kestrin)"
# shellcheck disable=SC2086
"${CC:-cc}" -std=c99 -Wall -Wextra -Werror -o "$tmp/lookup" "$here/lookup.c" $flags
check "C program built with pkg-config" 0 $?
check "C program finds the node" "Fifth System|Jane Doe|9600" \
    "$(LD_LIBRARY_PATH="$lib" "$tmp/lookup" "$tmp/v7" 2 240 5)"
check "C program loads the staged library" "$lib/libkestrin.so.$KESTRIN_SOVERSION" \
    "$(LD_LIBRARY_PATH="$lib" ldd "$tmp/lookup" | awk '$1 == "libkestrin.so.'"$KESTRIN_SOVERSION"'" {print $3}' | xargs realpath -s)"

# ---- A CMake project through find_package(Kestrin) ------------------------
mkdir "$tmp/user"
cp "$here/lookup.c" "$tmp/user/"
cat >"$tmp/user/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.16)
project(user C)
find_package(Kestrin 1 REQUIRED)
add_executable(lookup lookup.c)
target_link_libraries(lookup PRIVATE Kestrin::kestrin)
CMAKE
unset PKG_CONFIG_SYSROOT_DIR PKG_CONFIG_LIBDIR
cmake -S "$tmp/user" -B "$tmp/user/build" -G Ninja -DCMAKE_PREFIX_PATH="$stage$KESTRIN_PREFIX" \
    -DCMAKE_C_COMPILER="${CC:-cc}" >"$tmp/user.log" 2>&1 && cmake --build "$tmp/user/build" >>"$tmp/user.log" 2>&1
check "CMake project with find_package(Kestrin)" 0 $?
[ -x "$tmp/user/build/lookup" ] || cat "$tmp/user.log"
check "CMake project finds the node" "Seventh System|Hans Hanau|2400" \
    "$("$tmp/user/build/lookup" "$tmp/v7" 2 240 7)"

[ "$failures" -eq 0 ] && echo "the staged install: files in place, programs run, pkg-config and find_package(Kestrin) work"
exit "$failures"
