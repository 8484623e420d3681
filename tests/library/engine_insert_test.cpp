// Insertion: a randomized driver against an in-memory model, with the checker
// after every few operations and open cursors that must keep designating
// their entries; hand-built cases for the rules that shape the tree; and
// failures injected through the platform layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>

#include "kestrin/tools.h"
#include "library/engine/block.h"
#include "library/engine/engine.h"
#include "library/engine/engine_state.h"
#include "library/engine/format.h"
#include "tests/support/test_support.h"
#include "tests/support/tree_builder.h"

using namespace kestrin;
using testing_support::Pair;
using testing_support::TempDir;

namespace {

// Adapts a std::string to the engine's byte-pointer form of a key.
const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }
// Narrows the length to the engine's 16-bit key length.
int16_t Len(const std::string& s) { return static_cast<int16_t>(s.size()); }

// An empty index file: the control block alone.
void MakeEmptyIndex(const std::string& path, int blockSize) {
    // No pairs are given, so the file holds only its control block.
    ASSERT_TRUE(testing_support::BuildIndexFile(path, {}, {blockSize, 1, 2, false}));
}

enum class Kind { Node, Sysop, Long };

struct ModelPair {
    std::string key;
    int32_t dataRef;
};

// The model: pairs in storage order.
class Model {
public:
    // The model sorts with order_, the storage order of the index's comparison, and not with the
    // comparison itself.
    explicit Model(CompareFunction order) : order_(order) {}
    // Orders by text under order_, then by DataRef ascending. Equal texts therefore sit in DataRef
    // order, as FirstInsertionMakesTheRootLeaf checks with DataRefs 5 and 10 on "key".
    int Compare(const std::string& a, int32_t ra, const std::string& b, int32_t rb) const {
        int c = order_(Bytes(a), Len(a), Bytes(b), Len(b));
        if (c != 0) return c;
        return ra < rb ? -1 : (ra > rb ? 1 : 0);
    }
    // Index of the first pair not less than (key, ref). Insert keeps pairs_ sorted, so this is the
    // pair's position if it is present, or its insertion point if it is not.
    size_t LowerBound(const std::string& key, int32_t ref) const {
        return static_cast<size_t>(std::lower_bound(pairs_.begin(), pairs_.end(), ModelPair{key, ref},
                                                    [&](const ModelPair& a, const ModelPair& b) {
                                                        return Compare(a.key, a.dataRef, b.key, b.dataRef) < 0;
                                                    }) -
                                   pairs_.begin());
    }
    bool HasPair(const std::string& key, int32_t ref) const {
        size_t i = LowerBound(key, ref);
        return i < pairs_.size() && Compare(pairs_[i].key, pairs_[i].dataRef, key, ref) == 0;
    }
    // INT32_MIN is below every DataRef, so the lower bound lands on the first pair whose text is
    // at or above key. Text equality is judged by order_, not by the bytes.
    bool HasEqualText(const std::string& key) const {
        size_t i = LowerBound(key, INT32_MIN);
        return i < pairs_.size() && order_(Bytes(key), Len(key), Bytes(pairs_[i].key), Len(pairs_[i].key)) == 0;
    }
    void Insert(const std::string& key, int32_t ref) {
        pairs_.insert(pairs_.begin() + static_cast<long>(LowerBound(key, ref)), ModelPair{key, ref});
    }
    // Callers erase only after HasPair has confirmed the pair, so the lower bound is exactly that
    // pair.
    void Erase(const std::string& key, int32_t ref) {
        pairs_.erase(pairs_.begin() + static_cast<long>(LowerBound(key, ref)));
    }
    bool TextsEqual(const std::string& a, const std::string& b) const {
        return order_(Bytes(a), Len(a), Bytes(b), Len(b)) == 0;
    }
    const std::vector<ModelPair>& Pairs() const { return pairs_; }

private:
    CompareFunction order_;
    std::vector<ModelPair> pairs_;
};

// Produces keys for one kind from its own engine. maxKey bounds the rare long keys.
struct Generator {
    Kind kind;
    std::mt19937 rng;
    int maxKey;

