#include "common/command_line.h"

#include <algorithm>
#include <cstddef>

namespace common {
namespace {

// The edit distance of two words: insertions, deletions, substitutions and
// swaps of two neighbouring letters, each one edit.
size_t EditDistance(std::string_view a, std::string_view b) {
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

}  // namespace

std::string_view PackageVersion() { return KESTRIN_VERSION; }

std::string ClosestName(std::string_view word, const std::vector<std::string>& names) {
    // The dashes of an option say nothing about which one was meant.
    auto bare = [](std::string_view s) {
        while (!s.empty() && s.front() == '-') s.remove_prefix(1);
        return s;
    };
    std::string_view w = bare(word);
    if (w.empty()) return "";
    std::string best;
    size_t bestDistance = 3;
    for (const std::string& name : names) {
        std::string_view n = bare(name);
        // A prefix of at least two letters either way (sys for sysop, --json=x).
        bool prefix = (w.size() >= 2 && n.substr(0, w.size()) == w) || (n.size() >= 2 && w.substr(0, n.size()) == n);
        size_t distance = prefix ? 0 : EditDistance(w, n);
        // Two edits of a three-letter word make it another word altogether.
        if (!prefix && distance * 2 > w.size()) continue;
        if (distance < bestDistance) {
            best = name;
            bestDistance = distance;
        }
    }
    return best;
}

std::string UnknownWord(std::string_view what, std::string_view word, const std::vector<std::string>& names,
                        std::string_view fallbackHint) {
    std::string text = "unknown " + std::string(what) + " '" + std::string(word) + "' (";
    std::string closest = ClosestName(word, names);
    text += closest.empty() ? std::string(fallbackHint) : "did you mean " + closest + "?";
    return text + ")";
}

}  // namespace common
