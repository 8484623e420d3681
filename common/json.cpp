/*
 * Turns byte strings from files into JSON that always prints: Utf8SequenceLength checks a text one
 * sequence at a time, and PutText stores it as it is when valid, or else stores it twice, once
 * with replacement characters and once as hex. Dump prints a document compactly, except that
 * arrays at the top or as members of a top object get one element per line. Line uses the strict
 * error handler, so a string that is not valid UTF-8 would throw while printing.
 */
#include "common/json.h"

namespace common {

// s must not be empty, since byte 0 is read unchecked. Lead bytes 0xC0, 0xC1 and those above 0xF4
// are refused at once. The decoded code point is then checked against the least value for its
// length (overlong forms), the Unicode limit and the surrogate range.
size_t Utf8SequenceLength(std::string_view s) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char c = byte(0);
    if (c < 0x80) return 1;
    size_t n;
    uint32_t lowest;
    uint32_t code;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2, lowest = 0x80, code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3, lowest = 0x800, code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4, lowest = 0x10000, code = c & 0x07;
    } else {
        return 0;
    }
    if (s.size() < n) return 0;
    for (size_t i = 1; i < n; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i) & 0x3F);
    }
    if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return n;
}

bool IsUtf8(std::string_view bytes) {
    while (!bytes.empty()) {
        size_t n = Utf8SequenceLength(bytes);
        if (n == 0) return false;
        bytes.remove_prefix(n);
    }
    return true;
}

std::string ToValidUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        size_t n = Utf8SequenceLength(bytes);
        if (n == 0) {
            // An invalid byte becomes one U+FFFD and scanning resumes at the next byte, so a
            // three-byte sequence cut short after two bytes gives two replacements.
            out += "\xEF\xBF\xBD";
            n = 1;
        } else {
            out.append(bytes.substr(0, n));
        }
        bytes.remove_prefix(n);
    }
    return out;
}

std::string LocalTimeText(time_t time) {
    struct tm local;
    if (!localtime_r(&time, &local)) return "";
    char text[40];
    size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
    // strftime gives the offset as +hhmm; ISO 8601's extended form is +hh:mm.
    if (n < 5) return "";
    std::string out(text, n);
    out.insert(out.size() - 2, ":");
    return out;
}

std::string HexOf(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

void PutText(Json& object, std::string_view key, std::string_view bytes) {
    std::string name(key);
    if (IsUtf8(bytes)) {
        object[name] = std::string(bytes);
        return;
    }
    // For "a" followed by byte 0xFF, key gets "a" plus U+FFFD and key_hex gets "61ff".
    object[name] = ToValidUtf8(bytes);
    object[name + "_hex"] = HexOf(bytes);
}

namespace {

std::string Line(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::strict); }

// An array with one element on each line.
std::string ArrayLines(const Json& array) {
    if (array.empty()) return "[]";
    std::string out = "[";
    // [1,2] prints as "[", "\n 1", ",\n 2", then "\n]".
    for (size_t i = 0; i < array.size(); ++i) out += (i ? ",\n " : "\n ") + Line(array[i]);
    return out + "\n]";
}

}  // namespace

std::string Dump(const Json& document) {
    if (document.is_array()) return ArrayLines(document) + "\n";
    if (!document.is_object()) return Line(document) + "\n";
    // An object's array members also get one element on each line.
    std::string out = "{";
    bool first = true;
    for (const auto& [key, value] : document.items()) {
        out += first ? "" : ",";
        first = false;
        // The key goes through Line as a JSON string, so quotes and control characters in it are
        // escaped.
        out += Line(Json(key)) + ":" + (value.is_array() ? ArrayLines(value) : Line(value));
    }
    return out + "}\n";
}

}  // namespace common