    std::string Key() {
        switch (kind) {
            case Kind::Node: {
                // Node keys use zone 1 to 3, net 0 to 39 and node 0 to 149. One key in four
                // becomes a point key with point 1 to 9.
                int zone = 1 + static_cast<int>(rng() % 3), net = static_cast<int>(rng() % 40);
                int node = static_cast<int>(rng() % 150);
                if (rng() % 4 == 0)
                    return testing_support::PointKeyText(zone, net, node, 1 + static_cast<int>(rng() % 9));
                return testing_support::NodeKeyText(zone, net, node);
            }
            case Kind::Sysop: {
                // Eleven surnames and seven given names. One key in eight is a bare surname; the
                // others read "surname, given".
                static const char* surnames[] = {"Smith", "SMITH",   "Smithers",     "Smit",   "Adams", "allen",
                                                 "Allen", "O'Brien", "Van Der Berg", "Nguyen", "Z"};
                static const char* given[] = {"John", "JOHN", "Jo", "Ann", "Judy", "J", "Johnathan Q"};
                std::string s = surnames[rng() % 11];
                return rng() % 8 == 0 ? s : s + ", " + given[rng() % 7];
            }
            case Kind::Long: {
                // The length is usually 1 to 40, but one time in four it is 1 to maxKey. With
                // 256-byte blocks maxKey is 228, the longest key the engine accepts in such a
                // file.
                int length = 1 + static_cast<int>(rng() % static_cast<unsigned>(rng() % 4 == 0 ? maxKey : 40));
                std::string s(static_cast<size_t>(length), 'a');
                // Only four letters are used, so equal texts, shared prefixes and case variants of
                // each other are common.
                for (char& ch : s) ch = static_cast<char>("abAB"[rng() % 4]);
                return s;
            }
        }
        return {};
    }
};

// pastEnd means the cursor is expected beyond the last entry. Otherwise at is the pair it must
// still designate.
struct TrackedCursor {
    IndexCursor* cursor;
    bool pastEnd;
    ModelPair at;
};

// A cursor past the end must answer -3 for its DataRef. A cursor on an entry must report exactly
// the expected text, length and DataRef. Keys are at most 484 bytes (512 - 28), so 600 bytes hold
// any of them.
void ExpectCursorOn(TrackedCursor& t) {
    int32_t ref = 0;
    int16_t r = IndexDataRef(t.cursor, &ref);
    if (t.pastEnd) {
        ASSERT_EQ(r, -3);
        return;
    }
    ASSERT_EQ(r, 1);
    uint8_t text[600];
    ASSERT_EQ(IndexKeyText(t.cursor, text, sizeof text), 1);
    int16_t length = 0;
    ASSERT_EQ(IndexKeyLength(t.cursor, &length), 1);
    ASSERT_EQ(ref, t.at.dataRef);
    ASSERT_EQ(std::string(reinterpret_cast<char*>(text), static_cast<size_t>(length)), t.at.key);
}

// Opens a separate cursor and steps it once per model pair, in model order, and then once more.
// That last step must report -3, so the file holds neither fewer nor more entries than the model.
void ExpectWalkMatches(const std::string& path, CompareFunction compare, const Model& model) {
    IndexCursor* walk = IndexOpen(platform::Access::ReadWrite, platform::Share::DenyNone, path, compare);
    ASSERT_NE(walk, nullptr);
    int32_t ref = 0;
    for (const ModelPair& p : model.Pairs()) {
        ASSERT_EQ(IndexNext(walk, &ref), 1);
        ASSERT_EQ(ref, p.dataRef);
        uint8_t text[600];
        ASSERT_EQ(IndexKeyText(walk, text, sizeof text), 1);
        // Only the model key's length is compared, since the cursor's text carries no length here.
        ASSERT_EQ(std::memcmp(text, p.key.data(), p.key.size()), 0);
    }
    ASSERT_EQ(IndexNext(walk, &ref), -3);
    ASSERT_EQ(IndexClose(walk), 1);
}

// Long keys are checked as a generic index. The problems are joined with newlines, so an empty
// string means the checker found nothing.
std::string CheckerProblems(const std::string& path, Kind kind) {
    CheckOptions options;
    options.kind = kind == Kind::Node ? IndexKind::Node : kind == Kind::Sysop ? IndexKind::Sysop : IndexKind::Generic;
    CheckResult r = CheckIndex(path, options);
    std::string all;
    for (const auto& p : r.problems) all += p + "\n";
    return all;
}

// The cursors' expectations when a pair leaves the tree: a cursor on it
// moves to the entry after it, or past the end.
void FollowRemoval(std::vector<TrackedCursor>& tracked, const Model& model, const ModelPair& removed) {
    // Runs after the model has dropped the pair. The lower bound of the removed pair is now its
    // successor. Example: with a/1, b/2, c/3, removing b/2 gives index 1, so a cursor on b/2 moves
    // to c/3, and a cursor on the last pair moves past the end.
    for (TrackedCursor& t : tracked) {
        if (t.pastEnd || !model.TextsEqual(t.at.key, removed.key) || t.at.dataRef != removed.dataRef) continue;
        size_t i = model.LowerBound(removed.key, removed.dataRef);  // the model no longer holds it
        if (i < model.Pairs().size())
            t.at = model.Pairs()[i];
        else
            t.pastEnd = true;
    }
}

