// The nodelist compiler and the bulk loader: records and keys from small
// hand-written lists, the structure of the indexes it writes, and the same
// nodes with the same fields as another compiler's files for a real list.
#include "kestrin/tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "kestrin.h"
#include "kestrin/tools.h"
#include "library/api/record.h"
#include "library/engine/bulk_load.h"
#include "library/engine/format.h"
#include "platform/file.h"
#include "tests/support/test_support.h"

namespace kestrin {
namespace {

using Pair = std::pair<std::string, int32_t>;

// An index file read on its own: the control block, the pairs of the leaf
// chain from FirstLeaf, and every structural problem found on the way down
// from the root.
struct WalkedIndex {
    // Decoded from the file's first bytes even when the parity check fails, so the later checks
    // still run against whatever the control block claims.
    ControlBlock control;
    // Key texts with their DataRefs in leaf-chain order. Tests compare this directly with their
    // sorted input, so the order matters as much as the contents.
    std::vector<Pair> leafPairs;
    std::vector<std::string> problems;
    // Counts leaf entries whose text offset equals the previous entry's, which means two equal
    // keys stored as one text.
    int sharedTexts = 0;
    int childOnlyNodes = 0;  // index nodes with a first child and no entry
};

// Checks an index file on its own, reading only raw blocks through NodeView. It never opens the
// file through the engine, so the engine's own reader cannot hide a fault. The constructor reads
// the whole file once; later writes to the file are not seen.
class IndexWalker {
public:
    explicit IndexWalker(const std::string& path) : bytes_(testing_support::ReadBytes(path)) {}

    // Stops early only where going on would read outside the file or misread a block. Every other
    // problem is recorded and the walk goes on, so one run can report several faults.
    WalkedIndex Walk() {
        WalkedIndex w;
        if (bytes_.size() < kControlBlockMinSize) return Fail(w, "file shorter than a control block");
        // A parity mismatch is recorded without returning, so the fields are still decoded and
        // checked.
        if (!ControlParityMatches(bytes_.data())) Fail(w, "parity");
        w.control = DecodeControl(bytes_.data());
        size_ = w.control.blockSize;
        // The file must be a whole number of blocks. For example, with 512-byte blocks a 2048-byte
        // file holds 4 blocks: block 0 is the control block and HighBlock must be 3.
        if (size_ < kControlBlockMinSize || bytes_.size() % size_ != 0) return Fail(w, "block size");
        blocks_ = static_cast<int32_t>(bytes_.size() / size_);
        if (w.control.highBlock != blocks_ - 1) Fail(w, "HighBlock is not the last block");
        // Files written by the compiler or the bulk loader are expected to have no free list.
        if (w.control.freeHead != 0) Fail(w, "free blocks in a fresh file");
        // A zero root is the empty tree (the bulk loader's zero-pair case). Levels, FirstLeaf and
        // LastLeaf must then also be zero, and there is nothing more to walk.
        if (w.control.rootBlock == 0) {
            if (w.control.levels != 0 || w.control.firstLeaf != 0 || w.control.lastLeaf != 0) Fail(w, "empty tree");
            return w;
        }
        // Leaf chain.
        int32_t prev = 0;
        // A chain longer than the file's block count must visit some block twice, so this bounds
        // the walk and detects a cycle.
        int guard = 0;
        // Each step reads NextBlock only from a block that the body has already checked with
        // Valid.
        for (int32_t b = w.control.firstLeaf; b != 0; b = Node(b).NextBlock()) {
            if (!Valid(b) || ++guard > blocks_) return Fail(w, "leaf chain leaves the file or cycles");
            NodeView v = Node(b);
            // Returns because a non-leaf's entries cannot be read as pairs, and the chain past it
            // cannot be trusted.
            if (!v.IsLeaf()) return Fail(w, "leaf chain reaches a non-leaf");
            // The first leaf's PrevBlock must be 0, and each later leaf's must be the leaf visited
            // just before it.
            if (v.PrevBlock() != prev) Fail(w, "leaf PrevBlock");
            for (int i = 0; i < v.EntryCount(); ++i) {
                // The explicit length keeps embedded zero bytes, which node keys built by NodeKey
                // contain.
                w.leafPairs.emplace_back(std::string(reinterpret_cast<const char*>(v.Text(i)), v.TextLength(i)),
                                         v.DataRef(i));
                if (i > 0 && v.TextOffset(i) == v.TextOffset(i - 1)) ++w.sharedTexts;
            }
            // Only the block that ends the chain is compared with LastLeaf.
            if (v.NextBlock() == 0 && b != w.control.lastLeaf) Fail(w, "LastLeaf");
            prev = b;
        }
        // Descent from the root: levels, entries equal to each child's first
        // pair, and each level's chain in left-to-right order.
        std::vector<std::vector<int32_t>> levels(static_cast<size_t>(std::max<int>(w.control.levels, 1)));
        // Sized from the control block's level count, but never below one, so a root with zero
        // claimed levels still has a slot. Descend flags any block deeper than the claimed levels
        // instead of growing this.
        Descend(w, w.control.rootBlock, 0, levels);
        // The per-level sibling checks run only when nothing has been reported so far, since a
        // failed descent can leave a level's list partial or out of order.
        if (w.problems.empty()) {
            // Descend pushes blocks left to right on each level, so every block's Prev and Next
            // must be its neighbours in this list, with 0 at both ends.
            for (const auto& level : levels) {
                for (size_t i = 0; i < level.size(); ++i) {
                    NodeView v = Node(level[i]);
                    if (v.PrevBlock() != (i == 0 ? 0 : level[i - 1])) Fail(w, "PrevBlock on a level");
                    if (v.NextBlock() != (i + 1 == level.size() ? 0 : level[i + 1])) Fail(w, "NextBlock on a level");
                }
            }
            // The leftmost block of the deepest level must be the start of the leaf chain.
            if (levels.back().front() != w.control.firstLeaf) Fail(w, "FirstLeaf");
        }
        return w;
    }

private:
    // Returns the result so callers can write return Fail(...) to stop. Where the walk continues,
    // the return value is ignored.
    static WalkedIndex& Fail(WalkedIndex& w, const std::string& what) {
        w.problems.push_back(what);
        return w;
    }
    // Block 0 is the control block, so only blocks 1 to blocks_-1 can be tree nodes.
    // NodeIsWellFormed must pass before any NodeView accessor reads the block.
    bool Valid(int32_t b) const {
        return b > 0 && b < blocks_ && NodeIsWellFormed(bytes_.data() + static_cast<size_t>(b) * size_, size_);
    }
    // Does no checking of its own: callers use it only on a block that Valid accepted, and only
    // after Walk has set size_ and blocks_.
    NodeView Node(int32_t b) { return NodeView(bytes_.data() + static_cast<size_t>(b) * size_, size_); }

