// What every command-line program says the same way: its version, and the
// hint for a command or option it does not know.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace common {

// The version of the Kestrin programs ("1.0.0").
std::string_view PackageVersion();

// The one of names that word most likely meant: a name it starts, or that
// starts it, or one within two edits of it (the closest, the first of
// equals); "" when none is near enough.
std::string ClosestName(std::string_view word, const std::vector<std::string>& names);

// "unknown command 'fnd' (did you mean find?)", or with the fallback hint in
// the brackets when no name is near: one line, without the usage text.
std::string UnknownWord(std::string_view what, std::string_view word, const std::vector<std::string>& names,
                        std::string_view fallbackHint);

}  // namespace common
