/*
 * Draws shapes, paths, images and text with OpenGL onto a surface, through a stack of matrix, clip
 * and offscreen layers. A draw takes one of three routes: a batched NanoVG frame for solid and
 * simple gradient paints, a queue of glyph quads, or a direct mesh draw with the canvas's own
 * programs. The two queues belong to the current target, so they are flushed before layers change
 * and before a direct draw that could overlap them. On a flush NanoVG goes first and text second,
 * which is why a shape landing on queued text forces a flush beforehand. Clips and layer bounds
 * are in device pixels; each target subtracts its own origin, and rows are flipped for GL, whose y
 * runs upwards.
 */
#include "gfx/canvas.h"

#include <cmath>
#include <cstring>

#include "gfx/font.h"
#include "gfx/glyph_cache.h"
#include "gfx/gpu_context.h"
#include "gfx/gpu_program.h"
#include "gfx/gpu_texture.h"
#include "gfx/image.h"
#include "gfx/nanovg_api.h"
#include "gfx/path.h"
#include "gfx/path_tessellator.h"
#include "gfx/runtime_effect.h"
#include "gfx/shader.h"
#include "gfx/surface.h"
#include "gfx/vertices.h"

namespace gfx {

namespace {

// Texels in the strip baked for a linear gradient. A texel is sampled at its centre, so the first
// stands for t = 0.5 / 256 and the last for 255.5 / 256.
constexpr int kRampWidth = 256;
constexpr int kRadialImageSize = 128;
// Layout of a queued glyph vertex: position (2), atlas coordinate (2), premultiplied colour (4).
// The attribute offsets in FlushText and the insert in DrawSimpleText must change together with
// this number.
constexpr int kTextFloatsPerVertex = 8;
// Beyond this many queued strings the overlap test stops comparing them one by one and uses their
// union, which bounds its cost at the price of some needless flushes.
constexpr size_t kMaxTextRects = 96;
constexpr float kAaPadPixels = 1.5f;

bool IsFloatType(ColorType ct) {
    return ct == ColorType::kRGBA_F16 || ct == ColorType::kRGBA_F32;
}

// Blend factors for premultiplied source colours: source-over adds the source as it is and keeps
// (1 - alpha) of the destination. With alpha 0.25 and a white source the colour written is 0.25,
// so 0.25 + 0.75 x destination results. Modulate drops the source term and multiplies the
// destination by the source colour.
void SetGlBlend(BlendMode mode) {
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    switch (mode) {
    case BlendMode::kSrc:
        glBlendFunc(GL_ONE, GL_ZERO);
        break;
    case BlendMode::kSrcOver:
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        break;
    case BlendMode::kPlus:
        glBlendFunc(GL_ONE, GL_ONE);
        break;
    case BlendMode::kModulate:
        glBlendFunc(GL_ZERO, GL_SRC_COLOR);
        break;
    }
}

// The nine values go up row by row, so GL is asked to transpose them into its column order. A
// location below zero means the linked program has no such uniform, and the call does nothing.
void UploadMatrix(GLint loc, const Matrix& m) {
    if (loc < 0)
        return;
    float v[9];
    for (int i = 0; i < 9; ++i)
        v[i] = m[i];
    glUniformMatrix3fv(loc, 1, GL_TRUE, v);
}

// The matrix's largest scale, 1 when it collapses or is not finite.
float PositiveMaxScale(const Matrix& m) {
    // Callers divide by this result, so a collapsed matrix must not yield zero. The comparison is
    // also false for NaN, which therefore gives 1 as well.
    const float scale = m.GetMaxScale();
    return scale > 0 ? scale : 1.0f;
}

// A stroke width of zero is a hairline: one device pixel at the given scale.
float StrokeWidthOrHairline(const Paint& paint, float scale) {
    // At a scale of 2 a zero width becomes 0.5 local units, which the matrix turns back into one
    // device pixel.
    return paint.strokeWidth > 0 ? paint.strokeWidth : 1.0f / scale;
}

// A matrix that cannot be inverted gives the identity, so a shader still gets usable coordinates.
Matrix InverseOrIdentity(const Matrix& m) {
    Matrix inv;
    return m.Invert(&inv) ? inv : Matrix();
}

// Colour of the gradient at t, held constant outside the first and last stops. Positions must be
// in ascending order, with at least one stop. With stops at 0, 0.5 and 1, t = 0.75 lands in the
// last segment with u = 0.5, halfway between its colours. Two stops at one position make a hard
// edge: t exactly there gets the earlier colour, and just past it the blend starts from the later
// one.
Color4f RampAt(const Shader& s, float t) {
    const auto& pos = s.stopPositions;
    const auto& col = s.stopColors;
    if (t <= pos.front())
        return col.front();
    for (size_t i = 1; i < pos.size(); ++i) {
        if (t <= pos[i]) {
            float span = pos[i] - pos[i - 1];
            float u = span > 0 ? (t - pos[i - 1]) / span : 1.0f;
            const Color4f& a = col[i - 1];
            const Color4f& b = col[i];
            return {a.r + (b.r - a.r) * u, a.g + (b.g - a.g) * u, a.b + (b.b - a.b) * u,
                    a.a + (b.a - a.a) * u};
        }
    }
    return col.back();
}

// Cache key for a baked gradient image: the kind and the stops, without end points, radius or
// paint alpha. Those are applied when the image is drawn, so gradients of different size or
// opacity share one image. Numbers are rounded to four decimals, so stops that differ by less can
// share an image too.
std::string GradientKey(const Shader& s, char kind) {
    std::string key(1, kind);
    for (size_t i = 0; i < s.stopColors.size(); ++i) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.4f:%.4f,%.4f,%.4f,%.4f;", s.stopPositions[i], s.stopColors[i].r,
                      s.stopColors[i].g, s.stopColors[i].b, s.stopColors[i].a);
        key += buf;
    }
    return key;
}

void StoreRgba8(const Color4f& c, unsigned char* rgba) {
    rgba[0] = UnitToByte(c.r);
    rgba[1] = UnitToByte(c.g);
    rgba[2] = UnitToByte(c.b);
    rgba[3] = UnitToByte(c.a);
}

// A plain aliased fill that replaces what it covers.
bool IsOpaqueFill(const Paint& paint) {
    return paint.style == Paint::Style::kFill && !paint.antiAlias && !paint.shader && !paint.blender &&
           (paint.blendMode == BlendMode::kSrcOver || paint.blendMode == BlendMode::kSrc) &&
           paint.color.a == 1.0f && paint.color.r >= 0.0f && paint.color.r <= 1.0f && paint.color.g >= 0.0f &&
           paint.color.g <= 1.0f && paint.color.b >= 0.0f && paint.color.b <= 1.0f;
}

// The pixels whose centres an aliased fill of r covers; empty when an edge lies so near a row or
// column of centres that rounding could decide it.
IRect CoveredPixels(const Rect& r) {
    constexpr float kTie = 1.0f / 512.0f;
    const float edges[4] = {r.left, r.top, r.right, r.bottom};
    for (float e : edges) {
        // Distance of the edge past the nearest pixel centre at or before it, in 0..1. An edge at
        // 10.5 gives 0 and is refused, while an edge at 10 gives 0.5 and is accepted. Very large
        // coordinates are refused too, because floats out there lose the fraction this test
        // depends on.
        const float offCentre = e - 0.5f - std::floor(e - 0.5f);
        if (!std::isfinite(e) || offCentre < kTie || offCentre > 1.0f - kTie || std::abs(e) > 1.0e6f)
            return {};
    }
    // A pixel i has its centre at i + 0.5, so the first covered one is ceil(left - 0.5), and the
    // same formula on the right edge gives the exclusive end. Edges 10.3 and 20.6 give 10 and 21:
    // pixel 20 counts because its centre 20.5 lies before 20.6.
    return {(int)std::ceil(r.left - 0.5f), (int)std::ceil(r.top - 0.5f), (int)std::ceil(r.right - 0.5f),
            (int)std::ceil(r.bottom - 0.5f)};
}

NVGcolor ToNvg(const Color4f& c, float alpha) {
    return nvgRGBAf(c.r, c.g, c.b, c.a * alpha);
}

// Sets the effect's declared uniforms from their bytes; uniforms the compiler dropped are skipped.
void UploadEffectUniforms(GpuProgram& prog, const RuntimeEffect& fx,
                          const std::vector<unsigned char>& bytes) {
    for (const RuntimeEffect::Uniform& u : fx.Uniforms()) {
        const GLint loc = prog.Location(u.name);
        // Offsets and sizes are in bytes. A uniform at offset 12 with size 8 needs at least 20
        // bytes of data; when the block is shorter the uniform is left as the program has it,
        // instead of reading past the end.
        if (loc < 0 || u.offset + u.size > bytes.size())
            continue;
        const void* p = bytes.data() + u.offset;
        const auto* f = static_cast<const GLfloat*>(p);
        const auto* iv = static_cast<const GLint*>(p);
        using T = RuntimeEffect::UniformType;
        // Matrices are passed on without a transpose, so their bytes must already be in GL's
        // column order, unlike those that go through UploadMatrix.
        switch (u.type) {
        case T::kFloat:
            glUniform1fv(loc, u.count, f);
            break;
        case T::kFloat2:
            glUniform2fv(loc, u.count, f);
            break;
        case T::kFloat3:
            glUniform3fv(loc, u.count, f);
            break;
        case T::kFloat4:
            glUniform4fv(loc, u.count, f);
            break;
        case T::kFloat2x2:
            glUniformMatrix2fv(loc, u.count, GL_FALSE, f);
            break;
        case T::kFloat3x3:
            glUniformMatrix3fv(loc, u.count, GL_FALSE, f);
            break;
        case T::kFloat4x4:
            glUniformMatrix4fv(loc, u.count, GL_FALSE, f);
            break;
        case T::kInt:
            glUniform1iv(loc, u.count, iv);
            break;
        case T::kInt2:
            glUniform2iv(loc, u.count, iv);
            break;
        case T::kInt3:
            glUniform3iv(loc, u.count, iv);
            break;
        case T::kInt4:
            glUniform4iv(loc, u.count, iv);
            break;
        }
    }
}

} // namespace

