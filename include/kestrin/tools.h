// kestrin/tools.h - the library's C++ interface for the nodelist tools.
//
// The programs reach a nodelist through the C calls of kestrin.h. The tools
// that make and mend nodelists (the kestrin command, the nodelist editor's
// data file reader) need more than lookups; this is what the library gives
// them, and all it gives them: compiling a text nodelist, checking an
// index, rebuilding and compacting, difference files, reading the data file
// from start to end, and replacing the three files of a nodelist as one.
//
// Everything here runs in the calling thread. The calls that work on a
// nodelist's files take the file locks they need themselves, so they are
// safe beside other processes. RemoveNode and ApplyNodelistChanges go
// through the C calls and their process-wide lock; the others do not take
// it, and a program must not run them on the files that V7 calls of another
// of its threads are using at the same time (the locks keep processes
// apart, not the threads of one process).
#ifndef KESTRIN_TOOLS_H
#define KESTRIN_TOOLS_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kestrin.h"

namespace kestrin {

// The text of a result code of kestrin.h, as the nodelist editor shows it
// ("Nodenumber not found"); "" for 0, "Unknown error" outside 0..20.
KESTRIN_API const char* ResultMessage(int code);

// ---------------------------------------------------------------------------
// The three files of a nodelist.

struct NodelistFiles {
    std::string nodeIndex;   // NODEX.NDX or <name>.NDX
    std::string sysopIndex;  // SYSOP.NDX
    std::string data;        // NODEX.DAT or <name>.DAT
};

// The files of the nodelist called name in dir, by their designed names (an
// open finds each in any letter case).
KESTRIN_API NodelistFiles NodelistFilesIn(const std::string& dir, const std::string& name = "NODEX");

// A record's address as text: zone:net/node, and .point for a point.
KESTRIN_API std::string AddressText(const NodeRecord& record);

// True when name can be a nodelist's base name: a plain file name, not "."
// or "..", without a slash or a zero byte.
KESTRIN_API bool IsPlainName(std::string_view name);

// ---------------------------------------------------------------------------
// Records of the node data file.
//
// The data file is a sequence of variable-length records with no header
// and no gaps: a 22-byte header, the phone text, the password text and the
// packed names. A record replaced or removed stays where it is with Zone -1.

constexpr int kRecordHeaderSize = 22;
// The largest record written from a valid NodeRecord.
constexpr int kRecordMaxSize = kRecordHeaderSize + 39 + 8 + 58;
// The largest record a header can announce (three length bytes of 255).
constexpr int kRecordLimit = kRecordHeaderSize + 3 * 255;
constexpr int16_t kDeletedZone = -1;

enum class RecordStatus {
    Complete,  // the record was decoded; length is the bytes it takes
    NeedMore,  // the bytes end inside the record; length is the bytes it needs in all
    Damaged,   // the file ends inside the record; length is the bytes left
    // The bytes are no record any writer makes: packed text that does not
    // fit the name lengths, a zero byte in the phone or password, or a
    // packed word out of range. length is what the header announces.
    Invalid,
};

struct RecordDecode {
    RecordStatus status = RecordStatus::NeedMore;
    size_t length = 0;
};

// Decodes the record at the front of bytes, which starts at offset in its
// file, into out (DataOffset = offset). bytesEndTheFile says that nothing
// follows bytes in the file, so a record they do not hold whole is damaged
// rather than waiting for more. Every length is checked against the bytes
// given; texts longer than their NodeRecord fields are cut there. out is
// changed only when the status is Complete.
KESTRIN_API RecordDecode DecodeDataRecord(std::span<const uint8_t> bytes, int32_t offset, NodeRecord& out,
                                          bool bytesEndTheFile = false);

// Checks the record at the front of bytes as DecodeDataRecord does and gives
// the same status and length, without decoding anything: a scan steps over
// records by this and decodes only those it wants.
KESTRIN_API RecordDecode CheckDataRecord(std::span<const uint8_t> bytes, bool bytesEndTheFile = false);

// The fixed header of a record: its numbers and the lengths of its texts,
// read without decoding the texts.
struct RecordHeader {
    int16_t zone = 0, net = 0, node = 0, hubNode = 0;
    uint16_t flags = 0;
    uint8_t phoneLength = 0, passwordLength = 0;
    uint8_t systemLength = 0, sysopLength = 0, locationLength = 0, packedLength = 0;
};

// The header of the record at the front of bytes, which hold at least
// kRecordHeaderSize of them (numbers little-endian).
inline RecordHeader ReadRecordHeader(std::span<const uint8_t> bytes) {
    const uint8_t* h = bytes.data();
    auto u16 = [h](int at) { return static_cast<uint16_t>(h[at] | (h[at + 1] << 8)); };
    RecordHeader header;
    header.zone = static_cast<int16_t>(u16(0));
    header.net = static_cast<int16_t>(u16(2));
    header.node = static_cast<int16_t>(u16(4));
    header.hubNode = static_cast<int16_t>(u16(6));
    header.flags = u16(12);
    header.phoneLength = h[15];
    header.passwordLength = h[16];
    header.systemLength = h[17];
    header.sysopLength = h[18];
    header.locationLength = h[19];
    header.packedLength = h[20];
    return header;
}

// One of the three names kept in a record's packed text.
enum class RecordName { System, Sysop, Location };

// Whether a name of a record begins with a text, letters compared without
// regard to case: the answer comparing the decoded record's name would give
// (its first characters, ASCII letters folded), found by unpacking only the
// characters compared. A character that is neither an ASCII letter nor in
// the packing alphabet matches nothing.
class KESTRIN_API NamePrefix {
public:
    NamePrefix(RecordName name, std::string_view prefix);
    // record: a whole record as CheckDataRecord accepts it; bytes shorter
    // than the record their header announces match nothing.
    bool Matches(std::span<const uint8_t> record) const;

private:
    RecordName name_;
    std::vector<uint8_t> codes_;  // the prefix in the packing alphabet's codes; 0xFF for none
};

// The texts of a record as the data file gives them back, for comparing
// typed text with records read from the file.
//
// text as a record keeps it: letters and the characters of the packing
// alphabet stay, every other character becomes a blank, and words are
// capitalised ("Tom & Jerry BBS" comes back as "Tom   Jerry Bbs").
KESTRIN_API std::string StoredText(std::string_view text);
// The sysop index key of a name: the part after the last blank, a comma and
// a blank, then the part before it, words capitalised ("John Q Public" gives
// "Public, John Q"); a name without a blank is its own key.
KESTRIN_API std::string SysopKey(std::string_view name);

// Where a sequential reader gets the bytes of a data file, in file order
// from its start. A program with a read-ahead of its own (say, two buffers
// filled by a worker) supplies them through this.
class KESTRIN_API DataSource {
public:
    virtual ~DataSource();
    // Copies the next bytes into out: the count, 0 at the end of the file,
    // -1 when the file cannot be read.
    virtual int64_t Read(std::span<uint8_t> out) = 0;
};

// One record as a sequential reader gives it.
struct DataRecordView {
    NodeRecord record{};  // decoded by Next; left as it was by Skim
    RecordHeader header;
    int32_t offset = 0;
    std::span<const uint8_t> bytes;  // the record as stored; valid until the next Next or Skim
    bool Deleted() const { return header.zone == kDeletedZone; }
    // Decodes bytes into out (a record Skim gave, which always decodes).
    void Decode(NodeRecord& out) const { DecodeDataRecord(bytes, offset, out); }
};

// Reads the records of a data file one after the other, whatever the sizes
// of the pieces its source delivers (a record that straddles two of them is
// put together).
class KESTRIN_API DataRecordReader {
public:
    enum class Step {
        Record,     // out holds the next record
        End,        // the file ended after a whole record
        ReadError,  // the source failed
        Damaged,    // the file ends inside a record, or goes past 2 GiB
    };
    struct Options {
        bool skipDeleted = false;   // give only live records
        size_t readSize = 1 << 16;  // bytes asked of the source at a time
        // After damage (bytes that are no record, or a record cut short at
        // the end), go on at the next place where whole records start
        // again: Damaged is then given once for each damaged range
        // (LastDamage), and reading goes on after it. Without it, Damaged
        // ends the walk.
        bool resynchronise = false;
    };
    // A range of the file that held no whole record.
    struct DamagedRange {
        int64_t offset = 0;
        int64_t length = 0;
    };

