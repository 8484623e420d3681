// The lines of an attach list or request file, as the scan shows them and
// as erase rewrites them: one splitter for both, so a line number of the
// scan names the same line when the file is rewritten.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

// Longest piece of a line that one line item holds; a longer line is read
// as several pieces.
inline constexpr size_t kListLinePiece = 254;

// Calls f(text, ending) for every line of a list file: text without its line
// end, ending the bytes that followed it ("\n", "\r\n", or "" for a piece
// of a longer line and for a last line without line end). The pieces and
// their endings put together give the file back byte for byte. The views
// point into text.
template <typename F>
void ForEachListLine(std::string_view text, F&& f) {
    while (!text.empty()) {
        size_t end = text.find('\n');
        bool hasEnd = end != std::string_view::npos;
        std::string_view line = text.substr(0, end);
        std::string_view ending = hasEnd ? text.substr(end, 1) : std::string_view();
        if (hasEnd && !line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
            ending = text.substr(end - 1, 2);
        }
        while (line.size() > kListLinePiece) {
            f(line.substr(0, kListLinePiece), std::string_view());
            line.remove_prefix(kListLinePiece);
        }
        f(line, ending);
        if (!hasEnd) break;
        text.remove_prefix(end + 1);
    }
}

struct ListLine {
    std::string text;
    std::string ending;
};

// The lines of ForEachListLine, copied out.
std::vector<ListLine> SplitListLines(std::string_view text);

// The file an attach-list line names: the line without a leading '#'
// (truncate after sending), '^' (kill after sending) or '~' (sent).
std::string_view NamedFileOfLine(std::string_view line);

}  // namespace orv
