// The searches that read the whole data file (types 2 to 5): every live
// record is compared with the search text and the matches become the rows
// of the results window, in file order.
//
// Matching rules. A record matches when the search argument equals the
// beginning of one of its texts, letters compared without regard to case,
// over the length of the argument:
//   2 SysOp name: the argument's SysOp key ("John Smith" keys as
//     "Smith, John") against the key of the record's SysOp name, so
//     "Johnny Smith" matches and "John Smithson" does not;
//   3 phone number: the argument against the phone as stored;
//   4 system name, 5 location: the argument against that text.
// The names are stored packed, in an alphabet of letters, digits, blank,
// hyphen and apostrophe; any other character comes back from the file as a
// blank. A name argument is compared in the form the file would give it
// back ("St. Louis" as "St  Louis"), so that a name typed as it is listed
// finds its record; a phone is stored as typed and compared as typed.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editor/core/dat_stream.h"
#include "editor/core/list_entries.h"
#include "editor/core/requests.h"
#include "kestrin.h"
#include "kestrin/tools.h"

namespace orvnle {

class SearchMatcher {
public:
    // type is one of the data-file search types (2-5).
    SearchMatcher(SearchType type, std::string_view text);
    bool Matches(const NodeRecord& record) const;
    // The same answer for a record as a stream skims it: system names and
    // locations are compared in the packed text, unpacking only the
    // characters compared; the other types decode the record.
    bool Matches(const kestrin::DataRecordView& record) const;

private:
    SearchType type_;
    std::string argument_;                       // as compared: the key for type 2, the stored form for 4 and 5
    std::optional<kestrin::NamePrefix> packed_;  // types 4 and 5
};

struct SearchScan {
    ListRows rows;  // the matches, in file order
    // 0, or the library result whose message the window shows: 3 when the
    // data file could not be opened, 6 when it could not be read (the rows
    // found before are then dropped).
    int failure = 0;
    // The file was opened and its first block read: a search that found
    // nothing then says so.
    bool opened = false;
};

// Searches the data file at dataPath. cancel, when set during the scan,
// ends it early with what it has (the window has gone).
SearchScan SearchDataFile(const std::string& dataPath, const SearchRequest& request, const std::atomic<bool>& cancel,
                          const DataOpener& opener = OpenDataFile);
// The same over a stream already open.
SearchScan SearchDataFile(DatStream& stream, const SearchRequest& request, const std::atomic<bool>& cancel);

}  // namespace orvnle
