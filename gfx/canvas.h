#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "gfx/color.h"
#include "gfx/image_info.h"
#include "gfx/matrix.h"
#include "gfx/paint.h"
#include "gfx/path.h"
#include "gfx/rect.h"

namespace gfx {

class Font;
class GpuContext;
class Image;
class Path;
class Surface;
class Vertices;
struct GpuProgram;

// Draws into a surface. Drawing is queued and reaches the GPU on Flush, on a snapshot or read of
// the surface, or when another canvas of the same context draws. UI thread, GL context current.
//
// Conventions: y points down; angles are degrees clockwise from the positive x axis; colours and
// shader results are premultiplied on the GPU. Paths, strokes and solid or gradient paints (linear
// and radial, clamped) go through NanoVG with its anti-aliasing; image and runtime shaders and
// blenders use the canvas's own GL programs: anti-aliased rects, rounded rects and ovals, meshes,
// and (without anti-aliasing) any path fill or stroke through the stencil buffer. Rounded and
// rotated clips and alpha layers are offscreen layers composited on restore. Text is rendered from
// FreeType glyphs in the paint's colour (a shader on a text paint is not applied).
class Canvas {
public:
    enum class PointMode { kPoints, kLines, kPolygon };

    Canvas(Surface* surface, GpuContext* ctx);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    // State: matrix and clip. Returns the save count before the call.
    int Save();
    // An offscreen layer composited on restore with the given alpha (0..255); bounds (local) limit it.
    int SaveLayerAlpha(const Rect* bounds, unsigned alpha);
    int SaveLayer(const Rect* bounds) { return SaveLayerAlpha(bounds, 255); }
    void Restore();
    void RestoreToCount(int count);
    int GetSaveCount() const { return (int)saves_.size(); }

    void Translate(float dx, float dy);
    void Scale(float sx, float sy);
    void Rotate(float degrees);
    void Concat(const Matrix& m);
    void SetMatrix(const Matrix& m);
    void ResetMatrix() { SetMatrix(Matrix()); }
    const Matrix& GetTotalMatrix() const { return matrix_; }

    void ClipRect(const Rect& r, bool antiAlias = false);
    void ClipRRect(const RRect& rr, bool antiAlias = true);
    IRect GetDeviceClipBounds() const { return clip_; }

    // Fills the clip with the colour, replacing what is there.
    void Clear(Color c);
    void Clear(Color4f c);
    void DrawColor(Color c, BlendMode mode = BlendMode::kSrcOver);
    void DrawPaint(const Paint& paint);
    void DrawRect(const Rect& r, const Paint& paint);
    void DrawRRect(const RRect& rr, const Paint& paint);
    void DrawRoundRect(const Rect& r, float rx, float ry, const Paint& paint) {
        DrawRRect(RRect::MakeRectXY(r, rx, ry), paint);
    }
    void DrawCircle(float cx, float cy, float radius, const Paint& paint);
    void DrawOval(const Rect& oval, const Paint& paint);
    // Angles in degrees, clockwise from the positive x axis.
    void DrawArc(const Rect& oval, float startDeg, float sweepDeg, bool useCenter, const Paint& paint);
    void DrawLine(float x0, float y0, float x1, float y1, const Paint& paint);
    void DrawPoints(PointMode mode, size_t count, const Point* points, const Paint& paint);
    void DrawPath(const Path& path, const Paint& paint);
    void DrawImage(const Image* image, float x, float y, SamplingOptions sampling = {},
                   const Paint* paint = nullptr);
    void DrawImageRect(const Image* image, const Rect& src, const Rect& dst, SamplingOptions sampling = {},
                       const Paint* paint = nullptr);
    // Copies the image's pixels in src (image pixels, top-left origin) to the device pixels from
    // (x, y), replacing what is there, within the clip; the matrix is not applied. For opaque
    // pixels this is what drawing them gives, without the cost of blending.
    void CopyImagePixels(const Image* image, const IRect& src, int x, int y);
    // Blends the image's pixels in each of the rects (image pixels, top-left origin) over the device
    // pixels they land on when the image's top-left pixel lands on (x, y), within the clip; the
    // matrix is not applied. What drawing the image there at whole pixels gives, for the cost of
    // fetching each pixel instead of sampling the image.
    void BlendImagePixels(const Image* image, const IRect* rects, int count, int x, int y);
    // The paint's shader is evaluated at the texture coordinates (at the positions without them).
    void DrawVertices(const Vertices* vertices, BlendMode colorMode, const Paint& paint);
    // UTF-8 text at a baseline; characters the face lacks come from a fallback face.
    void DrawSimpleText(const char* utf8, size_t bytes, float x, float y, const Font& font,
                        const Paint& paint);
    void DrawString(const std::string& s, float x, float y, const Font& font, const Paint& paint) {
        DrawSimpleText(s.data(), s.size(), x, y, font, paint);
    }