// Something that can be drawn into: the surface itself or a layer's framebuffer. A device pixel
// (x, y) sits at (x - originX, y - originY) from the target's top-left corner, and its GL row is
// height - 1 - (y - originY).
struct Canvas::Target {
    GLuint fbo = 0;
    int width = 0, height = 0;
    int originX = 0, originY = 0; // device position of the target's top-left pixel
    // The surface must be told through PrepareForWrite before its pixels change; layers have no
    // such step.
    bool isBase = false;
    bool floatPrecision = false;
    bool stencilUnclear = false; // a layer's stencil not yet cleared for its first stencilled draw
};

// An offscreen target that PopLayer composites into the target below. An alpha layer starts
// transparent and is laid over with a constant opacity. A clip layer starts as a copy of what is
// below and replaces it inside a rounded rectangle, which is how clips that a scissor cannot
// express are made.
struct Canvas::Layer {
    enum class Kind { kAlpha, kClip };
    Kind kind = Kind::kAlpha;
    Target target;
    GLuint texture = 0, fbo = 0, stencil = 0;
    // Device pixels the layer covers; the texture has exactly this size.
    IRect bounds;
    IRect outerClip; // the clip when the layer was pushed: the composite stays inside it
    float alpha = 1;
    // Set for clip layers only, in the local coordinates that clipMatrix maps to the device,
    // because the canvas matrix may have changed by the time the layer is composited.
    RRect clip;
    Matrix clipMatrix;
    bool antiAlias = true;
    bool copyPending = false; // a clip layer whose copy of the pixels below is not made yet
    // Expires together with the GL context, after which the names above mean nothing and must not
    // be passed to glDelete.
    std::weak_ptr<void> alive;

    ~Layer() {
        if (alive.expired())
            return;
        if (fbo)
            glDeleteFramebuffers(1, &fbo);
        if (stencil)
            glDeleteRenderbuffers(1, &stencil);
        if (texture)
            glDeleteTextures(1, &texture);
    }
};

// The canvas borrows the surface and the context and keeps just a weak token of the latter, so
// that its destructor can tell whether the context is still there.
Canvas::Canvas(Surface* surface, GpuContext* ctx) : surface_(surface), ctx_(ctx), alive_(ctx->AliveToken()) {
    base_ = std::make_unique<Target>();
    base_->fbo = surface->Framebuffer();
    base_->width = surface->Width();
    base_->height = surface->Height();
    base_->isBase = true;
    base_->floatPrecision = IsFloatType(surface->Info().colorType);
    clip_ = {0, 0, surface->Width(), surface->Height()};
}

Canvas::~Canvas() {
    // A canvas that outlives its context has nothing left to draw into.
    if (ctx_ && !alive_.expired()) {
        // Queued drawing exists only in this object and in the open NanoVG frame, so it has to
        // reach the surface before the context is told that the canvas is gone.
        FlushPending();
        ctx_->CanvasDestroyed(this);
    }
}

// ---- state ----

int Canvas::Save() {
    // Taken before the push, so handing the returned value to RestoreToCount undoes this Save and
    // the ones after it.
    const int count = GetSaveCount();
    saves_.push_back({matrix_, clip_, layers_.size()});
    return count;
}

// Saves the state, then redirects drawing into a transparent layer that the matching Restore lays
// over with alpha / 255, values above 255 counting as opaque. Without bounds the layer covers the
// current clip.
int Canvas::SaveLayerAlpha(const Rect* bounds, unsigned alpha) {
    const int count = Save();
    // A layer with bounds covers them whatever the clip, so that its pixels do not depend on how
    // much of it a frame redraws.
    const IRect b = bounds ? TargetExtent().Intersect(IRect::RoundOut(matrix_.MapRect(*bounds))) : clip_;
    const IRect inner = clip_.Intersect(b);
    // With nothing visible no layer is made. The empty clip suppresses the drawing inside, and
    // since the saved layer count equals the present one, Restore has only the state to put back.
    if (inner.IsEmpty()) {
        clip_ = {};
        return count;
    }
    // Kept from before AllocateLayer, which replaces clip_ with the layer's bounds. Bounds may
    // reach past the clip, so without this the composite would write pixels the caller had clipped
    // away.
    const IRect outer = clip_;
    Layer& layer = AllocateLayer(b, true);
    layer.kind = Layer::Kind::kAlpha;
    layer.alpha = std::min(alpha, 255u) / 255.0f;
    layer.outerClip = outer;
    clip_ = inner;
    return count;
}

IRect Canvas::TargetExtent() {
    const Target& t = CurrentTarget();
    return {t.originX, t.originY, t.originX + t.width, t.originY + t.height};
}

// Pushes a layer of the given device bounds, reusing a spare one when possible, and makes its
// bounds the clip. The caller sets outerClip afterwards and narrows clip_ again. With clearColour
// false a reused texture still holds old pixels, so the caller must arrange for them to be
// overwritten, as the pending copy of a clip layer does.
Canvas::Layer& Canvas::AllocateLayer(const IRect& b, bool clearColour) {
    Activate();
    // What is queued was positioned for the present target and must be drawn there before a new
    // layer becomes the current one.
    FlushPending();
    const bool fp = base_->floatPrecision;
    std::unique_ptr<Layer> layer;
    for (size_t i = 0; i < spareLayers_.size(); ++i) {
        const Target& spare = spareLayers_[i]->target;
        // Only the size and precision must match, since the position is just an origin that is set
        // anew. A spare of 200 x 100 made at (0, 0) serves equally at (50, 30).
        if (spare.width == b.Width() && spare.height == b.Height() && spare.floatPrecision == fp) {
            layer = std::move(spareLayers_[i]);
            spareLayers_.erase(spareLayers_.begin() + (long)i);
            break;
        }
    }
    if (!layer) {
        layer = std::make_unique<Layer>();
        layer->alive = ctx_->AliveToken();
        glGenTextures(1, &layer->texture);
        glBindTexture(GL_TEXTURE_2D, layer->texture);
        // Layers follow the precision of the surface, so drawing into a float surface loses
        // nothing on its way through a layer.
        glTexImage2D(GL_TEXTURE_2D, 0, fp ? GL_RGBA32F : GL_RGBA8, b.Width(), b.Height(), 0, GL_RGBA,
                     fp ? GL_FLOAT : GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffers(1, &layer->fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, layer->fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, layer->texture, 0);
        glGenRenderbuffers(1, &layer->stencil);
        glBindRenderbuffer(GL_RENDERBUFFER, layer->stencil);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, b.Width(), b.Height());
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                  layer->stencil);
        layer->target = {layer->fbo, b.Width(), b.Height(), 0, 0, false, fp};
    }
    layer->bounds = b;
    layer->kind = Layer::Kind::kAlpha;
    layer->alpha = 1;
    layer->target.originX = b.left;
    layer->target.originY = b.top;
    layer->copyPending = false;
    glBindFramebuffer(GL_FRAMEBUFFER, layer->fbo);
    // glClear obeys the scissor and the colour mask, so both are opened up first; otherwise a
    // leftover from an earlier draw would leave part of a reused texture uncleared.
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    if (clearColour) {
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // Most layers never fill a path through the stencil: it is cleared before the first that does.
    layer->target.stencilUnclear = true;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    layers_.push_back(std::move(layer));
    clip_ = b;
    return *layers_.back();
}

void Canvas::PushClipLayer(const RRect& rr, bool antiAlias, const Matrix& m) {
    // Only what the clip shows: a partial frame copies and composites no more than it redraws.
    const IRect b = clip_.Intersect(IRect::RoundOut(m.MapRect(rr.rect)));
    const IRect inner = clip_.Intersect(b);
    if (inner.IsEmpty()) {
        clip_ = {};
        return;
    }
    const IRect outer = clip_;
    // The layer starts as a copy of what is below, so that every blend mode behaves as if drawn
    // directly; the restore puts back the inside of the rounded rectangle only. The copy waits for
    // the first draw: a first clear of the whole layer makes it unneeded. A clip layer below
    // that waits too gets its copy now, since this one copies from it.
    CopyParentIntoLayer();
    Layer& l = AllocateLayer(b, false);
    l.outerClip = outer;
    l.kind = Layer::Kind::kClip;
    l.clip = rr;
    l.clipMatrix = m;
    l.antiAlias = antiAlias;
    l.copyPending = true;
    clip_ = inner;
}

void Canvas::Restore() {
    if (saves_.empty())
        return;
    SaveRecord rec = saves_.back();
    saves_.pop_back();
    // One Save can cover several layers, because a clip pushes one without saving. After Save and
    // two rounded clips the record holds the earlier count, and both layers are composited here,
    // newest first, each into the one below it.
    while (layers_.size() > rec.layerCount)
        PopLayer();
    matrix_ = rec.matrix;
    clip_ = rec.clip;
}

void Canvas::RestoreToCount(int count) {
    while (GetSaveCount() > std::max(count, 0))
        Restore();
}

void Canvas::Translate(float dx, float dy) {
    matrix_.PreConcat(Matrix::Translate(dx, dy));
}
void Canvas::Scale(float sx, float sy) {
    matrix_.PreConcat(Matrix::Scale(sx, sy));
}
void Canvas::Rotate(float degrees) {
    matrix_.PreConcat(Matrix::RotateDeg(degrees));
}
void Canvas::Concat(const Matrix& m) {
    matrix_.PreConcat(m);
}
void Canvas::SetMatrix(const Matrix& m) {
    matrix_ = m;
}

// Under scale and translation the clip just shrinks to whole pixels and antiAlias has no effect. A
// rotated or skewed rectangle cannot be held as a device rectangle, so it becomes a clip layer
// with zero radii.
void Canvas::ClipRect(const Rect& r, bool antiAlias) {
    if (matrix_.IsScaleTranslate()) {
        clip_ = clip_.Intersect(IRect::Round(matrix_.MapRect(r)));
        return;
    }
    PushClipLayer(RRect::MakeRectXY(r, 0, 0), antiAlias, matrix_);
}

void Canvas::ClipRRect(const RRect& rr, bool antiAlias) {
    // Only an aliased plain rectangle takes the cheap route here. An antialiased one goes through
    // a layer so that its fractional edges are blended, unlike the same request made through
    // ClipRect.
    if (rr.IsRect() && matrix_.IsScaleTranslate() && !antiAlias) {
        ClipRect(rr.rect, false);
        return;
    }
    Activate();
    FlushPending();
    PushClipLayer(rr, antiAlias, matrix_);
}

