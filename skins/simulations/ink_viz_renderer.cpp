/*
 * Runs a fluid simulation in half-float surfaces and paints the result through one presentation
 * shader chosen by the variant. Step and Draw both go through Prepare, which measures the view and
 * makes any missing targets; Step then advances the fields and, for ribbon variants, the particle
 * trail, while Draw only presents what the fields hold. Fields that are read and rewritten come in
 * pairs: a pass reads the current surface, writes its Next partner, and then the two pointers
 * swap. A failed pass returns before its swap, so the current field stays whole.
 */
#include "skins/simulations/ink_viz_renderer.h"

#include "skins/simulations/ink_ascii_atlas.h"
#include "skins/simulations/ink_pass_sources.h"

#include "gfx/paint.h"
#include "gfx/shader.h"
#include "gfx/vertices.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {

using qvskia::skin::ClearCanvasColor;
using qvskia::skin::MakeClampedImageShader;

// Longest step the fields take at once. A slower frame makes the simulation run slow instead of
// taking a larger step, and 30 * dt_ therefore stays at or below about 1.
constexpr float kMaxStep = 1.0f / 30.0f;
constexpr float kClockWrap = 4096.0f;
constexpr int kPressureIterations = 30;
constexpr float kLargeViewExtent = 1400.0f;
constexpr uint32_t kTransparent = 0;

// Effect indices of the simulation passes.
enum InkEffect {
    // The values index GetInkEffects, which compiles InkPassSource(i) into slot i, so the order
    // here must match the numbering of InkPassSource.
    kMediumSeedPass,
    kCurrentPass,
    kVelocityAdvectPass,
    kSmoothPass,
    kDyeSplatPass,
    kVelocitySplatPass,
    kCurlPass,
    kVorticityPass,
    kDivergencePass,
    kPressurePass,
    kProjectPass,
    kDyeAdvectPass,
    kBandRelaxPass,
};

// gfx gives every program its own version line.
std::string CompilableInkSource(const std::string& source) {
    // Only a version line at the very start is cut, together with its newline. A source that is
    // nothing but that line becomes empty.
    std::string s = MakePortableInkSource(source);
    if (s.rfind("#version", 0) == 0) {
        const std::size_t end = s.find('\n');
        s.erase(0, end == std::string::npos ? s.size() : end + 1);
    }
    return s;
}

// The grid passes that read only whole cells sample at texel centres, where linear filtering gives
// the texel itself; nearest sampling gives the same value for a quarter of the software cost.
constexpr int kCellCentres = 0;

// The child is a snapshot taken at the moment of the call, so bind after the pass that fills the
// surface and before any later one that changes it. The default filter of 1 is for passes that
// sample between cells.
void SetChild(gfx::RuntimeEffectBuilder& b, const char* name, gfx::Surface& surface, int filter = 1) {
    b.SetChild(name, MakeClampedImageShader(surface.MakeImageSnapshot(), filter));
}

// Exchanges the pointers only; no pixels move, so a swap costs nothing next to a pass.
void Swap(std::shared_ptr<gfx::Surface>& a, std::shared_ptr<gfx::Surface>& b) { a.swap(b); }

// Looks up the colour texture at the interpolated texture coordinate. DrawRibbons gives all
// corners of a quad the same coordinate, so each quad comes out in one flat colour.
const gfx::RuntimeEffect::Result& RibbonColourEffect() {
    static const gfx::RuntimeEffect::Result r = qvskia::skin::CompileShaderEffect(
        "uniform shader colors;float4 main(float2 p){return colors.eval(p);}");
    return r;
}

// A plain sum without a clamp, so overlapping ribbons go on adding up in the half-float trail
// instead of stopping at 1.
const gfx::RuntimeEffect::Result& AdditiveBlender() {
    static const gfx::RuntimeEffect::Result r =
        qvskia::skin::CompileBlenderEffect("half4 main(half4 s,half4 d){return s+d;}");
    return r;
}

} // namespace

// The static local is built once, on the first call, and a source that failed to compile keeps its
// null effect for the life of the process. RunPass and UploadAndSplat therefore test the effect
// before they use it.
const std::array<gfx::RuntimeEffect::Result, 15>& GetInkEffects() {
    static const std::array<gfx::RuntimeEffect::Result, 15> effects = [] {
        std::array<gfx::RuntimeEffect::Result, 15> made;
        for (int i = 0; i < kInkEffectCount; ++i)
            made[std::size_t(i)] = gfx::RuntimeEffect::MakeForShader(CompilableInkSource(InkPassSource(i)));
        return made;
    }();
    return effects;
}

