/*
 * Copies the lines ForEachListLine yields into owned strings, and strips an attach-list prefix to
 * get the named file.
 */
#include "outbound/core/list_lines.h"

namespace orv {

std::vector<ListLine> SplitListLines(std::string_view text) {
    std::vector<ListLine> lines;
    ForEachListLine(text, [&](std::string_view line, std::string_view ending) {
        lines.push_back({std::string(line), std::string(ending)});
    });
    return lines;
}

std::string_view NamedFileOfLine(std::string_view line) {
    // Only one prefix character goes.
    if (!line.empty() && (line[0] == '#' || line[0] == '^' || line[0] == '~')) line.remove_prefix(1);
    return line;
}

}  // namespace orv