    // Sends everything queued to GL.
    void Flush();
    Surface* GetSurface() const { return surface_; }
    GpuContext* Context() const { return ctx_; }
    // Draws that could not be rendered (a program that did not compile); they are skipped.
    int UnsupportedDrawCount() const { return unsupported_; }

    struct Layer;
    struct Target;

private:
    struct SaveRecord {
        Matrix matrix;
        IRect clip;
        size_t layerCount;
    };

    // Routing between NanoVG and the canvas's own GL programs.
    bool NanoVgCanDraw(const Paint& paint) const;
    void BeginNanoVg(const Rect& deviceBounds);
    void ApplyNanoVgPaint(const Paint& paint, bool stroke);
    void NanoVgPath(const Path& path);
    void DrawPathNanoVg(const Path& path, const Paint& paint);
    // Fills or strokes a path with an own program through the stencil buffer (no anti-aliasing).
    void DrawPathStencilled(const Path& path, const Paint& paint);
    // Rect (0), rounded rect (1) or oval (2) through NanoVG or an own program.
    void DrawShape(int shape, const RRect& rr, const Paint& paint);
    // Fills a local-space quad with an own program; shape 0 none, 1 rounded rect, 2 ellipse.
    void DrawShapeOwn(const Rect& local, int shape, const RRect& rr, const Paint& paint);
    void DrawMeshOwn(const float* positions, const float* texCoords, int vertexCount, const uint16_t* indices,
                     int indexCount, bool strip, int shape, const RRect& rr, const Matrix& toDevice,
                     const Paint& paint, const Rect& deviceBounds);
    void FlushText();
    void FlushNanoVg();
    void FlushPending();
    // Flushes the queued NanoVG and text drawing when it may touch the target's pixels in r: what
    // it does not touch may be drawn before it.
    void FlushPendingOver(const Rect& r);
    // Whether queued text may touch the target's pixels in r.
    bool QueuedTextMeets(const Rect& r) const;
    void Activate();
    Target& CurrentTarget();
    void BindTarget(Target& t);
    // Clears a layer's stencil before its first draw that uses it; t bound.
    void ClearStencilFor(Target& t);
    // A new layer's colour starts transparent when clearColour is set, else undefined.
    Layer& AllocateLayer(const IRect& deviceBounds, bool clearColour);
    // Makes the top clip layer's deferred copy of the pixels below it.
    void CopyParentIntoLayer();
    // The current target's pixels in device space.
    IRect TargetExtent();
    void PushClipLayer(const RRect& rr, bool antiAlias, const Matrix& m);
    void PopLayer();
    // The device pixels a clip of rr under m covers fully; empty when m is not scale and translate.
    static IRect CoveredInterior(const RRect& rr, const Matrix& m);
    void CopyLayerPixels(const Layer& layer, Target& parent, const IRect& area);
    // Streams interleaved position and texture-coordinate vertices into the stream buffer and binds them.
    void BindStreamVertices(const float* vertices, std::size_t floats);
    bool ClipIsEmpty() const { return clip_.IsEmpty(); }
    Rect ClipDeviceRect() const;
    void SetScissorGl(const IRect& device);

    Surface* surface_;
    GpuContext* ctx_;
    Matrix matrix_;
    IRect clip_;
    std::vector<SaveRecord> saves_;
    std::vector<std::unique_ptr<Layer>> layers_;
    std::vector<std::unique_ptr<Layer>> spareLayers_;
    std::weak_ptr<void> alive_;
    std::unique_ptr<Target> base_;
    bool nvgOpen_ = false;
    IRect nvgClipUnion_{}; // the clips of the open NanoVG batch's draws
    Rect nvgBounds_{};     // what the open batch's draws may touch, in the target's pixels
    // Queued text: glyph quads (x, y, u, v, premultiplied r, g, b, a) and what they cover.
    std::vector<float> textVertices_;
    std::vector<Rect> textBounds_;
    Rect textUnion_{};
    IRect textScissor_{};
    BlendMode textBlend_ = BlendMode::kSrcOver;
    int unsupported_ = 0;
    std::vector<float> meshScratch_; // interleaved mesh vertices, kept between draws
    std::vector<int> unitScratch_;   // the texture units a draw bound
    Path& ScratchPath();             // emptied, for one shape at a time
    Path shapePath_;
    std::vector<Point> contourScratch_;
    bool eraseBlend_ = false;
    int stencilPass_ = 0; // 1 writes a path's winding, 2 covers it
};

} // namespace gfx