// Compiles each combination of look, sheen and baked cells when it is first asked for, so a skin
// pays only for the shader it shows. The arrays are static and fixed in size, which keeps the
// returned reference valid.
const gfx::RuntimeEffect::Result& GetInkPresentEffect(InkPresentMode mode, bool sheen, bool bakedCells) {
    constexpr int kLooks = int(InkPresentMode::kPlain) + 1;
    static std::array<std::once_flag, 4 * kLooks> once;
    static std::array<gfx::RuntimeEffect::Result, 4 * kLooks> made;
    const int look = std::clamp(int(mode), 0, kLooks - 1);
    // Four slots for each look: bit 0 is the sheen, bit 1 the baked cells. Look 2 with both gives
    // 4 * 2 + 1 + 2 = 11.
    const std::size_t slot = std::size_t(4 * look + (sheen ? 1 : 0) + (bakedCells ? 2 : 0));
    std::call_once(once[slot], [&] {
        made[slot] = gfx::RuntimeEffect::MakeForShader(
            CompilableInkSource(InkPresentSourceFor(look, sheen, bakedCells)));
    });
    return made[slot];
}

const gfx::RuntimeEffect::Result& GetInkWeatherCellsEffect(bool halftone) {
    // Both variants compile together on the first call, whichever one is asked for.
    static const std::array<gfx::RuntimeEffect::Result, 2> made = {
        gfx::RuntimeEffect::MakeForShader(CompilableInkSource(InkWeatherCellsSource(false))),
        gfx::RuntimeEffect::MakeForShader(CompilableInkSource(InkWeatherCellsSource(true)))};
    return made[halftone ? 1 : 0];
}

InkCellGrid InkWeatherCellGrid(InkPresentMode mode, float pitch) {
    // Written as a negated comparison so that a NaN pitch also gives the empty grid, as zero and
    // negative ones do; the divisions below need a positive pitch.
    if (!(pitch > 0) || (mode != InkPresentMode::kAscii && mode != InkPresentMode::kHalftone))
        return {};
    // The presentation's uv stays within the unit square; the margin covers the edge pixels' rounding.
    constexpr float kLo = -0.05f, kHi = 1.05f;
    // For the ascii look the axes are not turned. A pitch of 0.1 gives floor(-0.5) = -1 to
    // floor(10.5) = 10 on each axis, hence origin -1 and 12 cells.
    float lo[2] = {kLo, kLo}, hi[2] = {kHi, kHi};
    if (mode == InkPresentMode::kHalftone) {
        // The halftone's cells are squares of the grid rotated by -30 degrees.
        lo[0] = 0.8660254f * kLo + 0.5f * kLo, hi[0] = 0.8660254f * kHi + 0.5f * kHi;
        // Each bound takes the corner of the square that is extreme on the rotated axis, so the
        // lower bound of the second axis pairs the high x with the low y. At pitch 0.1 the axes
        // run from -1 to 14 and from -6 to 9, which makes 16 by 16 cells.
        lo[1] = -0.5f * kHi + 0.8660254f * kLo, hi[1] = -0.5f * kLo + 0.8660254f * kHi;
    }
    InkCellGrid g;
    g.originX = std::floor(lo[0] / pitch);
    g.originY = std::floor(lo[1] / pitch);
    g.width = int(std::floor(hi[0] / pitch) - g.originX) + 1;
    g.height = int(std::floor(hi[1] / pitch) - g.originY) + 1;
    return g;
}

// grid_ keeps the side to ask for, while gridSize_ holds the side the fields really have once
// AllocateFields succeeds. No surface is made here, because there is no canvas yet to make one
// from.
InkVizRenderer::InkVizRenderer(int skin, int grid)
    : params_(LoadInkVariant(skin)), skinIndex_(skin), grid_(grid), gridSize_(grid) {
    qvskia::skin::SeedParticleField(particles_);
    // Room for six vertices a particle, two triangles each, so that building the mesh in a frame
    // need not grow the vectors.
    ribbonPositions_.reserve(kInkParticleCount * 6);
    ribbonTexCoords_.reserve(kInkParticleCount * 6);
    // Sized in full, not just reserved: DrawRibbons writes it by particle index.
    ribbonColours_.assign(std::size_t(kInkParticleCount) * 4, 0.0f);
    splats_.reserve(128);
    // Room for the widest case, one tile holding kMaxSplats splats, at three texels of four floats
    // each.
    splatTexels_.reserve(std::size_t(kMaxSplats) * 3 * 4 * kInkSplatTiles);
    tileStarts_.reserve(kInkSplatTiles + 1);
    tileSplats_.reserve(std::size_t(kMaxSplats) * kInkSplatTiles);
    palette_ = MakeInkSplatPalette(params_);
}

// Returns the simulation to its start but keeps the surfaces. Clearing initialised_ makes the next
// StepFields seed the medium, dye, velocity and band again.
void InkVizRenderer::Reset() {
    initialised_ = false;
    trailResetPending_ = true;
    splatState_ = InkSplatState{};
    clock_ = 0;
    substepCarry_ = 0;
    ribbonFrame_ = 0;
    qvskia::skin::SeedParticleField(particles_);
    // Pressure needs clearing by hand: the seeding passes do not write it, and the solver starts
    // from whatever it holds. The null checks cover a reset before the first allocation.
    if (pressure_)
        ClearCanvasColor(pressure_->GetCanvas(), kTransparent);
    if (pressureNext_)
        ClearCanvasColor(pressureNext_->GetCanvas(), kTransparent);
}

