#pragma once
// What the fractal skins share: compile-once effects, square half-float field surfaces made beside
// the destination, full-surface passes, the sizes and iteration caps by detail, the note energy they
// follow and their OKLab palettes. UI thread with the GL context current, unless a declaration says
// otherwise.
#include "skins/framework/skin_renderer.h"

#include "gfx/canvas.h"
#include "gfx/rect.h"
#include "gfx/runtime_effect.h"
#include "gfx/shader.h"
#include "gfx/surface.h"

#include <array>
#include <memory>
#include <span>
#include <string>

namespace qvskia::fractal {

// One compiled program: null effect and the compiler's text when it failed.
using FractalEffect = gfx::RuntimeEffect::Result;

// ---- surfaces and passes ----

// An RGBA half-float surface beside the destination canvas's surface (on the current context when it
// has none); null when refused.
std::shared_ptr<gfx::Surface> MakeCompatibleSurface(gfx::Canvas* destination, int width, int height);
// The same, cleared to transparent black.
std::shared_ptr<gfx::Surface> MakeClearedSurface(gfx::Canvas* destination, int width, int height);
// A snapshot of the surface as a clamped image shader, bilinear or nearest.
std::shared_ptr<gfx::Shader> MakeSurfaceShader(gfx::Surface& surface);
std::shared_ptr<gfx::Shader> MakeSurfaceShaderSampled(gfx::Surface& surface, bool nearest);
// Replaces the whole surface with the builder's shader; false when no shader could be made.
bool FillSurface(gfx::Surface& surface, const gfx::RuntimeEffectBuilder& builder);
// Replaces rect on the canvas with the builder's shader (the shader sees canvas coordinates).
bool FillRect(gfx::Canvas& canvas, const gfx::Rect& rect, const gfx::RuntimeEffectBuilder& builder);
// Transparent black over the whole surface.
void ClearSurface(gfx::Surface& surface);

// A square field surface with a ping-pong pair beside it (an integrated or advected layer), made
// together at one edge.
struct FieldWithHistory {
    std::shared_ptr<gfx::Surface> field;
    std::array<std::shared_ptr<gfx::Surface>, 2> pair;
    int edge = 0;
    int current = 0; // which of the pair holds the newest layer

    bool Ready() const { return field && pair[0] && pair[1]; }
    // Makes the surfaces at edge x edge (the pair cleared) unless they exist at that edge; false when
    // one could not be made. `remade` tells whether they were made by this call.
    bool Ensure(gfx::Canvas* destination, int side, bool& remade);
    gfx::Surface& Current() { return *pair[std::size_t(current)]; }
    gfx::Surface& Next() { return *pair[std::size_t(1 - current)]; }
    void Flip() { current = 1 - current; }
};

// Right above left and bottom above top.
bool HasArea(const gfx::Rect& rect);

// ---- sizes by detail ----

// Side of the square field: 256, 384, 640, or the device-space longer side clamped to 1024..2816.
int FieldEdgeFor(int detail, float deviceLongSide);
// Escape-iteration cap: 56, 96, 128 or 192.
int IterationCapFor(int detail);
// The longer side of rect mapped through the canvas's total matrix.
float DeviceLongSide(const gfx::Canvas& canvas, const gfx::Rect& rect);

// ---- models ----

// The frame step the fractal models advance by: 0..0.05 s.
float CappedStep(float step);
// min(sum of clamp(level, 0, 1.2), 1.6) over the first 16 notes.
float NoteEnergyTarget(const ActiveNoteList& notes);
// energy moved toward target with a 4.5 s time constant.
float FollowNoteEnergy(float energy, float target, float t);
// The renderer's phosphor record, or one made from the frame when the tier has none.
SkinRenderFrame RenderFrameOf(const SkinFrame& frame);
// (L, C cos h, C sin h) of a colour given by lightness, chroma and hue in degrees.
void OklabFromLch(float lightness, float chroma, float hueDegrees, float* out);
// previous + (current - previous) * smoothstep(blend), element by element.
void CrossFade(std::span<const float> previous, std::span<const float> current, float blend,
               std::span<float> out);

// The uniforms of kPresentGlsl: the rect, the field's edge and cover crop, a turn of turnSeconds a
// revolution and a zoom breathing by breathDepth over breathSeconds, both at time.
struct PresentMotion {
    float turnSeconds = 0;
    float breathSeconds = 0;
    float breathDepth = 0;
    float blurTexels = 0; // tap spacing in field pixels
};
void SetPresentUniforms(gfx::RuntimeEffectBuilder& builder, const gfx::Rect& rect, int edge, double time,
                        const PresentMotion& motion);

// ---- GLSL shared by the sources ----

// vec3 OklabToLinear(vec3 lab) and vec3 OklabRamp(float x, vec4 near, vec4 mid, vec4 high, vec4 peak)
// (x in 0..1 across the four stops, the result linear sRGB clamped to 0..1).
extern const char* const kOklabGlsl;
// vec2 CoverRotateZoom(vec2 coord): the rect's pixel to the field's uv, cover-cropped, turned and
// breathing; and vec3 FieldBlur(vec2 s): the 3 x 3 Gaussian of the child `field`.
// Uniforms: u_rect (left, top, width, height), u_edge, u_fieldScale, u_rotSC (sin, cos), u_zoomScale,
// u_blurTexel (tap spacing in field uv).
extern const char* const kPresentGlsl;

} // namespace qvskia::fractal