// One randomized run of one kind of key in one file: insertions only, or
// insertions, deletions and replacements mixed.
void RunModel(unsigned seed, Kind kind, int blockSize, int16_t buffers, int ops, int checkEvery, bool mixed) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " kind " + std::to_string(static_cast<int>(kind)) + " block " +
                 std::to_string(blockSize) + " buffers " + std::to_string(buffers) + (mixed ? " mixed" : ""));
    TempDir dir;
    std::string path = dir.File("x.ndx");
    MakeEmptyIndex(path, blockSize);
    // The buffers are 512 bytes whether the file's blocks are 256 or 512.
    ASSERT_EQ(IndexInit(buffers, 512), 1);
    // A failed assertion returns early: the engine is shut down all the same.
    struct FinishAtExit {
        ~FinishAtExit() {
            // The check on IndexBufferSize stops a second finish after the run's own IndexFinish
            // has succeeded.
            if (IndexBufferSize() != 0) IndexFinish();
        }
    } finishAtExit;
    CompareFunction compare = kind == Kind::Node    ? NodeKeyCompare
                              : kind == Kind::Sysop ? SysopKeyCompare
                                                    : DefaultKeyCompare;
    IndexCursor* cursor = IndexOpen(platform::Access::ReadWrite, platform::Share::DenyNone, path, compare);
    ASSERT_NE(cursor, nullptr);
    Model model(StorageOrderOf(compare));
    // maxKey is blockSize - 28: 228 for 256-byte blocks and 484 for 512.
    Generator gen{kind, std::mt19937(seed), blockSize - 28};
    // A second engine decides the operations, so the key stream and the operation stream are
    // independent but both repeat for a seed.
    std::mt19937 rng(seed * 7919u);
    std::vector<TrackedCursor> tracked;
    // Mixed runs grow and shrink the tree in waves, so that merges, root
    // collapses and free-chain reuse all happen.
    auto insertShare = [&](int op) { return !mixed ? 100u : ((op / 2000) % 2 == 0 ? 70u : 35u); };

    std::string lastOp;
    for (int op = 0; op < ops; ++op) {
        unsigned dice = static_cast<unsigned>(rng() % 100);
        // Sysop keys always allow duplicates, long keys half the time, and node keys never.
        bool allowDuplicates = kind == Kind::Sysop || (kind == Kind::Long && rng() % 2 == 0);
        // Nine times in ten an existing pair is picked, so deletions and replacements usually hit.
        // Otherwise a fresh random pair is made, which is usually absent.
        bool pickExisting = !model.Pairs().empty() && rng() % 10 != 0;
        ModelPair existing = pickExisting ? model.Pairs()[rng() % model.Pairs().size()]
                                          : ModelPair{gen.Key(), 1 + static_cast<int32_t>(rng() % 5000)};
        if (dice < insertShare(op)) {
            std::string key = gen.Key();
            int32_t ref = 1 + static_cast<int32_t>(rng() % 5000);
            int16_t r = IndexInsert(cursor, Bytes(key), Len(key), ref, allowDuplicates);
            lastOp = "insert " + key + "/" + std::to_string(ref);
            // An identical pair is rejected as ErrDuplicatePair even when duplicates are allowed.
            // Only otherwise does an equal text without duplicates give ErrDuplicateKey.
            if (model.HasPair(key, ref)) {
                ASSERT_EQ(r, -1) << "op " << op;
                ASSERT_EQ(LastIndexError().errorClass, ErrDuplicatePair) << "op " << op;
            } else if (!allowDuplicates && model.HasEqualText(key)) {
                ASSERT_EQ(r, -1) << "op " << op;
                ASSERT_EQ(LastIndexError().errorClass, ErrDuplicateKey) << "op " << op;
            } else {
                ASSERT_EQ(r, 1) << "insert op " << op << " class " << LastIndexError().errorClass << " location "
                                << LastIndexError().errorLocation;
                model.Insert(key, ref);
            }
        } else if (dice < insertShare(op) + (100 - insertShare(op)) * 2 / 3) {
            int16_t r = IndexDelete(cursor, Bytes(existing.key), Len(existing.key), existing.dataRef);
            lastOp = "delete " + existing.key + "/" + std::to_string(existing.dataRef);
            // On an empty tree the engine reports ErrEmptyTree before any search, so the
            // missing-pair case never arises.
            if (model.Pairs().empty()) {
                ASSERT_EQ(r, -1) << "op " << op;
                ASSERT_EQ(LastIndexError().errorClass, ErrEmptyTree) << "op " << op;
            } else if (!model.HasPair(existing.key, existing.dataRef)) {
                ASSERT_EQ(r, -1) << "op " << op;
                ASSERT_EQ(LastIndexError().errorClass, ErrPairMissing) << "op " << op;
            } else {
                ASSERT_EQ(r, 1) << "delete op " << op << " class " << LastIndexError().errorClass << " location "
                                << LastIndexError().errorLocation;
                model.Erase(existing.key, existing.dataRef);
                FollowRemoval(tracked, model, existing);
            }
        } else {
            // Mostly a new DataRef for the same text, as an update does.
            ModelPair fresh{rng() % 3 ? existing.key : gen.Key(), 1 + static_cast<int32_t>(rng() % 5000)};
            int16_t r = IndexReplace(cursor, Bytes(existing.key), Len(existing.key), existing.dataRef, Bytes(fresh.key),
                                     Len(fresh.key), fresh.dataRef, allowDuplicates);
            lastOp = "replace " + existing.key + "/" + std::to_string(existing.dataRef) + " by " + fresh.key + "/" +
                     std::to_string(fresh.dataRef) + " result " + std::to_string(r);
            // The branches encode the expected precedence. Replacing a pair by itself succeeds.
            // Next, an empty tree or a target already present gives ErrDuplicatePair. Next, a
            // changed text clashing without duplicates gives ErrDuplicateKey. Only then does a
            // missing source give ErrPairMissing.
            bool same = model.TextsEqual(existing.key, fresh.key) && existing.dataRef == fresh.dataRef;
            bool textChanges = !model.TextsEqual(existing.key, fresh.key);
            if (same) {
                ASSERT_EQ(r, 1) << "op " << op;
            } else if (model.Pairs().empty() || model.HasPair(fresh.key, fresh.dataRef)) {
                ASSERT_EQ(r, -1) << "op " << op;
                ASSERT_EQ(LastIndexError().errorClass, ErrDuplicatePair) << "op " << op;
            } else if (textChanges && !allowDuplicates && model.HasEqualText(fresh.key)) {
                ASSERT_EQ(r, -1) << "op " << op;
                ASSERT_EQ(LastIndexError().errorClass, ErrDuplicateKey) << "op " << op;
            } else if (!model.HasPair(existing.key, existing.dataRef)) {
                ASSERT_EQ(r, -1) << "op " << op;
                ASSERT_EQ(LastIndexError().errorClass, ErrPairMissing) << "op " << op;
            } else {
                ASSERT_EQ(r, 1) << "replace op " << op << " class " << LastIndexError().errorClass << " location "
                                << LastIndexError().errorLocation;
                // Cursors follow the removal before the new pair is added, so a cursor on the old
                // pair moves to its successor among the pairs that remain.
                model.Erase(existing.key, existing.dataRef);
                FollowRemoval(tracked, model, existing);
                model.Insert(fresh.key, fresh.dataRef);
            }
        }
        // Each operation must leave every buffer unpinned, whether it succeeded or failed.
        ASSERT_EQ(PinnedBufferCount(), 0) << "op " << op;
        for (TrackedCursor& t : tracked) {
            ExpectCursorOn(t);
            // An ASSERT inside ExpectCursorOn returns only from that helper, so the fatal failure
            // is checked here to stop the run.
            if (::testing::Test::HasFatalFailure()) {
                ADD_FAILURE() << "cursor lost its entry at op " << op << " (" << lastOp << "), cursor on " << t.at.key
                              << "/" << t.at.dataRef;
                return;
            }
        }
        // Now and then a cursor is placed on a random entry (or past the end).
        if (rng() % 50 == 0 && tracked.size() < 6) {
            IndexCursor* c = IndexOpen(platform::Access::ReadWrite, platform::Share::DenyNone, path, compare);
            std::string probe = gen.Key();
            int32_t at = 0;
            int16_t found = IndexFind(c, Bytes(probe), Len(probe), &at);
            TrackedCursor t{c, found == -3, {}};
            if (!t.pastEnd) {
                size_t i = model.LowerBound(probe, INT32_MIN);
                ASSERT_LT(i, model.Pairs().size());
                t.at = model.Pairs()[i];
            }
            tracked.push_back(t);
            ExpectCursorOn(tracked.back());
        }
        // The checker reads the file from disk, so the cursor's dirty blocks are flushed first.
        // The check runs every checkEvery operations and after the last one.
        if ((op + 1) % checkEvery == 0 || op + 1 == ops) {
            ASSERT_EQ(IndexFlush(cursor), 1);
            std::string problems = CheckerProblems(path, kind);
            ASSERT_EQ(problems, "") << "after op " << op;
        }
    }
    // The walk, the closes and the final check run on the finished tree, and the clean finish
    // proves no cursor or buffer is left behind.
    ExpectWalkMatches(path, compare, model);
    for (TrackedCursor& t : tracked) EXPECT_EQ(IndexClose(t.cursor), 1);
    EXPECT_EQ(IndexClose(cursor), 1);
    EXPECT_EQ(CheckerProblems(path, kind), "");
    EXPECT_EQ(IndexFinish(), 1);
}