// Must succeed before StepFields or Present, which dereference the surfaces without checks.
// Running it from both Step and Draw means a change of view or context is caught whichever comes
// first.
bool InkVizRenderer::Prepare(gfx::Canvas* canvas, const gfx::Rect& rect) {
    if (canvas == nullptr || rect.IsEmpty())
        return Fail("Ink renderer unavailable");
    aspect_ = rect.Width() / rect.Height();
    const gfx::Rect device = canvas->GetTotalMatrix().MapRect(rect);
    viewExtent_ = std::max(device.Width(), device.Height());
    // A matrix that yields an infinite, NaN or zero extent falls back to the size of the
    // untransformed rect, so the choice of trail size always has a usable number.
    if (!std::isfinite(viewExtent_) || viewExtent_ <= 0)
        viewExtent_ = std::max(rect.Width(), rect.Height());
    return EnsureTargets(canvas->GetSurface(), grid_);
}

bool InkVizRenderer::Step(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) {
    return Prepare(canvas, rect) && StepFields(frame.context);
}

bool InkVizRenderer::Draw(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame&) {
    return Prepare(canvas, rect) && Present(canvas, rect);
}

// Makes only what is missing or has the wrong size, so on an ordinary frame it does little more
// than compare.
bool InkVizRenderer::EnsureTargets(gfx::Surface* source, int requestedGrid) {
    const auto id = source != nullptr ? reinterpret_cast<std::uintptr_t>(source->Context()) : 0;
    // Surfaces belong to the GPU context they were made with, so a new context drops them.
    // Resetting velocity_ stands for all eleven fields, since AllocateFields replaces them
    // together, and trail_ stands likewise for its pair.
    if (id != contextId_) {
        contextId_ = id;
        requestedGrid_ = 0;
        velocity_.reset();
        trail_.reset();
        cells_.reset();
        initialised_ = false;
        trailResetPending_ = true;
    }
    if (!velocity_ || requestedGrid != requestedGrid_) {
        // Records the side asked for, not the one obtained. After 384 has fallen back to 256 the
        // request still matches on the next frame, and the larger size is not tried again each
        // time.
        requestedGrid_ = requestedGrid;
        if (!AllocateFields(source, requestedGrid) && !(requestedGrid == 384 && AllocateFields(source, 256)))
            return Fail("Ink F16 sim allocation failed");
    }
    // Up to an extent of 1400 the trail is 1024 a side. Above that it is 2048, or 2816 when a grid
    // of 384 was requested, even if the fields fell back to 256.
    const int side = viewExtent_ <= kLargeViewExtent ? 1024 : (requestedGrid_ == 384 ? 2816 : 2048);
    if (!trail_ || side != trailSize_) {
        // Both surfaces are made before either member changes, so a failure leaves the old pair in
        // place. A change of size throws away the streaks drawn so far.
        SurfaceRef a, b;
        qvskia::skin::MakeF16Surface(a, source, side, side);
        qvskia::skin::MakeF16Surface(b, source, side, side);
        if (!a || !b)
            return Fail("Ink F16 trail allocation failed");
        trail_ = std::move(a);
        trailNext_ = std::move(b);
        trailSize_ = side;
        trailResetPending_ = true;
        ClearCanvasColor(trail_->GetCanvas(), kTransparent);
        ClearCanvasColor(trailNext_->GetCanvas(), kTransparent);
    }
    if (!asciiRamp_) {
        std::vector<std::uint8_t> pixels(kAsciiAtlasBytes, 0);
        DecodeAsciiAtlasRuns(pixels);
        // Gray pixels take one byte each, so the row stride equals the atlas width. The image does
        // not depend on the source surface, and it is kept when the context changes.
        asciiRamp_ = gfx::Image::MakeFromPixels(
            gfx::ImageInfo::Make(kAsciiAtlasWidth, kAsciiAtlasHeight, gfx::ColorType::kGray_8), pixels.data(),
            kAsciiAtlasWidth);
        if (!asciiRamp_)
            return Fail("Ink ASCII atlas allocation failed");
    }
    return true;
}

bool InkVizRenderer::AllocateFields(gfx::Surface* source, int n) {
    // Collected locally first: if one surface fails, the function returns with the old fields,
    // gridSize_ and readback buffer untouched and still consistent with each other.
    std::array<SurfaceRef, 11> made;
    for (SurfaceRef& s : made) {
        qvskia::skin::MakeF16Surface(s, source, n, n);
        if (!s)
            return false;
        ClearCanvasColor(s->GetCanvas(), kTransparent);
    }
    velocity_ = made[0];
    velocityNext_ = made[1];
    dye_ = made[2];
    dyeNext_ = made[3];
    pressure_ = made[4];
    pressureNext_ = made[5];
    curl_ = made[6];
    divergence_ = made[7];
    medium_ = made[8];
    band_ = made[9];
    bandNext_ = made[10];
    gridSize_ = n;
    initialised_ = false;
    // Four floats for each cell, the size ReadPixels needs in DrawRibbons; it must change together
    // with gridSize_.
    velocityReadback_.assign(std::size_t(4) * n * n, 0.0f);
    return true;
}