    // Returns the first pair of the subtree at b.
    Pair Descend(WalkedIndex& w, int32_t b, int depth, std::vector<std::vector<int32_t>>& levels) {
        // The depth bound also ends the recursion when index nodes point back up the tree, since
        // each step goes one level deeper.
        if (!Valid(b) || depth >= static_cast<int>(levels.size())) {
            Fail(w, "bad block or too deep at " + std::to_string(b));
            // An empty pair never equals a real entry, so the parent also reports its entry as not
            // matching this child.
            return {};
        }
        // The block is recorded before its children are visited, and the first child is visited
        // before the entries' children. Together this lists each level left to right.
        levels[static_cast<size_t>(depth)].push_back(b);
        NodeView v = Node(b);
        // A leaf always holds a pair; an index node at least its first child.
        if (v.IsLeaf() ? v.EntryCount() <= 0 : v.EntryCount() < 0) {
            Fail(w, "empty node " + std::to_string(b));
            return {};
        }
        // The comparison with real lists expects none of these nodes.
        if (!v.IsLeaf() && v.EntryCount() == 0) ++w.childOnlyNodes;
        // Text layout: entry 0's text lowest, the last ending at the block's end.
        int expect = v.TextStart();
        for (int i = 0; i < v.EntryCount(); ++i) {
            // A shared text must have the same length as the one before it. expect is not
            // advanced, because no new bytes were used.
            if (i > 0 && v.TextOffset(i) == v.TextOffset(i - 1)) {
                if (std::memcmp(v.Text(i), v.Text(i - 1), std::min(v.TextLength(i), v.TextLength(i - 1))) != 0 ||
                    v.TextLength(i) != v.TextLength(i - 1))
                    Fail(w, "shared text that is not equal");
                continue;
            }
            if (v.TextOffset(i) != expect) Fail(w, "text layout in block " + std::to_string(b));
            expect = v.TextOffset(i) + v.TextLength(i);
        }
        // No gap may remain after the last text: the texts fill the block up to its last byte.
        if (expect != size_) Fail(w, "texts do not end at the block's end in " + std::to_string(b));
        // Builds pairs the same way the leaf-chain walk does, so an index entry compares exactly
        // with its child's first pair.
        auto pairAt = [&](int i) {
            return Pair(std::string(reinterpret_cast<const char*>(v.Text(i)), v.TextLength(i)), v.DataRef(i));
        };
        if (v.IsLeaf()) {
            // The root is at depth 0, so with three levels every leaf must be at depth 2.
            if (depth + 1 != w.control.levels) Fail(w, "leaf not on the last level");
            // Entry 0 exists here because the empty-node check above requires at least one entry
            // in a leaf.
            return pairAt(0);
        }
        // The first child holds the keys before entry 0, so its first pair is this subtree's first
        // pair. Visiting it first also keeps each level in left-to-right order.
        Pair first = Descend(w, v.FirstChild(), depth + 1, levels);
        for (int i = 0; i < v.EntryCount(); ++i) {
            Pair childFirst = Descend(w, v.ChildBlock(i), depth + 1, levels);
            // The DataRef is compared as well as the key, so duplicate keys split across children
            // must still be separated at the right pair.
            if (childFirst != pairAt(i)) Fail(w, "index entry is not its child's first pair");
        }
        return first;
    }