// Long runs: KESTRIN_STRESS_OPS sets the insertions per run, KESTRIN_STRESS_SEEDS
// the number of seeds per test, KESTRIN_STRESS_CHECK_EVERY how often the
// checker runs.
int EnvOr(const char* name, int normal) {
    const char* env = std::getenv(name);
    // atoi turns a value that is not a number into 0.
    return env ? std::atoi(env) : normal;
}

void RunSeeds(unsigned firstSeed, Kind kind, int ops, int checkEvery, bool mixed = false) {
    int seeds = EnvOr("KESTRIN_STRESS_SEEDS", 4);
    ops = EnvOr("KESTRIN_STRESS_OPS", ops);
    checkEvery = EnvOr("KESTRIN_STRESS_CHECK_EVERY", checkEvery);
    // Odd seeds use 256-byte blocks and even seeds 512, with 4 to 6 buffers. Seed 1, for example,
    // runs with 256 bytes and 5 buffers. The loop stops at the first seed that fails.
    for (unsigned seed = firstSeed; seed < firstSeed + static_cast<unsigned>(seeds); ++seed) {
        RunModel(seed, kind, seed % 2 ? 256 : 512, static_cast<int16_t>(4 + seed % 3), ops, checkEvery, mixed);
        if (::testing::Test::HasFailure()) return;
    }
}