// Supplies the values shared by the simulation and presentation shaders. A bandOverride of zero or
// more replaces the computed relaxation factor, and a negative one means no override.
void InkVizRenderer::BindSimUniforms(gfx::RuntimeEffectBuilder& b, float bandOverride) const {
    const float n = float(gridSize_);
    // The keep factors are stated for a step of 1/30 second, and raising them to this power makes
    // the decay independent of the frame rate. At 1/60 the exponent is 0.5, so two steps multiply
    // the dye by 0.993 in total, the same as one step of 1/30.
    const float frames = 30 * dt_;
    const InkVariantParams& p = params_;
    b.SetUniform("P_texel", gfx::Point{1 / n, 1 / n});
    // Set only where the effect declares it as an integer, so the value is never written to a
    // uniform of another type or to one that is absent.
    const gfx::RuntimeEffect::Uniform* grid = b.Effect() ? b.Effect()->FindUniform("P_gridN") : nullptr;
    if (grid != nullptr && grid->type == gfx::RuntimeEffect::UniformType::kInt)
        b.SetUniform("P_gridN", gridSize_);
    b.SetUniform("P_dt", dt_);
    b.SetUniform("P_velDiss", std::pow(p.velocityKeep, frames));
    b.SetUniform("P_dyeDiss", std::pow(0.993f, frames));
    b.SetUniform("P_vorticity", p.vorticity);
    b.SetUniform("P_replenish", 1 - std::pow(0.988f, frames));
    b.SetUniform("P_inkDiss", std::pow(p.inkKeep, frames));
    b.SetUniform("P_inkReplenishScale", p.inkReplenishScale);
    b.SetUniform("P_currentStrength", p.currentStrength);
    b.SetUniform("P_currentTurb", p.currentTurbulence);
    b.SetUniform("P_currentDrive", 1 - std::pow(1 - p.currentDrive, frames));
    // Exponential approach to the target: a step as long as bandRelaxTime closes 1 - 1/e, about 63
    // percent, of the gap. A time of zero or less gives 0 and avoids the division.
    const float relax = bandOverride >= 0 ? bandOverride
                        : p.bandRelaxTime > 0 ? 1 - std::exp(-dt_ / p.bandRelaxTime)
                                              : 0.0f;
    b.SetUniform("P_bandRelaxK", relax);
    b.SetUniform("P_bandWarpGain", p.bandWarpGain * dt_);
    // The floor of 0.001 keeps a zero bandWarpTime from dividing by zero.
    b.SetUniform("P_bandWarpKeep", std::exp(-dt_ / std::max(0.001f, p.bandWarpTime)));
    const float deep[4] = {p.mediumDeep.r, p.mediumDeep.g, p.mediumDeep.b, 0};
    const float bright[4] = {p.mediumBright.r, p.mediumBright.g, p.mediumBright.b, 0};
    const float accent[4] = {p.mediumAccent.r, p.mediumAccent.g, p.mediumAccent.b, 0};
    b.SetUniform("P_medDeep", deep);
    b.SetUniform("P_medBright", bright);
    b.SetUniform("P_medAccent", accent);
}

template <class Binder>
bool InkVizRenderer::RunPass(int effect, gfx::Surface& target, Binder&& binder, float bandOverride) {
    const auto& compiled = GetInkEffects()[std::size_t(effect)].effect;
    if (!compiled)
        return Fail("Ink shader compilation failed");
    gfx::RuntimeEffectBuilder builder(compiled);
    BindSimUniforms(builder, bandOverride);
    binder(builder);
    std::shared_ptr<gfx::Shader> shader = builder.MakeShader();
    if (!shader)
        return Fail("Ink pass binding failed");
    gfx::Paint paint;
    paint.SetShader(std::move(shader));
    // Source mode overwrites the target, alpha included, so the old contents of a Next surface
    // never blend into the result.
    paint.SetBlendMode(gfx::BlendMode::kSrc);
    target.GetCanvas()->DrawPaint(paint);
    return true;
}

