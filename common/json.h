// JSON output of the command-line tools.
//
// Documents are built with nlohmann::ordered_json (keys keep the order they
// were added in) and printed by Dump, so the output is always valid UTF-8.
// Names and texts from files are byte strings: PutText stores one as a JSON
// string when its bytes are UTF-8; otherwise the string holds the text with
// every byte that is not UTF-8 replaced by U+FFFD, and a second member named
// "<key>_hex" holds the exact bytes in hexadecimal, so a script can get them
// back (`xxd -r -p`).
#pragma once

#include <ctime>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace common {

using Json = nlohmann::ordered_json;

// Length of the well-formed UTF-8 sequence at the start of s (not empty),
// 0 when there is none.
size_t Utf8SequenceLength(std::string_view s);

// True when bytes is well-formed UTF-8 (no overlong forms, no surrogates).
bool IsUtf8(std::string_view bytes);

// bytes with every byte that does not start or continue a well-formed UTF-8
// sequence replaced by U+FFFD.
std::string ToValidUtf8(std::string_view bytes);

// Lower-case hexadecimal of bytes.
std::string HexOf(std::string_view bytes);

// object[key] = bytes as described above.
void PutText(Json& object, std::string_view key, std::string_view bytes);

// A time as ISO 8601 in the local time zone with its offset
// ("2026-12-13T06:02:09+01:00").
std::string LocalTimeText(time_t time);

// The document as text ending in a line end: the elements of an array (at
// the top or as a member of the top object) one on each line, everything
// else compact, so line-oriented tools can take the output apart as well as
// JSON parsers.
std::string Dump(const Json& document);

}  // namespace common