// Each test starts from its own seed, far from the others, so no two tests repeat a run.
TEST(EngineInsertModel, NodeKeys) { RunSeeds(1, Kind::Node, 3000, 97); }

TEST(EngineInsertModel, SysopKeysWithDuplicates) { RunSeeds(100001, Kind::Sysop, 3000, 97); }

TEST(EngineInsertModel, LongKeys) { RunSeeds(200001, Kind::Long, 1500, 31); }

TEST(EngineMixedModel, NodeKeys) { RunSeeds(300001, Kind::Node, 6000, 97, true); }

TEST(EngineMixedModel, SysopKeysWithDuplicates) { RunSeeds(400001, Kind::Sysop, 6000, 97, true); }

TEST(EngineMixedModel, LongKeys) { RunSeeds(500001, Kind::Long, 3000, 31, true); }

class EngineInsert : public ::testing::Test {
protected:
    // Every test in this fixture starts with the default pool.
    void SetUp() override { ASSERT_EQ(IndexInit(0, 0), 1); }
    void TearDown() override {
        platform::FaultInjection::Reset();
        EXPECT_EQ(PinnedBufferCount(), 0);
        IndexFinish();
    }
    IndexCursor* Open(const std::string& path, CompareFunction compare = DefaultKeyCompare) {
        return IndexOpen(platform::Access::ReadWrite, platform::Share::DenyNone, path, compare);
    }
    ControlBlock Control(IndexCursor* c) {
        ControlBlock cb;
        // IndexControlOf's result is not checked; the copy holds the cursor's current control
        // block.
        IndexControlOf(c, &cb);
        return cb;
    }
    TempDir dir;
};

TEST_F(EngineInsert, FirstInsertionMakesTheRootLeaf) {
    std::string path = dir.File("a.ndx");
    MakeEmptyIndex(path, 512);
    IndexCursor* c = Open(path);
    // The file has only its control block, so the first node takes block 1 and is at once root,
    // first leaf and last leaf.
    EXPECT_EQ(IndexInsert(c, Bytes("key"), 3, 10, false), 1);
    ControlBlock cb = Control(c);
    EXPECT_EQ(cb.rootBlock, 1);
    EXPECT_EQ(cb.firstLeaf, 1);
    EXPECT_EQ(cb.lastLeaf, 1);
    EXPECT_EQ(cb.levels, 1);
    EXPECT_EQ(cb.highBlock, 1);
    // The present pair, and an equal text with duplicates refused.
    EXPECT_EQ(IndexInsert(c, Bytes("key"), 3, 10, true), -1);
    EXPECT_EQ(LastIndexError().errorClass, ErrDuplicatePair);
    EXPECT_EQ(IndexInsert(c, Bytes("KEY"), 3, 11, false), -1);
    EXPECT_EQ(LastIndexError().errorClass, ErrDuplicateKey);
    // With duplicates allowed the equal text is kept in DataRef order and
    // shares the stored copy.
    EXPECT_EQ(IndexInsert(c, Bytes("key"), 3, 5, true), 1);
    EXPECT_EQ(IndexClose(c), 1);
    auto bytes = testing_support::ReadBytes(path);
    // Block 1 starts at offset 512. TextStart 509 is 512 - 3: the two entries share one 3-byte
    // text stored at the end of the block.
    NodeView leaf(bytes.data() + 512, 512);
    ASSERT_EQ(leaf.EntryCount(), 2);
    EXPECT_EQ(leaf.DataRef(0), 5);
    EXPECT_EQ(leaf.TextOffset(0), leaf.TextOffset(1));
    EXPECT_EQ(leaf.TextStart(), 509);
}

