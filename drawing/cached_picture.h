#pragma once
// A drawing that stays the same from frame to frame (a card, the still parts of a knob), kept as an
// image and blitted. UI thread, with the canvas's GL context current.
#include <cstdint>
#include <memory>
#include <vector>

#include "gfx/rect.h"

namespace gfx {
class Canvas;
class Image;
class Surface;
} // namespace gfx

namespace qvskia {

class CachedPicture {
public:
    CachedPicture();
    ~CachedPicture();
    CachedPicture(const CachedPicture&) = delete;
    CachedPicture& operator=(const CachedPicture&) = delete;

    // Draws what `draw(canvas)` draws inside `bounds` (local units) from the image, which is made
    // first when the size of the bounds, the canvas's scale or context, the bounds' place within a
    // device pixel or `key` changed; it is made at that scale and place, so that it holds the pixels
    // drawing directly gives. False, with nothing drawn, when the canvas's matrix is not a uniform
    // scale and translation or no image could be made: the caller then draws directly.
    template <class Draw>
    bool DrawCached(gfx::Canvas& canvas, const gfx::Rect& bounds, float key, Draw&& draw) {
        gfx::Canvas* target = nullptr;
        if (!Prepare(canvas, bounds, key, &target)) {
            return false;
        }
        if (target != nullptr) {
            draw(*target);
            if (!Keep()) {
                return false;
            }
        }
        Blit(canvas);
        return true;
    }

private:
    struct Key {
        std::uint64_t context = 0;
        float scale = 0, width = 0, height = 0, fracX = -1, fracY = -1, key = 0;
        bool operator==(const Key&) const = default;
    };
    bool Prepare(gfx::Canvas& canvas, const gfx::Rect& bounds, float key, gfx::Canvas** target);
    bool Keep();
    void Blit(gfx::Canvas& canvas);
    // The largest opaque rectangle about the image's centre that is found by shrinking from the
    // opaque cross through it; empty when too small to be worth a copy of its own.
    gfx::IRect FindOpaqueMiddle() const;

    Key key_, making_;
    float wholeX_ = 0, wholeY_ = 0; // the device pixel of the image's top-left corner
    int width_ = 0, height_ = 0;
    gfx::IRect opaque_;            // copied instead of blended: there the image covers what lies below
    std::vector<gfx::IRect> ring_; // the rest of the image, blended in one draw
    std::shared_ptr<gfx::Surface> surface_; // while the image is made
    std::shared_ptr<gfx::Image> image_;
};

} // namespace qvskia
