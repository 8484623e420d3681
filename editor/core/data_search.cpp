/*
 * Runs the searches that read the whole data file. SearchDataFile opens a DatStream, builds one
 * SearchMatcher from the request and skims each live record, decoding into the result rows only
 * the records that match. The matcher prepares its argument once, in the form the comparison
 * needs: a SysOp key, the stored text with a packed-name prefix, or the text as typed. Each
 * per-record test is then a prefix comparison. A read error drops the rows, and cancelling ends
 * the loop with the rows found so far.
 */
#include "editor/core/data_search.h"

#include "common/byte_fields.h"
#include "editor/core/dat_stream.h"
#include "kestrin/tools.h"

namespace orvnle {
namespace {

template <size_t N>
std::string_view FieldText(const char (&field)[N]) {
    return std::string_view(field, common::FixedTextLength(field, N));
}

// Only ASCII a to z are folded; every other byte, accented letters included, compares as it is.
char FoldCase(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// True when text begins with prefix, ASCII letters without regard to case.
bool StartsWithFolded(std::string_view text, std::string_view prefix) {
    // An empty prefix matches every text, so an empty search argument selects every live record.
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (FoldCase(text[i]) != FoldCase(prefix[i])) return false;
    return true;
}

}  // namespace

SearchMatcher::SearchMatcher(SearchType type, std::string_view text) : type_(type) {
    switch (type) {
        case SearchType::SysopScan:
            argument_ = kestrin::SysopKey(kestrin::StoredText(text));
            break;
        case SearchType::SystemName:
        case SearchType::Location:
            argument_ = kestrin::StoredText(text);
            packed_.emplace(
                type == SearchType::SystemName ? kestrin::RecordName::System : kestrin::RecordName::Location,
                argument_);
            break;
        default:
            // Phone text is kept as typed. SysopIndex also lands here, but Matches never accepts a
            // record for it.
            argument_ = std::string(text);
            break;
    }
}

bool SearchMatcher::Matches(const NodeRecord& r) const {
    switch (type_) {
        case SearchType::SysopScan:
            return StartsWithFolded(kestrin::SysopKey(FieldText(r.SysopName)), argument_);
        case SearchType::Phone:
            return StartsWithFolded(FieldText(r.Phone), argument_);
        case SearchType::SystemName:
            return StartsWithFolded(FieldText(r.SystemName), argument_);
        case SearchType::Location:
            return StartsWithFolded(FieldText(r.Location), argument_);
        case SearchType::SysopIndex:
            break;  // searched through the index, never by a scan
    }
    return false;
}

bool SearchMatcher::Matches(const kestrin::DataRecordView& view) const {
    // System names and locations are answered from the packed bytes without a decode; every other
    // type decodes the whole record just to test it.
    if (packed_) return packed_->Matches(view.bytes);
    NodeRecord record;
    view.Decode(record);
    return Matches(record);
}

SearchScan SearchDataFile(DatStream& stream, const SearchRequest& request, const std::atomic<bool>& cancel) {
    SearchScan scan;
    scan.opened = true;
    SearchMatcher matcher(request.type, std::string_view(request.text).substr(0, SearchRequest::kMaxText));
    kestrin::DataRecordView view;
    int status;
    while ((status = stream.SkimDatRecord(view)) == DatStream::kRecordRead) {
        // Cancelling is checked after each skim, and the loop keeps the rows matched before it.
        if (cancel.load(std::memory_order_relaxed)) break;
        if (!matcher.Matches(view)) continue;
        // The matched record is decoded into the slot NextRecord gives, and TakeNext then adds it
        // to the rows.
        view.Decode(scan.rows.NextRecord());
        scan.rows.TakeNext();
    }
    if (status == DatStream::kReadError) {
        // Rows of a file that could not be read to its end are not shown.
        scan.rows.Clear();
        scan.failure = ResultDataRead;
    }
    return scan;
}

SearchScan SearchDataFile(const std::string& dataPath, const SearchRequest& request, const std::atomic<bool>& cancel,
                          const DataOpener& opener) {
    DatStream::OpenStatus status;
    auto stream = DatStream::Open(dataPath, status, opener);
    if (!stream) {
        SearchScan failed;
        // opened stays false here, so the window reports the open failure but not an empty result
        // as well.
        failed.failure = ResultOfOpen(status);
        return failed;
    }
    return SearchDataFile(*stream, request, cancel);
}

}  // namespace orvnle