// Order matters throughout: the velocity is moved, smoothed, pushed by splats and vorticity, and
// only then projected, so the dye and the particles are carried by the projected field.
bool InkVizRenderer::StepFields(const FrameContext& frame) {
    const auto none = [](gfx::RuntimeEffectBuilder&) {};
    dt_ = std::min(frame.delta, kMaxStep);
    // A zero, negative or NaN delta leaves the fields as they are and still counts as success, so
    // the frame is drawn. Seeding also waits for the first positive delta.
    if (!(dt_ > 0))
        return true;
    clock_ = std::fmod(clock_ + dt_, kClockWrap);

    if (!initialised_) {
        // The medium and the dye start from the same pass, so they begin equal. medium_ is not
        // written again in a step and serves the dye pass as its reference.
        const bool seeded = RunPass(kMediumSeedPass, *medium_, none) && RunPass(kMediumSeedPass, *dye_, none) &&
                            RunPass(kCurrentPass, *velocity_, none) &&
                            RunPass(
                                kBandRelaxPass, *band_,
                                [&](gfx::RuntimeEffectBuilder& b) {
                                    SetChild(b, "dye", *dye_);
                                    // band_ is the target here, so its partner is bound as the
                                    // source; the override of 1 below replaces the time-based
                                    // relaxation factor.
                                    SetChild(b, "src", *bandNext_);
                                    SetChild(b, "vel", *velocity_);
                                },
                                1.0f);
        if (!seeded)
            return false;
        // Set only after all four passes succeed; a failure part way makes the next step seed
        // everything afresh.
        initialised_ = true;
    }

    if (!RunPass(kVelocityAdvectPass, *velocityNext_, [&](auto& b) { SetChild(b, "src", *velocity_); }))
        return false;
    Swap(velocity_, velocityNext_);

    const int s = params_.smoothingSteps;
    // smoothingSteps counts passes for 1/30 second, and the fraction left over is carried to the
    // next frame. With 3 steps at 1/60 second, x is 1.5: one pass runs and 0.5 is carried, then x
    // is 2 and two passes run, three in all over the two frames.
    const float x = s * dt_ * 30 + substepCarry_;
    const int k = std::min(int(x), 2 * s);
    substepCarry_ = std::min(x - k, float(2 * s));
    for (int i = 0; i < k; ++i) {
        if (!RunPass(kSmoothPass, *velocityNext_,
                     [&](auto& b) { SetChild(b, "vel", *velocity_, kCellCentres); }))
            return false;
        Swap(velocity_, velocityNext_);
    }

    BuildInkSplats(splatState_, frame, palette_, aspect_, splats_);
    // Splats beyond the first kMaxSplats are dropped. With none at all the splat passes and their
    // swaps are skipped.
    const int count = std::min(int(splats_.size()), kMaxSplats);
    if (count > 0 && !UploadAndSplat(count))
        return false;

    const bool fluid =
        RunPass(kCurlPass, *curl_, [&](auto& b) { SetChild(b, "vel", *velocity_, kCellCentres); }) &&
        RunPass(kVorticityPass, *velocityNext_, [&](auto& b) {
            SetChild(b, "curl", *curl_, kCellCentres);
            SetChild(b, "vel", *velocity_, kCellCentres);
        });
    if (!fluid)
        return false;
    Swap(velocity_, velocityNext_);
    // Must follow the swap above, so that the divergence belongs to the velocity that the project
    // pass will correct.
    if (!RunPass(kDivergencePass, *divergence_,
                 [&](auto& b) { SetChild(b, "vel", *velocity_, kCellCentres); }))
        return false;
    // Warm-started from the last frame's solution, so a fixed number of sweeps suffices.
    for (int i = 0; i < kPressureIterations; ++i) {
        // Each sweep reads the result of the one before. Swapping after every sweep leaves the
        // newest solution in pressure_, both for the project pass and as the start of the next
        // frame.
        if (!RunPass(kPressurePass, *pressureNext_, [&](auto& b) {
                SetChild(b, "prs", *pressure_, kCellCentres);
                SetChild(b, "dvg", *divergence_, kCellCentres);
            }))
            return false;
        Swap(pressure_, pressureNext_);
    }
    if (!RunPass(kProjectPass, *velocityNext_, [&](auto& b) {
            SetChild(b, "prs", *pressure_, kCellCentres);
            SetChild(b, "vel", *velocity_, kCellCentres);
        }))
        return false;
    Swap(velocity_, velocityNext_);
    if (!RunPass(kDyeAdvectPass, *dyeNext_, [&](auto& b) {
            // The velocity is the projected one from here on. These children use linear filtering,
            // unlike those of the solver passes above.
            SetChild(b, "vel", *velocity_);
            SetChild(b, "dye", *dye_);
            SetChild(b, "seed", *medium_);
        }))
        return false;
    Swap(dye_, dyeNext_);
    // With no relaxation time the band keeps the values it was seeded with.
    if (params_.bandRelaxTime > 0) {
        if (!RunPass(kBandRelaxPass, *bandNext_, [&](auto& b) {
                SetChild(b, "dye", *dye_);
                SetChild(b, "src", *band_);
                SetChild(b, "vel", *velocity_);
            }))
            return false;
        Swap(band_, bandNext_);
    }
    return params_.ribbon ? DrawRibbons() : true;
}

