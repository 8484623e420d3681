// The text functions of the data file record as the tools see them.
#include <vector>

#include "kestrin/tools.h"
#include "library/api/record.h"

namespace kestrin {

std::string StoredText(std::string_view text) {
    std::vector<uint8_t> packed(2 * ((text.size() + 2) / 3));
    int packedLength = PackText(text, packed);
    std::string stored = UnpackText(std::span<const uint8_t>(packed).first(static_cast<size_t>(packedLength)));
    // The last word is filled with blanks that the text did not have.
    stored.resize(text.size());
    CapitaliseWords(stored);
    return stored;
}

std::string SysopKey(std::string_view name) { return MakeSysopKey(name); }

}  // namespace kestrin
