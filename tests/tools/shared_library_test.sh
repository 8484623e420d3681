#!/usr/bin/env bash
# Every program links the shared library, and the library exports its C
# calls and the interface of kestrin/tools.h, nothing of its insides.
# Usage: shared_library_test.sh LIBRARY PROGRAM...
set -euo pipefail
library=$1
shift
status=0

soname=$(objdump -p "$library" | awk '/SONAME/ {print $2}')
if [ "$soname" != "libkestrin.so.1" ]; then
    echo "SONAME is '$soname', not libkestrin.so.1"
    status=1
fi

for program in "$@"; do
    # Taken whole first: grep -q ends the pipe early, which pipefail would
    # count against ldd.
    linked=$(ldd "$program")
    if ! grep -q "libkestrin\.so\.1 => " <<<"$linked"; then
        echo "$program does not link libkestrin.so.1"
        status=1
    fi
done

exports=$(nm -D --defined-only "$library" | awk '{print $3}')
for call in V7Initialize V7Finish V7FindNode V7FindFirstNode V7FindFirstSysOp V7FindNext V7FindClose \
            V7OpenIndex V7ReadIndex V7CloseIndex V7AddNode V7UpdateNode V7DeleteNode V7DeleteSysOp \
            V7SetProblemHandler V7ExportByOrdinal; do
    if ! grep -qx "$call" <<<"$exports"; then
        echo "the library does not export $call"
        status=1
    fi
done

# What else is exported: the names of the tools' interface (kestrin::) and
# the standard library's templates made for its types. The engine, the
# platform layer and common/ stay inside.
demangled=$(nm -D --defined-only -C "$library" | cut -d' ' -f3-)
inside=$(grep -E "platform::|common::|kestrin::(Index[A-Z]|BlockFile|BufferPool|GetBlock|NodeKeyCompare|Engine\(|NodeView|BulkLoad)" <<<"$demangled" | grep -v "^std::" || true)
if [ -n "$inside" ]; then
    echo "the library exports its insides:"
    echo "$inside" | head -20
    status=1
fi
exit $status
