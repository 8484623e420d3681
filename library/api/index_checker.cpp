// The index checker. It reads the whole file into memory (index files are a
// few megabytes at most) and walks it without the engine, so it can describe
// what is wrong with a file the engine would refuse. The rules it checks are
// the engine's invariants (library/engine/invariants.h).
//
// What it verifies: the control block's parity and its fields against the
// tree and the file size; every node well formed, leaves exactly at level 1;
// the text area of every node laid out in entry order from TextStart to the
// end of the block, a shared copy only between texts equal in full; pairs in
// strictly ascending storage order within nodes and across the leaves; every
// separator not larger than the first pair of its subtree and larger than
// every pair to its left; every level chained left to right; the free chain;
// every block in the tree or free; and optionally every DataRef against the
// data file (a live record starts there and its key is the entry's key).
//
// Problems are what breaks lookups or changes. What the format tolerates and
// the searches and changes of this library cope with, as another compiler
// writes it, is a warning: counted by kind, never a failure.
#include "kestrin/tools.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

#include "library/api/record.h"
#include "library/engine/engine.h"
#include "library/engine/format.h"
#include "platform/file.h"

namespace kestrin {

double CheckResult::Fill() const {
    int64_t nodes = leaves + indexNodes;
    if (nodes == 0 || blockSize == 0) return 0.0;
    return static_cast<double>(usedBytes) / static_cast<double>(nodes * blockSize);
}

namespace {

constexpr const char* kTwiceNamed = "an index node names a child twice (as another compiler writes them)";
constexpr const char* kDataRefOrder = "equal key texts are not in DataRef order (as another compiler writes them)";
constexpr const char* kSpelledKey =
    "sysop keys keep the nodelist's spelling of the record's name (as another compiler writes them)";

struct PairCopy {
    std::string text;
    int32_t dataRef = 0;
};

class Checker {
public:
    Checker(const CheckOptions& options, CheckResult& result) : options_(options), result_(result) {
        compare_ = options.kind == IndexKind::Node    ? NodeKeyCompare
                   : options.kind == IndexKind::Sysop ? SysopKeyCompare
                                                      : DefaultKeyCompare;
        order_ = StorageOrderOf(compare_);
    }

    void Run(const std::string& path);
    void CheckUnusedBlocks();
    // One warning line for each kind of tolerated finding.
    void ListWarnings();

private:
    void Problem(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        if (result_.problems.size() >= options_.maxProblems) {
            ++result_.problemsLeftOut;
            return;
        }
        char text[256];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        result_.problems.emplace_back(text);
    }

    // A tolerated finding of kind what (one of the constants above, or a
    // whole text of its own); where tells the first one's place.
    void Tolerate(const char* what, const std::string& where, int64_t count = 1) {
        result_.warningCount += count;
        for (Tolerated& t : tolerated_)
            if (t.what == what) {
                t.count += count;
                return;
            }
        tolerated_.push_back({what, where, count});
    }

    // True when a and b have equal texts and only their DataRefs are out of
    // order.
    bool OnlyDataRefsOutOfOrder(const PairCopy& a, const PairCopy& b) const {
        return order_(reinterpret_cast<const uint8_t*>(a.text.data()), static_cast<int16_t>(a.text.size()),
                      reinterpret_cast<const uint8_t*>(b.text.data()), static_cast<int16_t>(b.text.size())) == 0 &&
               a.dataRef > b.dataRef;
    }

    int ComparePairs(const PairCopy& a, const PairCopy& b) const {
        int c = order_(reinterpret_cast<const uint8_t*>(a.text.data()), static_cast<int16_t>(a.text.size()),
                       reinterpret_cast<const uint8_t*>(b.text.data()), static_cast<int16_t>(b.text.size()));
        if (c != 0) return c;
        return a.dataRef < b.dataRef ? -1 : (a.dataRef > b.dataRef ? 1 : 0);
    }

    uint8_t* Block(int32_t n) { return bytes_.data() + static_cast<size_t>(n) * static_cast<size_t>(blockSize_); }
    bool InFile(int32_t n) const { return n > 0 && n < blockCount_; }

    static std::string Where(int32_t block, int entry) {
        return "block " + std::to_string(block) + " entry " + std::to_string(entry);
    }