    explicit DataRecordReader(DataSource& source);
    DataRecordReader(DataSource& source, Options options);
    DataRecordReader(const DataRecordReader&) = delete;
    DataRecordReader& operator=(const DataRecordReader&) = delete;

    // The next record; after End, ReadError or Damaged the same again.
    Step Next(DataRecordView& out);
    // The same walk, every record checked as Next checks it, but only its
    // header read: out.record is not touched (out.Decode decodes it). A
    // scan that needs few of the records decodes only those.
    Step Skim(DataRecordView& out);
    // The offset of the record Next reads next; after Damaged the offset of
    // the record that could not be read whole (with resynchronise: of the
    // first record after the damage).
    int64_t Position() const { return position_; }
    // The range the last Damaged step stood for (its length 0 when the
    // walk ended there, without resynchronise).
    DamagedRange LastDamage() const { return lastDamage_; }

private:
    bool Fill(size_t wanted);
    // Whether whole records start at begin_ + at: the record there and the
    // one after it decode (or the first ends the file).
    bool RecordsStartAt(size_t at);
    Step SkipDamage();
    Step Advance(DataRecordView& out, bool decode);

    DataSource& source_;
    Options options_;
    std::vector<uint8_t> buffer_;
    size_t begin_ = 0, end_ = 0;  // the bytes not yet decoded
    int64_t position_ = 0;        // the file offset of buffer_[begin_]
    bool atEnd_ = false;
    bool failed_ = false;
    bool damaged_ = false;
    DamagedRange lastDamage_;
};

// The bytes of a data file opened by name (in any letter case) for
// reading, shared with other readers and writers, in file order from its
// start: the source of DataFileReader, for a program that reads ahead
// itself. Read may be called from any one thread at a time. The library
// keeps one lock per file for all its opens, so a change of this process
// to the file is not refused while the source holds it open.
class KESTRIN_API DataFileSource final : public DataSource {
public:
    DataFileSource();
    ~DataFileSource() override;
    DataFileSource(const DataFileSource&) = delete;
    DataFileSource& operator=(const DataFileSource&) = delete;