TEST_F(EngineInsert, KeysLongerThanANodeOfTheFileAreRefused) {
    std::string path = dir.File("small.ndx");
    MakeEmptyIndex(path, 256);
    IndexCursor* c = Open(path);
    // With 256-byte blocks, 228 bytes is the longest key accepted and 229 is refused.
    std::string fits(228, 'x'), tooLong(229, 'x');
    EXPECT_EQ(IndexInsert(c, Bytes(tooLong), Len(tooLong), 1, true), -1);
    EXPECT_EQ(LastIndexError().operationCode, OpBufferSize);
    // The refused insertion leaves the tree empty, with no root.
    EXPECT_EQ(Control(c).rootBlock, 0);  // nothing changed
    EXPECT_EQ(IndexInsert(c, Bytes(fits), Len(fits), 1, true), 1);
    std::string other(228, 'y');
    // Two 228-byte texts cannot share one 256-byte leaf, so the second splits it and adds a level.
    EXPECT_EQ(IndexInsert(c, Bytes(other), Len(other), 2, true), 1);
    EXPECT_EQ(Control(c).levels, 2);
    EXPECT_EQ(IndexClose(c), 1);
    EXPECT_EQ(CheckerProblems(path, Kind::Long), "");
}

// A key that belongs after the last entry of a full leaf goes to the front of
// its right sibling under the same parent; the sibling's separator is made
// again from the new key.
TEST_F(EngineInsert, FullLeafShiftsIntoItsRightSibling) {
    std::vector<Pair> pairs;
    // Keys of 19 bytes take 27 bytes with their reference: 18 of them leave
    // 10 of a leaf's 496 bytes, so a leaf of 18 is full.
    for (int i = 0; i < 36; ++i) {
        char key[21];
        // Twenty bytes hold the 19-character key and its terminator. Only even numbers are used,
        // so odd keys such as 035 fall between stored ones.
        std::snprintf(key, sizeof key, "key-%03d-padding-pad", i * 2);
        pairs.push_back({key, i + 1});
    }
    // A full leaf of 18 and a right sibling of 9 with room.
    pairs.resize(18 + 9);
    std::string path = dir.File("shift.ndx");
    ASSERT_TRUE(testing_support::BuildIndexFile(path, pairs, {512, 18, 4, false}));
    IndexCursor* c = Open(path);
    ControlBlock before = Control(c);
    // 035 belongs after 034, the last of the first leaf's 18, and before 036, the first of the
    // right sibling.
    EXPECT_EQ(IndexInsert(c, Bytes("key-035-padding-pad"), 19, 99, false), 1);
    ControlBlock after = Control(c);
    EXPECT_EQ(after.highBlock, before.highBlock);  // no split
    EXPECT_EQ(IndexClose(c), 1);
    auto bytes = testing_support::ReadBytes(path);
    // The right sibling is block 2 and the root block 3. The root's single separator now carries
    // DataRef 99, the new key's pair.
    NodeView right(bytes.data() + 2 * 512, 512), root(bytes.data() + 3 * 512, 512);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(right.Text(0)), right.TextLength(0)), "key-035-padding-pad");
    ASSERT_EQ(root.EntryCount(), 1);
    EXPECT_EQ(root.DataRef(0), 99);
    EXPECT_EQ(CheckerProblems(path, Kind::Long), "");
}

// A full first child has no left sibling under its parent and never shifts
// left; with a full right sibling it splits.
TEST_F(EngineInsert, FullFirstChildSplitsAndTheRootGrows) {
    std::vector<Pair> pairs;
    for (int i = 0; i < 18; ++i) {
        char key[21];
        std::snprintf(key, sizeof key, "key-%03d-padding-pad", i * 2);
        pairs.push_back({key, i + 1});
    }
    std::string path = dir.File("split.ndx");
    ASSERT_TRUE(testing_support::BuildIndexFile(path, pairs, {512, 18, 4, false}));
    IndexCursor* c = Open(path);
    EXPECT_EQ(Control(c).levels, 1);
    // 005 falls inside the single full leaf. The split takes block 2 for the new right leaf and
    // block 3 for the new root.
    EXPECT_EQ(IndexInsert(c, Bytes("key-005-padding-pad"), 19, 99, false), 1);
    ControlBlock cb = Control(c);
    EXPECT_EQ(cb.levels, 2);
    EXPECT_EQ(cb.highBlock, 3);
    EXPECT_EQ(cb.rootBlock, 3);
    EXPECT_EQ(cb.firstLeaf, 1);
    EXPECT_EQ(cb.lastLeaf, 2);
    EXPECT_EQ(IndexClose(c), 1);
    auto bytes = testing_support::ReadBytes(path);
    NodeView left(bytes.data() + 512, 512), right(bytes.data() + 1024, 512);
    // Balanced by bytes: 19 entries of equal size go 9 and 10.
    EXPECT_EQ(left.EntryCount() + right.EntryCount(), 19);
    EXPECT_LE(std::abs(left.EntryCount() - right.EntryCount()), 1);
    EXPECT_EQ(CheckerProblems(path, Kind::Long), "");
}