// Packs the splats into one float texture and draws each tile with only its own splats, so a cell
// does not have to go through the whole list.
bool InkVizRenderer::UploadAndSplat(int count) {
    SortInkSplatsIntoTiles(splats_, count, gridSize_, tileStarts_, tileSplats_);
    // The texture is as wide as the fullest tile. Starting at 1 keeps it from having zero width.
    // tileStarts_ has one entry more than there are tiles, and the difference of neighbours is a
    // tile's count.
    int width = 1;
    for (int t = 0; t < kInkSplatTiles; ++t)
        width = std::max(width, tileStarts_[std::size_t(t) + 1] - tileStarts_[std::size_t(t)]);
    // Tile t's splats fill rows 3t..3t + 2 from the left, in the layout the passes read.
    const std::size_t row = std::size_t(width) * 4;
    splatTexels_.assign(row * 3 * kInkSplatTiles, 0.0f);
    for (int t = 0; t < kInkSplatTiles; ++t) {
        for (int k = tileStarts_[std::size_t(t)]; k < tileStarts_[std::size_t(t) + 1]; ++k) {
            const InkSplat& s = splats_[std::size_t(tileSplats_[std::size_t(k)])];
            // Index of the splat's first float. With a width of 5 a row is 20 floats, so the
            // second splat of tile 2 starts at 6 * 20 + 4 = 124, and its other two texels lie one
            // and two rows below.
            float* texel =
                &splatTexels_[std::size_t(3 * t) * row + std::size_t(k - tileStarts_[std::size_t(t)]) * 4];
            const float rows[3][4] = {{s.x, s.y, s.velocityX, s.velocityY},
                                      {s.red, s.green, s.blue, s.dyeAmount},
                                      {s.radius, s.inkWeight, 0, 0}};
            for (int r = 0; r < 3; ++r)
                std::copy(rows[r], rows[r] + 4, texel + std::size_t(r) * row);
        }
    }
    const qvskia::skin::FloatPixmap pixmap{width, 3 * kInkSplatTiles, splatTexels_.data()};
    const std::shared_ptr<gfx::Image> image = qvskia::skin::UploadF32Texture(velocity_.get(), pixmap, nullptr);
    if (!image)
        return Fail("Ink raw splat upload failed");
    const auto& dyeEffect = GetInkEffects()[kDyeSplatPass].effect;
    const auto& velocityEffect = GetInkEffects()[kVelocitySplatPass].effect;
    if (!dyeEffect || !velocityEffect)
        return Fail("Ink shader compilation failed");
    // Both snapshots are taken before either target is drawn, so the dye and velocity passes see
    // the same state from before the splats.
    const auto dye = MakeClampedImageShader(dye_->MakeImageSnapshot(), 1);
    const auto velocity = MakeClampedImageShader(velocity_->MakeImageSnapshot(), 1);
    for (const auto& [effect, target] :
         {std::pair{&dyeEffect, dyeNext_.get()}, std::pair{&velocityEffect, velocityNext_.get()}}) {
        for (int t = 0; t < kInkSplatTiles; ++t) {
            const std::array<int, 4> r = InkSplatTileRect(t, gridSize_);
            // A tile with no area is skipped, but one with no splats is still drawn: its part of
            // the Next surface holds older contents, which would show after the swap.
            if (r[2] <= r[0] || r[3] <= r[1])
                continue;
            gfx::RuntimeEffectBuilder b(*effect);
            BindSimUniforms(b, -1);
            b.SetChild("dyeSrc", dye);
            b.SetChild("velSrc", velocity);
            // Shifts the texture up by three rows a tile, so each tile's shader finds its splats
            // at rows 0 to 2. Nearest filtering keeps neighbouring splats from mixing.
            const gfx::Matrix tileRows = gfx::Matrix::Translate(0, -3.0f * float(t));
            b.SetChild("splats",
                       image->MakeShader(gfx::TileMode::kClamp, gfx::TileMode::kClamp,
                                         gfx::SamplingOptions(gfx::FilterMode::kNearest), &tileRows));
            b.SetUniform("count", tileStarts_[std::size_t(t) + 1] - tileStarts_[std::size_t(t)]);
            std::shared_ptr<gfx::Shader> shader = b.MakeShader();
            if (!shader)
                return Fail("Ink pass binding failed");
            gfx::Paint paint;
            paint.SetShader(std::move(shader));
            paint.SetBlendMode(gfx::BlendMode::kSrc);
            target->GetCanvas()->DrawRect(
                gfx::Rect::MakeLTRB(float(r[0]), float(r[1]), float(r[2]), float(r[3])), paint);
        }
    }
    // Both pairs swap together and only after all tiles are drawn, so a failure part way leaves
    // dye_ and velocity_ as they were.
    Swap(dye_, dyeNext_);
    Swap(velocity_, velocityNext_);
    return true;
}

