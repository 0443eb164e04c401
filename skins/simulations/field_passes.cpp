/*
 * Runs runtime effects as full passes and turns view geometry and touch input into the values
 * field simulations read. Both effect-filling helpers build their paint before touching the
 * target, so a builder that yields no shader leaves the pixels as they were. Surface snapshots go
 * into a builder as children, which has to happen before that builder is handed to a pass.
 */
#include "skins/simulations/field_passes.h"

#include "skins/framework/skin_gpu_helpers.h"

#include "gfx/paint.h"

#include <algorithm>

namespace qvskia::field {

namespace {

// The builder's shader as a replacing paint; false when no shader could be made.
bool MakeEffectPaint(const gfx::RuntimeEffectBuilder& builder, gfx::Paint* paint) {
    std::shared_ptr<gfx::Shader> shader = builder.MakeShader();
    if (!shader)
        return false;
    paint->SetShader(std::move(shader));
    paint->SetBlendMode(gfx::BlendMode::kSrc);
    return true;
}

} // namespace

bool DrawEffectIntoSurface(gfx::Surface& surface, const gfx::RuntimeEffectBuilder& builder) {
    gfx::Paint paint;
    if (!MakeEffectPaint(builder, &paint))
        return false;
    surface.GetCanvas()->DrawPaint(paint);
    return true;
}

bool FillRectWithEffect(gfx::Canvas& canvas, const gfx::Rect& rect, const gfx::RuntimeEffectBuilder& builder) {
    gfx::Paint paint;
    if (!MakeEffectPaint(builder, &paint))
        return false;
    canvas.DrawRect(rect, paint);
    return true;
}

void SetSurfaceChild(gfx::RuntimeEffectBuilder& builder, const char* name, gfx::Surface& surface,
                     int filter) {
    builder.SetChild(name, qvskia::skin::MakeClampedImageShader(surface.MakeImageSnapshot(), filter));
}

void PresentInRoundedRect(gfx::Canvas& canvas, const gfx::Rect& rect, std::shared_ptr<gfx::Shader> shader,
                          gfx::BlendMode mode, bool localOrigin) {
    gfx::Paint paint;
    paint.SetShader(std::move(shader));
    paint.SetBlendMode(mode);
    paint.SetAntiAlias(true);
    canvas.Save();
    canvas.ClipRRect(gfx::RRect::MakeRectXY(rect, kSkinCorner, kSkinCorner), true);
    if (localOrigin) {
        // The clip is set before this shift, so it takes rect in canvas coordinates; Save and
        // Restore keep both from affecting later drawing.
        canvas.Translate(rect.left, rect.top);
        canvas.DrawRect(gfx::Rect::MakeWH(rect.Width(), rect.Height()), paint);
    } else {
        canvas.DrawRect(rect, paint);
    }
    canvas.Restore();
}

FieldSize AspectFieldSize(int longSide, int minShort, float width, float height) {
    const float a = std::max(width, 1.0f), b = std::max(height, 1.0f);
    // With longSide 256 and minShort 96, a 400 by 100 view gives 64 for the short side, raised to
    // 96. A view of zero size counts as 1 by 1 and gets a square field.
    if (a >= b)
        return {longSide, std::max(int(std::lround(float(longSide) * b / a)), minShort)};
    return {std::max(int(std::lround(float(longSide) * a / b)), minShort), longSide};
}

gfx::Rect DeviceRect(const gfx::Canvas& canvas, const gfx::Rect& rect) {
    return canvas.GetTotalMatrix().MapRect(rect);
}

FrameTouch TouchOf(const FrameContext& context) {
    const VisualInputRecord& in = context.input;
    // The values follow the field order of FrameTouch; reordering its floats would swap them
    // without a compile error.
    return {in.flag != 0, in.touchX, in.touchY, in.touchDX, in.touchDY, in.pressure, in.pressCount};
}

} // namespace qvskia::field