Rect Canvas::ClipDeviceRect() const {
    return Rect{(float)clip_.left, (float)clip_.top, (float)clip_.right, (float)clip_.bottom};
}

// ---- targets and flushing ----

void Canvas::Activate() {
    ctx_->SetActiveCanvas(this);
}

// The topmost layer or the surface. Both draw queues refer to whatever this returns when they are
// flushed, so layers_ may be pushed or popped only after FlushPending.
Canvas::Target& Canvas::CurrentTarget() {
    return layers_.empty() ? *base_ : layers_.back()->target;
}

void Canvas::CopyParentIntoLayer() {
    if (layers_.empty() || !layers_.back()->copyPending)
        return;
    Layer& l = *layers_.back();
    // Lowered first: the copy is owed once, and repeating it later would overwrite what has been
    // drawn into the layer since.
    l.copyPending = false;
    Target& parent = layers_.size() > 1 ? layers_[layers_.size() - 2]->target : *base_;
    if (parent.isBase)
        surface_->PrepareForWrite(false);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, parent.fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, l.fbo);
    glDisable(GL_SCISSOR_TEST);
    const IRect& b = l.bounds;
    const int px = b.left - parent.originX, py = b.top - parent.originY;
    const int w = b.Width(), h = b.Height();
    // Same size on both sides, with the source rows flipped to GL's order. For a parent 100 high
    // and a layer 20 high starting 10 below the parent's top, the source rows are 70 to 90.
    glBlitFramebuffer(px, parent.height - (py + h), px + w, parent.height - py, 0, 0, w, h,
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, l.fbo);
}

void Canvas::ClearStencilFor(Target& t) {
    if (!t.stencilUnclear)
        return;
    // Done once for each use of a layer. Later path fills rely on the stencil being zero where
    // nothing has been marked, and the cover pass leaves it so.
    t.stencilUnclear = false;
    glDisable(GL_SCISSOR_TEST);
    glStencilMask(0xFF);
    glClearStencil(0);
    glClear(GL_STENCIL_BUFFER_BIT);
}

// Every step that draws into a target through a framebuffer bind here also settles what the target
// is owed: a clip layer on top gets its delayed copy, and the surface is told of the write. Since
// this rebinds framebuffers, code that needs a separate read framebuffer must bind it after this
// call.
void Canvas::BindTarget(Target& t) {
    if (!layers_.empty() && &t == &layers_.back()->target)
        CopyParentIntoLayer();
    if (t.isBase)
        surface_->PrepareForWrite(false);
    glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    glViewport(0, 0, t.width, t.height);
}

void Canvas::SetScissorGl(const IRect& device) {
    const Target& t = CurrentTarget();
    const int x = device.left - t.originX, y = device.top - t.originY;
    glEnable(GL_SCISSOR_TEST);
    // GL measures the scissor from the bottom. In a target 100 high a rectangle at top 10 with
    // height 20 starts at row 100 - 30 = 70. Sizes are held at zero or more because GL rejects
    // negative ones.
    glScissor(x, t.height - (y + device.Height()), std::max(device.Width(), 0), std::max(device.Height(), 0));
}

void Canvas::FlushNanoVg() {
    if (!nvgOpen_)
        return;
    BindTarget(CurrentTarget());
    ClearStencilFor(CurrentTarget()); // concave fills and strokes count coverage in the stencil
    SetScissorGl(nvgClipUnion_);      // the pixels the batch may touch: the union of its clips
    nvgEndFrame(ctx_->Nvg());
    glDisable(GL_SCISSOR_TEST);
    ctx_->CountDrawCall();
    nvgOpen_ = false;
}

// Draws the queued glyph quads in one call. They share one scissor and one blend mode, which
// DrawSimpleText ensures by flushing when either changes, and their colours are per vertex, so
// strings of different colours still batch.
void Canvas::FlushText() {
    if (textVertices_.empty())
        return;
    Target& t = CurrentTarget();
    BindTarget(t);
    GpuProgram* prog = ctx_->TextProgram();
    glUseProgram(prog->id);
    glUniform2f(prog->Location("qv_targetSize"), (float)t.width, (float)t.height);
    glUniform1i(prog->Location("qv_atlas"), 0);
    glUniform1i(prog->Location("qv_modulate"), textBlend_ == BlendMode::kModulate ? 1 : 0);
    glActiveTexture(GL_TEXTURE0);
    // A sampler object left on the unit would override the atlas texture's own filtering.
    glBindSampler(0, 0);
    glBindTexture(GL_TEXTURE_2D, ctx_->Glyphs().Texture());
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    SetGlBlend(textBlend_);
    SetScissorGl(textScissor_);
    glBindVertexArray(ctx_->StreamVao());
    glBindBuffer(GL_ARRAY_BUFFER, ctx_->StreamBuffer());
    StreamBufferData(GL_ARRAY_BUFFER, textVertices_.size() * sizeof(float), textVertices_.data());
    const GLsizei stride = kTextFloatsPerVertex * sizeof(float);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride, (void*)0);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, (void*)(2 * sizeof(float)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, stride, (void*)(4 * sizeof(float)));
    glDrawArrays(GL_TRIANGLES, 0, (GLsizei)(textVertices_.size() / kTextFloatsPerVertex));
    ctx_->CountDrawCall();
    // The vertex array is shared with the mesh draws, which set up attributes 0 and 1 only. Left
    // enabled, attribute 2 would go on reading the stream buffer with the text stride, past the
    // end of a smaller mesh.
    glDisableVertexAttribArray(2);
    glBindVertexArray(0);
    glDisable(GL_SCISSOR_TEST);
    glBindTexture(GL_TEXTURE_2D, 0);
    glUseProgram(0);
    textVertices_.clear();
    textBounds_.clear();
}

void Canvas::FlushPending() {
    // Queued NanoVG drawing never overlaps queued text that came before it, so NanoVG goes first.
    FlushNanoVg();
    FlushText();
}

// Tells whether a rectangle in target pixels touches queued text. The answer may be a false yes,
// which costs a flush, but must not be a false no, or a shape would end up beneath text that it
// should cover.
bool Canvas::QueuedTextMeets(const Rect& r) const {
    if (textVertices_.empty())
        return false;
    if (textBounds_.size() >= kMaxTextRects)
        return textUnion_.Intersects(r);
    for (const Rect& b : textBounds_)
        if (b.Intersects(r))
            return true;
    return false;
}

// For draws that go out at once but can leave the queues waiting: order matters only where pixels
// meet. When something does meet, both queues go, since sending text alone could put it beneath
// queued shapes that came before it.
void Canvas::FlushPendingOver(const Rect& r) {
    if ((nvgOpen_ && nvgBounds_.Intersects(r)) || QueuedTextMeets(r))
        FlushPending();
}

void Canvas::Flush() {
    FlushPending();
}

// ---- NanoVG route ----

bool Canvas::NanoVgCanDraw(const Paint& paint) const {
    if (paint.blender)
        return false;
    if (!paint.shader)
        return true;
    const Shader& s = *paint.shader;
    if (s.GetKind() != Shader::Kind::kLinearGradient && s.GetKind() != Shader::Kind::kRadialGradient)
        return false;
    return s.tileX == TileMode::kClamp && s.localMatrix.IsIdentity();
}

// Opens a NanoVG frame or joins the open one, then sets clip and transform for one shape. The
// bounds are in target pixels, like those kept for text. Calls to this, the paint and the path
// must come in that order, as DrawPathNanoVg makes them.
void Canvas::BeginNanoVg(const Rect& deviceBounds) {
    Activate();
    // NanoVG is drawn before text on a flush, so text already queued beneath this shape has to be
    // sent first. That closes the open frame too, and a new one starts below.
    if (QueuedTextMeets(deviceBounds))
        FlushPending();
    if (!nvgOpen_) {
        Target& t = CurrentTarget();
        BindTarget(t);
        nvgBeginFrame(ctx_->Nvg(), (float)t.width, (float)t.height, 1.0f);
        nvgOpen_ = true;
        nvgClipUnion_ = clip_;
        nvgBounds_ = deviceBounds;
    } else {
        nvgBounds_ = nvgBounds_.Union(deviceBounds);
        nvgClipUnion_ = {std::min(nvgClipUnion_.left, clip_.left), std::min(nvgClipUnion_.top, clip_.top),
                         std::max(nvgClipUnion_.right, clip_.right),
                         std::max(nvgClipUnion_.bottom, clip_.bottom)};
    }
    NVGcontext* vg = ctx_->Nvg();
    const Target& t = CurrentTarget();
    // NanoVG transforms the scissor by the current matrix, so the device clip is set while the
    // transform is the identity and the canvas matrix follows. In the other order a scale of 2
    // would double the clip.
    nvgResetTransform(vg);
    nvgScissor(vg, (float)(clip_.left - t.originX), (float)(clip_.top - t.originY), (float)clip_.Width(),
               (float)clip_.Height());
    const Matrix& m = matrix_;
    // NanoVG takes the matrix column by column (a, b, c, d, e, f), hence the y skew before the x
    // skew. The target's origin is taken off the translation, so shapes land in the layer's own
    // pixels.
    nvgTransform(vg, m[Matrix::kScaleX], m[Matrix::kSkewY], m[Matrix::kSkewX], m[Matrix::kScaleY],
                 m[Matrix::kTransX] - (float)t.originX, m[Matrix::kTransY] - (float)t.originY);
}