    // False when the file cannot be opened; LastError() has the errno value.
    bool Open(const std::string& path);
    int64_t Read(std::span<uint8_t> out) override;
    // The file's size when it was opened.
    int64_t Size() const;
    int LastError() const;

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

// A DataRecordReader over a data file opened by name (in any letter case)
// for reading, shared with other readers and writers.
class KESTRIN_API DataFileReader {
public:
    DataFileReader();
    ~DataFileReader();
    DataFileReader(const DataFileReader&) = delete;
    DataFileReader& operator=(const DataFileReader&) = delete;

    // False when the file cannot be opened; LastError() has the errno value.
    bool Open(const std::string& path, DataRecordReader::Options options = {});
    DataRecordReader::Step Next(DataRecordView& out);
    DataRecordReader::Step Skim(DataRecordView& out);
    int64_t Position() const;
    DataRecordReader::DamagedRange LastDamage() const;
    // The file's size when it was opened.
    int64_t Size() const;
    int LastError() const;

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

// ---------------------------------------------------------------------------
// Compiling a distribution nodelist (and point list) into the three files.
//
// The data file is written as the list is read, with only the keys kept in
// memory; both indexes are then written whole from the sorted keys. The
// three files replace the old ones as one (FileSetReplacement), so a failed
// compile leaves them as they were, and one is refused while another
// process has any of them open.

struct CompileWarning {
    std::string file;
    int64_t line = 0;
    std::string text;
};

struct CompileOptions {
    std::string nodelistPath;
    std::string pointlistPath;  // empty: no point list
    std::string outDir;
    // Base name of the node index and data file: <name>.NDX and <name>.DAT.
    // A plain file name; one with a slash or one of "." and ".." is refused.
    std::string name = "NODEX";
    bool keepDown = false;
    int blockSize = 512;
    // A list without a single entry is refused (the files are left as they
    // were) unless this says an empty set is wanted.
    bool allowEmpty = false;
};

struct CompileResult {
    bool ok = false;
    std::string error;  // why the compile failed (nothing was replaced)
    std::vector<CompileWarning> warnings;
    int64_t nodes = 0;   // records written, points included
    int64_t points = 0;  // of which points
    int64_t sysops = 0;  // entries of the sysop index
    int64_t dataBytes = 0;
    std::string dataPath, nodeIndexPath, sysopIndexPath;
};

KESTRIN_API CompileResult CompileNodelist(const CompileOptions& options);

// ---------------------------------------------------------------------------
// Checking an index against every rule of the format.
//
// The checker reads the whole file and walks it on its own, not through the
// engine, so it can describe what is wrong with a file the engine would
// refuse: the control block's parity and fields, every node well formed, the
// text layout, pairs in strictly ascending order within nodes and across the
// leaves, every separator against its subtree, every level's chain, the
// free chain, every block in the tree or free, and optionally every DataRef
// against the data file.

enum class IndexKind {
    Generic,  // compare with DefaultKeyCompare, no data file check
    Node,     // NODEX.NDX: NodeKeyCompare; keys of 4, 6 or 8 bytes
    Sysop,    // SYSOP.NDX: SysopKeyCompare, stored in SysopKeyOrder
};

struct CheckOptions {
    IndexKind kind = IndexKind::Generic;
    // When set, every DataRef must be the start of a live record of this
    // data file whose key is the entry's key.
    std::string dataPath;
    // Stop listing after this many problems (the walk still ends cleanly and
    // counts the rest in problemsLeftOut).
    size_t maxProblems = 200;
};

struct KESTRIN_API CheckResult {
    // What breaks lookups or changes.
    std::vector<std::string> problems;
    int64_t problemsLeftOut = 0;  // problems found beyond maxProblems
    // What the format tolerates and lookups and changes cope with, though
    // this library does not write it: equal key texts whose DataRefs are not
    // in ascending order, also across a separator (another compiler files
    // equal sysop names by address); sysop keys made from the nodelist's own
    // spelling of the record's name; blocks no longer in use. One line for
    // each kind, with its count and its first finding.
    std::vector<std::string> warnings;
    int64_t warningCount = 0;  // tolerated findings of every kind
    int64_t entries = 0;
    int64_t leaves = 0;
    int64_t indexNodes = 0;
    int64_t freeBlocks = 0;
    int levels = 0;
    int blockSize = 0;
    int64_t usedBytes = 0;  // bytes in use over all tree nodes
    bool Ok() const { return problems.empty() && problemsLeftOut == 0; }
    // Average fill of the tree nodes, 0..1.
    double Fill() const;
};

KESTRIN_API CheckResult CheckIndex(const std::string& indexPath, const CheckOptions& options);

// Both indexes of a nodelist, each against the data file.
struct NodelistCheck {
    int code = 0;                               // 0, or 1, 2 or 3 of kestrin.h when that file is missing
    std::string nodeIndexPath, sysopIndexPath;  // as found, in any letter case
    CheckResult nodeIndex, sysopIndex;
    bool Ok() const { return code == 0 && nodeIndex.Ok() && sysopIndex.Ok(); }
};

KESTRIN_API NodelistCheck CheckNodelist(const NodelistFiles& files);

// ---------------------------------------------------------------------------
// Rebuilding both indexes from the data file, and compacting it.

enum class RebuildMode {
    Rebuild,  // both indexes anew from the live records of the data file
    Compact,  // the data file anew without its deleted records, and both indexes over it
};

// A live record left out because a later live record has its address.
struct SupersededRecord {
    NodeRecord record{};
    int32_t laterOffset = 0;
};

struct RebuildOptions {
    // Compact only: a data file with damaged ranges is refused unless this
    // says to drop them (the records that read whole are kept).
    bool dropDamaged = false;
};

struct RebuildResult {
    int code = 0;       // 0, or the result code of kestrin.h that names what failed
    std::string error;  // why, when code is not 0; the files are then as they were
    int64_t nodes = 0;  // entries of the new node index
    int64_t sysops = 0;
    int64_t deleted = 0;  // deleted records skipped (rebuild) or dropped (compact)
    std::vector<SupersededRecord> superseded;
    int64_t dataBytesBefore = 0, dataBytesAfter = 0;
    // Ranges of the data file that held no whole record, skipped: the
    // records between them were salvaged. A rebuild that skipped anything
    // replaced the indexes (code 0) but did not see every node the file
    // may have held; callers report each range and fail.
    std::vector<DataRecordReader::DamagedRange> damaged;
};

// Writes the indexes anew from the live records of the data file (which
// only grows, so it holds every node): of two live records of one address
// the later one is kept, and every record with a sysop name gets a sysop
// entry. The files are replaced as one. Damage in the data file (bytes that
// are no record, a last record cut short) is stepped over: every record
// that reads whole is salvaged and each damaged range is listed in the
// result. A compaction, which would drop the damaged bytes for good,
// refuses such a file with nothing changed unless options.dropDamaged.
KESTRIN_API RebuildResult RebuildNodelist(const NodelistFiles& files, RebuildMode mode,
                                          const RebuildOptions& options = {});

// ---------------------------------------------------------------------------
// Weekly difference files.
//
// A difference file starts with the first line of the list it applies to;
// then come commands, each on a line of its own: Annn (the next nnn lines of
// the difference file are lines of the new list), Cnnn (the next nnn lines of
// the old list are copied unchanged), Dnnn (the next nnn lines of the old
// list are left out). The first line of a distribution nodelist ends in the
// CRC-16 of everything after that line.

// One change that brings a nodelist's records to those of another version.
struct NodelistChange {
    enum class Kind { Delete, Update, Add };
    Kind kind = Kind::Add;
    NodeRecord record{};  // the old record for a deletion, else the new one
    int baudCode = 0;     // of the new record
    int64_t line = 0;     // the line of the list the record comes from
};

struct DiffPlan {
    bool ok = false;
    std::string error;                     // why nothing may be changed
    std::vector<std::string> newLines;     // the new list
    bool crcChecked = false;               // false: the new list's first line names no CRC
    std::vector<CompileWarning> warnings;  // of the new list's lines
    // Matched by address: an address only in the old list is deleted, one
    // only in the new list added, one in both whose record differs updated.
    // Deletions first, then updates, then additions, each in list order.
    std::vector<NodelistChange> changes;
};

// Applies the difference file to the old list, checks the new list's CRC
// and works out the record changes (each line read as the compiler reads
// it, keepDown as there).
KESTRIN_API DiffPlan PlanNodelistDiff(const std::string& oldListPath, const std::string& diffPath, bool keepDown);

// Writes a list's lines, each ending in CR LF, replacing the file at path
// as one.
KESTRIN_API bool WriteNodelistText(const std::string& path, std::span<const std::string> lines, std::string& error);

// What applying one change reported: a change that failed, or one that
// did not match the files (an addition of an address they have becomes an
// update, an update of one they lack an addition, and a deletion of one
// they lack is left out).
struct ChangeReport {
    NodelistChange change;
    std::string text;
    bool failure = false;
};

struct KESTRIN_API ApplyResult {
    int64_t deleted = 0, updated = 0, added = 0;
    std::vector<ChangeReport> reports;
    // Whether the files were replaced by the changed set. They are not when
    // a change failed (reports) or the set could not be had, copied or
    // replaced (code and error, as RebuildResult says them): the files are
    // then as they were.
    bool replaced = false;
    int code = 0;
    std::string error;
    int64_t Count(bool failures) const;
};

// Removes a node as a program does with V7DeleteNode and V7DeleteSysOp, but
// as one change of the three files (the caller has called V7Initialize):
// the sysop entry, the node entry and the deletion mark, all or nothing. A
// node without a sysop entry (added without one) is no failure. 0 or the
// result code of the step that failed.
KESTRIN_API int RemoveNode(const NodelistFiles& files, NodeRecord& record);

// Brings the files to the new list with the library's maintenance steps
// (the caller has called V7Initialize): deletions with their sysop entries,
// updates, and additions with a sysop entry where the name makes one. All of
// it or nothing: the set is locked once, the changes are made on copies of
// its files in one open, and the copies replace the set as compile and
// rebuild replace it, so a failure or a kill at any moment leaves the old
// set or the new one.
KESTRIN_API ApplyResult ApplyNodelistChanges(const NodelistFiles& files, std::span<const NodelistChange> changes);

// ---------------------------------------------------------------------------
// Replacing the files of a nodelist as one.
//
// Compile, rebuild and compact write new files under temporary names in the
// nodelist's directory and then put them in place of the old ones; this is
// the one way they do it:
//  1. Lock: every file of the set that exists is opened exclusively (node
//     index, sysop index, data file, the order every change takes them,
//     each waited for a bounded time) and held to the end, so the
//     replacement is refused (result code 1, 2 or 3 of kestrin.h) while
//     another process keeps any of them open, and no other process opens
//     one until the new files are in place. Under the locks, a change a
//     killed process left half-done is carried out from its journal, and
//     temporary files a killed run left go.
//  2. Create: each new file is a fresh temporary file (<file>.kestrin-tmp)
//     with the permission bits and, where this process may give it, the
//     group of the file it replaces; a file with no predecessor gets the
//     umask's default. A temporary file another process is writing refuses
//     the replacement; one left behind by a run that did not finish is
//     replaced.
//  3. Commit: the new indexes get the change mark, every new file is synced
//     to the disk, a journal naming them is written beside the data file,
//     each old file gets a second name (<file>.kestrin-old) to go back to,
//     the new files are renamed over the old ones (the indexes first, the
//     data file last), the directory is synced, the marks are taken away and
//     the journal removed. A step that fails puts the old files back and
//     removes the new ones, so the set is as it was; a kill after the
//     journal is written leaves renames that the next reader meeting a mark,
//     or the next change, completes from the journal.
// A replacement destroyed before its commit removes its temporary files.
class KESTRIN_API FileSetReplacement {
public:
    enum class Member { Data, NodeIndex, SysopIndex };

    // With replaceData the data file is replaced too (compile, compact);
    // without it only the two indexes are, and the data file, which must
    // exist then, is only locked (rebuild).
    FileSetReplacement(const NodelistFiles& files, bool replaceData);
    ~FileSetReplacement();
    FileSetReplacement(const FileSetReplacement&) = delete;
    FileSetReplacement& operator=(const FileSetReplacement&) = delete;

    // Each step returns false with Error() and ResultCode() set.
    bool Lock();
    bool Create(Member member);
    // Appends to the member's new file (buffered), or writes at an offset.
    bool Append(Member member, std::span<const uint8_t> bytes);
    bool WriteAt(Member member, int64_t offset, std::span<const uint8_t> bytes);
    bool Commit();

    // The name the member has when the replacement is done: an old file
    // found in another letter case keeps its name.
    const std::string& PathOf(Member member) const;
    // Bytes written to the member's new file so far.
    int64_t SizeOf(Member member) const;
    const std::string& Error() const;
    // The result code of kestrin.h that names the file the failure concerns:
    // 1, 2 or 3 for a lock, 18, 19 or 20 for a new file.
    int ResultCode() const;

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

}  // namespace kestrin

#endif  // KESTRIN_TOOLS_H