    // The whole file is held here. size_ and blocks_ stay zero until Walk sets them from the
    // control block.
    std::vector<uint8_t> bytes_;
    int size_ = 0;
    int32_t blocks_ = 0;
};

// Every record of a data file, by offset.
std::map<int32_t, NodeRecord> ReadAllRecords(const std::string& path) {
    // Records are read back to back from offset 0, each as long as RecordLength reports. The map
    // is keyed by offset because indexes store that offset as their DataRef.
    std::vector<uint8_t> bytes = testing_support::ReadBytes(path);
    std::map<int32_t, NodeRecord> records;
    size_t offset = 0;
    while (offset < bytes.size()) {
        std::span<const uint8_t> rest(bytes.data() + offset, bytes.size() - offset);
        NodeRecord r;
        if (!(DecodeDataRecord(rest, static_cast<int32_t>(offset), r).status == RecordStatus::Complete)) {
            // The first undecodable record ends the read, since the next record's position cannot
            // be known.
            ADD_FAILURE() << "undecodable record at " << offset << " in " << path;
            break;
        }
        records[static_cast<int32_t>(offset)] = r;
        offset += static_cast<size_t>(RecordLength(rest));
    }
    return records;
}

// Six bytes (zone, net, node) for a node, eight with a point number. The default -1 means no
// point, so a point number 0 still gives an eight-byte key.
std::string NodeKey(int zone, int net, int node, int point = -1) {
    std::string k(point >= 0 ? 8 : 6, '\0');
    uint8_t* p = reinterpret_cast<uint8_t*>(k.data());
    StoreS16(p, static_cast<int16_t>(zone));
    StoreS16(p + 2, static_cast<int16_t>(net));
    StoreS16(p + 4, static_cast<int16_t>(node));
    if (point >= 0) StoreS16(p + 6, static_cast<int16_t>(point));
    return k;
}

std::string KeyOfRecord(const NodeRecord& r) {
    // A point record keeps its point number in HubNode (the point rows below expect exactly that),
    // so points get eight-byte keys and all other records get six.
    return NodeKey(r.Zone, r.Net, r.Node, (r.Flags & FlagPoint) ? r.HubNode : -1);
}

void WriteText(const std::string& path, const std::string& text) {
    // Binary mode writes line ends exactly as given, which the line-end tests depend on.
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// The compiled files of one list, read back.
struct Compiled {
    CompileResult result;
    std::map<int32_t, NodeRecord> records;
    WalkedIndex nodes, sysops;
    // Each node-index key mapped to the record its DataRef names. This is filled from the index,
    // not from the data file, so a record the index misses is absent here.
    std::map<std::string, NodeRecord> byKey;
};

// On a failed compile only result is filled, so callers check result.ok before using the rest.
Compiled CompileAndRead(CompileOptions options) {
    Compiled c;
    c.result = CompileNodelist(options);
    if (!c.result.ok) return c;
    c.records = ReadAllRecords(c.result.dataPath);
    c.nodes = IndexWalker(c.result.nodeIndexPath).Walk();
    c.sysops = IndexWalker(c.result.sysopIndexPath).Walk();
    // If a key appeared twice, the later record would replace the earlier one. The tests compare
    // this map's size with the record count to catch that.
    for (const auto& [key, ref] : c.nodes.leafPairs) {
        auto it = c.records.find(ref);
        if (it == c.records.end()) {
            ADD_FAILURE() << "node index entry points at no record: " << ref;
            continue;
        }
        c.byKey[key] = it->second;
    }
    return c;
}

// The trailing comments give each entry's line number, which the expected warnings refer to. Line
// ends are mixed, and the list ends with an end-of-file mark.
const char* kSmallList =
    ";A A small nodelist\r\n"
    ";S comment\r\n"
    "Zone,1,North_America,Somewhere,Zone_Coord,1-555-0000,9600,CM,XA\r\n"  // line 3
    ",5,Zone_Node,Town,Ann_Adams,1-555-0005,9600,XA\r\n"                   // 4
    "Region,10,Region_Ten,Regionville,Reg_Coord,1-555-0010,2400\r\n"       // 5
    "Host,100,Net_Hundred,Hosttown,John_Q._Public,1-555-0100,9600,CM\r\n"  // 6
    ",1,Plain_Node,Here,Bob_Brown,1-555-0101,14400,V32B\n"                 // 7 (LF only)
    "Hub,200,Hub_Two_Hundred,There,Carl_Clark,1-555-0200,9600, CM\n"       // 8 (blank before CM)
    ",201,After_Hub,There,Dora_Dane,-Unpublished-,9601\n"                  // 9 baud mapped to 9600
    "Pvt,202,Private_One,There,Eve_Evans,-Unpublished-,300,CM\n"           // 10
    "Hold,203,Held_One,There,Fay_Ford,1-555-0203,99999\n"                  // 11 baud mapped to 76500
    "Down,204,Down_One,There,Gus_Green,1-555-0204,9600\n"                  // 12
    "Bogus,205,Bad,There,Hal_Hill,1-555-0205,9600\n"                       // 13 unknown keyword
    ",206,Too_Few,There\n"                                                 // 14 too few fields
    ",abc,Bad_Number,There,Ian_Ives,1-555-0207,9600\n"                     // 15 bad number
    ",208,Bad_Baud,There,Jan_Jones,1-555-0208,fast\n"                      // 16 bad baud
    ",201,Duplicate,There,Kim_Kay,1-555-0201,9600\n"                       // 17 address again
    "Host,300,Net_Three_Hundred,Elsewhere,Lee_Long_Surname_Longer_Than_Field,1-555-0300,100\n"  // 18 baud 100
    ",1,A_very_long_system_name_that_exceeds_the_record,A_location_longer_than_twenty_nine,"
    "Mo_Mo,1-555-0301,9600\n"                                        // 19
    ",2,Tom_&_Jerry_BBS,Nail`s_Place,joe_smith,1-555-0302,300,cm\n"  // 20 lower-case cm
    "\x1a";

// A Boss line sets the node that the following point lines belong to. A Boss without a node number
// is refused, and points after it count as outside a Boss, like the one before any Boss.
const char* kPointList =
    ";A points\r\n"
    ",1,Orphan_Point,Nowhere,No_Boss,1-555,300\r\n"  // 2: before any Boss
    "Boss,1:100/1\r\n"
    ",1,Point_One,Here,Pat_Point,-Unpublished-,300,CM\r\n"  // 4
    "Point,2,Point_Two,Here,Quinn_Point,1-555-9,9600\r\n"   // 5
    "Down,3,Point_Down,Here,Ray_Point,1-555-9,9600\r\n"     // 6
    "Boss,1:100\r\n"                                        // 7 bad Boss
    ",4,Lost,Here,Sam_Point,1-555-9,9600\r\n"               // 8 under a bad Boss
    "Boss,1:300/2\r\n"
    ",7,Point_Seven,There,Ann_Adams,1-555-7,1200\r\n";  // 10

TEST(NodelistCompiler, HandWrittenListRecordsAndWarnings) {
    testing_support::TempDir dir;
    WriteText(dir.File("nodelist.txt"), kSmallList);
    WriteText(dir.File("points.txt"), kPointList);
    CompileOptions options;
    options.nodelistPath = dir.File("nodelist.txt");
    options.pointlistPath = dir.File("points.txt");
    options.outDir = dir.Path();
    // gtest evaluates the text after << only when the check fails, so front() is never called on
    // an empty list.
    Compiled c = CompileAndRead(options);
    ASSERT_TRUE(c.result.ok) << c.result.error;
    EXPECT_TRUE(c.nodes.problems.empty()) << c.nodes.problems.front();
    EXPECT_TRUE(c.sysops.problems.empty()) << c.sysops.problems.front();
    EXPECT_TRUE(std::filesystem::exists(dir.File("NODEX.DAT")));
    EXPECT_TRUE(std::filesystem::exists(dir.File("NODEX.NDX")));
    EXPECT_TRUE(std::filesystem::exists(dir.File("SYSOP.NDX")));
    // A file name containing "kestrin-tmp" left in the output directory would mean a temporary
    // file survived the compile.
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        EXPECT_EQ(entry.path().filename().string().find("kestrin-tmp"), std::string::npos) << entry.path();

    // Warnings: file, line and what was wrong.
    const std::string list = dir.File("nodelist.txt"), points = dir.File("points.txt");
    struct Expected {
        std::string file;
        int64_t line;
        const char* text;
    };
    // Each warning is matched by file, line and a part of its text. The count check afterwards
    // rules out any warning not listed here.
    const Expected warnings[] = {
        {list, 9, "9601 is not valid; 9600"},
        {list, 11, "99999 is not valid; 76500"},
        {list, 13, "unknown keyword"},
        {list, 14, "too few fields"},
        {list, 15, "bad number"},
        {list, 16, "not a number"},
        {list, 17, "appears again"},
        {list, 18, "100 is not valid; 300"},
        {points, 2, "outside a Boss"},
        {points, 7, "bad Boss"},
        {points, 8, "outside a Boss"},
    };
    for (const Expected& e : warnings) {
        bool found = false;
        for (const CompileWarning& w : c.result.warnings)
            found |= w.file == e.file && w.line == e.line && w.text.find(e.text) != std::string::npos;
        EXPECT_TRUE(found) << e.file << ":" << e.line << " " << e.text;
    }
    EXPECT_EQ(c.result.warnings.size(), std::size(warnings));

    struct Row {
        std::string key;
        uint16_t flags;
        int16_t hubNode;
        uint16_t baud;
        const char* system;
        const char* sysop;
        const char* phone;
    };
    // Underscores and punctuation in names become spaces and words are capitalised:
    // "John_Q._Public" gives "John Q  Public", and "Tom_&_Jerry_BBS" gives "Tom   Jerry Bbs".
    // Texts are cut to 25 characters for the sysop and 33 for the system. Hub 200 and the nodes
    // after it carry HubNode 200.
    const Row rows[] = {
        {NodeKey(1, 1, 0), FlagZone | FlagCM, 0, 9600, "North America", "Zone Coord", "1-555-0000"},
        {NodeKey(1, 1, 5), 0, 0, 9600, "Zone Node", "Ann Adams", "1-555-0005"},
        {NodeKey(1, 10, 0), FlagRegion, 0, 2400, "Region Ten", "Reg Coord", "1-555-0010"},
        {NodeKey(1, 100, 0), FlagHost | FlagCM, 0, 9600, "Net Hundred", "John Q  Public", "1-555-0100"},
        {NodeKey(1, 100, 1), 0, 0, 14400, "Plain Node", "Bob Brown", "1-555-0101"},
        {NodeKey(1, 100, 200), FlagHub | FlagCM, 200, 9600, "Hub Two Hundred", "Carl Clark", "1-555-0200"},
        {NodeKey(1, 100, 201), 0, 200, 9600, "After Hub", "Dora Dane", "-Unpublished-"},
        {NodeKey(1, 100, 202), FlagCM, 200, 300, "Private One", "Eve Evans", "-Unpublished-"},
        // 76500 does not fit NodeRecord.Baud; the record holds code 255.
        {NodeKey(1, 100, 203), 0, 200, 65400, "Held One", "Fay Ford", "1-555-0203"},
        {NodeKey(1, 300, 0), FlagHost, 0, 300, "Net Three Hundred", "Lee Long Surname Longer T", "1-555-0300"},
        {NodeKey(1, 300, 1), 0, 0, 9600, "A Very Long System Name That Exce", "Mo Mo", "1-555-0301"},
        {NodeKey(1, 300, 2), FlagCM, 0, 300, "Tom   Jerry Bbs", "Joe Smith", "1-555-0302"},
        {NodeKey(1, 100, 1, 1), FlagPoint | FlagCM, 1, 300, "Point One", "Pat Point", "-Unpublished-"},
        {NodeKey(1, 100, 1, 2), FlagPoint, 2, 9600, "Point Two", "Quinn Point", "1-555-9"},
        {NodeKey(1, 300, 2, 7), FlagPoint, 7, 1200, "Point Seven", "Ann Adams", "1-555-7"},
    };
    // Fifteen records remain: the bad lines, the repeated address, the Down entry (not kept by
    // default) and the two points outside a Boss are all left out.
    EXPECT_EQ(c.byKey.size(), std::size(rows));
    EXPECT_EQ(c.records.size(), std::size(rows));
    EXPECT_EQ(c.result.nodes, static_cast<int64_t>(std::size(rows)));
    EXPECT_EQ(c.result.points, 3);
    for (const Row& row : rows) {
        auto it = c.byKey.find(row.key);
        ASSERT_NE(it, c.byKey.end()) << row.system;
        const NodeRecord& r = it->second;
        // Unary + compares a promoted copy of each field rather than binding a reference to it.
        EXPECT_EQ(+r.Flags, row.flags) << row.system;
        EXPECT_EQ(+r.HubNode, row.hubNode) << row.system;
        EXPECT_EQ(+r.Baud, row.baud) << row.system;
        EXPECT_STREQ(r.SystemName, row.system);
        EXPECT_STREQ(r.SysopName, row.sysop);
        EXPECT_STREQ(r.Phone, row.phone);
    }
    EXPECT_STREQ(c.byKey[NodeKey(1, 300, 2)].Location, "Nail S Place");
    EXPECT_STREQ(c.byKey[NodeKey(1, 300, 1)].Location, "A Location Longer Than Twenty");
    // The code byte of the Hold entry is 255 (76500 bps) in the file itself.
    std::vector<uint8_t> data = testing_support::ReadBytes(c.result.dataPath);
    int32_t held = c.byKey[NodeKey(1, 100, 203)].DataOffset;
    EXPECT_EQ(data[static_cast<size_t>(held) + 21], 255);

    // Sysop index: one entry per record, each key made from the name as the
    // data file gives it back, in case-folded order; both Ann Adams entries
    // in data order.
    ASSERT_EQ(c.sysops.leafPairs.size(), std::size(rows));
    std::vector<int32_t> annRefs;
    for (const auto& [key, ref] : c.sysops.leafPairs) {
        ASSERT_TRUE(c.records.count(ref));
        EXPECT_EQ(key, MakeSysopKey(c.records[ref].SysopName));
        if (key == "Adams, Ann") annRefs.push_back(ref);
    }
    EXPECT_EQ(annRefs.size(), 2u);
    EXPECT_TRUE(std::is_sorted(annRefs.begin(), annRefs.end()));
    EXPECT_GE(c.sysops.sharedTexts, 1);  // the two equal keys share their text
    // The double space in "John Q  Public" is expected to leave a trailing space in the key.
    EXPECT_TRUE(std::any_of(c.sysops.leafPairs.begin(), c.sysops.leafPairs.end(),
                            [](const Pair& p) { return p.first == "Public, John Q "; }));
}

// Every record of a compiled list is found through the library's calls: by
// its address, and by a sysop search with the sysop name the record holds.
TEST(NodelistCompiler, EveryRecordIsFoundByTheLookupCalls) {
    testing_support::TempDir dir;
    WriteText(dir.File("nodelist.txt"), kSmallList);
    WriteText(dir.File("points.txt"), kPointList);
    CompileOptions options;
    options.nodelistPath = dir.File("nodelist.txt");
    options.pointlistPath = dir.File("points.txt");
    options.outDir = dir.Path();
    Compiled c = CompileAndRead(options);
    ASSERT_TRUE(c.result.ok) << c.result.error;
    ASSERT_EQ(V7Initialize(), 1);
    // The lookup record carries only the address, HubNode and the Point flag, so points are found
    // by the point number held in HubNode.
    for (const auto& [offset, stored] : c.records) {
        NodeRecord r;
        // Zeroing first lets the memcmp below compare the whole record, including any bytes the
        // lookup does not write.
        std::memset(&r, 0, sizeof r);
        r.Zone = stored.Zone;
        r.Net = stored.Net;
        r.Node = stored.Node;
        r.HubNode = stored.HubNode;
        r.Flags = stored.Flags & FlagPoint;
        NodeRequest request{c.result.nodeIndexPath.c_str(),
                            c.result.sysopIndexPath.c_str(),
                            c.result.dataPath.c_str(),
                            &r,
                            0,
                            0,
                            nullptr};
        ASSERT_EQ(V7FindNode(&request), ResultOk) << stored.SystemName;
        EXPECT_EQ(std::memcmp(&r, &stored, sizeof r), 0) << stored.SystemName;

        // The same request is reused for the sysop search; its record pointer still names r, so
        // only the sysop name is set.
        std::memset(&r, 0, sizeof r);
        std::memcpy(r.SysopName, stored.SysopName, sizeof r.SysopName);
        bool found = false;
        int result = V7FindFirstSysOp(&request);
        ASSERT_EQ(result, ResultOk) << stored.SysopName;
        // Several records can share a sysop name (Ann Adams appears twice), so results are stepped
        // through until the one at this record's offset appears.
        while (result == ResultOk && !found) {
            found = r.DataOffset == offset;
            if (!found) result = V7FindNext(&request);
        }
        // A search that is still open leaves a non-null Context, which must be closed.
        if (request.Context) V7FindClose(&request);
        EXPECT_TRUE(found) << stored.SysopName;
    }
    V7Finish();
}

// Random nodelists beside a model of what each line means: valid entries of
// every keyword, comments, blank lines and malformed lines, mixed line ends.
// The compiled files hold exactly the model's records, and every malformed
// line, repeated address and mapped baud rate is reported at its line.
TEST(NodelistCompiler, RandomListsAgreeWithAModel) {
    testing_support::TempDir dir;
    // The fixed seed makes every round reproducible.
    std::mt19937 rng(1234);
    // Returns a value from 0 to n-1.
    auto below = [&](uint32_t n) { return static_cast<int>(rng() % n); };
    struct Expect {
        uint16_t flags;
        int16_t hubNode;
        int baud;
        std::string sysop;
    };
    for (int round = 0; round < 20; ++round) {
        std::string text;
        std::map<std::string, Expect> model;
        std::map<int64_t, std::string> warnings;  // line -> what it is about
        int zone = 0, net = 0, hub = 0;
        // Odd rounds keep Down entries, even rounds drop them, so both settings are checked.
        bool keepDown = round % 2 == 1;
        int64_t line = 0;
        auto emit = [&](const std::string& l) {
            text += l + (below(2) ? "\r\n" : "\n");
            ++line;
        };
        for (int i = 0; i < 400; ++i) {
            // Kinds 0 to 2 are comments, blank lines and malformed lines, and 3 to 9 pick
            // keywords. Kinds 10 to 19 leave the keyword empty, which is a plain node entry.
            int kind = below(20);
            if (kind == 0) {
                emit(";S comment " + std::to_string(i));
                continue;
            }
            if (kind == 1) {
                emit("");
                continue;
            }
            if (kind == 2) {
                const char* junk[] = {"just some text", ",12,too,few",     "Xyzzy,5,a,b,c,d,300", ",-3,a,b,c,d,300",
                                      ",0,a,b,c,d,300", ",7,a,b,c,d,fast", "Host,abc,a,b,c,d,300"};
                emit(junk[below(7)]);
                warnings[line] = "malformed";
                continue;
            }
            std::string keyword;
            // Until the first zone exists the number is drawn from 1 to 4, and that line is forced
            // to be a Zone.
            int number = 1 + below(zone == 0 ? 4 : 60);
            if (zone == 0 || kind == 3)
                keyword = "Zone";
            else if (kind == 4)
                keyword = "Region";
            else if (kind == 5)
                keyword = "Host";
            else if (kind == 6)
                keyword = "Hub";
            else if (kind == 7)
                keyword = "Pvt";
            else if (kind == 8)
                keyword = "Hold";
            else if (kind == 9)
                keyword = "Down";
            // One line in ten gets any rate from 100 to 80099, which usually needs mapping. The
            // rest get a multiple of 300 up to 30000, which never does.
            int baud = below(10) == 0 ? 100 + below(80000) : 300 * (1 + below(100));
            std::string sysop =
                "Sysop_" + std::string(1, static_cast<char>('a' + below(26))) + "_" + std::to_string(below(50));
            std::string flags = below(3) == 0 ? ",CM,XA" : ",XA";
            emit(keyword + "," + std::to_string(number) + ",System_" + std::to_string(i) + ",Place," + sysop +
                 ",1-555-" + std::to_string(i) + "," + std::to_string(baud) + flags);
            // The model: what the line means.
            uint16_t f = 0;
            int node = number;
            // A zone's coordinator takes net = zone number and node 0. Zone, Region and Host all
            // reset the current hub.
            if (keyword == "Zone") zone = net = number, hub = 0, node = 0, f = FlagZone;
            if (keyword == "Region") net = number, hub = 0, node = 0, f = FlagRegion;
            if (keyword == "Host") net = number, hub = 0, node = 0, f = FlagHost;
            // A Hub line's own number becomes the hub, so the hub itself carries HubNode equal to
            // its number, as in the hand-written rows.
            if (keyword == "Hub") hub = number, f = FlagHub;
            if (flags == ",CM,XA") f |= FlagCM;
            // Rounds to the nearest multiple of 300 and clamps to 300..76500. For example, 9601
            // gives 9751/300 = 32, so 9600; 100 gives 0, clamped to 300; 80000 gives 80100,
            // clamped to 76500.
            int valid = std::clamp((baud + 150) / 300 * 300, 300, 76500);
            // The baud warning stays even if the line is later dropped as Down or repeated. Only
            // warned line numbers are compared, so a later "again" on the same line changes
            // nothing.
            if (valid != baud) warnings[line] = "baud";
            if (keyword == "Down" && !keepDown) continue;
            std::string key = NodeKey(zone, net, node);
            // The first entry with an address is kept, and any later one is a warning and no
            // record.
            if (model.count(key)) {
                warnings[line] = "again";
                continue;
            }
            std::string stored = sysop;
            std::replace(stored.begin(), stored.end(), '_', ' ');
            CapitaliseWords(stored);
            // Node-0 entries carry HubNode 0, and the stored rate is capped at 65400, the largest
            // the Baud field holds here.
            model[key] = Expect{f, static_cast<int16_t>(node == 0 ? 0 : hub), std::min(valid, 65400), stored};
        }
        WriteText(dir.File("list.txt"), text);
        CompileOptions options;
        options.nodelistPath = dir.File("list.txt");
        options.outDir = dir.Path();
        options.keepDown = keepDown;
        Compiled c = CompileAndRead(options);
        ASSERT_TRUE(c.result.ok) << c.result.error;
        ASSERT_TRUE(c.nodes.problems.empty()) << c.nodes.problems.front();
        ASSERT_TRUE(c.sysops.problems.empty()) << c.sysops.problems.front();
        // These minimums make sure each round really exercises many records and many warnings.
        ASSERT_GT(model.size(), 150u);
        ASSERT_GT(warnings.size(), 20u);
        ASSERT_EQ(c.byKey.size(), model.size()) << "round " << round;
        ASSERT_EQ(c.records.size(), model.size());
        ASSERT_EQ(c.sysops.leafPairs.size(), model.size());
        for (const auto& [key, e] : model) {
            auto it = c.byKey.find(key);
            ASSERT_NE(it, c.byKey.end());
            EXPECT_EQ(+it->second.Flags, e.flags);
            EXPECT_EQ(+it->second.HubNode, e.hubNode);
            EXPECT_EQ(+it->second.Baud, e.baud);
            EXPECT_EQ(it->second.SysopName, e.sysop);
        }
        std::set<int64_t> warned;
        for (const CompileWarning& w : c.result.warnings) warned.insert(w.line);
        std::set<int64_t> expected;
        for (const auto& [l, what] : warnings) expected.insert(l);
        // Only line numbers are compared here, not warning texts.
        EXPECT_EQ(warned, expected) << "round " << round;
    }
}

TEST(NodelistCompiler, KeepDownAndNameOption) {
    testing_support::TempDir dir;
    WriteText(dir.File("nodelist.txt"), kSmallList);
    CompileOptions options;
    options.nodelistPath = dir.File("nodelist.txt");
    options.outDir = dir.Path();
    options.name = "NET5";
    options.keepDown = true;
    Compiled c = CompileAndRead(options);
    ASSERT_TRUE(c.result.ok) << c.result.error;
    // The name option names both output files, NET5.DAT and NET5.NDX.
    EXPECT_EQ(c.result.dataPath, dir.File("NET5.DAT"));
    EXPECT_EQ(c.result.nodeIndexPath, dir.File("NET5.NDX"));
    // With keepDown the Down entry of the list is kept, under Hub 200.
    ASSERT_TRUE(c.byKey.count(NodeKey(1, 100, 204)));
    const NodeRecord& down = c.byKey[NodeKey(1, 100, 204)];
    EXPECT_STREQ(down.SystemName, "Down One");
    EXPECT_EQ(+down.HubNode, 200);
    // No point list was given, so no points are counted.
    EXPECT_EQ(c.result.points, 0);
}

TEST(NodelistCompiler, FailuresLeaveOldFilesAlone) {
    testing_support::TempDir dir;
    WriteText(dir.File("nodelist.txt"), kSmallList);
    WriteText(dir.File("NODEX.DAT"), "old data");
    WriteText(dir.File("NODEX.NDX"), "old index");
    struct Case {
        std::string nodelist, pointlist, outDir, name;
    };
    // A missing list, a missing point list, a missing output directory, and names that are empty
    // or contain path parts must all be refused with an error.
    const Case cases[] = {
        {dir.File("missing.txt"), "", dir.Path(), "NODEX"},
        {dir.File("nodelist.txt"), dir.File("missing.pts"), dir.Path(), "NODEX"},
        {dir.File("nodelist.txt"), "", dir.File("no-such-dir"), "NODEX"},
        {dir.File("nodelist.txt"), "", dir.Path(), "../NODEX"},
        {dir.File("nodelist.txt"), "", dir.Path(), ".."},
        {dir.File("nodelist.txt"), "", dir.Path(), ""},
    };
    for (const Case& k : cases) {
        CompileOptions options;
        options.nodelistPath = k.nodelist;
        options.pointlistPath = k.pointlist;
        options.outDir = k.outDir;
        options.name = k.name;
        CompileResult r = CompileNodelist(options);
        EXPECT_FALSE(r.ok) << k.nodelist << " " << k.name;
        EXPECT_FALSE(r.error.empty());
    }
    // A write of the indexes that fails half-way: nothing is replaced and
    // no temporary file stays behind.
    for (long nth : {1L, 2L, 3L}) {
        CompileOptions options;
        options.nodelistPath = dir.File("nodelist.txt");
        options.outDir = dir.Path();
        // The nth write call fails, so the compile is cut off at several points part-way through.
        platform::FaultInjection::FailWrite(nth);
        CompileResult r = CompileNodelist(options);
        platform::FaultInjection::Reset();
        EXPECT_FALSE(r.ok) << nth;
        EXPECT_NE(r.error.find("cannot write"), std::string::npos) << r.error;
    }
    auto text = [](const std::string& p) {
        std::vector<uint8_t> b = testing_support::ReadBytes(p);
        return std::string(b.begin(), b.end());
    };
    EXPECT_EQ(text(dir.File("NODEX.DAT")), "old data");
    EXPECT_EQ(text(dir.File("NODEX.NDX")), "old index");
    EXPECT_FALSE(std::filesystem::exists(dir.File("SYSOP.NDX")));
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path())) ++files;
    // The count also shows that no temporary file is left behind.
    EXPECT_EQ(files, 3u);  // the list and the two old files; no temporary left
}

// A list with no entries does not replace a working set (unless an empty
// set is asked for); lines end at CR LF, LF or a lone CR, and the list ends
// at its end-of-file mark.
TEST(NodelistCompiler, EmptyListsAreRefusedAndEveryLineEndIsALineEnd) {
    testing_support::TempDir dir;
    auto compile = [&](const std::string& list, bool allowEmpty) {
        CompileOptions options;
        options.nodelistPath = list;
        options.outDir = dir.Path();
        options.allowEmpty = allowEmpty;
        return CompileNodelist(options);
    };
    WriteText(dir.File("good.txt"), kSmallList);
    CompileResult good = compile(dir.File("good.txt"), false);
    ASSERT_TRUE(good.ok) << good.error;
    ASSERT_GT(good.nodes, 5);
    // The files of the good compile, which every refused compile below must leave as they are.
    const auto set = testing_support::SnapshotDirectory(dir.Path());
    // Every line end (CR LF or LF) made a lone CR.
    std::string onlyCr;
    // Each LF becomes a CR unless a CR already comes before it. For example, "a\r\nb\n" becomes
    // "a\rb\r".
    for (const char* p = kSmallList; *p; ++p)
        if (*p == '\n') {
            if (onlyCr.empty() || onlyCr.back() != '\r') onlyCr += '\r';
        } else {
            onlyCr += *p;
        }
    struct Case {
        const char* what;
        std::string path;  // the list, or a path written with text
        std::string text;
    };
    const Case empty[] = {
        {"an empty file", dir.File("empty.txt"), ""},
        {"comments only", dir.File("comments.txt"), ";A header\r\n;S nothing\r\n"},
        {"an end-of-file mark first", dir.File("eof.txt"), std::string("\x1a") + kSmallList},
        {"a device (/dev/null)", "/dev/null", ""},
    };
    for (const Case& c : empty) {
        SCOPED_TRACE(c.what);
        if (c.path != "/dev/null") WriteText(c.path, c.text);
        CompileResult refused = compile(c.path, false);
        EXPECT_FALSE(refused.ok);
        // A device is no list file at all; the others are read and found empty.
        if (c.path != "/dev/null") {
            EXPECT_NE(refused.error.find("no entries"), std::string::npos) << refused.error;
        }
        auto after = testing_support::SnapshotDirectory(dir.Path());
        // The whole recorded state of each file is compared, not only its bytes, so a rewrite with
        // equal contents would also be caught.
        for (const char* name : {"NODEX.DAT", "NODEX.NDX", "SYSOP.NDX"}) EXPECT_TRUE(after.at(name) == set.at(name));
    }
    // With allowEmpty the empty list is accepted and the set is replaced with one holding no
    // nodes.
    CompileResult asked = compile(dir.File("empty.txt"), true);
    EXPECT_TRUE(asked.ok) << asked.error;
    EXPECT_EQ(asked.nodes, 0);

    // The same list with lone CRs, and followed by an end-of-file mark and
    // more lines, gives the same files.
    const Case same[] = {
        {"lone CR line ends", dir.File("cr.txt"), onlyCr},
        {"lines after the end-of-file mark", dir.File("tail.txt"),
         std::string(kSmallList) + "\x1a" + "Zone,9,Ghost_Zone,Nowhere,Nobody,1-555-9999,9600\r\n"},
        {"the mark inside the last line", dir.File("inline.txt"),
         std::string(kSmallList) + "\x1aZone,9,Ghost_Zone,Nowhere,Nobody,1-555-9999,9600"},
    };
    // Each variant must give files byte-for-byte equal to the good compile's. That also shows
    // lines after the end-of-file mark are ignored.
    for (const Case& c : same) {
        SCOPED_TRACE(c.what);
        WriteText(c.path, c.text);
        CompileResult r = compile(c.path, false);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.nodes, good.nodes);
        auto after = testing_support::SnapshotDirectory(dir.Path());
        for (const char* name : {"NODEX.DAT", "NODEX.NDX", "SYSOP.NDX"})
            EXPECT_TRUE(after.at(name).bytes == set.at(name).bytes) << name;
    }