void Canvas::ApplyNanoVgPaint(const Paint& paint, bool stroke) {
    NVGcontext* vg = ctx_->Nvg();
    nvgShapeAntiAlias(vg, paint.antiAlias ? 1 : 0);
    switch (paint.blendMode) {
    case BlendMode::kSrc:
        nvgGlobalCompositeBlendFunc(vg, NVG_ONE, NVG_ZERO);
        break;
    case BlendMode::kSrcOver:
        nvgGlobalCompositeBlendFunc(vg, NVG_ONE, NVG_ONE_MINUS_SRC_ALPHA);
        break;
    case BlendMode::kPlus:
        nvgGlobalCompositeBlendFunc(vg, NVG_ONE, NVG_ONE);
        break;
    case BlendMode::kModulate:
        nvgGlobalCompositeBlendFunc(vg, NVG_ZERO, NVG_SRC_COLOR);
        break;
    }
    auto setPaint = [&](NVGpaint p) { stroke ? nvgStrokePaint(vg, p) : nvgFillPaint(vg, p); };
    const float alpha = paint.color.a;
    if (!paint.shader) {
        NVGcolor c = nvgRGBAf(paint.color.r, paint.color.g, paint.color.b, paint.color.a);
        stroke ? nvgStrokeColor(vg, c) : nvgFillColor(vg, c);
        return;
    }
    const Shader& s = *paint.shader;
    const size_t n = s.stopColors.size();
    if (s.GetKind() == Shader::Kind::kLinearGradient) {
        const float dx = s.p1.x - s.p0.x, dy = s.p1.y - s.p0.y;
        // With two stops NanoVG's own gradient is exact once the end points are moved to the
        // stops. From x = 0 to 100 with stops at 0.25 and 0.75 it runs from 25 to 75 and clamps
        // outside. Any other count uses a baked strip.
        if (n == 2) {
            const float t0 = s.stopPositions[0], t1 = s.stopPositions[1];
            setPaint(nvgLinearGradient(vg, s.p0.x + dx * t0, s.p0.y + dy * t0, s.p0.x + dx * t1,
                                       s.p0.y + dy * t1, ToNvg(s.stopColors[0], alpha),
                                       ToNvg(s.stopColors[1], alpha)));
            return;
        }
        const int image = ctx_->GradientImage(GradientKey(s, 'L'), kRampWidth, 1, [&](unsigned char* ramp) {
            for (int i = 0; i < kRampWidth; ++i) {
                Color4f c = RampAt(s, (i + 0.5f) / kRampWidth);
                StoreRgba8(c, &ramp[i * 4]);
            }
        });
        // The strip is laid along the gradient line by its length and angle. The lower limit keeps
        // the pattern from having zero length when both end points coincide.
        const float len = std::max(std::sqrt(dx * dx + dy * dy), 1e-6f);
        setPaint(nvgImagePattern(vg, s.p0.x, s.p0.y, len, 1.0f, std::atan2(dy, dx), image, alpha));
        return;
    }
    // Radial.
    if (n == 2) {
        setPaint(nvgRadialGradient(vg, s.p0.x, s.p0.y, s.radius * s.stopPositions[0],
                                   s.radius * s.stopPositions[1], ToNvg(s.stopColors[0], alpha),
                                   ToNvg(s.stopColors[1], alpha)));
        return;
    }
    const int image = ctx_->GradientImage(
        GradientKey(s, 'R'), kRadialImageSize, kRadialImageSize, [&](unsigned char* disc) {
            for (int y = 0; y < kRadialImageSize; ++y)
                for (int x = 0; x < kRadialImageSize; ++x) {
                    // Texel centres mapped to -1..1 across the square, so the distance from the
                    // middle is t and 1 lies on the circle that touches the sides. The corners
                    // reach about 1.41, and RampAt holds the last colour past the last stop.
                    const float u = (x + 0.5f) / kRadialImageSize * 2 - 1,
                                v = (y + 0.5f) / kRadialImageSize * 2 - 1;
                    Color4f c = RampAt(s, std::sqrt(u * u + v * v));
                    unsigned char* p = &disc[((size_t)y * kRadialImageSize + x) * 4];
                    StoreRgba8(c, p);
                }
        });
    setPaint(nvgImagePattern(vg, s.p0.x - s.radius, s.p0.y - s.radius, 2 * s.radius, 2 * s.radius, 0, image,
                             alpha));
}

Path& Canvas::ScratchPath() {
    shapePath_.Reset(); // keeps its storage: shapes drawn every frame allocate nothing once warm
    return shapePath_;
}

// Replays a path into NanoVG's current path in local coordinates while gathering each contour's
// points to find its direction. Move and line use one point, a quadratic two, a cubic three and a
// close none; pi must advance by just that much or the following verbs read the wrong points.
void Canvas::NanoVgPath(const Path& path) {
    NVGcontext* vg = ctx_->Nvg();
    const auto& pts = path.Points();
    size_t pi = 0;
    // NanoVG forces every contour to one winding unless told otherwise; keep the orientation of each
    // contour relative to the first, so that inner contours of opposite direction stay holes.
    double firstArea = 0;
    bool haveFirst = false;
    std::vector<Point>& contour = contourScratch_;
    contour.clear();
    auto finishContour = [&]() {
        // Fewer than three points enclose nothing, so such a contour gets no winding and does not
        // serve as the reference for the others.
        if (contour.size() < 3) {
            contour.clear();
            return;
        }
        double area = 0;
        for (size_t i = 0; i < contour.size(); ++i) {
            const Point& a = contour[i];
            const Point& b = contour[(i + 1) % contour.size()];
            // Shoelace sum, twice the signed area; only the sign is used, and curve control points
            // stand in for the curve. The square (0,0), (10,0), (10,10), (0,10) gives 200, and
            // walked the other way -200, which makes it a hole when the first one was positive.
            area += (double)a.x * b.y - (double)b.x * a.y;
        }
        if (!haveFirst) {
            firstArea = area;
            haveFirst = true;
        } else {
            nvgPathWinding(vg, (area > 0) == (firstArea > 0) ? NVG_SOLID : NVG_HOLE);
        }
        contour.clear();
    };
    for (Path::Verb v : path.Verbs()) {
        switch (v) {
        case Path::Verb::kMove:
            // The winding call applies to NanoVG's latest contour, so the finished contour must be
            // settled before the next move starts another one.
            finishContour();
            nvgMoveTo(vg, pts[pi].x, pts[pi].y);
            contour.push_back(pts[pi]);
            pi += 1;
            break;
        case Path::Verb::kLine:
            nvgLineTo(vg, pts[pi].x, pts[pi].y);
            contour.push_back(pts[pi]);
            pi += 1;
            break;
        case Path::Verb::kQuad:
            nvgQuadTo(vg, pts[pi].x, pts[pi].y, pts[pi + 1].x, pts[pi + 1].y);
            contour.push_back(pts[pi]);
            contour.push_back(pts[pi + 1]);
            pi += 2;
            break;
        case Path::Verb::kCubic:
            nvgBezierTo(vg, pts[pi].x, pts[pi].y, pts[pi + 1].x, pts[pi + 1].y, pts[pi + 2].x, pts[pi + 2].y);
            contour.push_back(pts[pi]);
            contour.push_back(pts[pi + 1]);
            contour.push_back(pts[pi + 2]);
            pi += 3;
            break;
        case Path::Verb::kClose:
            nvgClosePath(vg);
            break;
        }
    }
    finishContour();
}

void Canvas::DrawPathNanoVg(const Path& path, const Paint& paint) {
    if (ClipIsEmpty() || path.IsEmpty())
        return;
    const bool stroke = paint.style == Paint::Style::kStroke;
    const float width = StrokeWidthOrHairline(paint, PositiveMaxScale(matrix_));
    Rect local = path.Bounds();
    if (stroke) {
        // A generous reach for the stroke: full width where half lies on each side, times the
        // miter limit where corners may be pointed. A width of 4 with limit 4 grows the bounds by
        // 16. Too small a value would hide an overlap with queued text and draw in the wrong
        // order.
        const float grow =
            width * (paint.join == Paint::Join::kMiter ? std::max(paint.miterLimit, 1.0f) : 1.0f);
        local = local.Inset(-grow, -grow);
    }
    // Two device pixels are added for the antialiased fringe before clipping. A shape that falls
    // outside the clip is dropped here, without opening a frame.
    Rect device = matrix_.MapRect(local).Inset(-2, -2).Intersect(ClipDeviceRect());
    if (device.IsEmpty())
        return;
    const Target& t = CurrentTarget();
    device = device.Offset((float)-t.originX, (float)-t.originY);
    BeginNanoVg(device);
    NVGcontext* vg = ctx_->Nvg();
    ApplyNanoVgPaint(paint, stroke);
    nvgBeginPath(vg);
    NanoVgPath(path);
    if (stroke) {
        nvgStrokeWidth(vg, width);
        nvgLineCap(vg, paint.cap == Paint::Cap::kRound    ? NVG_ROUND
                       : paint.cap == Paint::Cap::kSquare ? NVG_SQUARE
                                                          : NVG_BUTT);
        nvgLineJoin(vg, paint.join == Paint::Join::kRound   ? NVG_ROUND
                        : paint.join == Paint::Join::kBevel ? NVG_BEVEL
                                                            : NVG_MITER);
        nvgMiterLimit(vg, paint.miterLimit);
        nvgStroke(vg);
    } else {
        nvgFill(vg);
    }
}

// ---- own programs ----

void Canvas::DrawShapeOwn(const Rect& local, int shape, const RRect& rr, const Paint& paint) {
    const float scale = PositiveMaxScale(matrix_);
    const float pad = (shape != 0 || paint.antiAlias) ? kAaPadPixels / scale : 0.0f;
    const Rect q = local.Inset(-pad, -pad);
    const float pos[8] = {q.left, q.top, q.right, q.top, q.left, q.bottom, q.right, q.bottom};
    int effectiveShape = shape;
    RRect shapeRR = rr;
    // The plain rectangle stage has no soft edges, so an antialiased rectangle borrows the rounded
    // one with zero radii.
    if (shape == 0 && paint.antiAlias) {
        effectiveShape = 1;
        shapeRR = RRect::MakeRectXY(local, 0, 0);
    }
    DrawMeshOwn(pos, nullptr, 4, nullptr, 0, true, effectiveShape, shapeRR, matrix_, paint,
                matrix_.MapRect(q));
}

