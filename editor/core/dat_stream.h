// DatStream: the node data file read from its start to its end, for the
// admin tree and the searches that scan the file.
//
// The file is read in 16,384-byte blocks into two buffers: while the
// records of one buffer are decoded on the reading thread, a worker fills
// the other with the next block (the read-ahead). The worker writes only
// into the buffer it was asked to fill, and the reader does not touch that
// buffer until it has waited for the fill to end, so at most one fill is
// ever outstanding and the blocks arrive in file order.
//
// The stream is the DataSource of the library's one sequential reader
// (kestrin::DataRecordReader), which checks every record, decodes it with
// the library's decoder (or leaves it to the caller, who skims) and puts
// together a record that straddles the two buffers. Deleted records (zone
// -1) are skipped; texts come back as the library gives them, words
// capitalised.
//
// A stream is used by one thread at a time (the one that scans); its
// worker lives from the first read-ahead to the stream's end.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>

#include "kestrin.h"
#include "kestrin/tools.h"

namespace orvnle {

// Opens the bytes of a data file for a stream; null when the file cannot be
// opened. Tests give one whose reads fail.
using DataOpener = std::function<std::unique_ptr<kestrin::DataSource>(const std::string& path)>;
// The data file itself, in any letter case, read-only and shared with other
// readers and writers (kestrin::DataFileSource).
std::unique_ptr<kestrin::DataSource> OpenDataFile(const std::string& path);

class DatStream final : private kestrin::DataSource {
public:
    static constexpr size_t kBufferSize = 16384;

    enum class OpenStatus {
        Ok,
        OpenFailed,  // the file could not be opened (message 3080)
        ReadFailed,  // the first block could not be read (message 3083)
    };
    // What ReadDatRecord returns.
    enum : int { kRecordRead = 0, kEndOfData = 1, kReadError = 2 };

    // OpenDatStream: opens the data file at path with opener, fills the
    // first buffer on the calling thread and starts the read-ahead of the
    // second. Null with the reason in status when either fails.
    static std::unique_ptr<DatStream> Open(const std::string& path, OpenStatus& status,
                                           const DataOpener& opener = OpenDataFile);
    // The same over any source of the file's bytes.
    static std::unique_ptr<DatStream> Open(std::unique_ptr<kestrin::DataSource> source, OpenStatus& status);

    // CloseDatStream: waits for a fill still running, then lets the file go.
    ~DatStream() override;
    DatStream(const DatStream&) = delete;
    DatStream& operator=(const DatStream&) = delete;

    // The next live record into out, DataOffset its offset in the file:
    // kRecordRead, kEndOfData, or kReadError when the file could not be
    // read. A file that ends inside a record ends there: the bytes of a
    // record whose writing was cut short are not a record.
    int ReadDatRecord(NodeRecord& out);
    // The same walk with the next live record checked whole but left
    // undecoded: its header and stored bytes in out (valid until the next
    // read), out.Decode gives the NodeRecord ReadDatRecord would have. A
    // scan that compares one name or reads the flags decodes only the
    // records it keeps.
    int SkimDatRecord(kestrin::DataRecordView& out);

    // Blocks read so far, the first one included (for the tests of the
    // read-ahead).
    int Fills() const { return fills_.load(); }

private:
    struct Buffer {
        std::unique_ptr<uint8_t[]> data = std::make_unique<uint8_t[]>(kBufferSize);
        size_t end = 0;    // bytes of the block in data
        size_t taken = 0;  // bytes handed on to the decoder
        bool endOfFile = false;
        bool error = false;
    };

    explicit DatStream(std::unique_ptr<kestrin::DataSource> source);

    // DataSource: the next bytes of the file from the buffers.
    int64_t Read(std::span<uint8_t> out) override;
    // Reads the next block of the file into buffer (on whatever thread).
    void Fill(Buffer& buffer);
    // Asks the worker to fill buffer (which the reader has drained).
    void StartFill(Buffer& buffer);
    // Waits until the fill asked for last has ended.
    void WaitForFill();
    void Worker();

    std::unique_ptr<kestrin::DataSource> source_;
    std::array<Buffer, 2> buffers_;
    size_t current_ = 0;  // the buffer being drained
    bool failed_ = false;
    std::atomic<int> fills_{0};

    std::mutex mutex_;
    std::condition_variable changed_;
    Buffer* asked_ = nullptr;  // the buffer the worker is to fill, until it has
    bool stopping_ = false;
    std::thread worker_;

    kestrin::DataRecordReader reader_;
};

// The library result whose message reports a failed open: 0 for Ok, 3
// ("Open of the nodelist .DAT file failed") or 6 ("Error reading nodelist
// .DAT file").
int ResultOfOpen(DatStream::OpenStatus status);

}  // namespace orvnle