    // Zip-compressed as distributed: the same files. A damaged archive is
    // refused with the archive's name and changes nothing.
    ASSERT_TRUE(testing_support::WriteZip(dir.File("NODELIST.Z45"), {{"NODELIST.045", kSmallList}}));
    // A zip archive holding the list compiles to the same files as the plain list.
    CompileResult zipped = compile(dir.File("NODELIST.Z45"), false);
    ASSERT_TRUE(zipped.ok) << zipped.error;
    EXPECT_EQ(zipped.nodes, good.nodes);
    auto afterZip = testing_support::SnapshotDirectory(dir.Path());
    for (const char* name : {"NODEX.DAT", "NODEX.NDX", "SYSOP.NDX"})
        EXPECT_TRUE(afterZip.at(name).bytes == set.at(name).bytes) << name;
    std::vector<uint8_t> cut = testing_support::ReadBytes(dir.File("NODELIST.Z45"));
    // Half an archive is damaged; the error must name the archive, and the files must stay exactly
    // as the zipped compile left them.
    cut.resize(cut.size() / 2);
    ASSERT_TRUE(testing_support::WriteBytes(dir.File("CUT.Z45"), cut));
    CompileResult damaged = compile(dir.File("CUT.Z45"), false);
    EXPECT_FALSE(damaged.ok);
    EXPECT_NE(damaged.error.find(dir.File("CUT.Z45")), std::string::npos) << damaged.error;
    auto afterDamaged = testing_support::SnapshotDirectory(dir.Path());
    for (const char* name : {"NODEX.DAT", "NODEX.NDX", "SYSOP.NDX"})
        EXPECT_TRUE(afterDamaged.at(name) == afterZip.at(name)) << name;
}

