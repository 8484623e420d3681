#include "editor/core/dat_stream.h"

#include <algorithm>
#include <cstring>
#include <system_error>

namespace orvnle {
namespace {

kestrin::DataRecordReader::Options ReaderOptions() {
    kestrin::DataRecordReader::Options options;
    options.skipDeleted = true;
    options.readSize = DatStream::kBufferSize;
    return options;
}

}  // namespace

DatStream::DatStream(std::unique_ptr<kestrin::DataSource> source)
    : source_(std::move(source)), reader_(*this, ReaderOptions()) {}

std::unique_ptr<kestrin::DataSource> OpenDataFile(const std::string& path) {
    auto file = std::make_unique<kestrin::DataFileSource>();
    if (!file->Open(path)) return nullptr;
    return file;
}

std::unique_ptr<DatStream> DatStream::Open(const std::string& path, OpenStatus& status, const DataOpener& opener) {
    auto source = opener(path);
    if (!source) {
        status = OpenStatus::OpenFailed;
        return nullptr;
    }
    return Open(std::move(source), status);
}

std::unique_ptr<DatStream> DatStream::Open(std::unique_ptr<kestrin::DataSource> source, OpenStatus& status) {
    std::unique_ptr<DatStream> stream(new DatStream(std::move(source)));
    Buffer& first = stream->buffers_[0];
    stream->Fill(first);
    if (first.error) {
        status = OpenStatus::ReadFailed;
        return nullptr;
    }
    // A file shorter than a block was read whole by the first fill; there
    // is nothing to read ahead.
    if (!first.endOfFile) stream->StartFill(stream->buffers_[1]);
    status = OpenStatus::Ok;
    return stream;
}

DatStream::~DatStream() {
    if (!worker_.joinable()) return;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    worker_.join();  // after the fill it may be running
}

void DatStream::Fill(Buffer& buffer) {
    buffer.end = 0;
    buffer.taken = 0;
    buffer.endOfFile = false;
    buffer.error = false;
    ++fills_;
    // A source may deliver less than asked before its end; only a read of
    // nothing is the end of the file.
    while (buffer.end < kBufferSize) {
        int64_t got = source_->Read(std::span<uint8_t>(buffer.data.get() + buffer.end, kBufferSize - buffer.end));
        if (got < 0) {
            buffer.error = true;
            return;
        }
        if (got == 0) {
            buffer.endOfFile = true;
            return;
        }
        buffer.end += static_cast<size_t>(got);
    }
}

void DatStream::StartFill(Buffer& buffer) {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        asked_ = &buffer;
    }
    if (worker_.joinable()) {
        changed_.notify_all();
        return;
    }
    try {
        worker_ = std::thread([this] { Worker(); });
    } catch (const std::system_error&) {
        // No thread to be had: the block is read here, without read-ahead.
        Fill(buffer);
        std::lock_guard<std::mutex> hold(mutex_);
        asked_ = nullptr;
    }
}

void DatStream::WaitForFill() {
    std::unique_lock<std::mutex> hold(mutex_);
    changed_.wait(hold, [this] { return asked_ == nullptr; });
}

void DatStream::Worker() {
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
        changed_.wait(hold, [this] { return asked_ != nullptr || stopping_; });
        if (!asked_) return;
        Buffer* buffer = asked_;
        hold.unlock();
        Fill(*buffer);
        hold.lock();
        asked_ = nullptr;
        changed_.notify_all();
    }
}

int64_t DatStream::Read(std::span<uint8_t> out) {
    if (failed_) return -1;
    size_t copied = 0;
    while (copied < out.size()) {
        Buffer& drained = buffers_[current_];
        if (drained.taken < drained.end) {
            size_t n = std::min(out.size() - copied, drained.end - drained.taken);
            std::memcpy(out.data() + copied, drained.data.get() + drained.taken, n);
            drained.taken += n;
            copied += n;
            continue;
        }
        if (drained.endOfFile) break;
        // The other buffer holds the next block once its fill has ended;
        // the drained one then reads the block after it.
        WaitForFill();
        Buffer& next = buffers_[1 - current_];
        if (next.error) {
            failed_ = true;
            break;
        }
        current_ = 1 - current_;
        if (!next.endOfFile) StartFill(drained);
    }
    if (copied == 0 && failed_) return -1;
    return static_cast<int64_t>(copied);
}

int DatStream::ReadDatRecord(NodeRecord& out) {
    kestrin::DataRecordView view;
    int status = SkimDatRecord(view);
    if (status == kRecordRead) view.Decode(out);
    return status;
}

int DatStream::SkimDatRecord(kestrin::DataRecordView& view) {
    switch (reader_.Skim(view)) {
        case kestrin::DataRecordReader::Step::Record:
            return kRecordRead;
        case kestrin::DataRecordReader::Step::ReadError:
            return kReadError;
        case kestrin::DataRecordReader::Step::End:
        case kestrin::DataRecordReader::Step::Damaged:
            // A record cut short is what a write that did not finish leaves
            // at the end of the file (no index leads to it): the records
            // before it are whole, and the file ends there for us as it
            // does for a header cut short.
            return kEndOfData;
    }
    return kReadError;
}

int ResultOfOpen(DatStream::OpenStatus status) {
    switch (status) {
        case DatStream::OpenStatus::Ok:
            return ResultOk;
        case DatStream::OpenStatus::OpenFailed:
            return ResultDataOpen;
        case DatStream::OpenStatus::ReadFailed:
            return ResultDataRead;
    }
    return ResultDataRead;
}

}  // namespace orvnle