    PairCopy EntryPair(const NodeView& node, int i) const {
        return {std::string(reinterpret_cast<const char*>(node.Text(i)), node.TextLength(i)), node.DataRef(i)};
    }

    void CheckTextArea(int32_t number, const NodeView& node);
    // Walks the subtree; returns its first and last pair when it has any.
    struct Span {
        std::optional<PairCopy> first, last;
    };
    Span Walk(int32_t number, int level);
    bool CheckNode(int32_t number, int level, const NodeView& node);
    Span WalkLeaf(int32_t number, const NodeView& node);
    Span WalkIndexNode(int32_t number, int level, const NodeView& node);
    void CheckChains();
    void CheckFreeChain();
    void CheckData();

    const CheckOptions& options_;
    CheckResult& result_;
    CompareFunction compare_;
    CompareFunction order_;
    std::vector<uint8_t> bytes_;
    int blockSize_ = 0;
    int32_t blockCount_ = 0;
    ControlBlock control_;
    std::vector<uint8_t> seen_;                   // 1 tree node, 2 free block
    std::map<int, std::vector<int32_t>> levels_;  // nodes of each level, left to right
    std::optional<PairCopy> lastLeafPair_;
    std::vector<std::pair<PairCopy, int32_t>> leafEntries_;  // for the data check
    struct Tolerated {
        std::string what, first;
        int64_t count = 0;
    };
    std::vector<Tolerated> tolerated_;
};

void Checker::ListWarnings() {
    for (const Tolerated& t : tolerated_) {
        if (t.first.empty()) {
            result_.warnings.push_back(t.what);
            continue;
        }
        char count[32];
        std::snprintf(count, sizeof count, "%lld", static_cast<long long>(t.count));
        result_.warnings.push_back(t.what + ": " + count + (t.count == 1 ? ", at " : ", the first at ") + t.first);
    }
}

void Checker::Run(const std::string& path) {
    platform::File file;
    platform::OpenOptions open;
    open.access = platform::Access::ReadOnly;
    if (!file.Open(path, open)) {
        Problem("cannot open %s: %s", path.c_str(), std::strerror(file.LastError()));
        return;
    }
    int64_t size = file.Size();
    if (size < kControlBlockMinSize) {
        Problem("file of %lld bytes is too short for a control block", static_cast<long long>(size));
        return;
    }
    bytes_.resize(static_cast<size_t>(size));
    if (!file.ReadAt(0, bytes_)) {
        Problem("cannot read the file");
        return;
    }
    control_ = DecodeControl(bytes_.data());
    blockSize_ = control_.blockSize;
    result_.blockSize = blockSize_;
    if (!ControlParityMatches(bytes_.data())) Problem("control block parity does not match");
    if (blockSize_ < kControlBlockMinSize) {
        Problem("block size %d is too small", blockSize_);
        return;
    }
    if (size % blockSize_ != 0)
        Problem("file size %lld is not a multiple of the block size", static_cast<long long>(size));
    blockCount_ = static_cast<int32_t>(size / blockSize_);
    // Blocks past HighBlock (a change killed after it grew the file) hold
    // nothing of the tree: space only. HighBlock past the end of the file
    // would have the next new block skip blocks, or a node lie outside it.
    if (control_.highBlock + 1 > blockCount_)
        Problem("HighBlock %d does not match the file's %d blocks", control_.highBlock, blockCount_);
    seen_.assign(static_cast<size_t>(blockCount_), 0);

    if (control_.rootBlock == 0) {
        if (control_.levels != 0 || control_.firstLeaf != 0 || control_.lastLeaf != 0)
            Problem("empty index with Levels %d, FirstLeaf %d, LastLeaf %d", control_.levels, control_.firstLeaf,
                    control_.lastLeaf);
    } else if (!InFile(control_.rootBlock)) {
        Problem("RootBlock %d lies outside the file", control_.rootBlock);
    } else if (control_.levels < 1 || control_.levels > 64) {
        Problem("Levels %d is impossible for a tree with a root", control_.levels);
    } else {
        Walk(control_.rootBlock, control_.levels);
        result_.levels = control_.levels;
        CheckChains();
    }
    CheckFreeChain();
    CheckUnusedBlocks();
    if (!options_.dataPath.empty()) CheckData();
    ListWarnings();
}

// Blocks neither in the tree nor in the free chain (a change killed after
// it took them) are lost space, not damage: no lookup or change reaches
// them, and compact (or rebuild) writes the index without them. A tree or
// free block past HighBlock, though, would be overwritten by the next new
// block.
void Checker::CheckUnusedBlocks() {
    int32_t lost = 0, firstLost = 0;
    for (int32_t b = 1; b < blockCount_; ++b) {
        if (seen_[static_cast<size_t>(b)] != 0) {
            if (b > control_.highBlock)
                Problem("block %d is in use but lies beyond HighBlock %d", b, control_.highBlock);
            continue;
        }
        if (lost++ == 0) firstLost = b;
    }
    if (lost == 0) return;
    char text[200];
    std::snprintf(text, sizeof text,
                  "%d blocks (the first %d) are neither in the tree nor free: space only, compact reclaims it", lost,
                  firstLost);
    Tolerate(text, "", lost);
}

void Checker::CheckTextArea(int32_t number, const NodeView& node) {
    int at = node.TextStart();
    for (int i = 0; i < node.EntryCount(); ++i) {
        int offset = node.TextOffset(i), length = node.TextLength(i);
        if (offset == at) {
            at += length;
            continue;
        }
        if (i > 0 && offset == node.TextOffset(i - 1)) {
            // A shared copy: the texts must be equal in full.
            if (length != node.TextLength(i - 1) ||
                std::memcmp(node.Text(i), node.Text(i - 1), static_cast<size_t>(length)) != 0)
                Problem("block %d entry %d shares the text of entry %d but the texts differ", number, i, i - 1);
            continue;
        }
        Problem("block %d entry %d: text at %d, expected at %d", number, i, offset, at);
        return;
    }
    if (at != node.BlockSize()) Problem("block %d: texts end at %d, not at the end of the block", number, at);
}

// The node checks of a block reached by the walk (invariants 1 to 5, and
// 6 for the level of leaves); false when the block cannot be walked into.
bool Checker::CheckNode(int32_t number, int level, const NodeView& node) {
    if (node.FirstChild() == 0) {
        Problem("block %d in the tree is a free block", number);
        return false;
    }
    if (!NodeIsWellFormed(node.Data(), blockSize_) || node.EntryCount() < 0) {
        Problem("block %d is malformed (entry count %d, text start %d)", number, node.EntryCount(), node.TextStart());
        return false;
    }
    if (node.IsLeaf() != (level == 1)) {
        Problem("block %d is %s but lies at level %d", number, node.IsLeaf() ? "a leaf" : "an index node", level);
        return false;
    }
    result_.usedBytes += node.UsedBytes();
    CheckTextArea(number, node);
    for (int i = 1; i < node.EntryCount(); ++i) {
        PairCopy before = EntryPair(node, i - 1), at = EntryPair(node, i);
        if (ComparePairs(before, at) < 0) continue;
        if (OnlyDataRefsOutOfOrder(before, at)) {
            Tolerate(kDataRefOrder, Where(number, i));
        } else {
            Problem("block %d: entries %d and %d are not in ascending order", number, i - 1, i);
        }
    }
    return true;
}

// A leaf: its pairs continue the leaf chain's ascending order (invariant 6).
Checker::Span Checker::WalkLeaf(int32_t number, const NodeView& node) {
    Span span;
    int count = node.EntryCount();
    ++result_.leaves;
    result_.entries += count;
    if (count == 0 && number != control_.rootBlock) Problem("leaf %d is empty", number);
    for (int i = 0; i < count; ++i) {
        PairCopy p = EntryPair(node, i);
        if (lastLeafPair_ && ComparePairs(*lastLeafPair_, p) >= 0) {
            if (!OnlyDataRefsOutOfOrder(*lastLeafPair_, p))
                Problem("leaf %d entry %d is not greater than the entry before it", number, i);
            else if (i == 0)  // within the leaf, CheckNode counted it
                Tolerate(kDataRefOrder, Where(number, i));
        }
        lastLeafPair_ = p;
        if (!options_.dataPath.empty()) leafEntries_.push_back({p, number});
    }
    if (count > 0) {
        span.first = EntryPair(node, 0);
        span.last = EntryPair(node, count - 1);
    }
    return span;
}

// An index node: every child walked, and every separator against its
// subtree and the pairs to its left (invariants 8 and 9).
Checker::Span Checker::WalkIndexNode(int32_t number, int level, const NodeView& node) {
    Span span;
    ++result_.indexNodes;
    Span child = Walk(node.FirstChild(), level - 1);
    span.first = child.first;
    std::optional<PairCopy> left = child.last;
    for (int i = 0; i < node.EntryCount(); ++i) {
        PairCopy separator = EntryPair(node, i);
        int32_t previous = i == 0 ? node.FirstChild() : node.ChildBlock(i - 1);
        if (node.ChildBlock(i) == previous) {
            // Another compiler names the last child of a level's last index
            // node twice; the searches and changes of this library cope.
            Tolerate(kTwiceNamed, Where(number, i));
            continue;
        }
        Span sub = Walk(node.ChildBlock(i), level - 1);
        // A run of equal texts whose DataRefs are out of order may run
        // across the separator; searches for the text begin left of it.
        if (sub.first && ComparePairs(separator, *sub.first) > 0) {
            if (OnlyDataRefsOutOfOrder(separator, *sub.first))
                Tolerate(kDataRefOrder, Where(number, i));
            else
                Problem("block %d entry %d is larger than the first pair of its subtree", number, i);
        }
        if (left && ComparePairs(separator, *left) <= 0) {
            if (OnlyDataRefsOutOfOrder(*left, separator))
                Tolerate(kDataRefOrder, Where(number, i));
            else
                Problem("block %d entry %d is not larger than the pairs to its left", number, i);
        }
        if (!span.first) span.first = sub.first;
        if (sub.last) left = sub.last;
    }
    span.last = left;
    return span;
}

Checker::Span Checker::Walk(int32_t number, int level) {
    if (!InFile(number)) {
        Problem("block %d (level %d) lies outside the file", number, level);
        return Span();
    }
    // Every block is reached once (invariants 8 and 11).
    if (seen_[static_cast<size_t>(number)] != 0) {
        Problem("block %d is reached twice", number);
        return Span();
    }
    seen_[static_cast<size_t>(number)] = 1;
    levels_[level].push_back(number);
    NodeView node(Block(number), blockSize_);
    if (!CheckNode(number, level, node)) return Span();
    return node.IsLeaf() ? WalkLeaf(number, node) : WalkIndexNode(number, level, node);
}

void Checker::CheckChains() {
    for (const auto& [level, nodes] : levels_) {
        for (size_t i = 0; i < nodes.size(); ++i) {
            NodeView node(Block(nodes[i]), blockSize_);
            int32_t wantPrev = i > 0 ? nodes[i - 1] : 0;
            int32_t wantNext = i + 1 < nodes.size() ? nodes[i + 1] : 0;
            if (node.PrevBlock() != wantPrev)
                Problem("block %d (level %d): PrevBlock %d, expected %d", nodes[i], level, node.PrevBlock(), wantPrev);
            if (node.NextBlock() != wantNext)
                Problem("block %d (level %d): NextBlock %d, expected %d", nodes[i], level, node.NextBlock(), wantNext);
        }
    }
    auto leaves = levels_.find(1);
    if (leaves == levels_.end() || leaves->second.empty()) {
        Problem("the tree has no leaf level");
        return;
    }
    if (control_.firstLeaf != leaves->second.front())
        Problem("FirstLeaf %d, but the leftmost leaf is %d", control_.firstLeaf, leaves->second.front());
    if (control_.lastLeaf != leaves->second.back())
        Problem("LastLeaf %d, but the rightmost leaf is %d", control_.lastLeaf, leaves->second.back());
}

void Checker::CheckFreeChain() {
    int32_t b = control_.freeHead;
    while (b != 0) {
        if (!InFile(b)) {
            Problem("free chain reaches block %d outside the file", b);
            return;
        }
        if (seen_[static_cast<size_t>(b)] != 0) {
            Problem(seen_[static_cast<size_t>(b)] == 2 ? "free chain loops at block %d"
                                                       : "free chain reaches block %d of the tree",
                    b);
            return;
        }
        seen_[static_cast<size_t>(b)] = 2;
        NodeView node(Block(b), blockSize_);
        if (node.FirstChild() != 0) Problem("free block %d has FirstChild %d, not 0", b, node.FirstChild());
        ++result_.freeBlocks;
        b = node.PrevBlock();
    }
}

// The key each live record of the data file would have in this index, by
// the record's offset; deleted records are there with no key.
struct RecordKey {
    bool deleted = false;
    std::string key;
    std::string sysopName;  // as the record stores it
};

void Checker::CheckData() {
    DataFileReader data;
    DataRecordReader::Options read;
    read.resynchronise = true;
    if (!data.Open(options_.dataPath, read)) {
        Problem("cannot open the data file %s", options_.dataPath.c_str());
        return;
    }
    std::unordered_map<int32_t, RecordKey> records;
    DataRecordView view;
    DataRecordReader::Step step;
    while ((step = data.Next(view)) != DataRecordReader::Step::End) {
        if (step == DataRecordReader::Step::ReadError) break;
        if (step == DataRecordReader::Step::Damaged) {
            // Every damaged range is named; the records after it are still
            // checked against the index.
            DataRecordReader::DamagedRange range = data.LastDamage();
            Problem("the data file is damaged: %lld bytes at offset %lld hold no whole record",
                    static_cast<long long>(range.length), static_cast<long long>(range.offset));
            if (range.length == 0) break;
            continue;
        }
        RecordKey& entry = records[view.offset];
        entry.deleted = view.Deleted();
        if (entry.deleted) continue;
        if (options_.kind == IndexKind::Node) entry.key = NodeKeyOf(view.record);
        if (options_.kind == IndexKind::Sysop) {
            entry.sysopName.assign(view.record.SysopName, strnlen(view.record.SysopName, sizeof view.record.SysopName));
            entry.key = MakeSysopKey(entry.sysopName);
        }
    }
    if (step == DataRecordReader::Step::ReadError) {
        Problem("cannot read the data file");
        return;
    }

    for (const auto& [pair, leaf] : leafEntries_) {
        auto it = records.find(pair.dataRef);
        if (it == records.end()) {
            Problem("leaf %d: DataRef %d is not the start of a record", leaf, pair.dataRef);
            continue;
        }
        const RecordKey& record = it->second;
        if (record.deleted) {
            Problem("leaf %d: the record at %d is deleted", leaf, pair.dataRef);
            continue;
        }
        if (options_.kind == IndexKind::Node && record.key != pair.text)
            Problem("leaf %d: the key of the record at %d differs from the entry", leaf, pair.dataRef);
        if (options_.kind != IndexKind::Sysop ||
            SysopKeyOrder(reinterpret_cast<const uint8_t*>(record.key.data()), static_cast<int16_t>(record.key.size()),
                          reinterpret_cast<const uint8_t*>(pair.text.data()),
                          static_cast<int16_t>(pair.text.size())) == 0)
            continue;
        // A key made from the nodelist's spelling of the name ("G.Kovalchuk,
        // Sergey" for a record of "Sergey G Kovalchuk"): searches find it by
        // that spelling, and changes of the node find it from the record.
        if (SysopKeySpellsStoredName(pair.text, record.sysopName))
            Tolerate(kSpelledKey, "leaf " + std::to_string(leaf) + ": \"" + pair.text + "\" for the record at " +
                                      std::to_string(pair.dataRef) + " (\"" + record.key + "\")");
        else
            Problem("leaf %d: sysop key \"%s\" does not match the record at %d (\"%s\")", leaf, pair.text.c_str(),
                    pair.dataRef, record.key.c_str());
    }
}

}  // namespace

CheckResult CheckIndex(const std::string& indexPath, const CheckOptions& options) {
    CheckResult result;
    Checker checker(options, result);
    checker.Run(indexPath);
    return result;
}

NodelistCheck CheckNodelist(const NodelistFiles& files) {
    NodelistCheck check;
    if (!platform::FileExists(files.nodeIndex))
        check.code = ResultNodeIndexOpen;
    else if (!platform::FileExists(files.sysopIndex))
        check.code = ResultSysopIndexOpen;
    else if (!platform::FileExists(files.data))
        check.code = ResultDataOpen;
    if (check.code != 0) return check;
    check.nodeIndexPath = platform::ResolvePathCase(files.nodeIndex);
    check.sysopIndexPath = platform::ResolvePathCase(files.sysopIndex);
    std::string data = platform::ResolvePathCase(files.data);
    check.nodeIndex = CheckIndex(check.nodeIndexPath, CheckOptions{IndexKind::Node, data});
    check.sysopIndex = CheckIndex(check.sysopIndexPath, CheckOptions{IndexKind::Sysop, data});
    return check;
}

}  // namespace kestrin