// Bulk loading random pair sets of every size, with duplicate keys and
// several block sizes: the walker finds every pair once, in order, and the
// tree well built.
TEST(BulkLoad, RandomPairSetsMakeWellFormedTrees) {
    testing_support::TempDir dir;
    std::mt19937 rng(7);
    // Compares the common prefix first, then puts the shorter key first: "ab" sorts before "abc".
    auto order = [](const uint8_t* a, int16_t la, const uint8_t* b, int16_t lb) -> int16_t {
        int c = std::memcmp(a, b, static_cast<size_t>(std::min(la, lb)));
        if (c != 0) return c < 0 ? -1 : 1;
        return la == lb ? 0 : (la < lb ? -1 : 1);
    };
    // Sizes run from an empty tree up to sets that need several levels.
    const int sizes[] = {0, 1, 2, 3, 10, 60, 61, 500, 3000, 20000};
    for (int blockSize : {512, 256, 128}) {
        for (int count : sizes) {
            std::vector<IndexPair> pairs;
            // The longest key drawn. For 512-byte blocks this is 484, the same length that the
            // refusal checks at the end accept.
            const size_t maxKey = static_cast<size_t>(blockSize - 28);
            for (int i = 0; i < count; ++i) {
                // About one key in seven is long, up to the limit; the rest have 1 to 12
                // characters.
                size_t length = std::uniform_int_distribution<size_t>(0, 6)(rng) == 0
                                    ? std::uniform_int_distribution<size_t>(1, maxKey)(rng)
                                    : std::uniform_int_distribution<size_t>(1, 12)(rng);
                std::string key(length, 'a');
                for (char& ch : key) ch = static_cast<char>('a' + rng() % 3);  // many duplicates
                // DataRefs range over -50000..49999, so negative references are loaded too.
                pairs.push_back(IndexPair{key, static_cast<int32_t>(rng() % 100000) - 50000});
            }
            std::sort(pairs.begin(), pairs.end(), [&](const IndexPair& a, const IndexPair& b) {
                int c = order(reinterpret_cast<const uint8_t*>(a.key.data()), static_cast<int16_t>(a.key.size()),
                              reinterpret_cast<const uint8_t*>(b.key.data()), static_cast<int16_t>(b.key.size()));
                // Equal keys are ordered by DataRef, the order the walker must find them in.
                return c != 0 ? c < 0 : a.dataRef < b.dataRef;
            });
            // Exact repeats are removed, because the loader refuses a repeated pair, as checked
            // below.
            pairs.erase(std::unique(pairs.begin(), pairs.end(),
                                    [](const IndexPair& a, const IndexPair& b) {
                                        return a.key == b.key && a.dataRef == b.dataRef;
                                    }),
                        pairs.end());
            std::string path = dir.File("t.ndx"), error;
            BulkLoadStats stats;
            ASSERT_TRUE(BulkLoadIndex(path, pairs, order, blockSize, error, &stats)) << error;
            WalkedIndex w = IndexWalker(path).Walk();
            ASSERT_TRUE(w.problems.empty())
                << "block size " << blockSize << ", " << count << " pairs: " << w.problems.front();
            ASSERT_EQ(w.leafPairs.size(), pairs.size());
            for (size_t i = 0; i < pairs.size(); ++i) {
                ASSERT_EQ(w.leafPairs[i].first, pairs[i].key);
                ASSERT_EQ(w.leafPairs[i].second, pairs[i].dataRef);
            }
            EXPECT_EQ(w.control.levels, stats.levels);
            // Block 0 is the control block, so the highest block number equals the number of tree
            // blocks.
            EXPECT_EQ(w.control.highBlock, stats.leaves + stats.indexNodes);
            if (count >= 3000) {
                EXPECT_GE(stats.levels, 3) << blockSize;
            }
        }
    }
    // Out-of-order or repeated pairs and oversized keys are refused.
    std::string error;
    std::vector<IndexPair> unordered = {{"b", 1}, {"a", 2}};
    EXPECT_FALSE(BulkLoadIndex(dir.File("u.ndx"), unordered, order, 512, error));
    std::vector<IndexPair> repeated = {{"a", 1}, {"a", 1}};
    EXPECT_FALSE(BulkLoadIndex(dir.File("u.ndx"), repeated, order, 512, error));
    std::vector<IndexPair> huge = {{std::string(485, 'x'), 1}};
    // At 512-byte blocks a 485-byte key is refused and a 484-byte key is accepted.
    EXPECT_FALSE(BulkLoadIndex(dir.File("u.ndx"), huge, order, 512, error));
    huge[0].key.resize(484);
    EXPECT_TRUE(BulkLoadIndex(dir.File("u.ndx"), huge, order, 512, error)) << error;
}