// The single exit for the canvas's own mesh draws: picks a program, sets uniforms and textures,
// blends or masks as the members eraseBlend_ and stencilPass_ ask, and restores a neutral GL
// state. Positions are in the space that toDevice maps from; deviceBounds must enclose the result,
// since it becomes the scissor and the area a blender copies.
void Canvas::DrawMeshOwn(const float* positions, const float* texCoords, int vertexCount,
                         const uint16_t* indices, int indexCount, bool strip, int shape, const RRect& rr,
                         const Matrix& toDevice, const Paint& paint, const Rect& deviceBounds) {
    if (ClipIsEmpty() || vertexCount <= 0)
        return;
    IRect drawBounds = clip_.Intersect(IRect::RoundOut(deviceBounds));
    if (drawBounds.IsEmpty())
        return;
    Activate();
    // This draw goes out at once, so anything queued earlier must be on the target first, and a
    // blender must find it there when it copies the destination.
    FlushPending();
    Target& t = CurrentTarget();
    BindTarget(t);
    if (stencilPass_ != 0)
        ClearStencilFor(t);

    // Pick the shade stage (the built-in kinds name theirs without building a string).
    const Shader* shader = paint.shader.get();
    std::string key;
    const std::string* stage = &SolidStage();
    if (!shader) {
        key = "solid";
    } else {
        switch (shader->GetKind()) {
        case Shader::Kind::kLinearGradient:
            key = "linear", stage = &LinearGradientStage();
            break;
        case Shader::Kind::kRadialGradient:
            key = "radial", stage = &RadialGradientStage();
            break;
        case Shader::Kind::kImage:
            key = "image", stage = &ImageStage();
            break;
        case Shader::Kind::kRuntime:
            // Runtime effects are told apart by their id, and the blender adds its own part below.
            // Two paints that differ in uniform values alone share one program.
            key = "rt" + std::to_string(shader->effect->UniqueId());
            stage = &shader->effect->TranslatedSource();
            break;
        }
    }
    static const std::string kNoBlender;
    const std::string* blenderStage = &kNoBlender;
    if (paint.blender && paint.blender->effect) {
        key += "|b" + std::to_string(paint.blender->effect->UniqueId());
        blenderStage = &paint.blender->effect->TranslatedSource();
    }
    GpuProgram* prog =
        ctx_->Program(key, CoverageFor(shape, paint.antiAlias), *stage, *blenderStage, nullptr);
    // A program that cannot be had skips the draw and is counted; nothing has been written to the
    // target at this point.
    if (!prog) {
        ++unsupported_;
        return;
    }
    glUseProgram(prog->id);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    UploadMatrix(prog->Location("qv_toTarget"),
                 Matrix::Concat(Matrix::Translate((float)-t.originX, (float)-t.originY), toDevice));
    glUniform2f(prog->Location("qv_targetSize"), (float)t.width, (float)t.height);
    glUniform2f(prog->Location("qv_targetOrigin"), (float)t.originX, (float)t.originY);
    glUniform1i(prog->Location("qv_useTexCoord"), texCoords ? 1 : 0);
    glUniform1i(prog->Location("qv_modulate"),
                !paint.blender && paint.blendMode == BlendMode::kModulate ? 1 : 0);
    glUniform4f(prog->Location("qv_shapeRect"), rr.rect.left, rr.rect.top, rr.rect.right, rr.rect.bottom);
    glUniform2f(prog->Location("qv_shapeRadii"), rr.radiusX, rr.radiusY);

    int unit = 1; // unit 0 holds the destination copy of a blender
    std::vector<int>& usedUnits = unitScratch_;
    usedUnits.clear();
    // Binds a texture and its sampler to the next free unit and notes the unit for the clean-up. A
    // missing texture is replaced by a transparent one, with mipmaps off; otherwise mipmaps are
    // made first when the sampling asks for them.
    auto bindTexture = [&](GLint loc, GpuTexture* texture, TileMode tx, TileMode ty,
                           SamplingOptions sampling) {
        if (!texture)
            sampling.mipmap = MipmapMode::kNone;
        else if (sampling.mipmap != MipmapMode::kNone)
            texture->EnsureMipmaps();
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, texture ? texture->id : ctx_->TransparentTexture());
        ctx_->BindSampler(unit, tx, ty, sampling);
        if (loc >= 0)
            glUniform1i(loc, unit);
        usedUnits.push_back(unit);
        ++unit;
    };
    if (!shader) {
        // A solid colour is premultiplied here with its alpha included, so qv_alpha stays 1. With
        // a shader the paint's alpha goes in qv_alpha and its colour is unused.
        const Color4f c = paint.color.Premul();
        glUniform4f(prog->Location("qv_color"), c.r, c.g, c.b, c.a);
        glUniform1f(prog->Location("qv_alpha"), 1.0f);
    } else {
        glUniform1f(prog->Location("qv_alpha"), paint.color.a);
        UploadMatrix(prog->Location("qv_shaderInverse"), InverseOrIdentity(shader->localMatrix));
        if (shader->GetKind() == Shader::Kind::kLinearGradient ||
            shader->GetKind() == Shader::Kind::kRadialGradient) {
            float colors[Shader::kMaxGradientStops * 4] = {};
            float stops[Shader::kMaxGradientStops] = {};
            const int n = (int)shader->stopColors.size();
            for (int i = 0; i < n; ++i) {
                colors[i * 4] = shader->stopColors[i].r, colors[i * 4 + 1] = shader->stopColors[i].g;
                colors[i * 4 + 2] = shader->stopColors[i].b, colors[i * 4 + 3] = shader->stopColors[i].a;
                stops[i] = shader->stopPositions[i];
            }
            glUniform4fv(prog->Location("qv_stopColors"), Shader::kMaxGradientStops, colors);
            glUniform1fv(prog->Location("qv_stopPositions"), Shader::kMaxGradientStops, stops);
            glUniform1i(prog->Location("qv_stopCount"), n);
            glUniform1i(prog->Location("qv_tile"), (int)shader->tileX);
            glUniform2f(prog->Location("qv_p0"), shader->p0.x, shader->p0.y);
            glUniform2f(prog->Location("qv_p1"), shader->p1.x, shader->p1.y);
            glUniform1f(prog->Location("qv_radius"), shader->radius);
        } else if (shader->GetKind() == Shader::Kind::kImage) {
            auto tex = shader->image->Texture(*ctx_);
            bindTexture(prog->Location("qv_image"), tex.get(), shader->tileX, shader->tileY,
                        shader->sampling);
            glUniform2f(prog->Location("qv_imageSize"), (float)shader->image->Width(),
                        (float)shader->image->Height());
        } else {
            const RuntimeEffect& fx = *shader->effect;
            UploadEffectUniforms(*prog, fx, shader->uniforms);
            for (const RuntimeEffect::Child& c : fx.Children()) {
                // A child that is absent or is not an image still gets a texture, an identity
                // matrix and a size of 1 x 1, so the effect samples transparent instead of
                // whatever an earlier draw left bound.
                const Shader* child =
                    (size_t)c.index < shader->children.size() ? shader->children[c.index].get() : nullptr;
                std::shared_ptr<GpuTexture> tex;
                if (child && child->GetKind() == Shader::Kind::kImage)
                    tex = child->image->Texture(*ctx_);
                if (tex) {
                    bindTexture(prog->Location(c.name), tex.get(), child->tileX, child->tileY,
                                child->sampling);
                    UploadMatrix(prog->Location("qv_cm_" + c.name), InverseOrIdentity(child->localMatrix));
                    glUniform2f(prog->Location("qv_cs_" + c.name), (float)tex->width, (float)tex->height);
                } else {
                    bindTexture(prog->Location(c.name), nullptr, TileMode::kClamp, TileMode::kClamp,
                                SamplingOptions());
                    UploadMatrix(prog->Location("qv_cm_" + c.name), Matrix());
                    glUniform2f(prog->Location("qv_cs_" + c.name), 1.0f, 1.0f);
                }
            }
        }
    }
    if (paint.blender && paint.blender->effect) {
        const RuntimeEffect& bx = *paint.blender->effect;
        UploadEffectUniforms(*prog, bx, paint.blender->uniforms);
        // Blenders read the destination as it was before this draw.
        const int x = drawBounds.left - t.originX, y = drawBounds.top - t.originY;
        const int w = drawBounds.Width(), h = drawBounds.Height();
        // The copy and qv_dstOrigin both use GL's bottom-up rows. The copy holds just the drawn
        // area, so the origin is what leads from a fragment's position to its texel.
        const int glY = t.height - (y + h);
        GLuint scratch = ctx_->ScratchTexture(w, h, t.floatPrecision);
        glActiveTexture(GL_TEXTURE0);
        glBindSampler(0, 0);
        glBindTexture(GL_TEXTURE_2D, scratch);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, t.fbo);
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, x, glY, w, h);
        glUniform1i(prog->Location("qv_dst"), 0);
        glUniform2i(prog->Location("qv_dstOrigin"), x, glY);
        // The blender's result is already the final colour, so the fixed blending must not mix it
        // with the destination again.
        glDisable(GL_BLEND);
    } else if (eraseBlend_) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_ZERO, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        SetGlBlend(paint.blendMode);
    }
    SetScissorGl(drawBounds);
    // Winding pass: colour is masked off and the stencil counts front faces up and back faces
    // down. Where two contours of opposite direction overlap, +1 and -1 give 0, a hole. Wrapping
    // matters: a back face drawn first takes 0 to 255, and a front face brings it back to 0.
    if (stencilPass_ == 1) {
        glEnable(GL_STENCIL_TEST);
        glStencilMask(0xFF);
        glStencilFunc(GL_ALWAYS, 0, 0xFF);
        glStencilOpSeparate(GL_FRONT, GL_KEEP, GL_KEEP, GL_INCR_WRAP);
        glStencilOpSeparate(GL_BACK, GL_KEEP, GL_KEEP, GL_DECR_WRAP);
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    } else if (stencilPass_ == 3) {
        // Stroke geometry overlaps itself: mark each pixel once.
        glEnable(GL_STENCIL_TEST);
        glStencilMask(0xFF);
        glStencilFunc(GL_ALWAYS, 1, 0xFF);
        glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    } else if (stencilPass_ == 2) {
        // Fill where the winding is not zero and leave the stencil cleared for the next path.
        glEnable(GL_STENCIL_TEST);
        glStencilMask(0xFF);
        glStencilFunc(GL_NOTEQUAL, 0, 0xFF);
        glStencilOp(GL_ZERO, GL_ZERO, GL_ZERO);
    }

    std::vector<float>& interleaved = meshScratch_;
    interleaved.resize((size_t)vertexCount * 4);
    for (int i = 0; i < vertexCount; ++i) {
        interleaved[i * 4] = positions[i * 2];
        interleaved[i * 4 + 1] = positions[i * 2 + 1];
        interleaved[i * 4 + 2] = texCoords ? texCoords[i * 2] : 0.0f;
        interleaved[i * 4 + 3] = texCoords ? texCoords[i * 2 + 1] : 0.0f;
    }
    BindStreamVertices(interleaved.data(), interleaved.size());
    const GLenum mode = strip ? GL_TRIANGLE_STRIP : GL_TRIANGLES;
    if (indices && indexCount > 0) {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ctx_->IndexBuffer());
        StreamBufferData(GL_ELEMENT_ARRAY_BUFFER, std::size_t(indexCount) * sizeof(uint16_t), indices);
        // Indices are 16 bits wide, so an indexed mesh can address vertices up to 65535.
        glDrawElements(mode, indexCount, GL_UNSIGNED_SHORT, nullptr);
    } else {
        glDrawArrays(mode, 0, vertexCount);
    }
    ctx_->CountDrawCall();
    glBindVertexArray(0);
    // The units are left empty: a sampler object still bound would override the filtering of
    // whatever texture a later draw, NanoVG's included, puts there.
    for (int u : usedUnits) {
        glActiveTexture(GL_TEXTURE0 + u);
        glBindTexture(GL_TEXTURE_2D, 0);
        glBindSampler((GLuint)u, 0);
    }
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_STENCIL_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glEnable(GL_BLEND);
    glUseProgram(0);
}

