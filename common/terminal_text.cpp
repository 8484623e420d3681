/*
 * Copies text one UTF-8 sequence at a time. Printable sequences are kept, and each control or
 * ill-formed byte is written as a backslash, x and two lower-case hex digits.
 */
#include "common/terminal_text.h"

#include "common/json.h"

namespace common {
namespace {

void AppendEscaped(std::string& out, unsigned char byte) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
}

}  // namespace

std::string EscapeControls(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        auto first = static_cast<unsigned char>(bytes[0]);
        size_t n = Utf8SequenceLength(bytes);
        // The C1 controls are exactly the two-byte sequences C2 80 to C2 9F.
        bool control = n == 0 || (n == 1 && (first < 0x20 || first == 0x7F)) ||
                       (n == 2 && first == 0xC2 && static_cast<unsigned char>(bytes[1]) < 0xA0);
        if (!control) {
            out.append(bytes.substr(0, n));
        } else {
            // An ill-formed byte is escaped alone and scanning resumes at the next byte. ESC
            // followed by [2J prints as \x1b[2J.
            if (n == 0) n = 1;
            for (size_t i = 0; i < n; ++i) AppendEscaped(out, static_cast<unsigned char>(bytes[i]));
        }
        bytes.remove_prefix(n);
    }
    return out;
}

}  // namespace common
