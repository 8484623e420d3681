// The nodelist compiler: text nodelist in, data file and two indexes out.
#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <unordered_set>

#include "kestrin/tools.h"
#include "library/api/nodelist_compiler.h"
#include "library/api/packed_input.h"
#include "library/api/record.h"
#include "library/engine/bulk_load.h"
#include "library/engine/engine.h"
#include "platform/directory.h"
#include "platform/file.h"

namespace kestrin {

namespace {

using Member = FileSetReplacement::Member;

// Reads a text list a piece at a time and hands out its lines, as
// ListLine gives them.
class LineReader {
public:
    // A zip archive (NODELIST.Z45 as distributed) is unpacked whole into
    // the buffer; any other file is read a piece at a time.
    bool Open(const std::string& path) {
        platform::OpenOptions options;
        options.access = platform::Access::ReadOnly;
        options.resolveCase = false;
        if (!file_.Open(path, options)) {
            error_ = std::strerror(file_.LastError());
            return false;
        }
        // Reads up to four bytes from the start to tell a zip archive from a text list; a shorter
        // file is tested on what it has. A plain list stays open here and is read later, a piece
        // at a time, by Refill.
        uint8_t head[4];
        int64_t got = file_.ReadSomeAt(0, head);
        if (got < 0) {
            error_ = std::strerror(file_.LastError());
            return false;
        }
        if (!LooksLikeZip(std::span<const uint8_t>(head, static_cast<size_t>(got)))) return true;
        // The archive is unpacked whole by ReadListFile. Setting atEnd_ tells Next that no more
        // bytes will come, so Next never calls Refill on an archive and tells FindListLineEnd that
        // nothing follows what is buffered.
        std::vector<uint8_t> bytes;
        if (!ReadListFile(path, bytes, error_)) return false;
        buffer_.assign(bytes.begin(), bytes.end());
        end_ = buffer_.size();
        atEnd_ = true;
        return true;
    }
    // Why Open failed: the system's reason, or what is wrong with an archive.
    const std::string& Error() const { return error_; }
    // The next line; false at the end of the list (the end of the file or
    // its end-of-file mark) or when it cannot be read.
    bool Next(std::string_view& line) {
        // Looks for a line end in the unread bytes [begin_, end_). When none is found and more may
        // come, Refill reads another piece and the search runs again. An end-of-file mark sets
        // listEnded_, which makes every later call return false; noLine means the mark came with
        // no line before it.
        for (;;) {
            if (listEnded_) return false;
            std::string_view rest(buffer_.data() + begin_, end_ - begin_);
            ListLineEnd end = FindListLineEnd(rest, !atEnd_);
            if (end.found) {
                listEnded_ = end.listEnds;
                if (end.noLine) return false;
                // The line is the first length bytes of rest, and begin_ moves on by next, so
                // whatever FindListLineEnd counts past the line's text is skipped rather than
                // handed out.
                line = rest.substr(0, end.length);
                begin_ += end.next;
                // Counts only the lines handed out, so after a call it is the 1-based number of
                // the line just returned; ReadList gives it to the parser for its warnings.
                ++number_;
                return true;
            }
            // The file is exhausted and no line was found in what remains, so the list is over.
            if (atEnd_) return false;
            if (!Refill()) return false;
        }
    }
    bool Failed() const { return failed_; }
    int64_t Number() const { return number_; }

private:
    bool Refill() {
        // Moves the unread tail to the front and then makes room for kPiece more bytes after it.
        // For example, with begin_ 65000 and end_ 65536 in a 65536-byte buffer, 536 bytes move,
        // end_ becomes 536, and the buffer grows to 66072.
        if (begin_ > 0) {
            std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
            end_ -= begin_;
            begin_ = 0;
        }
        if (buffer_.size() < end_ + kPiece) buffer_.resize(end_ + kPiece);
        // Reads into the free space at offset_, the file position just past the last bytes read.
        // Zero bytes means the end of the file; an error sets failed_, which ReadList reports
        // after Next returns false.
        int64_t got = file_.ReadSomeAt(
            offset_, std::span<uint8_t>(reinterpret_cast<uint8_t*>(buffer_.data()) + end_, buffer_.size() - end_));
        if (got < 0) {
            failed_ = true;
            return false;
        }
        offset_ += got;
        end_ += static_cast<size_t>(got);
        if (got == 0) atEnd_ = true;
        return true;
    }