void Canvas::BindStreamVertices(const float* vertices, std::size_t floats) {
    // Four floats a vertex: the position, then the texture coordinate.
    glBindVertexArray(ctx_->StreamVao());
    glBindBuffer(GL_ARRAY_BUFFER, ctx_->StreamBuffer());
    StreamBufferData(GL_ARRAY_BUFFER, floats * sizeof(float), vertices);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), (void*)0);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), (void*)(2 * sizeof(float)));
}

// The device pixels where a clip's coverage is certainly 1, or an empty rectangle when the matrix
// rotates or skews. For edges at 10 and 50 both ways and a radius of 8 it spans 11 to 49 across
// and 19 to 41 down. Pixel 11 has its centre at 11.5, one and a half pixels inside.
IRect Canvas::CoveredInterior(const RRect& rr, const Matrix& m) {
    if (!m.IsScaleTranslate())
        return {};
    const Rect d = m.MapRect(rr.rect);
    const float ry = rr.IsRect() ? 0.0f : std::abs(rr.radiusY * m[Matrix::kScaleY]);
    // Pixel centres a pixel and a half inside the straight edges, between the corners' rows: the
    // coverage ramp is one pixel wide, centred on the edge.
    constexpr float kMargin = 1.0f;
    return {(int)std::ceil(d.left + kMargin), (int)std::ceil(d.top + ry + kMargin),
            (int)std::floor(d.right - kMargin), (int)std::floor(d.bottom - ry - kMargin)};
}

// Replaces an area of the parent, given in device pixels, with the layer's. Bind order matters:
// BindTarget sets the read and the draw framebuffer alike and may copy into the parent first, so
// the layer is attached for reading after it.
void Canvas::CopyLayerPixels(const Layer& layer, Target& parent, const IRect& area) {
    BindTarget(parent);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, layer.fbo);
    glDisable(GL_SCISSOR_TEST);
    // Both are bottom-up in GL.
    const int w = area.Width(), h = area.Height();
    const int sx = area.left - layer.target.originX,
              sy = layer.target.height - (area.top - layer.target.originY + h);
    const int dx = area.left - parent.originX, dy = parent.height - (area.top - parent.originY + h);
    glBlitFramebuffer(sx, sy, sx + w, sy + h, dx, dy, dx + w, dy + h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    ctx_->CountDrawCall();
    glBindFramebuffer(GL_FRAMEBUFFER, parent.fbo);
}

void Canvas::PopLayer() {
    if (layers_.empty())
        return;
    Activate();
    FlushPending();
    // A clip layer that nothing was drawn into still holds no valid pixels, yet the composite
    // below puts it on the parent, so the delayed copy is made now. It has to precede the pop,
    // since it takes the topmost layer and the one beneath.
    CopyParentIntoLayer();
    std::unique_ptr<Layer> layer = std::move(layers_.back());
    layers_.pop_back();
    Target& parent = CurrentTarget();
    const IRect b = layer->bounds;
    const Matrix savedMatrix = matrix_;
    const IRect savedClip = clip_;
    // The composite is limited to the clip in force when the layer was pushed, whatever the clip
    // has become inside the layer.
    clip_ = b.Intersect(layer->outerClip);
    // The layer texture as an image in device space.
    auto tex = std::make_shared<GpuTexture>();
    tex->id = layer->texture;
    tex->width = b.Width();
    tex->height = b.Height();
    tex->colorType = parent.floatPrecision ? ColorType::kRGBA_F32 : ColorType::kRGBA_8888;
    tex->contextId = ctx_->Id();
    // The layer keeps ownership of the GL texture.
    auto image = Image::MakeFromTexture(tex);
    const Matrix toLayer = Matrix::Translate((float)b.left, (float)b.top);
    Paint p;
    p.shader = Shader::MakeImage(image, TileMode::kClamp, TileMode::kClamp, SamplingOptions(), &toLayer);
    if (layer->kind == Layer::Kind::kAlpha) {
        p.SetAlphaf(layer->alpha);
        const float pos[8] = {(float)b.left, (float)b.top,    (float)b.right, (float)b.top,
                              (float)b.left, (float)b.bottom, (float)b.right, (float)b.bottom};
        DrawMeshOwn(pos, nullptr, 4, nullptr, 0, true, 0, RRect{}, Matrix(), p,
                    Rect{(float)b.left, (float)b.top, (float)b.right, (float)b.bottom});
    } else {
        // dst = dst x (1 - coverage) + layer x coverage, inside the rounded rectangle only.
        matrix_ = layer->clipMatrix;
        p.antiAlias = layer->antiAlias;
        const Matrix toLayerFromLocal =
            Matrix::Concat(Matrix::Translate((float)-b.left, (float)-b.top), layer->clipMatrix);
        Matrix shaderMatrix;
        toLayerFromLocal.Invert(&shaderMatrix); // layer pixels to local
        p.shader =
            Shader::MakeImage(image, TileMode::kClamp, TileMode::kClamp, SamplingOptions(), &shaderMatrix);
        Paint erase;
        erase.SetColor(kColorWhite);
        erase.antiAlias = layer->antiAlias;
        erase.blendMode = BlendMode::kSrcOver;
        // Where the coverage is exactly 1 both passes give the layer's pixels: those are copied,
        // and only the ring around them is blended.
        const IRect whole = clip_;
        const IRect inside = CoveredInterior(layer->clip, layer->clipMatrix).Intersect(whole);
        IRect ring[4] = {whole};
        int ringCount = 1;
        if (!inside.IsEmpty()) {
            CopyLayerPixels(*layer, parent, inside);
            ringCount = 0;
            // Strips above, below, left and right of the inside. They must not overlap, or pixels
            // would be scaled and added twice. For a whole of 100 x 100 and an inside from 10 to
            // 90 they are two of 100 x 10 and two of 10 x 80.
            const IRect pieces[4] = {{whole.left, whole.top, whole.right, inside.top},
                                     {whole.left, inside.bottom, whole.right, whole.bottom},
                                     {whole.left, inside.top, inside.left, inside.bottom},
                                     {inside.right, inside.top, whole.right, inside.bottom}};
            for (const IRect& piece : pieces)
                if (!piece.IsEmpty())
                    ring[ringCount++] = piece;
        }
        for (int i = 0; i < ringCount; ++i) {
            clip_ = ring[i];
            // Pass one scales the destination by (1 - coverage): blending (0, 1 - source alpha)
            // with white leaves only that scaling. Pass two adds the layer inside the same coverage.
            eraseBlend_ = true;
            DrawShapeOwn(layer->clip.rect, 1, layer->clip, erase);
            // Must be off again before the second draw, as DrawMeshOwn lets it override the
            // paint's blend mode.
            eraseBlend_ = false;
            p.blendMode = BlendMode::kPlus;
            DrawShapeOwn(layer->clip.rect, 1, layer->clip, p);
        }
    }
    matrix_ = savedMatrix;
    clip_ = savedClip;
    // Keep a few for the next frame's clips and layers of the same size.
    constexpr size_t kMaxSpareLayers = 4;
    // The oldest spare goes first, and its destructor frees the GL objects.
    if (spareLayers_.size() >= kMaxSpareLayers)
        spareLayers_.erase(spareLayers_.begin());
    spareLayers_.push_back(std::move(layer));
}

// ---- drawing ----

void Canvas::Clear(Color c) {
    Clear(Color4f::FromColor(c));
}

// Replaces the clip's pixels with the colour, alpha included, without blending. The colour is
// stored premultiplied, like the results of the other draws.
void Canvas::Clear(Color4f c) {
    if (ClipIsEmpty())
        return;
    Activate();
    FlushPending();
    Target& t = CurrentTarget();
    if (t.isBase) {
        const bool whole = clip_ == IRect{0, 0, t.width, t.height};
        surface_->PrepareForWrite(whole);
    }
    // Clearing the whole of a fresh clip layer overwrites what the delayed copy would bring, so
    // the copy is dropped. A smaller clip leaves old pixels around the cleared part, and those
    // must come from the copy.
    if (!layers_.empty() && layers_.back()->copyPending) {
        if (clip_ == layers_.back()->bounds)
            layers_.back()->copyPending = false;
        else
            CopyParentIntoLayer();
    }
    glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    glViewport(0, 0, t.width, t.height);
    // A clear of the whole target is much cheaper unscissored.
    if (clip_ == TargetExtent())
        glDisable(GL_SCISSOR_TEST);
    else
        SetScissorGl(clip_);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    const Color4f p = c.Premul();
    glClearColor(p.r, p.g, p.b, p.a);
    glClear(GL_COLOR_BUFFER_BIT);
    ctx_->CountDrawCall();
    glDisable(GL_SCISSOR_TEST);
}

