// The private profile file: values keyed by an application name and a key.
//
// The file is plain text, one value per line:
//
//   <application> TAB <key> TAB <hex bytes>
//
// A write rewrites the whole file atomically (temporary file in the same
// directory, fsync, rename), so a crash never leaves a half-written profile.
// Several programs share the file (the outbound manager, orvctl and the
// nodelist editor, each under its own application name): a write takes an
// advisory lock on a lock file beside the profile ("<profile>.lock", flock),
// reads the file again inside the lock and changes only its own keys, so two
// programs saving at once never lose each other's keys. Lines this store
// cannot parse are kept as they are.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct ProfileValue {
    std::string application;
    std::string key;
    std::vector<uint8_t> value;
};

class ProfileStore {
public:
    explicit ProfileStore(std::string path) : path_(std::move(path)) {}

    // The profile a program uses: the --profile option when one is given,
    // else $ORV_INI, else ORV.INI in the current directory when that file
    // exists, else $XDG_CONFIG_HOME/kestrin/ORV.INI (~/.config/kestrin/ORV.INI
    // without XDG_CONFIG_HOME), which the first write creates.
    static std::string Locate(std::string_view option = {});

    const std::string& Path() const { return path_; }

    // Size of the stored value, nullopt when there is none (or the file
    // cannot be read).
    std::optional<size_t> QuerySize(std::string_view application, std::string_view key) const;
    // The stored value, nullopt when there is none.
    std::optional<std::vector<uint8_t>> Query(std::string_view application, std::string_view key) const;

    // Stores values in one rewrite of the file as it is when the lock is
    // had, replacing older values of the same keys and keeping every other
    // line. Creates the profile's directory when it is missing. False when
    // the file cannot be written, the lock is not had within a few seconds,
    // or a name is empty or holds a tab or a line end (then nothing is
    // written).
    bool Write(std::span<const ProfileValue> values);
    bool Write(std::string_view application, std::string_view key, std::span<const uint8_t> value);

private:
    std::string path_;
};

}  // namespace platform
