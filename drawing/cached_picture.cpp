/*
 * Keeps a drawing as an image at device resolution and puts it back on whole device pixels.
 * Prepare either finds the kept image still fitting or hands out the canvas of a new surface; once
 * the caller has drawn there, Keep turns the surface into the image and splits it into an opaque
 * middle and a ring, and Blit copies the one and blends the other. The key is set only after a
 * snapshot succeeds, so a failed attempt is tried again on the next call.
 */
#include "drawing/cached_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "gfx/canvas.h"
#include "gfx/gpu_context.h"
#include "gfx/image.h"
#include "gfx/image_info.h"
#include "gfx/matrix.h"
#include "gfx/surface.h"

namespace qvskia {

CachedPicture::CachedPicture() = default;
CachedPicture::~CachedPicture() = default;

bool CachedPicture::Prepare(gfx::Canvas& canvas, const gfx::Rect& bounds, float key, gfx::Canvas** target) {
    *target = nullptr;
    const gfx::Matrix& m = canvas.GetTotalMatrix();
    const float scale = m[gfx::Matrix::kScaleX];
    // Written as !(scale > 0) so that a NaN scale is refused along with zero and mirrored ones.
    if (!m.IsScaleTranslate() || scale != m[gfx::Matrix::kScaleY] || !(scale > 0) ||
        canvas.Context() == nullptr || bounds.IsEmpty()) {
        return false;
    }
    const gfx::Point corner = m.MapPoint(bounds.left, bounds.top);
    if (!std::isfinite(corner.x) || !std::isfinite(corner.y)) {
        return false;
    }
    // Updated even when the image is reused, since Blit places it by these. A corner moving from
    // 10.25 to 13.25 keeps the fraction 0.25, and so the key, and only shifts the image by 3
    // pixels.
    wholeX_ = std::floor(corner.x);
    wholeY_ = std::floor(corner.y);
    const Key k{canvas.Context()->Id(), scale, bounds.Width(), bounds.Height(), corner.x - wholeX_,
                corner.y - wholeY_,     key};
    if (k == key_ && image_ != nullptr) {
        return true;
    }
    // Forget the old image before making the new one. The empty key has fractions of -1, which no
    // real corner gives, so it matches nothing.
    key_ = {};
    image_.reset();
    opaque_ = {};
    ring_.clear();
    // The fraction counts towards the size: 10 units at scale 1.5 starting at 0.25 reach 15.25,
    // which needs 16 pixels.
    width_ = int(std::ceil(k.width * scale + k.fracX));
    height_ = int(std::ceil(k.height * scale + k.fracY));
    surface_ = gfx::Surface::MakeRenderTarget(canvas.Context(),
                                              gfx::ImageInfo::Make(width_, height_, gfx::kN32_ColorType));
    if (surface_ == nullptr) {
        return false;
    }
    gfx::Canvas* c = surface_->GetCanvas();
    // Read from the inside out: the bounds' corner goes to the origin, is scaled, then moves by
    // its fraction of a pixel, so edges are antialiased as they would be on the real canvas.
    c->SetMatrix(gfx::Matrix::Concat(gfx::Matrix::Translate(k.fracX, k.fracY),
                                     gfx::Matrix::Concat(gfx::Matrix::Scale(scale, scale),
                                                         gfx::Matrix::Translate(-bounds.left, -bounds.top))));
    making_ = k;
    *target = c;
    return true;
}

gfx::IRect CachedPicture::FindOpaqueMiddle() const {
    constexpr int kLeastSide = 16; // smaller ones cost more in draw calls than they save
    if (surface_ == nullptr || width_ < kLeastSide || height_ < kLeastSide) {
        return {};
    }
    std::vector<unsigned char> px(std::size_t(width_) * std::size_t(height_) * 4);
    if (!surface_->ReadPixels(gfx::ImageInfo::Make(width_, height_, gfx::ColorType::kRGBA_8888), px.data(),
                              0)) {
        return {};
    }
    const auto opaque = [&](int x, int y) {
        return px[(std::size_t(y) * std::size_t(width_) + std::size_t(x)) * 4 + 3] == 255;
    };
    // Grow a cross from the centre pixel along its row and column; its arms give the first guess
    // of the rectangle.
    const int cx = width_ / 2, cy = height_ / 2;
    if (!opaque(cx, cy)) {
        return {};
    }
    gfx::IRect r{cx, cy, cx + 1, cy + 1};
    while (r.left > 0 && opaque(r.left - 1, cy))
        --r.left;
    while (r.right < width_ && opaque(r.right, cy))
        ++r.right;
    while (r.top > 0 && opaque(cx, r.top - 1))
        --r.top;
    while (r.bottom < height_ && opaque(cx, r.bottom))
        ++r.bottom;
    const auto whole = [&](const gfx::IRect& q) {
        for (int y = q.top; y < q.bottom; ++y)
            for (int x = q.left; x < q.right; ++x)
                if (!opaque(x, y))
                    return false;
        return true;
    };
    // Rounded corners fail the first guess, so each pass trims one pixel from all four sides until
    // no pixel is translucent or a side falls below the minimum.
    while (r.Width() >= kLeastSide && r.Height() >= kLeastSide && !whole(r)) {
        r = {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    }
    return r.Width() >= kLeastSide && r.Height() >= kLeastSide ? r : gfx::IRect{};
}

bool CachedPicture::Keep() {
    // Must come before the surface is released, because it reads the pixels back from it.
    opaque_ = FindOpaqueMiddle();
    ring_.clear();
    if (opaque_.IsEmpty()) {
        ring_.push_back({0, 0, width_, height_});
    } else {
        const gfx::Rect all = gfx::Rect::MakeWH(float(width_), float(height_));
        const gfx::Rect hole{float(opaque_.left), float(opaque_.top), float(opaque_.right),
                             float(opaque_.bottom)};
        for (const gfx::Rect& b : gfx::BandsAround(all, hole)) {
            if (!b.IsEmpty()) {
                ring_.push_back({int(b.left), int(b.top), int(b.right), int(b.bottom)});
            }
        }
    }
    image_ = surface_ != nullptr ? surface_->MakeImageSnapshot() : nullptr;
    surface_.reset();
    if (image_ == nullptr) {
        return false;
    }
    key_ = making_;
    return true;
}

void CachedPicture::Blit(gfx::Canvas& canvas) {
    const int x = int(wholeX_), y = int(wholeY_);
    // A software rasteriser blends an image's pixels at many times the cost of copying them.
    if (!opaque_.IsEmpty()) {
        canvas.CopyImagePixels(image_.get(), opaque_, x + opaque_.left, y + opaque_.top);
    }
    canvas.BlendImagePixels(image_.get(), ring_.data(), int(ring_.size()), x, y);
}

} // namespace qvskia