void Canvas::DrawColor(Color c, BlendMode mode) {
    Paint p(c);
    p.blendMode = mode;
    DrawPaint(p);
}

// Fills the clip by drawing its rectangle in device space, with the corners mapped back by the
// inverse matrix as texture coordinates. Shaders thus see local coordinates, as in other draws. A
// matrix without an inverse draws nothing.
void Canvas::DrawPaint(const Paint& paint) {
    if (ClipIsEmpty())
        return;
    const Rect d = ClipDeviceRect();
    const float pos[8] = {d.left, d.top, d.right, d.top, d.left, d.bottom, d.right, d.bottom};
    Matrix inv;
    if (!matrix_.Invert(&inv))
        return;
    float local[8];
    for (int i = 0; i < 4; ++i) {
        Point p = inv.MapPoint(pos[i * 2], pos[i * 2 + 1]);
        local[i * 2] = p.x;
        local[i * 2 + 1] = p.y;
    }
    Paint p = paint;
    // The clip lies on whole pixels, so there is no edge to soften.
    p.antiAlias = false;
    DrawMeshOwn(pos, local, 4, nullptr, 0, true, 0, RRect{}, Matrix(), p, d);
}

void Canvas::DrawShape(int shape, const RRect& rr, const Paint& paint) {
    // Own programs fill shapes with analytic coverage; everything else goes the way of a path.
    if (!NanoVgCanDraw(paint) && paint.style != Paint::Style::kStroke) {
        DrawShapeOwn(rr.rect, shape, rr, paint);
        return;
    }
    Path& path = ScratchPath();
    if (shape == 2)
        path.AddOval(rr.rect);
    else
        path.AddRRect(rr);
    DrawPath(path, paint);
}

void Canvas::DrawRect(const Rect& r, const Paint& paint) {
    if (IsOpaqueFill(paint) && matrix_.IsScaleTranslate()) {
        // An aliased opaque fill covering the whole clip gives what a clear of the clip gives.
        const IRect covered = CoveredPixels(matrix_.MapRect(r));
        // The clear touches the clip alone, so the fill must cover each of its pixels. Clearing
        // also helps a new clip layer, whose copy it can make unnecessary.
        if (!ClipIsEmpty() && covered.Intersect(clip_) == clip_) {
            Clear(paint.color);
            return;
        }
    }
    DrawShape(0, RRect::MakeRectXY(r, 0, 0), paint);
}
void Canvas::DrawRRect(const RRect& rr, const Paint& paint) {
    DrawShape(1, rr, paint);
}
void Canvas::DrawOval(const Rect& oval, const Paint& paint) {
    DrawShape(2, RRect::MakeOval(oval), paint);
}

void Canvas::DrawCircle(float cx, float cy, float radius, const Paint& paint) {
    DrawOval(Rect{cx - radius, cy - radius, cx + radius, cy + radius}, paint);
}

void Canvas::DrawArc(const Rect& oval, float startDeg, float sweepDeg, bool useCenter, const Paint& paint) {
    if (sweepDeg == 0)
        return;
    Path& path = ScratchPath();
    // With the centre the contour is a pie slice: centre, line to the arc, arc, and back. Without
    // it a fill is closed by the chord, while a stroke stays open and shows the arc alone.
    if (useCenter) {
        path.MoveTo(oval.CenterX(), oval.CenterY());
        path.ArcTo(oval, startDeg, sweepDeg, false);
        path.Close();
    } else {
        path.AddArc(oval, startDeg, sweepDeg);
        if (paint.style == Paint::Style::kFill)
            path.Close();
    }
    DrawPath(path, paint);
}

void Canvas::DrawLine(float x0, float y0, float x1, float y1, const Paint& paint) {
    Path& path = ScratchPath();
    path.MoveTo(x0, y0).LineTo(x1, y1);
    Paint p = paint;
    p.style = Paint::Style::kStroke;
    DrawPath(path, p);
}

void Canvas::DrawPoints(PointMode mode, size_t count, const Point* points, const Paint& paint) {
    if (!points || count == 0)
        return;
    Path path;
    Paint p = paint;
    // Points are filled squares or discs as wide as the stroke: a width of 6 reaches 3 to each
    // side, and zero gives one device pixel. The other modes are stroked, and for separate lines a
    // last point without a partner is ignored.
    if (mode == PointMode::kPoints) {
        const float size = StrokeWidthOrHairline(paint, PositiveMaxScale(matrix_));
        const float h = size * 0.5f;
        for (size_t i = 0; i < count; ++i) {
            if (paint.cap == Paint::Cap::kRound)
                path.AddCircle(points[i].x, points[i].y, h);
            else
                path.AddRect(Rect{points[i].x - h, points[i].y - h, points[i].x + h, points[i].y + h});
        }
        p.style = Paint::Style::kFill;
    } else {
        if (mode == PointMode::kLines) {
            for (size_t i = 0; i + 1 < count; i += 2)
                path.MoveTo(points[i].x, points[i].y).LineTo(points[i + 1].x, points[i + 1].y);
        } else {
            path.AddPolygon(points, (int)count, false);
        }
        p.style = Paint::Style::kStroke;
    }
    DrawPath(path, p);
}

void Canvas::DrawPath(const Path& path, const Paint& paint) {
    if (NanoVgCanDraw(paint))
        DrawPathNanoVg(path, paint);
    else
        DrawPathStencilled(path, paint);
}

// Fills or strokes a path with paints NanoVG cannot draw, in two passes: the triangles mark the
// stencil with colour off, then a quad over the bounds paints the marked pixels and resets them.
// The cover pass turns antialiasing off, so edges are hard.
void Canvas::DrawPathStencilled(const Path& path, const Paint& paint) {
    if (ClipIsEmpty() || path.IsEmpty())
        return;
    const std::vector<Contour> contours = FlattenPath(path);
    const bool stroke = paint.style == Paint::Style::kStroke;
    std::vector<float> tris;
    float outset = 0;
    if (stroke) {
        const float width = StrokeWidthOrHairline(paint, PositiveMaxScale(matrix_));
        tris = StrokeTriangles(contours, paint, width);
        outset = width * std::max(paint.miterLimit, 1.0f);
    } else {
        // Fan each contour: front faces count up, back faces down, and the non-zero winding rule
        // decides what the cover pass fills.
        for (const Contour& c : contours)
            for (size_t i = 1; i + 1 < c.points.size(); ++i)
                AddTriangle(tris, c.points[0], c.points[i], c.points[i + 1]);
    }
    if (tris.empty())
        return;
    const Rect b = path.Bounds().Inset(-outset, -outset);
    const Rect device = matrix_.MapRect(b);
    Paint mask;
    stencilPass_ = stroke ? 3 : 1;
    DrawMeshOwn(tris.data(), nullptr, (int)(tris.size() / 2), nullptr, 0, false, 0, RRect{}, matrix_, mask,
                device);
    // The cover uses the same device bounds and clip as the mask, so it reaches the pixels the
    // mask marked. Marks it missed would stay in the stencil and show up in the next path.
    stencilPass_ = 2;
    const float quad[8] = {b.left, b.top, b.right, b.top, b.left, b.bottom, b.right, b.bottom};
    Paint cover = paint;
    cover.antiAlias = false;
    cover.style = Paint::Style::kFill;
    DrawMeshOwn(quad, nullptr, 4, nullptr, 0, true, 0, RRect{}, matrix_, cover, device);
    // Back to zero, or the next ordinary mesh would be tested against the stencil.
    stencilPass_ = 0;
}

void Canvas::DrawImage(const Image* image, float x, float y, SamplingOptions sampling, const Paint* paint) {
    if (!image)
        return;
    DrawImageRect(image, Rect::MakeWH((float)image->Width(), (float)image->Height()),
                  Rect::MakeXYWH(x, y, (float)image->Width(), (float)image->Height()), sampling, paint);
}

void Canvas::DrawImageRect(const Image* image, const Rect& src, const Rect& dst, SamplingOptions sampling,
                           const Paint* paint) {
    if (!image || src.IsEmpty() || dst.IsEmpty())
        return;
    Paint p = paint ? *paint : Paint();
    if (!paint)
        p.SetAlphaf(1);
    // Maps image pixels to the destination: move src to the origin, scale, move to dst. With src
    // from x = 10 to 20 and dst from 100 to 140 the scale is 4, and image x = 15 lands at (15 -
    // 10) x 4 + 100 = 120.
    const Matrix local =
        Matrix::Concat(Matrix::Concat(Matrix::Translate(dst.left, dst.top),
                                      Matrix::Scale(dst.Width() / src.Width(), dst.Height() / src.Height())),
                       Matrix::Translate(-src.left, -src.top));
    p.shader =
        Shader::MakeImage(image->shared_from_this(), TileMode::kClamp, TileMode::kClamp, sampling, &local);
    p.style = Paint::Style::kFill;
    DrawShapeOwn(dst, 0, RRect::MakeRectXY(dst, 0, 0), p);
}

// Copies image pixels one to one to device position (x, y), replacing what is there, alpha
// included. The matrix is not applied, though the clip is.
void Canvas::CopyImagePixels(const Image* image, const IRect& src, int x, int y) {
    if (!image || ClipIsEmpty())
        return;
    const IRect from = src.Intersect({0, 0, image->Width(), image->Height()});
    // Trimming src to the image moves the destination by the same amount. With src.left = -5 and x
    // = 20 the first real column goes to 25, and if the clip starts at 30 the read begins at
    // column 5.
    const IRect to =
        IRect::MakeXYWH(x + from.left - src.left, y + from.top - src.top, from.Width(), from.Height())
            .Intersect(clip_);
    if (to.IsEmpty())
        return;
    const std::shared_ptr<GpuTexture> tex = image->Texture(*ctx_);
    if (!tex)
        return;
    Activate();
    Target& t = CurrentTarget();
    FlushPendingOver(Rect{float(to.left - t.originX), float(to.top - t.originY), float(to.right - t.originX),
                          float(to.bottom - t.originY)});
    BindTarget(t);
    const int sx = from.left + (to.left - (x + from.left - src.left)),
              sy = from.top + (to.top - (y + from.top - src.top));
    const int w = to.Width(), h = to.Height();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, ctx_->ReadFramebuffer());
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex->id, 0);
    glDisable(GL_SCISSOR_TEST);
    // Both are bottom-up in GL.
    const int s0 = tex->height - (sy + h), d0 = t.height - (to.top - t.originY + h), dx = to.left - t.originX;
    glBlitFramebuffer(sx, s0, sx + w, s0 + h, dx, d0, dx + w, d0 + h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    ctx_->CountDrawCall();
    // The texture is detached so that the shared read framebuffer does not keep referring to it
    // after the copy.
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
}

