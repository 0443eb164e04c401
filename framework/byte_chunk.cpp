/*
 * Appends raw bytes and length-prefixed strings to a growing buffer and reads them back by
 * position, each get returning the next position to chain from, or -1.
 */
#include "framework/byte_chunk.h"

namespace qvf {

void ByteChunk::PutBytes(const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + size);
}

void ByteChunk::PutString(const std::string& text) {
    Put(std::int32_t(text.size()));
    PutBytes(text.data(), text.size());
}

int ByteChunk::GetBytes(void* out, std::size_t size, int pos) const {
    if (!Fits(pos, size)) {
        return -1;
    }
    std::memcpy(out, bytes_.data() + pos, size);
    return pos + int(size);
}

// A stored "abc" read at 0 gives at = 4 and returns 7; out is untouched on every refusal.
int ByteChunk::GetString(std::string* out, int pos, std::size_t maxLength) const {
    std::int32_t length = 0;
    const int at = Get(&length, pos);
    if (at < 0 || length < 0 || std::size_t(length) > maxLength || !Fits(at, std::size_t(length))) {
        return -1;
    }
    out->assign(reinterpret_cast<const char*>(bytes_.data()) + at, std::size_t(length));
    return at + length;
}

} // namespace qvf