TEST_F(EngineInsert, FreeBlocksAreReusedMostRecentlyFreedFirst) {
    // A file with two free blocks chained 3 -> 2 (3 freed last).
    std::string path = dir.File("free.ndx");
    ASSERT_TRUE(testing_support::BuildIndexFile(path, {{"m", 1}}, {512, 4, 2, false}));
    auto bytes = testing_support::ReadBytes(path);
    bytes.resize(4 * 512, 0);
    // A previous-block of 0 ends the free chain at block 2. Block 3 points to 2 and is made the
    // head.
    NodeView(bytes.data() + 2 * 512, 512).SetPrevBlock(0);
    NodeView(bytes.data() + 3 * 512, 512).SetPrevBlock(2);
    ControlBlock cb = DecodeControl(bytes.data());
    cb.highBlock = 3;
    cb.freeHead = 3;
    // The parity is stored after encoding, because the open checks it.
    EncodeControl(cb, bytes.data());
    StoreControlParity(bytes.data());
    ASSERT_TRUE(testing_support::WriteBytes(path, bytes));
    IndexCursor* c = Open(path);
    std::string big(200, 'a');
    int32_t ref = 10;
    // 200-byte keys are inserted until a split adds a level. The first letter is varied so each
    // text is new, and the DataRef rises each time.
    while (Control(c).levels == 1) {
        big[0] = static_cast<char>('a' + ref % 20);
        ASSERT_EQ(IndexInsert(c, Bytes(big), Len(big), ref++, true), 1);
    }
    cb = Control(c);
    EXPECT_EQ(cb.highBlock, 3);  // the file did not grow
    EXPECT_EQ(cb.lastLeaf, 3);   // the split took block 3 first
    EXPECT_EQ(cb.rootBlock, 2);  // then block 2 for the new root
    EXPECT_EQ(cb.freeHead, 0);
    EXPECT_EQ(IndexClose(c), 1);
    EXPECT_EQ(CheckerProblems(path, Kind::Long), "");
}

// A failing block read or write: the insertion returns -1 with the class of
// the step, nothing crashes, no buffer stays pinned, and what was left dirty
// reaches the disk at the next flush. The tree may be incomplete after a
// failure part-way, but a flush never loses the blocks already changed.
TEST_F(EngineInsert, InjectedFailuresFailCleanly) {
    // Odd nth fails read nth and even nth fails write nth / 2, so reads 1, 3, ..., 11 and writes 1
    // to 6 are tried. The file is rebuilt each time.
    for (int nth = 1; nth <= 12; ++nth) {
        SCOPED_TRACE("failing call " + std::to_string(nth));
        std::vector<Pair> pairs;
        for (int i = 0; i < 200; ++i) pairs.push_back({testing_support::NodeKeyText(1, i / 20, i % 20 + 1), 10 + i});
        std::string path = dir.File("f.ndx");
        ASSERT_TRUE(testing_support::BuildIndexFile(path, pairs, {256, 8, 3, false}));
        // Ends the fixture's pool, or the one from the previous round, so the smaller pool can be
        // set up.
        IndexFinish();
        ASSERT_EQ(IndexInit(4, 512), 1);  // a small pool, so reads happen
        IndexCursor* c = Open(path, NodeKeyCompare);
        int failures = 0;
        for (int i = 0; i < 40; ++i) {
            // The fault is armed after five insertions, when the tree and pool already hold state.
            if (i == 5)
                (nth % 2 ? platform::FaultInjection::FailRead(nth) : platform::FaultInjection::FailWrite(nth / 2));
            std::string key = testing_support::PointKeyText(1, i % 10, 3, i + 1);
            int16_t r = IndexInsert(c, Bytes(key), 8, 5000 + i, false);
            if (r == -1) {
                ++failures;
                IndexErrorState e = LastIndexError();
                EXPECT_TRUE(e.errorClass == ErrGetBlock || e.errorClass == ErrNewBlock ||
                            e.errorClass == ErrReleaseChanged)
                    << e.errorClass;
                EXPECT_NE(e.errorLocation, 0);
            }
            EXPECT_EQ(PinnedBufferCount(), 0);
        }
        platform::FaultInjection::Reset();
        // One injected fault fails at most one insertion; the insertions after it succeed.
        EXPECT_LE(failures, 1);
        EXPECT_EQ(IndexClose(c), 1);
    }
}

}  // namespace