// NODELIST.122 compiled here and by another compiler: the same node keys,
// and the same fields except where that compiler changes what the list says
// (Pvt and Hold phones emptied with call cost -1 and CM dropped, " CM" not
// seen as CM, a backtick packed as an apostrophe).
void CompareWithTheOtherCompiler(const std::string& data, const std::string& nodelist, const std::string& pointlist,
                                 const std::string& theirFolder, size_t count) {
    // count is the number of node-index entries both compilers' files must hold.
    SCOPED_TRACE(theirFolder);
    testing_support::TempDir dir;
    CompileOptions options;
    options.nodelistPath = data + "/nodelists/" + nodelist;
    if (!pointlist.empty()) options.pointlistPath = data + "/nodelists/" + pointlist;
    options.outDir = dir.Path();
    Compiled ours = CompileAndRead(options);
    ASSERT_TRUE(ours.result.ok) << ours.result.error;
    ASSERT_TRUE(ours.nodes.problems.empty()) << ours.nodes.problems.front();
    ASSERT_TRUE(ours.sysops.problems.empty()) << ours.sysops.problems.front();
    // Neither of our indexes may have index nodes that hold only a first child.
    EXPECT_EQ(ours.nodes.childOnlyNodes + ours.sysops.childOnlyNodes, 0);
    // The index checker agrees, DataRefs and keys against the data file
    // included.
    for (auto [path, kind] : {std::pair{ours.result.nodeIndexPath, IndexKind::Node},
                              std::pair{ours.result.sysopIndexPath, IndexKind::Sysop}}) {
        CheckOptions check;
        check.kind = kind;
        check.dataPath = ours.result.dataPath;
        CheckResult checked = CheckIndex(path, check);
        EXPECT_TRUE(checked.Ok()) << path << ": " << (checked.problems.empty() ? "" : checked.problems.front());
        // The node index has one entry per node. The sysop index's count comes from the compile
        // result.
        EXPECT_EQ(checked.entries, kind == IndexKind::Node ? static_cast<int64_t>(count) : ours.result.sysops);
        // Fill is expected above 0.9, so the compiled indexes must be nearly full.
        EXPECT_GT(checked.Fill(), 0.9);
    }

    std::string theirDir = data + "/v7/" + theirFolder;
    std::map<int32_t, NodeRecord> theirRecords = ReadAllRecords(theirDir + "/NODEX.DAT");
    // Their files are read only through the walker and the record decoder, never through the
    // library.
    WalkedIndex theirIndex = IndexWalker(theirDir + "/NODEX.NDX").Walk();
    ASSERT_EQ(theirIndex.leafPairs.size(), count);
    std::map<std::string, NodeRecord> theirs;
    for (const auto& [key, ref] : theirIndex.leafPairs) {
        ASSERT_TRUE(theirRecords.count(ref));
        theirs[key] = theirRecords[ref];
    }

    // The same set of node keys, and every key is that of its own record.
    std::set<std::string> ourKeys, theirKeys;
    for (const auto& [key, r] : ours.byKey) {
        ourKeys.insert(key);
        // The record each key leads to must carry that same address.
        EXPECT_EQ(key, KeyOfRecord(r));
    }
    for (const auto& [key, r] : theirs) theirKeys.insert(key);
    EXPECT_EQ(ourKeys, theirKeys);
    EXPECT_EQ(ours.nodes.leafPairs.size(), theirIndex.leafPairs.size());

    // Which entries are Pvt or Hold, and where a backtick or " CM" is, from
    // the text itself.
    std::set<std::string> privateOrHeld, backtick, spacedCM;
    {
        std::ifstream in(options.nodelistPath, std::ios::binary);
        std::string line;
        int zone = 0, net = 0;
        // This follows the compiler's zone and net tracking. The keyword is whatever comes before
        // the first comma, which is empty for plain entries. Hub lines do not change a key.
        while (std::getline(in, line)) {
            // Comment lines and the end-of-file mark are skipped.
            if (line.empty() || line[0] == ';' || line[0] == '\x1a') continue;
            std::string keyword = line.substr(0, line.find(','));
            int number = std::atoi(line.c_str() + keyword.size() + 1);
            int node = number;
            if (keyword == "Zone") zone = net = number, node = 0;
            if (keyword == "Region" || keyword == "Host") net = number, node = 0;
            std::string key = NodeKey(zone, net, node);
            // That compiler also treats an entry whose phone is
            // "-Unpublished-" as a private one.
            if (keyword == "Pvt" || keyword == "Hold" || line.find(",-Unpublished-,") != std::string::npos)
                privateOrHeld.insert(key);
            if (line.find('`') != std::string::npos) backtick.insert(key);
            if (line.find(", CM") != std::string::npos) spacedCM.insert(key);
        }
    }
    if (!pointlist.empty()) {
        std::ifstream in(options.pointlistPath, std::ios::binary);
        std::string line;
        int zone = 0, net = 0, node = 0;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == ';') continue;
            // "Boss,Z:N/F" sets the node for the following points, whose point number is the field
            // after the first comma.
            if (line.rfind("Boss,", 0) == 0) {
                std::sscanf(line.c_str() + 5, "%d:%d/%d", &zone, &net, &node);
                continue;
            }
            std::string key = NodeKey(zone, net, node, std::atoi(line.c_str() + line.find(',') + 1));
            if (line.find(",-Unpublished-,") != std::string::npos) privateOrHeld.insert(key);
            if (line.find(", CM") != std::string::npos) spacedCM.insert(key);
        }
    }
    // Requires more than 100 such entries, so the special handling below is really exercised.
    EXPECT_GT(privateOrHeld.size(), 100u);

    int compared = 0, phoneDiffers = 0;
    for (const auto& [key, a] : ours.byKey) {
        auto it = theirs.find(key);
        if (it == theirs.end()) continue;
        const NodeRecord& b = it->second;
        SCOPED_TRACE(std::to_string(a.Zone) + ":" + std::to_string(a.Net) + "/" + std::to_string(a.Node));
        bool pvtHold = privateOrHeld.count(key) > 0;
        EXPECT_EQ(+a.Zone, +b.Zone);
        EXPECT_EQ(+a.Net, +b.Net);
        EXPECT_EQ(+a.Node, +b.Node);
        EXPECT_EQ(+a.HubNode, +b.HubNode);
        EXPECT_EQ(+a.UserCost, +b.UserCost);
        EXPECT_EQ(+a.Baud, +b.Baud);
        EXPECT_EQ(+a.ModemType, +b.ModemType);
        EXPECT_STREQ(a.Password, b.Password);
        // Their record has call cost -1 and an empty phone, while ours has call cost 0 and the
        // listed phone. Flags must agree apart from CM.
        if (pvtHold) {
            EXPECT_EQ(+b.CallCost, -1);
            EXPECT_STREQ(b.Phone, "");
            EXPECT_EQ(+a.CallCost, 0);
            EXPECT_EQ(+a.Flags & ~FlagCM, +b.Flags & ~FlagCM);
            phoneDiffers += std::strcmp(a.Phone, b.Phone) != 0;
        } else {
            EXPECT_EQ(+a.CallCost, +b.CallCost);
            // That compiler writes an Internet phone "000-1-2-3-4" as the
            // address 1.2.3.4; ours keeps the phone the list gives.
            std::string phone = a.Phone;
            if (phone.rfind("000-", 0) == 0) {
                phone = phone.substr(4);
                std::replace(phone.begin(), phone.end(), '-', '.');
            }
            EXPECT_EQ(phone, b.Phone);
            // With " CM" ours sets CM and theirs does not; all other flags must agree.
            if (spacedCM.count(key)) {
                EXPECT_EQ(+a.Flags & ~FlagCM, +b.Flags);
                EXPECT_TRUE(+a.Flags & FlagCM);
            } else {
                EXPECT_EQ(+a.Flags, +b.Flags);
            }
        }
        // Entries with a backtick are packed differently by that compiler, so their texts are not
        // compared.
        if (!backtick.count(key)) {
            EXPECT_STREQ(a.SystemName, b.SystemName);
            EXPECT_STREQ(a.SysopName, b.SysopName);
            EXPECT_STREQ(a.Location, b.Location);
        }
        ++compared;
    }
    // Every node key was found in their files.
    EXPECT_EQ(compared, static_cast<int>(count));
    EXPECT_GT(phoneDiffers, 100);  // we keep the phones the list gives
    // Only NODELIST.122 must contain a backtick.
    if (nodelist == "NODELIST.122") {
        EXPECT_FALSE(backtick.empty());
    }
}

TEST(NodelistCompiler, MatchesTheOtherCompilersFilesForRealLists) {
    REQUIRE_SHARED_DATA(data);
    CompareWithTheOtherCompiler(data, "NODELIST.122", "", "fastlst-122", 2581);
    CompareWithTheOtherCompiler(data, "NODELIST.362", "", "fastlst-362", 32771);
    // The point list adds three entries: 32774 against 32771.
    CompareWithTheOtherCompiler(data, "NODELIST.362", "POINTS.LST", "fastlst-pt", 32774);
}

}  // namespace
}  // namespace kestrin
