#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace qvf {

// A growable byte buffer with typed little-endian puts and bounds-checked gets. Gets return the
// position after the value, or -1 when the chunk is too short (the output is then left alone).
class ByteChunk {
public:
    ByteChunk() = default;
    ByteChunk(const void* data, std::size_t size) { PutBytes(data, size); }

    template <typename T> void Put(const T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        PutBytes(&value, sizeof(T));
    }
    void PutBytes(const void* data, std::size_t size);
    // int32 length followed by the bytes.
    void PutString(const std::string& text);

    template <typename T> int Get(T* out, int pos) const {
        static_assert(std::is_trivially_copyable_v<T>);
        if (!Fits(pos, sizeof(T))) {
            return -1;
        }
        std::memcpy(out, bytes_.data() + pos, sizeof(T));
        return pos + int(sizeof(T));
    }
    int GetBytes(void* out, std::size_t size, int pos) const;
    // Refuses negative lengths and lengths beyond the chunk or maxLength.
    int GetString(std::string* out, int pos, std::size_t maxLength = 1u << 26) const;

    // True when size bytes starting at pos lie inside the chunk (no overflow for any pos, size).
    bool Fits(int pos, std::size_t size) const {
        return pos >= 0 && std::size_t(pos) <= bytes_.size() && size <= bytes_.size() - std::size_t(pos);
    }

    const std::uint8_t* Data() const { return bytes_.data(); }
    int Size() const { return int(bytes_.size()); }
    void Clear() { bytes_.clear(); }
    void Resize(std::size_t size) { bytes_.resize(size); }
    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

} // namespace qvf
