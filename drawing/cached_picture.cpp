#include "drawing/cached_picture.h"

#include <cmath>

#include "gfx/canvas.h"
#include "gfx/gpu_context.h"
#include "gfx/image.h"
#include "gfx/matrix.h"
#include "gfx/shader.h"
#include "gfx/surface.h"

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

bool CachedPicture::Keep() {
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
    canvas.DrawRect(gfx::Rect::MakeWH(float(width_), float(height_)), paint_);
    canvas.Restore();
}

} // namespace qvskia
