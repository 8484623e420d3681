// Nodelists and difference files arrive zip-compressed (NODELIST.Z45,
// NODEDIFF.Z52). The compiler and the difference reader take either form:
// a file that is a zip archive gives the bytes of the one list inside it,
// any other file its own bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kestrin {

// The most a list inside an archive may unpack to. The largest distribution
// nodelists are a few megabytes; an archive that claims more is refused
// rather than allowed to fill the memory.
inline constexpr size_t kMaxUnpackedList = 256u << 20;

// True when bytes begin like a zip archive (a local file header, or the end
// record of an empty archive).
bool LooksLikeZip(std::span<const uint8_t> bytes);

// The bytes of the list in path: unpacked when path is a zip archive
// holding exactly one file (directories aside), else the file as it is.
// False with error set (naming path and the reason) when the file cannot
// be read, the archive is damaged, holds no file or more than one, or
// unpacks to more than limit bytes.
bool ReadListFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error,
                  size_t limit = kMaxUnpackedList);

}  // namespace kestrin
