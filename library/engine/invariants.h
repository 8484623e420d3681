// The index engine's file layout and the rules every operation keeps.
//
// This is the one statement of them. An operation that restores a rule cites
// it by its number ("keeps invariant 7"), and the index checker (CheckIndex)
// tests a file against all of them, so a reader can check each step against
// the rule instead of working the rule out from the code.
//
// LAYOUT
//
// An index file is a sequence of blocks of BlockSize bytes; block n starts at
// byte n * BlockSize, and all numbers are little-endian. Block 0 is the
// control block; blocks 1 to HighBlock are tree nodes or free blocks. A block
// number 0 in a link field means "none" (block 0 can never be a node).
//
// The control block (bytes 28 to BlockSize - 1 unused):
//
//   0  s16 BlockSize   size of every block of the file
//   2  s32 RootBlock   the root node; 0 = the index is empty
//   6  s32 HighBlock   highest block in use; a new block is HighBlock + 1
//   10 s32 FirstLeaf   leftmost leaf (first pair in key order)
//   14 s32 LastLeaf    rightmost leaf
//   18 s32 FreeHead    first block of the free chain; 0 = none
//   22 s16 Levels      levels of the tree (1: the root is a leaf; 0: empty)
//   24 u32 Parity      XOR of the twelve 16-bit words at 0..22, zero-extended
//
// A node starts with a 16-byte header:
//
//   0  s32 FirstChild  -1 in a leaf; the leftmost child in an index node;
//                      0 in a free block
//   4  s32 PrevBlock   left neighbour on the same level; 0 = none
//   8  s32 NextBlock   right neighbour on the same level; 0 = none
//   12 s16 EntryCount  entries; -1 in an index node without any child
//   14 u16 TextStart   lowest key-text byte; BlockSize when there is none
//
// Entry references follow from offset 16, one per entry in entry order: 8
// bytes in a leaf (TextOffset u16, TextLength u16, DataRef s32), 12 in an
// index node (the same and ChildBlock s32, the child whose pairs start at
// this entry). Key texts lie in [TextStart, BlockSize) without terminators.
// The bytes between the last reference and TextStart are free.
//
// A pair is (key text, DataRef). Pairs are ordered by the file's storage
// order of their texts (the compare function the file is opened with, or
// for sysop keys SysopKeyOrder) and, where the texts are equal, by DataRef
// as a signed number.
//
// INVARIANTS
//
// Of one node:
//  1. Well formed: 16 + EntryCount * reference size <= TextStart <=
//     BlockSize, and every entry's text lies inside [TextStart, BlockSize).
//     A node read from a file is checked for this before any offset in it
//     is followed (NodeIsWellFormed).
//  2. Text layout: the texts lie in entry order, entry 0's lowest, each
//     starting where the one before it ends and the last ending at
//     BlockSize; TextStart is entry 0's offset.
//  3. Sharing: two neighbouring entries may share one stored copy (the same
//     TextOffset) only when their texts are equal byte for byte and of equal
//     length, so the offsets always measure the bytes really stored and no
//     entry's bytes outlive it.
//  4. Vacated space is zero: reference slots above EntryCount and text bytes
//     below TextStart are set to zero when an operation vacates them.
//  5. Order: the pairs of a node ascend strictly; no pair is stored twice.
//
// Of the tree:
//  6. Leaves: all leaves lie on one level, Levels - 1 below the root, and
//     together hold every pair once; the leaf chain from FirstLeaf to
//     LastLeaf gives them in ascending order. No leaf is empty but a root
//     leaf.
//  7. Level chains: every level is chained by PrevBlock and NextBlock from
//     its leftmost node (PrevBlock 0) to its rightmost (NextBlock 0), in key
//     order.
//  8. Children: an index node with entries e0 ... en-1 has n + 1 children:
//     FirstChild holds the pairs below e0, the ChildBlock of ei those from
//     ei up to (not including) ei+1. Every node of a level below the root is
//     the child of exactly one entry (or FirstChild) of the level above.
//     (Another compiler names a last child twice, as FirstChild and as entry
//     0; searches and changes cope with such files, and never write one.)
//  9. Separators: an index entry's pair is not greater than the first pair
//     of its subtree, and greater than every pair to its left. An entry is
//     made as a copy of its subtree's first pair at that moment (LeadKey)
//     and never edited in place; a pair deleted from the front of a subtree
//     leaves the entry smaller than every pair that remains, which still
//     keeps the rule.
//  10. Root: RootBlock 0 is the empty tree, with Levels, FirstLeaf and
//      LastLeaf 0. Otherwise the top level is the root alone, and a root that
//      is an index node has at least two children.
//  11. Free blocks: every block 1 to HighBlock is in the tree or on the free
//      chain, never both. FreeHead names the first free block; a free block
//      has FirstChild 0 and names the next one in PrevBlock (0 at the end).
//      New nodes come from the free chain before the file grows; the file
//      never shrinks.
//  12. Control block: its parity matches. While a file is open the engine
//      works on the copy in its IndexFileEntry, which is written back, with
//      the parity, at the flush that follows a change of it; a flush after
//      which nothing changed (a lookup's) writes nothing. Bytes 28 to 35
//      carry the change mark only while a change is being written.
//
// Of cursors, buffers and changes:
//  13. Cursors: a cursor names a leaf entry (state 1), nothing yet (-2) or
//      the place past the last entry (-3). Every change of a leaf keeps every
//      cursor of the file on the entry it named; a cursor whose entry is
//      removed moves to the entry that followed it.
//  14. Pins: every block an operation gets is released exactly once (a
//      PinnedBlock does it), dirty when it was changed; no operation returns
//      holding a pin. A pinned buffer is never reused, and a dirty buffer is
//      never dropped unwritten except when a failed change is taken back.
//  15. Changes: a change of a file either reaches the disk whole at the
//      flush that ends it, or, when a step or the flush fails, is taken back
//      so that the file is as it was when the change began (BeginChange,
//      AbandonChange). Until its commit a change writes nothing: its blocks
//      stay in the pool, so what undoes it (a journal) can be made safe
//      before its first write, and a writer killed half-way is undone.
//  16. Levels: every step of a change checks the blocks it reaches against
//      the tree's shape before it changes anything for them: a node at depth
//      d is a leaf exactly when d is Levels, a child is never its parent,
//      and a neighbour is of the same kind and linked back. A change that
//      meets a block failing these checks, or the format's (invariant 1),
//      is refused and taken back.
//
// An operation may break a rule of a node or a level for a moment (an index
// node with EntryCount -1 between a split and its first child, a level whose
// new block has no parent entry yet) and restores it before the operation
// returns. Fill is no invariant: an insertion shifts entries into its
// siblings before it splits, and a deletion merges a node under three
// quarters full into its left neighbour when the two fit together.
#pragma once
