// The private profile file: values keyed by an application name and a key.
//
// The file is plain text, one value per line:
//
//   <application> TAB <key> TAB <hex bytes>
//
// Every write rewrites the whole file atomically (temporary file in the same
// directory, fsync, rename), so a crash never leaves a half-written profile.
// Lines this store cannot parse are kept as they are when it rewrites.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class ProfileStore {
public:
    explicit ProfileStore(std::string path) : path_(std::move(path)) {}

    // The profile path a program uses when none is given: $ORV_INI, else
    // ORV.INI in the current directory.
    static std::string DefaultPath();

    const std::string& Path() const { return path_; }

    // Size of the stored value, nullopt when there is none (or the file
    // cannot be read).
    std::optional<size_t> QuerySize(std::string_view application, std::string_view key) const;
    // The stored value, nullopt when there is none.
    std::optional<std::vector<uint8_t>> Query(std::string_view application, std::string_view key) const;
    // Stores a value, replacing an older one; false when the file cannot be
    // written or a name holds a tab or a line end.
    bool Write(std::string_view application, std::string_view key, std::span<const uint8_t> value);

private:
    std::string path_;
};

}  // namespace platform