    static constexpr size_t kPiece = 1 << 16;
    platform::File file_;
    std::vector<char> buffer_;
    size_t begin_ = 0, end_ = 0;
    int64_t offset_ = 0;
    int64_t number_ = 0;
    bool atEnd_ = false, failed_ = false, listEnded_ = false;
    std::string error_;
};

// Appends each accepted entry's record to the new data file while collecting its index pairs in
// memory. Both indexes are built only after every list has been read, and Commit is the last step,
// so any earlier return never reaches it.
class Compiler {
public:
    Compiler(const CompileOptions& options, CompileResult& result, FileSetReplacement& files)
        : options_(options), result_(result), files_(files) {}

    bool Run();

private:
    template <typename Parser>
    bool ReadList(const std::string& path, const char* what, Parser parser);
    bool Emit(const NodelistEntry& entry, const std::string& file);
    bool WriteIndex(Member member, std::vector<IndexPair>& pairs, CompareFunction order);
    // Prefers the replacement's own error text over the fallback, and always returns false so that
    // callers can return it directly.
    bool Failed(const std::string& fallback) {
        result_.error = files_.Error().empty() ? fallback : files_.Error();
        return false;
    }

    const CompileOptions& options_;
    CompileResult& result_;
    FileSetReplacement& files_;
    std::vector<IndexPair> nodePairs_;
    std::vector<IndexPair> sysopPairs_;
    // Address numbers already written, shared by the nodelist and the point list.
    std::unordered_set<uint64_t> seen_;
};

bool Compiler::Emit(const NodelistEntry& entry, const std::string& file) {
    const NodeRecord& r = entry.record;
    // The first entry with an address is kept. A repeat gets a warning and is skipped, and
    // returning true lets the compile go on.
    if (!seen_.insert(AddressNumber(r)).second) {
        result_.warnings.push_back(RepeatedAddress(file, entry.line, r));
        return true;
    }
    std::array<uint8_t, kRecordMaxSize> bytes{};
    int length = BuildDataRecord(r, bytes);
    // Byte 21 of the built record is set to the baud code the parser produced, whatever
    // BuildDataRecord put there.
    bytes[21] = static_cast<uint8_t>(entry.baudCode);
    int64_t offset = files_.SizeOf(Member::Data);
    // A DataRef is an int32_t offset, so a record must end at or below INT32_MAX. For example,
    // offset 2147483600 with length 60 is refused.
    if (offset + length > INT32_MAX) {
        result_.error = "the data file would grow past 2 GiB";
        return false;
    }
    if (!files_.Append(Member::Data, std::span<const uint8_t>(bytes).first(static_cast<size_t>(length))))
        return Failed("cannot write the data file");
    int32_t dataRef = static_cast<int32_t>(offset);
    nodePairs_.push_back(IndexPair{NodeKeyOf(r), dataRef});
    std::string sysopKey = SysopKeyOfStoredName(r.SysopName);
    // The entry is still written, gets its node pair and counts as a node; only its sysop pair is
    // left out.
    if (!MakesSysopEntry(sysopKey)) {
        result_.warnings.push_back(
            CompileWarning{file, entry.line, "no sysop name; the entry has no sysop index entry"});
    } else {
        sysopPairs_.push_back(IndexPair{std::move(sysopKey), dataRef});
    }
    ++result_.nodes;
    if (r.Flags & FlagPoint) ++result_.points;
    return true;
}

template <typename Parser>
bool Compiler::ReadList(const std::string& path, const char* what, Parser parser) {
    LineReader in;
    if (!in.Open(path)) {
        result_.error = std::string("cannot open the ") + what + " " + path + ": " + in.Error();
        return false;
    }
    std::string_view line;
    while (in.Next(line)) {
        NodelistEntry entry;
        // Lines the parser does not turn into an entry are skipped; the parser is handed the
        // warning list for them.
        if (!parser.Parse(line, in.Number(), entry, result_.warnings)) continue;
        if (!Emit(entry, path)) return false;
    }
    // Next returns false both at the end of the list and on a read error, so this check refuses a
    // list cut short by an error rather than compiling part of it.
    if (in.Failed()) {
        result_.error = std::string("cannot read the ") + what + " " + path;
        return false;
    }
    return true;
}

bool Compiler::WriteIndex(Member member, std::vector<IndexPair>& pairs, CompareFunction order) {
    // Sorts by the same order that BulkLoadIndex is given, with equal keys ordered by DataRef, so
    // that pairs sharing a key follow data-file order.
    std::sort(pairs.begin(), pairs.end(), [order](const IndexPair& a, const IndexPair& b) {
        int c = order(reinterpret_cast<const uint8_t*>(a.key.data()), static_cast<int16_t>(a.key.size()),
                      reinterpret_cast<const uint8_t*>(b.key.data()), static_cast<int16_t>(b.key.size()));
        return c != 0 ? c < 0 : a.dataRef < b.dataRef;
    });
    if (!files_.Create(member)) return Failed("cannot create an index");
    // Writes each block the loader produces at its offset in this member's new file.
    BlockSink sink = [this, member](int64_t offset, std::span<const uint8_t> bytes) {
        return files_.WriteAt(member, offset, bytes);
    };
    std::string error;
    if (!BulkLoadIndex(sink, pairs, order, options_.blockSize, error)) return Failed(error);
    return true;
}

bool Compiler::Run() {
    if (!files_.Lock() || !files_.Create(Member::Data)) return Failed("cannot replace the files");
    if (!ReadList(options_.nodelistPath, "nodelist", NodelistLineParser(options_.nodelistPath, options_.keepDown)))
        return false;
    // The point list is optional. Its entries share seen_, so a point that repeats a nodelist
    // address is dropped with a warning.
    if (!options_.pointlistPath.empty() &&
        !ReadList(options_.pointlistPath, "point list", PointlistLineParser(options_.pointlistPath, options_.keepDown)))
        return false;
    // A list with no entries (an empty file, a list cut short, lines the
    // parser cannot read) would replace a working nodelist by an empty one.
    if (result_.nodes == 0 && !options_.allowEmpty) {
        result_.error =
            "the nodelist has no entries; the files were left as they were (allow an empty set to write one)";
        return false;
    }
    // The data file's size is taken before the indexes are written; it counts only the data
    // member.
    result_.dataBytes = files_.SizeOf(Member::Data);
    if (!WriteIndex(Member::NodeIndex, nodePairs_, NodeKeyCompare) ||
        !WriteIndex(Member::SysopIndex, sysopPairs_, SysopKeyOrder))
        return false;
    // Counts sysop pairs, which can be fewer than result_.nodes when entries make no sysop entry.
    result_.sysops = static_cast<int64_t>(sysopPairs_.size());
    return files_.Commit() || Failed("cannot replace the files");
}

}  // namespace

CompileResult CompileNodelist(const CompileOptions& options) {
    CompileResult result;
    if (!IsPlainName(options.name)) {
        result.error = "the nodelist name '" + options.name + "' is not a plain file name";
        return result;
    }
    if (!platform::IsDirectory(options.outDir)) {
        result.error = "the output directory " + options.outDir + " does not exist";
        return result;
    }
    FileSetReplacement files(NodelistFilesIn(options.outDir, options.name), true);
    // The paths are filled in before Run, so they are reported even when the compile fails.
    result.dataPath = files.PathOf(Member::Data);
    result.nodeIndexPath = files.PathOf(Member::NodeIndex);
    result.sysopIndexPath = files.PathOf(Member::SysopIndex);
    Compiler compiler(options, result, files);
    result.ok = compiler.Run();
    return result;
}

}  // namespace kestrin
