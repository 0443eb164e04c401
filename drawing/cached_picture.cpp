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
#include "gfx/shader.h"
#include "gfx/surface.h"
#include "gfx/vertices.h"

namespace qvskia {

CachedPicture::CachedPicture() = default;
CachedPicture::~CachedPicture() = default;

bool CachedPicture::Prepare(gfx::Canvas& canvas, const gfx::Rect& bounds, float key, gfx::Canvas** target) {
    *target = nullptr;
    const gfx::Matrix& m = canvas.GetTotalMatrix();
    const float scale = m[gfx::Matrix::kScaleX];
    if (!m.IsScaleTranslate() || scale != m[gfx::Matrix::kScaleY] || !(scale > 0) ||
        canvas.Context() == nullptr || bounds.IsEmpty()) {
        return false;
    }
    const gfx::Point corner = m.MapPoint(bounds.left, bounds.top);
    if (!std::isfinite(corner.x) || !std::isfinite(corner.y)) {
        return false;
    }
    wholeX_ = std::floor(corner.x);
    wholeY_ = std::floor(corner.y);
    const Key k{canvas.Context()->Id(), scale, bounds.Width(), bounds.Height(), corner.x - wholeX_,
                corner.y - wholeY_,     key};
    if (k == key_ && image_ != nullptr) {
        return true;
    }
    key_ = {};
    image_.reset();
    opaque_ = {};
    ring_.reset();
    paint_ = gfx::Paint();
    width_ = int(std::ceil(k.width * scale + k.fracX));
    height_ = int(std::ceil(k.height * scale + k.fracY));
    surface_ = gfx::Surface::MakeRenderTarget(canvas.Context(),
                                              gfx::ImageInfo::Make(width_, height_, gfx::kN32_ColorType));
    if (surface_ == nullptr) {
        return false;
    }
    gfx::Canvas* c = surface_->GetCanvas();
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
    while (r.Width() >= kLeastSide && r.Height() >= kLeastSide && !whole(r)) {
        r = {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    }
    return r.Width() >= kLeastSide && r.Height() >= kLeastSide ? r : gfx::IRect{};
}

namespace {

// Quads over the bands of the image around its opaque middle, whole pixels each.
std::shared_ptr<gfx::Vertices> RingAround(int width, int height, const gfx::IRect& middle) {
    const gfx::Rect all = gfx::Rect::MakeWH(float(width), float(height));
    const gfx::Rect hole{float(middle.left), float(middle.top), float(middle.right), float(middle.bottom)};
    gfx::Point corners[16];
    std::uint16_t indices[24];
    int quads = 0;
    for (const gfx::Rect& b : gfx::BandsAround(all, hole)) {
        if (b.IsEmpty()) {
            continue;
        }
        gfx::Point* q = &corners[quads * 4];
        q[0] = {b.left, b.top}, q[1] = {b.right, b.top}, q[2] = {b.left, b.bottom},
        q[3] = {b.right, b.bottom};
        const std::uint16_t o = std::uint16_t(quads * 4);
        const std::uint16_t tri[6] = {o,
                                      std::uint16_t(o + 1),
                                      std::uint16_t(o + 2),
                                      std::uint16_t(o + 1),
                                      std::uint16_t(o + 3),
                                      std::uint16_t(o + 2)};
        std::copy(tri, tri + 6, &indices[quads * 6]);
        ++quads;
    }
    return quads == 0 ? nullptr
                      : gfx::Vertices::MakeCopy(gfx::Vertices::Mode::kTriangles, quads * 4, corners, nullptr,
                                                quads * 6, indices);
}

} // namespace

bool CachedPicture::Keep() {
    opaque_ = FindOpaqueMiddle();
    ring_ = opaque_.IsEmpty() ? nullptr : RingAround(width_, height_, opaque_);
    if (ring_ == nullptr) {
        opaque_ = {};
    }
    image_ = surface_ != nullptr ? surface_->MakeImageSnapshot() : nullptr;
    surface_.reset();
    if (image_ == nullptr) {
        return false;
    }
    paint_.SetAlphaf(1);
    paint_.SetAntiAlias(false); // whole pixels onto whole pixels
    paint_.shader = image_->MakeShader(gfx::TileMode::kClamp, gfx::TileMode::kClamp, gfx::SamplingOptions());
    key_ = making_;
    return true;
}

void CachedPicture::Blit(gfx::Canvas& canvas) {
    canvas.Save();
    canvas.SetMatrix(gfx::Matrix::Translate(wholeX_, wholeY_));
    if (ring_ == nullptr) {
        canvas.DrawRect(gfx::Rect::MakeWH(float(width_), float(height_)), paint_);
    } else {
        // A software rasteriser blends an image's pixels at many times the cost of copying them.
        canvas.CopyImagePixels(image_.get(), opaque_, int(wholeX_) + opaque_.left,
                               int(wholeY_) + opaque_.top);
        canvas.DrawVertices(ring_.get(), gfx::BlendMode::kSrcOver, paint_);
    }
    canvas.Restore();
}

} // namespace qvskia