// Fades the old trail into trailNext_, adds this step's ribbons on top and swaps. The particles
// move on the CPU, which is why the velocity is read back from its surface.
bool InkVizRenderer::DrawRibbons() {
    // A factor of 0 after a reset, a new context or a resize discards the old trail without a
    // separate clear.
    const float decay = trailResetPending_ ? 0.0f : std::pow(params_.trailKeep, 30 * dt_);
    if (!RunPass(kInkTrailDecayEffect, *trailNext_, [&](gfx::RuntimeEffectBuilder& b) {
            SetChild(b, "src", *trail_);
            b.SetUniform("SP_decay", decay);
        }))
        return false;
    const int n = gridSize_;
    // A row is n texels of four 4-byte floats, hence the stride of 16 bytes a texel.
    if (!velocity_->ReadPixels(gfx::ImageInfo::Make(n, n, gfx::ColorType::kRGBA_F32), velocityReadback_.data(),
                               std::size_t(n) * 16))
        return Fail("Ink projected velocity readback failed");
    const RibbonStepParams step = MakeRibbonStepParams(params_, dt_, n, ribbonFrame_++, trailSize_);
    ribbonPositions_.clear();
    ribbonTexCoords_.clear();
    // Particles that emit no quad must not keep last frame's colour. Alpha is not written below,
    // so it stays 0.
    std::fill(ribbonColours_.begin(), ribbonColours_.end(), 0.0f);
    for (std::uint32_t i = 0; i < std::uint32_t(kInkParticleCount); ++i) {
        // Each particle is advanced even if its quad is then dropped, so it can show up again in a
        // later step.
        AdvanceInkParticle(particles_[i], i, step, velocityReadback_.data());
        const RibbonQuad quad = BuildRibbonQuad(particles_[i], step);
        if (!quad.emitted)
            continue;
        ribbonColours_[i * 4 + 0] = quad.colour.r;
        ribbonColours_[i * 4 + 1] = quad.colour.g;
        ribbonColours_[i * 4 + 2] = quad.colour.b;
        for (const gfx::Point& corner : quad.corners) {
            ribbonPositions_.push_back(corner);
            // The centre of the particle's own texel: particle 7 uses floats 28 to 30 and
            // coordinate 7.5. Colours stay indexed by particle while the positions are packed, so
            // skipped particles do not shift the lookup.
            ribbonTexCoords_.push_back({i + 0.5f, 0.5f});
        }
    }
    if (!ribbonPositions_.empty()) {
        const auto& shaderEffect = RibbonColourEffect().effect;
        const auto& blender = AdditiveBlender().effect;
        if (!shaderEffect || !blender)
            return Fail("Ink additive ribbon shader failed");
        const qvskia::skin::FloatPixmap pixmap{kInkParticleCount, 1, ribbonColours_.data()};
        const std::shared_ptr<gfx::Image> colours = qvskia::skin::UploadF32Texture(trailNext_.get(), pixmap, nullptr);
        if (!colours)
            return Fail("Ink raw ribbon color upload failed");
        gfx::RuntimeEffectBuilder shaderBuilder(shaderEffect);
        shaderBuilder.SetChild("colors", MakeClampedImageShader(colours, 0));
        gfx::Paint paint;
        paint.SetShader(shaderBuilder.MakeShader());
        paint.SetBlender(gfx::RuntimeEffectBuilder(blender).MakeBlender());
        const auto mesh = gfx::Vertices::MakeCopy(gfx::Vertices::Mode::kTriangles, int(ribbonPositions_.size()),
                                                  ribbonPositions_.data(), ribbonTexCoords_.data());
        if (mesh)
            trailNext_->GetCanvas()->DrawVertices(mesh.get(), gfx::BlendMode::kModulate, paint);
    }
    // Reached even when there was nothing to draw, so the trail goes on fading. The pending reset
    // is cleared only here, and an earlier failure leaves it set for the next step.
    Swap(trail_, trailNext_);
    trailResetPending_ = false;
    return true;
}

bool InkVizRenderer::Present(gfx::Canvas* canvas, const gfx::Rect& rect) {
    const InkVariantParams& p = params_;
    // Mean 0 and inverse deviation 1 leave a value unchanged when it is normalised; the estimate
    // is worked out only for variants with a rorschach threshold or ascii cells.
    std::pair<float, float> stats{0.0f, 1.0f};
    if (p.rorschachThreshold != 0 || p.asciiCell > 0)
        stats = EstimateInkFieldStats(clock_, p.weatherRate, p.weatherScale, aspect_);
    const InkPresentMode mode = SelectInkPresentMode(p);
    // Comes before the effect is chosen, because its result selects the shader variant, and before
    // the uniforms are bound, because it sets cellOrigin_.
    const bool baked = BakeWeatherCells(canvas->GetSurface(), mode, rect, stats);
    const auto& effect = GetInkPresentEffect(mode, p.marbleSheen > 0, baked).effect;
    if (!effect)
        return Fail("Ink shader compilation failed");
    gfx::RuntimeEffectBuilder b(effect);
    BindPresentUniforms(b, rect, stats);
    if (baked)
        SetChild(b, "cells", *cells_, 0);
    std::shared_ptr<gfx::Shader> shader = b.MakeShader();
    if (!shader)
        return Fail("Ink presentation binding failed");
    gfx::Paint paint;
    paint.SetShader(std::move(shader));
    canvas->Save();
    canvas->ClipRect(rect);
    // Moves the origin to the corner of the rect, so the shader's coordinates run from 0 to
    // viewSize wherever the skin sits on the canvas.
    canvas->Translate(rect.left, rect.top);
    canvas->DrawRect(gfx::Rect::MakeWH(rect.Width(), rect.Height()), paint);
    canvas->Restore();
    return true;
}