// Blends parts of an image source-over, one to one, with the image's top-left corner at device (x,
// y). The rectangles are in image pixels and go out in one draw. They should not overlap: a
// translucent pixel covered twice is blended twice.
void Canvas::BlendImagePixels(const Image* image, const IRect* rects, int count, int x, int y) {
    if (!image || ClipIsEmpty() || rects == nullptr || count <= 0)
        return;
    const std::shared_ptr<GpuTexture> tex = image->Texture(*ctx_);
    if (!tex)
        return;
    static const std::string kNoBlender;
    GpuProgram* prog = ctx_->Program("texels", Coverage::kNone, TexelStage(), kNoBlender, nullptr);
    if (!prog) {
        ++unsupported_;
        return;
    }
    Activate();
    Target& t = CurrentTarget();
    // Two triangles a rect, in the target's pixels.
    std::vector<float>& v = meshScratch_;
    v.clear();
    Rect covered{1e30f, 1e30f, -1e30f, -1e30f};
    const IRect whole{0, 0, image->Width(), image->Height()};
    for (int i = 0; i < count; ++i) {
        const IRect from = rects[i].Intersect(whole);
        const IRect to =
            IRect::MakeXYWH(x + from.left, y + from.top, from.Width(), from.Height()).Intersect(clip_);
        if (from.IsEmpty() || to.IsEmpty())
            continue;
        const float l = float(to.left - t.originX), r = float(to.right - t.originX);
        const float top = float(to.top - t.originY), b = float(to.bottom - t.originY);
        const float corners[6][2] = {{l, top}, {r, top}, {l, b}, {r, top}, {r, b}, {l, b}};
        for (const auto& c : corners)
            v.insert(v.end(), {c[0], c[1], 0.0f, 0.0f});
        covered = covered.Union(Rect{l, top, r, b});
    }
    if (v.empty())
        return;
    FlushPendingOver(covered);
    BindTarget(t);
    glUseProgram(prog->id);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    UploadMatrix(prog->Location("qv_toTarget"), Matrix());
    glUniform2f(prog->Location("qv_targetSize"), (float)t.width, (float)t.height);
    glUniform2f(prog->Location("qv_targetOrigin"), (float)t.originX, (float)t.originY);
    glUniform1i(prog->Location("qv_useTexCoord"), 0);
    glUniform1i(prog->Location("qv_modulate"), 0);
    glUniform1f(prog->Location("qv_alpha"), 1.0f);
    // Image row r is texel row height - 1 - r (textures are bottom-up), as is the target's.
    glUniform2i(prog->Location("qv_texelOffset"), t.originX - x, tex->height - t.height - t.originY + y);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, tex->id);
    glBindSampler(1, 0);
    glUniform1i(prog->Location("qv_image"), 1);
    if (eraseBlend_) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_ZERO, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        SetGlBlend(BlendMode::kSrcOver);
    }
    SetScissorGl(clip_);
    BindStreamVertices(v.data(), v.size());
    glDrawArrays(GL_TRIANGLES, 0, (GLsizei)(v.size() / 4));
    ctx_->CountDrawCall();
    glBindVertexArray(0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    glDisable(GL_SCISSOR_TEST);
    glUseProgram(0);
}

void Canvas::DrawVertices(const Vertices* vertices, BlendMode, const Paint& paint) {
    if (!vertices)
        return;
    const auto& pos = vertices->Positions();
    const auto& tex = vertices->TexCoords();
    // Points are read as pairs of floats, so Point must stay two packed floats. The mapped bounds
    // are widened by a pixel because they also serve as the scissor.
    DrawMeshOwn(reinterpret_cast<const float*>(pos.data()),
                tex.empty() ? nullptr : reinterpret_cast<const float*>(tex.data()), (int)pos.size(),
                vertices->Indices().empty() ? nullptr : vertices->Indices().data(),
                (int)vertices->Indices().size(), vertices->GetMode() == Vertices::Mode::kTriangleStrip, 0,
                RRect{}, matrix_, paint, matrix_.MapRect(vertices->Bounds()).Inset(-1, -1));
}

// Queues one string with its baseline starting at (x, y). Glyph bitmaps come from the atlas at
// device size, and nothing is drawn until a flush. The paint gives colour and blend mode; its
// shader and blender are not consulted.
void Canvas::DrawSimpleText(const char* utf8, size_t bytes, float x, float y, const Font& font,
                            const Paint& paint) {
    if (!utf8 || bytes == 0 || ClipIsEmpty() || !font.GetTypeface() || font.Size() <= 0)
        return;
    Activate();
    // The queue is drawn with one scissor and one blend mode, so a change of either sends it
    // first. NanoVG goes along, because shapes queued before this text must not end up on top of
    // it.
    if (!textVertices_.empty() && (!(textScissor_ == clip_) || textBlend_ != paint.blendMode))
        FlushPending();
    textScissor_ = clip_;
    textBlend_ = paint.blendMode;
    const float scale = PositiveMaxScale(matrix_);
    const float pixelSize = font.Size() * scale;
    const Target& t = CurrentTarget();
    const Color4f c = paint.color.Premul();
    GlyphCache& glyphs = ctx_->Glyphs();
    const bool axisAligned =
        matrix_.IsScaleTranslate() && matrix_[Matrix::kScaleX] > 0 && matrix_[Matrix::kScaleY] > 0;
    // The matrix without its overall scale, which is already in the glyph bitmap through
    // pixelSize. Applying the full matrix to the bitmap's corners would scale them twice.
    const float rot[4] = {matrix_[Matrix::kScaleX] / scale, matrix_[Matrix::kSkewX] / scale,
                          matrix_[Matrix::kSkewY] / scale, matrix_[Matrix::kScaleY] / scale};
    float penX = x;
    size_t pos = 0;
    Rect bounds{1e30f, 1e30f, -1e30f, -1e30f};
    while (pos < bytes) {
        const uint32_t cp = DecodeUtf8(utf8, bytes, &pos);
        const std::shared_ptr<Typeface>& face =
            cp < 128 ? font.GetTypeface() : FallbackTypefaceFor(font.GetTypeface(), cp);
        const uint16_t glyph = face->GlyphForChar(cp);
        const Point d = matrix_.MapPoint(penX, y);
        const float dx = d.x - (float)t.originX, dy = d.y - (float)t.originY;
        int ix, sub = 0;
        if (font.IsSubpixel()) {
            ix = (int)std::floor(dx);
            // The fraction of the pen position picks one of the prerendered shifts. If there were
            // 4 steps, dx = 10.6 would give ix = 10 and sub = 2, since 0.6 x 4 = 2.4. The limit
            // guards against the product rounding up to the step count.
            sub = std::min((int)((dx - (float)ix) * GlyphCache::kSubpixelSteps),
                           GlyphCache::kSubpixelSteps - 1);
        } else {
            ix = (int)std::lround(dx);
        }
        const int iy = (int)std::lround(dy);
        bool full = false;
        const GlyphEntry* e = glyphs.Find(*face, glyph, pixelSize, sub, font.IsAntiAliased(), &full);
        // Queued vertices hold atlas positions, so they must be drawn before the reset gives those
        // places to other glyphs. The lookup is then tried once more; if it still yields nothing
        // the glyph is left out, but the pen moves on.
        if (full) {
            FlushPending();
            glyphs.Reset();
            e = glyphs.Find(*face, glyph, pixelSize, sub, font.IsAntiAliased(), &full);
        }
        if (e && e->width > 0) {
            const float u0 = (float)e->x, v0 = (float)e->y, u1 = (float)(e->x + e->width),
                        v1 = (float)(e->y + e->height);
            Point corner[4]; // top-left, top-right, bottom-right, bottom-left in target pixels
            if (axisAligned) {
                const float x0 = (float)(ix + e->left), y0 = (float)(iy - e->top);
                corner[0] = {x0, y0};
                corner[1] = {x0 + (float)e->width, y0};
                corner[2] = {x0 + (float)e->width, y0 + (float)e->height};
                corner[3] = {x0, y0 + (float)e->height};
            } else {
                // The bitmap is rendered upright at the device size; turn its corners with the matrix.
                const float ox[4] = {(float)e->left, (float)(e->left + e->width), (float)(e->left + e->width),
                                     (float)e->left};
                const float oy[4] = {(float)-e->top, (float)-e->top, (float)(e->height - e->top),
                                     (float)(e->height - e->top)};
                for (int k = 0; k < 4; ++k)
                    corner[k] = {dx + (rot[0] * ox[k] + rot[1] * oy[k]),
                                 dy + (rot[2] * ox[k] + rot[3] * oy[k])};
            }
            const float uv[4][2] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
            for (int k : {0, 1, 2, 0, 2, 3}) {
                textVertices_.insert(textVertices_.end(),
                                     {corner[k].x, corner[k].y, uv[k][0], uv[k][1], c.r, c.g, c.b, c.a});
                bounds = bounds.Union(Rect{corner[k].x, corner[k].y, corner[k].x, corner[k].y});
            }
        }
        // The pen advances in local units and is mapped afresh for each glyph, so rounding to
        // pixels does not add up along the string. Characters without a bitmap, such as spaces,
        // advance it as well.
        penX += face->CharAdvanceEm(cp) * font.Size();
    }
    // The starting rectangle is inside out, so this holds only if at least one glyph was queued.
    // An empty queue restarts the union, which FlushText does not reset.
    if (bounds.left <= bounds.right) {
        if (textBounds_.empty())
            textUnion_ = bounds;
        else
            textUnion_ = textUnion_.Union(bounds);
        textBounds_.push_back(bounds);
    }
}

} // namespace gfx
