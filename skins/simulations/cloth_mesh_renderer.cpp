/*
 * Turns a grid of heights into a lit wireframe and redraws all of it on each Draw. Step only moves
 * the state on: Advance ages the ripples, smooths the grain level and adds ripples from onsets and
 * touches. Draw then sums waves and ripples into heights_ and points_, and makes a thin quad of
 * every grid edge. The mesh is sized once in the constructor, so the edge loops in Draw must write
 * exactly that number of quads.
 */
#include "skins/simulations/cloth_mesh_renderer.h"

#include "skins/framework/skin_gpu_helpers.h"

#include <algorithm>
#include <cmath>

namespace {

// 72 rows of 95 edges make 6840, and 71 gaps of 96 make 6816, so 13656 edges in all. At four
// vertices each that is 54624, which still fits the 16-bit indices; a finer grid could overflow
// them.
constexpr int kHorizontalEdges = kClothRows * (kClothColumns - 1);
constexpr int kEdges = kHorizontalEdges + (kClothRows - 1) * kClothColumns;
// A slow frame ages ripples by no more than this, so they don't jump ahead; at 30 frames a second
// a ripple lasts twice its nominal life.
constexpr float kMaxAgeStep = 1.0f / 60.0f;
constexpr float kTouchRippleSpacing = 0.04f;
constexpr float kRippleSpeed = 0.4f; // cloth units a second
constexpr AttributeMesh::FailureTexts kFailureTexts{"Cloth Mesh mesh allocation failed", "",
                                                    "Cloth Mesh shader binding failed"};

// p: (height of the grid point, v of its row, 0 front .. 1 back).
constexpr const char* kClothSource = R"(
float4 main(float2 p) {
    float bright = 0.28 + 6.0 * abs(p.x);
    float fade = mix(1.0, 0.42, p.y);
    return float4(float3(0.45, 0.80, 1.0) * bright * fade, 1.0);
}
)";

const std::shared_ptr<gfx::RuntimeEffect>& GetClothMeshEffect() {
    static const std::shared_ptr<gfx::RuntimeEffect> effect =
        qvskia::skin::CompileShaderEffect(kClothSource).effect;
    return effect;
}

} // namespace

void AddClothRipple(std::vector<ClothRipple>& ripples, float x, float y, float amplitude) {
    // Holding the list at the limit keeps it within the capacity reserved by the constructor and
    // bounds the work per grid point in Draw.
    if (int(ripples.size()) >= kMaxClothRipples) {
        auto oldest = ripples.begin();
        for (auto it = ripples.begin(); it != ripples.end(); ++it)
            if (it->age > oldest->age)
                oldest = it;
        ripples.erase(oldest);
    }
    ripples.push_back({x, y, 0, amplitude});
}

ClothMeshRenderer::ClothMeshRenderer() {
    ripples_.reserve(kMaxClothRipples);
    points_.resize(kClothRows * kClothColumns);
    heights_.resize(kClothRows * kClothColumns);
    mesh_.Reset(4 * kEdges, 6 * kEdges, 0, 0);
}

void ClothMeshRenderer::Reset() {
    ripples_.clear();
    energy_ = 0;
    // -1 means no touch is being followed, so the next contact drops a ripple wherever it lands.
    lastTouchX_ = lastTouchY_ = -1;
}

void ClothMeshRenderer::Advance(const FrameContext& frame) {
    const float ageStep = std::min(frame.delta, kMaxAgeStep);
    for (ClothRipple& r : ripples_)
        r.age += ageStep;
    std::erase_if(ripples_, [](const ClothRipple& r) { return r.age > kClothRippleLife; });
    float total = 0;
    for (const FrameParticle& g : frame.particles)
        total += g.amplitude;
    // The smoothing is per call, not per second: from rest, a total of 2 or more gives 0.12 after
    // one frame.
    energy_ += (std::min(total, 2.0f) - energy_) * 0.06f;
    if (frame.noteOnset != 0) {
        ++rippleCounter_;
        // The row comes from a hash of the counter, which Reset leaves running, so a repeated
        // pitch doesn't keep hitting the same spot.
        const float y = SineHash(float(rippleCounter_) * 1.91f * 78.233f + 38.969402f) * 0.7f + 0.15f;
        // Pitches 36 to 84 span the width, so 60 lands at 0.5. One onset at velocity 1 gives 1.05
        // * 1.1 * 0.024, about 0.028.
        AddClothRipple(ripples_, std::clamp((frame.onsetPitch - 36) / 48, 0.08f, 0.92f), y,
                       (float(std::min(frame.onsetCount, 4)) * 0.25f + 0.8f) *
                           (frame.onsetVelocity * 0.5f + 0.6f) * 0.024f);
    }
    const VisualPointer& touch = frame.input;
    if (touch.flag != 0) {
        // Touch y grows downwards while v grows from the front row, at the bottom, to the back,
        // hence the flip.
        const float x = touch.touchX, y = 1 - touch.touchY;
        // A resting finger drops one ripple; a moving one drops another after each 0.04 of travel
        // from the last.
        if (lastTouchX_ < 0 || std::hypot(x - lastTouchX_, y - lastTouchY_) > kTouchRippleSpacing) {
            AddClothRipple(ripples_, x, y, (touch.pressure + 0.6f) * 0.02f);
            lastTouchX_ = x;
            lastTouchY_ = y;
        }
    } else {
        lastTouchX_ = lastTouchY_ = -1;
    }
}

