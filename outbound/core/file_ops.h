// The few file operations the outbound operations are made of.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

// Appends bytes to path, creating it when absent. With startOnNewLine a
// non-empty file whose last byte is not a line end gets one first, so an
// appended line never runs into the file's last line.
bool AppendToFile(const std::string& path, std::string_view bytes, bool startOnNewLine);

// Creates an empty file when path does not exist; an existing file is left as it is.
bool CreateIfAbsent(const std::string& path);

// Copies from to a new file to (which must not exist yet), synced.
bool CopyToNewFile(const std::string& from, const std::string& to);

// Renames from to to unless to exists.
bool RenameNoReplace(const std::string& from, const std::string& to);

// True when both paths name the same file.
bool SameFile(const std::string& a, const std::string& b);

}  // namespace orv
