// Little-endian numbers and fixed-size text fields in byte buffers.
//
// Every file format of the system (index blocks, data records, the profile
// records) stores its numbers little-endian and its texts in fixed fields,
// NUL-terminated and NUL-padded. These helpers read and write them on raw
// bytes, never by casting a structure over a buffer; the caller has checked
// that the bytes it names lie inside its buffer.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace common {

inline uint16_t LoadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline int16_t LoadS16(const uint8_t* p) { return static_cast<int16_t>(LoadU16(p)); }
inline uint32_t LoadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
inline int32_t LoadS32(const uint8_t* p) { return static_cast<int32_t>(LoadU32(p)); }

inline void StoreU16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void StoreS16(uint8_t* p, int16_t v) { StoreU16(p, static_cast<uint16_t>(v)); }
inline void StoreU32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}
inline void StoreS32(uint8_t* p, int32_t v) { StoreU32(p, static_cast<uint32_t>(v)); }

// The text of a fixed field: its bytes up to the first NUL, or all of them
// when the field holds none.
inline std::string LoadFixedText(std::span<const uint8_t> field) {
    const void* nul = std::memchr(field.data(), 0, field.size());
    size_t n = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - field.data()) : field.size();
    return std::string(reinterpret_cast<const char*>(field.data()), n);
}

// Writes text into a fixed field, cut to leave room for its NUL, and pads
// the rest of the field with NULs. An empty field is left untouched.
inline void StoreFixedText(std::span<uint8_t> field, std::string_view text) {
    if (field.empty()) return;
    size_t n = std::min(text.size(), field.size() - 1);
    std::memcpy(field.data(), text.data(), n);
    std::memset(field.data() + n, 0, field.size() - n);
}

// Length of the NUL-terminated text in a char field of capacity bytes.
inline size_t FixedTextLength(const char* field, size_t capacity) {
    const void* nul = std::memchr(field, 0, capacity);
    return nul ? static_cast<size_t>(static_cast<const char*>(nul) - field) : capacity;
}

}  // namespace common