bool InkVizRenderer::BakeWeatherCells(gfx::Surface* source, InkPresentMode mode, const gfx::Rect& rect,
                                      std::pair<float, float> stats) {
    // Looks other than ascii also take the halftone pitch here, but their grid comes back empty,
    // so they leave below.
    const float pitch = mode == InkPresentMode::kAscii ? params_.asciiCell : params_.halftonePitch;
    const InkCellGrid grid = InkWeatherCellGrid(mode, pitch);
    const auto& effect = GetInkWeatherCellsEffect(mode == InkPresentMode::kHalftone).effect;
    if (grid.width <= 0 || grid.height <= 0 || !effect || source == nullptr)
        return false;
    // The target is remade only when the number of cells changes, while its contents are drawn
    // again on every call, since the clock is among the bound values.
    if (!cells_ || cells_->Width() != grid.width || cells_->Height() != grid.height) {
        // Float texels keep the value exact; where float targets are refused each pixel works it out.
        cells_ =
            source->MakeSurface(gfx::ImageInfo::Make(grid.width, grid.height, gfx::ColorType::kRGBA_F32));
        if (!cells_)
            return false;
    }
    gfx::RuntimeEffectBuilder b(effect);
    BindPresentUniforms(b, rect, stats);
    // Must come after BindPresentUniforms, which binds the origin left by the previous bake.
    b.SetUniform("PP_cellOrigin", gfx::Point{grid.originX, grid.originY});
    b.SetUniform("PP_cellPitch", pitch);
    std::shared_ptr<gfx::Shader> shader = b.MakeShader();
    if (!shader)
        return false;
    gfx::Paint paint;
    paint.SetShader(std::move(shader));
    paint.SetBlendMode(gfx::BlendMode::kSrc);
    cells_->GetCanvas()->DrawPaint(paint);
    cellOrigin_ = {grid.originX, grid.originY};
    return true;
}

// Shared by the presentation and the cells pass, so both see the same fields, clock and
// statistics. The surfaces must already exist.
void InkVizRenderer::BindPresentUniforms(gfx::RuntimeEffectBuilder& b, const gfx::Rect& rect,
                                         std::pair<float, float> stats) const {
    const InkVariantParams& p = params_;
    BindSimUniforms(b, -1);
    b.SetUniform("viewSize", gfx::Point{rect.Width(), rect.Height()});
    b.SetUniform("trailSize", gfx::Point{float(trailSize_), float(trailSize_)});
    b.SetUniform("rampSize", gfx::Point{float(kAsciiAtlasWidth), float(kAsciiAtlasHeight)});
    SetChild(b, "dye", *dye_);
    SetChild(b, "seed", *medium_);
    SetChild(b, "trail", *trail_);
    SetChild(b, "bandF", *band_);
    b.SetChild("ramp_tex", MakeClampedImageShader(asciiRamp_, 1));
    b.SetUniform("PP_exposure", p.exposure);
    b.SetUniform("PP_bloom", p.bloom);
    b.SetUniform("PP_bloomRadius", 0.02f);
    b.SetUniform("PP_marbleThreshold", p.marbleThreshold);
    b.SetUniform("PP_marbleAA", p.marbleAA);
    b.SetUniform("PP_marbleCoreLo", p.marbleCoreLo);
    b.SetUniform("PP_marbleCoreHi", p.marbleCoreHi);
    b.SetUniform("PP_marbleVeinGain", p.marbleVeinGain);
    b.SetUniform("PP_marbleSheen", p.marbleSheen);
    b.SetUniform("PP_fieldDyeMix", 0.3f);
    b.SetUniform("PP_glowScale", 0.25f);
    b.SetUniform("PP_glowCap", 0.2f);
    const float a = std::max(aspect_, 0.05f);
    // Share of the square field shown on each axis, with the longer side of the view showing all
    // of it: an aspect of 2 gives (1, 0.5) and one of 0.5 gives (0.5, 1). The floor on the aspect
    // keeps 1 / a finite.
    b.SetUniform("PP_fieldScale", gfx::Point{std::min(a, 1.0f), std::min(1 / a, 1.0f)});
    // Variants without ribbons never draw into the trail, so its gain is 0.
    b.SetUniform("PP_streakTrailK", p.ribbon ? p.trailGain : 0.0f);
    b.SetUniform("PP_bandCount", p.bandCount);
    b.SetUniform("PP_rorschachThreshold", p.rorschachThreshold);
    b.SetUniform("PP_weatherRate", p.weatherRate);
    b.SetUniform("PP_inkZeroMean", p.inkZeroMean);
    b.SetUniform("PP_weatherMix", p.weatherMix);
    b.SetUniform("PP_weatherScale", p.weatherScale);
    b.SetUniform("PP_asciiCell", p.asciiCell);
    b.SetUniform("PP_cellOrigin", cellOrigin_);
    b.SetUniform("PP_fieldMean", stats.first);
    b.SetUniform("PP_fieldInvStd", stats.second);
    // The fourth component of these colours carries an unrelated scalar: the clock here, then the
    // ink term and the halftone pitch. The shader must read them from the same places.
    const float veinFloor[4] = {p.voice0.r, p.voice0.g, p.voice0.b, clock_};
    const float veinCeil[4] = {p.voice3.r, p.voice3.g, p.voice3.b, p.inkTerm};
    const float bright[4] = {p.mediumBright.r, p.mediumBright.g, p.mediumBright.b, p.halftonePitch};
    b.SetUniform("PP_veinFloor", veinFloor);
    b.SetUniform("PP_veinCeil", veinCeil);
    b.SetUniform("PP_medBright", bright);
}

std::unique_ptr<SkinRenderer> MakeInkVizRenderer(const SkinMakeArgs& args) {
    // Only the skin is taken from the arguments; the grid keeps its default side of 256.
    return std::make_unique<InkVizRenderer>(args.skin);
}
