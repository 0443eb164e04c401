/*
 * Renders glyph coverage on demand and packs it into one square single-channel texture, filled in
 * rows (shelves) from the top of the texture's storage. A lookup first tries the map; a miss
 * renders the glyph, gives it the next free spot on the current shelf, uploads it and remembers
 * its place. Init must run with the GL context current before any glyph is uploaded. The map and
 * the shelf position describe the same texture contents, so they are reset together.
 */
#include "gfx/glyph_cache.h"

#include <cmath>
#include <vector>

#include "gfx/font.h"

namespace gfx {

namespace {
// The gap right of and below each glyph keeps linear sampling at a glyph's edge from picking up
// its neighbour.
constexpr int kPadding = 1;
}

GlyphCache::~GlyphCache() {
    if (texture_)
        glDeleteTextures(1, &texture_);
}

bool GlyphCache::Init() {
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    std::vector<unsigned char> zero((size_t)kAtlasSize * kAtlasSize, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, kAtlasSize, kAtlasSize, 0, GL_RED, GL_UNSIGNED_BYTE, zero.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture_ != 0;
}

// Every pointer handed out by Find dangles after this, so text that still needs its entries or
// texels must be drawn first.
void GlyphCache::Reset() {
    entries_.clear();
    shelfX_ = shelfY_ = shelfHeight_ = 0;
}

const GlyphEntry* GlyphCache::Find(const Typeface& face, uint16_t glyph, float pixelSize, int subpixel,
                                   bool antiAlias, bool* atlasFull) {
    *atlasFull = false;
    // Sizes are keyed in 1/64 pixel steps: 13.3 * 64 = 851.2 gives 851, and the glyph is then
    // rendered at 851 / 64 = 13.296875, so all sizes that share a key share one exact bitmap.
    const Key key{face.UniqueId(), glyph, (uint32_t)std::lround(pixelSize * 64), (uint8_t)subpixel,
                  (uint8_t)(antiAlias ? 1 : 0)};
    auto it = entries_.find(key);
    if (it != entries_.end())
        return &it->second;

    GlyphEntry e;
    GlyphBitmap rendered;
    RenderGlyphBitmap(face, glyph, key.size64 / 64.0f, float(subpixel) / kSubpixelSteps, antiAlias, rendered);
    e.width = rendered.width;
    e.height = rendered.height;
    e.left = rendered.left;
    e.top = rendered.top;
    const std::vector<unsigned char>& bitmap = rendered.coverage;
    if (e.width > 0 && e.height > 0) {
        if (e.width + kPadding > kAtlasSize || e.height + kPadding > kAtlasSize) {
            e.width = e.height = 0; // larger than the atlas: drawn as nothing
        } else {
            // With shelfX_ at 1000, a glyph 30 wide needs 1000 + 30 + 1 = 1031 > 1024, so it
            // starts a new shelf below the tallest glyph of this one.
            if (shelfX_ + e.width + kPadding > kAtlasSize) {
                shelfY_ += shelfHeight_ + kPadding;
                shelfX_ = 0;
                shelfHeight_ = 0;
            }
            if (shelfY_ + e.height + kPadding > kAtlasSize) {
                *atlasFull = true;
                // Nothing is stored for the glyph here, so the same request after Reset renders it
                // again.
                return nullptr;
            }
            e.x = shelfX_;
            e.y = shelfY_;
            shelfX_ += e.width + kPadding;
            shelfHeight_ = std::max(shelfHeight_, e.height);
            glBindTexture(GL_TEXTURE_2D, texture_);
            // Coverage rows are packed one byte per texel; the default alignment of 4 would
            // misread every row whose width is no multiple of 4.
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glTexSubImage2D(GL_TEXTURE_2D, 0, e.x, e.y, e.width, e.height, GL_RED, GL_UNSIGNED_BYTE,
                            bitmap.data());
            glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
            glBindTexture(GL_TEXTURE_2D, 0);
        }
    }
    // Empty glyphs are stored too, so a space is rendered once. Map nodes do not move on rehash,
    // which keeps earlier pointers valid until Reset.
    return &entries_.emplace(key, e).first->second;
}

} // namespace gfx