namespace {

// Another compiler files equal sysop names by address, not by DataRef. Every
// pair of such a file is
// still found for deletion and replacement, however its run spreads over
// leaves, and the tree stays whole to the last deletion.
TEST(EngineDelete, FilesWithEqualTextsInAnyDataRefOrder) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        std::vector<Pair> pairs;
        const char* names[] = {"Adams, Al", "Smith, John", "Sysop", "Zed, Z"};
        int32_t ref = 1;
        for (const char* name : names) {
            int run = 1 + static_cast<int>(rng() % 40);
            std::vector<Pair> group;
            // DataRefs are 10, 20, 30 and so on, rising across the names. Shuffling within each
            // group breaks DataRef order among equal texts.
            for (int i = 0; i < run; ++i) group.push_back({name, ref++ * 10});
            std::shuffle(group.begin(), group.end(), rng);  // by "address"
            pairs.insert(pairs.end(), group.begin(), group.end());
        }
        TempDir dir;
        std::string path = dir.File("SYSOP.NDX");
        ASSERT_TRUE(
            testing_support::BuildIndexFile(path, pairs, {256, 3 + static_cast<int>(seed % 5), 3, seed % 2 == 0}));
        ASSERT_EQ(IndexInit(4, 512), 1);
        IndexCursor* c = IndexOpen(platform::Access::ReadWrite, platform::Share::DenyNone, path, SysopKeyCompare);
        ASSERT_NE(c, nullptr);
        // The shuffle makes the deletions come in random order across all runs.
        std::shuffle(pairs.begin(), pairs.end(), rng);
        for (size_t i = 0; i < pairs.size(); ++i) {
            const Pair& p = pairs[i];
            if (i % 3 == 0) {
                // A replacement to a new DataRef, as an update does; then the
                // new pair is deleted.
                ASSERT_EQ(
                    IndexReplace(c, Bytes(p.key), Len(p.key), p.dataRef, Bytes(p.key), Len(p.key), p.dataRef + 5, true),
                    1)
                    << p.key << "/" << p.dataRef << " class " << LastIndexError().errorClass;
                // The replacement must have left the new pair findable, since it is deleted by its
                // new DataRef.
                ASSERT_EQ(IndexDelete(c, Bytes(p.key), Len(p.key), p.dataRef + 5), 1) << p.key;
            } else {
                ASSERT_EQ(IndexDelete(c, Bytes(p.key), Len(p.key), p.dataRef), 1)
                    << p.key << "/" << p.dataRef << " class " << LastIndexError().errorClass << " location "
                    << LastIndexError().errorLocation;
            }
            ASSERT_EQ(PinnedBufferCount(), 0);
        }
        ControlBlock cb;
        IndexControlOf(c, &cb);
        // After every pair is gone the tree has no root.
        EXPECT_EQ(cb.rootBlock, 0);
        EXPECT_EQ(IndexClose(c), 1);
        EXPECT_EQ(CheckerProblems(path, Kind::Sysop), "");
        EXPECT_EQ(IndexFinish(), 1);
    }
}

}  // namespace

namespace {

// The sysop index another compiler made from a real nodelist: every entry is
// deleted, in random order, and the tree ends empty and whole.
TEST(EngineDelete, EveryEntryOfAnotherCompilersSysopIndex) {
    REQUIRE_SHARED_DATA(shared);
    TempDir dir;
    std::string path = dir.File("SYSOP.NDX");
    ASSERT_TRUE(testing_support::CopyFile(shared + "/v7/fastlst-362/SYSOP.NDX", path));
    ASSERT_EQ(IndexInit(16, 512), 1);
    IndexCursor* c = IndexOpen(platform::Access::ReadWrite, platform::Share::DenyNone, path, SysopKeyCompare);
    ASSERT_NE(c, nullptr);
    std::vector<Pair> pairs;
    {
        // All pairs are collected with a separate cursor before any deletion, so the walk is not
        // disturbed by the changes.
        IndexCursor* walk = IndexOpen(platform::Access::ReadWrite, platform::Share::DenyNone, path, SysopKeyCompare);
        int32_t ref = 0;
        while (IndexNext(walk, &ref) == 1) {
            uint8_t text[600];
            int16_t length = 0;
            IndexKeyLength(walk, &length);
            IndexKeyText(walk, text, sizeof text);
            pairs.push_back({std::string(reinterpret_cast<char*>(text), static_cast<size_t>(length)), ref});
        }
        IndexClose(walk);
    }
    ASSERT_EQ(pairs.size(), 32771u);
    std::mt19937 rng(99);
    std::shuffle(pairs.begin(), pairs.end(), rng);
    for (size_t i = 0; i < pairs.size(); ++i) {
        ASSERT_EQ(IndexDelete(c, Bytes(pairs[i].key), Len(pairs[i].key), pairs[i].dataRef), 1)
            << i << " " << pairs[i].key << " class " << LastIndexError().errorClass << " location "
            << LastIndexError().errorLocation;
        // Every 5000 deletions the cursor is flushed and the file checked. Mid-way, only a block
        // reached twice fails the test; other reported problems are tolerated.
        if (i % 5000 == 0) {
            ASSERT_EQ(IndexFlush(c), 1);
            CheckResult r = CheckIndex(path, {IndexKind::Sysop, "", 5});
            for (const auto& p : r.problems) EXPECT_EQ(p.find("reached twice"), std::string::npos) << p;
        }
    }
    ControlBlock cb;
    IndexControlOf(c, &cb);
    EXPECT_EQ(cb.rootBlock, 0);
    EXPECT_EQ(IndexClose(c), 1);
    EXPECT_EQ(CheckerProblems(path, Kind::Sysop), "");
    EXPECT_EQ(IndexFinish(), 1);
}

}  // namespace
