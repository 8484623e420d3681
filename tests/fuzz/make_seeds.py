#!/usr/bin/env python3
"""Writes the first seeds of the fuzz corpus: small index files (a mode byte
followed by the file) and data records, made here from the format's layout."""
import os
import struct
import sys

here = os.path.dirname(os.path.abspath(__file__))


def control(block_size, root, high, first, last, free, levels):
    head = struct.pack('<hiiiiih', block_size, root, high, first, last, free, levels)
    parity = 0
    for i in range(0, 24, 2):
        parity ^= struct.unpack_from('<H', head, i)[0]
    return (head + struct.pack('<I', parity)).ljust(block_size, b'\0')


def node(block_size, first_child, prev, nxt, entries, index=False):
    texts = b''.join(k for k, *_ in entries)
    start = block_size - len(texts)
    refs = b''
    at = start
    for e in entries:
        key, ref = e[0], e[1]
        refs += struct.pack('<HHi', at, len(key), ref)
        if index:
            refs += struct.pack('<i', e[2])
        at += len(key)
    head = struct.pack('<iiihH', first_child, prev, nxt, len(entries), start)
    body = head + refs
    return body + b'\0' * (start - len(body)) + texts


def key(z, n, f, p=None):
    return struct.pack('<hhh', z, n, f) + (struct.pack('<h', p) if p is not None else b'')


def write(kind, name, data):
    os.makedirs(os.path.join(here, 'corpus', kind), exist_ok=True)
    with open(os.path.join(here, 'corpus', kind, name), 'wb') as f:
        f.write(data)


bs = 256
leaf1 = node(bs, -1, 0, 2, [(key(1, 2, 3), 10), (key(1, 2, 3, 1), 20)])
leaf2 = node(bs, -1, 1, 0, [(key(1, 2, 5), 30), (key(1, 3, 1), 40)])
root = node(bs, 1, 0, 0, [(key(1, 2, 5), 30, 2)], index=True)
write('index', 'two_level_nodes', b'\x01' + control(bs, 3, 3, 1, 2, 0, 2) + leaf1 + leaf2 + root)
write('index', 'empty', b'\x01' + control(bs, 0, 0, 0, 0, 0, 0))
sysop = node(bs, -1, 0, 0, [(b'Adams, Al', 5), (b'Smith, John', 7), (b'Smith, John', 9)])
write('index', 'sysop_leaf', b'\x03' + control(bs, 1, 1, 1, 1, 0, 1) + sysop)

record = struct.pack('<hhhhhhHBBBBBBBB', 1, 2, 3, 0, 0, 0, 0x10, 0, 4, 0, 1, 1, 1, 2, 32) + b'5551' + b'\x6a\x0e\x6a\x0e'
write('record', 'simple', record)
print('seeds written', file=sys.stderr)