bool ClothMeshRenderer::Step(gfx::Canvas*, const gfx::Rect&, const SkinFrame& frame) {
    Advance(frame.context);
    return true;
}

bool ClothMeshRenderer::Draw(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) {
    const auto& effect = GetClothMeshEffect();
    if (canvas == nullptr || rect.IsEmpty() || !effect)
        return Fail("Cloth Mesh effect unavailable");
    const float T = float(frame.Time());
    const float S = (energy_ + 1) * 0.008f;
    for (int r = 0; r < kClothRows; ++r) {
        const float v = float(r) / float(kClothRows - 1);
        const float w = 0.5f * std::sin(5 * v - 0.7f * T);
        // About 1.43 at the front and 0.63 at the back, so the front row reaches past both sides
        // of the rect while the back row covers its middle.
        const float persp = 1 / (0.9f * v + 0.7f);
        for (int c = 0; c < kClothColumns; ++c) {
            const float u = float(c) / float(kClothColumns - 1);
            float h = (0.3f * std::sin(4 * (u + v) + 0.4f * T) + 0.5f * std::sin(6 * u + T) + w) * S;
            for (const ClothRipple& rp : ripples_) {
                // k is the signed distance from the ring's crest, which has travelled 0.4 * age.
                // The squared exponential confines the ripple to a narrow band around it.
                const float k = std::hypot(u - rp.x, v - rp.y) - kRippleSpeed * rp.age;
                const float ring = 13 * k;
                h += rp.amplitude * std::exp(-1.2f * rp.age) * std::cos(42 * k) * std::exp(-ring * ring);
            }
            const std::size_t at = std::size_t(r * kClothColumns + c);
            heights_[at] = h;
            points_[at] = {rect.left + rect.Width() * ((u - 0.5f) * persp + 0.5f),
                           rect.top + rect.Height() * (0.5f - (h * persp + 1.5f * v - 0.92f) * 0.5f)};
        }
    }
    const gfx::Rect device = canvas->GetTotalMatrix().MapRect(rect);
    // Half a device pixel in local units: a rect 300 high shown 600 high gives 0.25. Lines thus
    // stay one pixel wide at any scale.
    const float hw = rect.Height() * 0.5f / std::max(device.Height(), 1.0f);
    gfx::Point* pos = mesh_.Positions();
    gfx::Point* tex = mesh_.TexCoords();
    std::uint16_t* idx = mesh_.Indices();
    int q = 0;
    const auto edge = [&](int a, int b, float va, float vb) {
        const gfx::Point pa = points_[std::size_t(a)], pb = points_[std::size_t(b)];
        // The floor keeps two coinciding points from dividing by zero; their quad just collapses.
        const float L = std::max(std::hypot(pb.x - pa.x, pb.y - pa.y), 0.000001f);
        const gfx::Point n{-(pb.y - pa.y) / L * hw, (pb.x - pa.x) / L * hw};
        gfx::Point* p = pos + 4 * q;
        p[0] = {pa.x + n.x, pa.y + n.y};
        p[1] = {pa.x - n.x, pa.y - n.y};
        p[2] = {pb.x + n.x, pb.y + n.y};
        p[3] = {pb.x - n.x, pb.y - n.y};
        gfx::Point* t = tex + 4 * q;
        // The texture coordinates carry height and row rather than a place in an image; the shader
        // reads them as p, interpolated along the edge.
        t[0] = t[1] = {heights_[std::size_t(a)], va};
        t[2] = t[3] = {heights_[std::size_t(b)], vb};
        WriteStrandQuad(idx + 6 * q, 4 * q);
        ++q;
    };
    for (int r = 0; r < kClothRows; ++r) {
        const float v = float(r) / float(kClothRows - 1);
        for (int c = 0; c + 1 < kClothColumns; ++c)
            edge(r * kClothColumns + c, r * kClothColumns + c + 1, v, v);
    }
    for (int r = 0; r + 1 < kClothRows; ++r) {
        const float v0 = float(r) / float(kClothRows - 1), v1 = float(r + 1) / float(kClothRows - 1);
        for (int c = 0; c < kClothColumns; ++c)
            edge(r * kClothColumns + c, (r + 1) * kClothColumns + c, v0, v1);
    }
    BeginMeshSkinPanel(canvas, rect);
    // Additive blending makes the order of edges irrelevant and brightens crossings. An empty text
    // means success.
    const std::string failed = mesh_.Draw(canvas, effect, nullptr, 0, gfx::BlendMode::kPlus, kFailureTexts);
    canvas->Restore();
    return failed.empty() || Fail(failed);
}

std::unique_ptr<SkinRenderer> MakeClothMeshRenderer(const SkinMakeArgs&) {
    return std::make_unique<ClothMeshRenderer>();
}
