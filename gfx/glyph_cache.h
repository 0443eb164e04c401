#pragma once
// Private to gfx: glyph bitmaps rendered with FreeType into one single-channel atlas texture.
#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "gfx/gl_api.h"

namespace gfx {

class Typeface;

struct GlyphEntry {
    int x = 0, y = 0, width = 0, height = 0; // in the atlas
    int left = 0, top = 0;                   // bitmap offset from the pen (top is up)
};

class GlyphCache {
public:
    static constexpr int kAtlasSize = 1024;
    static constexpr int kSubpixelSteps = 4;

    GlyphCache() = default;
    ~GlyphCache();
    bool Init();
    // Renders on first use. Sets *atlasFull (and returns null) when the atlas has no room: the caller
    // flushes the text that uses the atlas, calls Reset and asks again.
    const GlyphEntry* Find(const Typeface& face, uint16_t glyph, float pixelSize, int subpixel,
                           bool antiAlias, bool* atlasFull);
    void Reset();
    GLuint Texture() const { return texture_; }

private:
    struct Key {
        uint32_t face;
        uint16_t glyph;
        uint32_t size64;
        uint8_t subpixel;
        uint8_t aa;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& k) const {
            uint64_t h = k.face * 0x9E3779B97F4A7C15ull ^ (uint64_t)k.glyph << 32 ^ (uint64_t)k.size64 << 8 ^
                         k.subpixel << 1 ^ k.aa;
            return (size_t)(h ^ h >> 29);
        }
    };
    std::unordered_map<Key, GlyphEntry, KeyHash> entries_;
    GLuint texture_ = 0;
    int shelfX_ = 0, shelfY_ = 0, shelfHeight_ = 0;
};

} // namespace gfx
