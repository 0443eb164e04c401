#pragma once
// A cheap fingerprint of what a control that moves by itself would draw now: the idle tick marks
// the control only when it differs from the last tick's. UI thread.
#include <cstdint>
#include <cstring>

namespace qvskia {

class PictureFingerprint {
public:
    PictureFingerprint& Add(double v) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        return Mix(bits);
    }
    PictureFingerprint& Add(std::int64_t v) { return Mix(std::uint64_t(v)); }
    PictureFingerprint& Add(int v) { return Mix(std::uint64_t(std::int64_t(v))); }
    PictureFingerprint& Add(bool v) { return Mix(v ? 1u : 0u); }
    std::uint64_t Value() const { return hash_; }

private:
    // FNV-1a over the eight bytes.
    PictureFingerprint& Mix(std::uint64_t bits) {
        for (int i = 0; i < 8; ++i) {
            hash_ = (hash_ ^ ((bits >> (8 * i)) & 0xFF)) * 0x100000001B3ull;
        }
        return *this;
    }
    std::uint64_t hash_ = 0xCBF29CE484222325ull;
};

} // namespace qvskia
