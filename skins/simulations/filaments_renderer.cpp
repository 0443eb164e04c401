/*
 * Turns the active notes into glowing closed curves and draws them as one additive mesh.
 * StepFilaments advances the remembered state: slot shapes and levels, the ghosts left by replaced
 * notes and the blend of the bass ribbon. Draw has BuildCurves derive the frame's curve list from
 * that state, samples each curve with FilamentPoint, widens the samples into triangles and maps
 * them to the rect. Draw changes none of the stepped state, so it shows whatever the last step
 * left. Slot levels and the bass blend move by a fixed share per step, whereas ghosts change with
 * elapsed time.
 */
#include "skins/simulations/filaments_renderer.h"

#include "skins/framework/skin_gpu_helpers.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kMaxStep = 1.0f / 30.0f;
constexpr float kGhostThreshold = 0.06f;
// A level climbing from 0 to 1 passes 0.3, 0.51 and 0.657 in three steps; falling towards 0 it
// needs about 57 steps to halve.
constexpr float kRise = 0.3f, kFall = 0.012f; // of the difference per frame
// Time constant of an exponential: a ghost starting at level 1 reaches the drop level 0.02 after
// about 6.3 seconds.
constexpr float kGhostFade = 1.6f;            // seconds
constexpr float kGhostDropped = 0.02f;
constexpr float kDrawnLevel = 0.02f;
constexpr float kParallelLevel = 0.6f;
constexpr int kCurveCapacity = 1 + kMaxFilamentGhosts + kFilamentSlots;
constexpr int kVerticesPerPass = (kFilamentPoints - 1) * 6;
constexpr AttributeMesh::FailureTexts kFailureTexts{"Filaments mesh allocation failed",
                                                    "Filaments floating color upload failed",
                                                    "Filaments shader binding failed"};

struct SlotLook {
    float colour[3];
    float rotationRate;
    float baseX, baseY;
    float driftX, driftY; // Hz
};
constexpr SlotLook kSlotLooks[kFilamentSlots] = {
    {{0.45f, 0.55f, 1.0f}, 0.1f, -0.12f, 0.12f, 0.071f, 0.053f},
    {{0.4f, 0.85f, 1.0f}, -0.13f, 0.12f, 0.1f, 0.049f, 0.082f},
    {{0.75f, 0.92f, 1.0f}, 0.16f, -0.1f, -0.12f, 0.063f, 0.091f},
    {{0.55f, 0.7f, 1.0f}, -0.09f, 0.12f, -0.1f, 0.085f, 0.057f},
};

struct RibbonPass {
    float halfWidth;
    float alpha;
};
constexpr RibbonPass kPasses[2] = {{0.04f, 0.28f}, {0.01f, 0.85f}}; // glow, then core

// colors: texel c = (rgb, alpha) of pass c. p: (4 c + 2 + edge, 2), edge -1..1 across the ribbon.
constexpr const char* kFilamentsSource = R"(
uniform shader colors;
float4 main(float2 p) {
    float2 cell = floor(p / 4.0);
    float edge = p.x - (4.0 * cell.x + 2.0);
    float4 c = colors.eval(float2(cell.x + 0.5, 0.5));
    float a = (1.0 - abs(edge)) * c.a;
    return float4(c.rgb * a * a, a);
}
)";

const gfx::RuntimeEffect::Result& GetFilamentsEffect() {
    static const gfx::RuntimeEffect::Result result = qvskia::skin::CompileShaderEffect(kFilamentsSource);
    return result;
}

// Fills in shape, colour, centre and spin only; level, amplitude, swirl and touchPush are left for
// the caller to set.
FilamentCurve SlotCurve(int slot, const FilamentSlot& s, float time) {
    const SlotLook& look = kSlotLooks[slot];
    FilamentCurve c;
    c.red = look.colour[0];
    c.green = look.colour[1];
    c.blue = look.colour[2];
    const gfx::Point centre = FilamentDrift(slot, s.phase, time);
    c.centreX = centre.x;
    c.centreY = centre.y;
    c.a = s.a;
    c.b = s.b;
    c.c = s.c;
    c.phase = s.phase;
    c.rotationRate = look.rotationRate;
    return c;
}

} // namespace

// The centre stays within 0.3 of the slot's base on each axis, so slot 0 moves between -0.42 and
// 0.18 in x.
gfx::Point FilamentDrift(int slot, float phase, float time) {
    const SlotLook& look = kSlotLooks[slot];
    return {look.baseX + 0.3f * std::sin(2 * kPi * look.driftX * time + phase),
            look.baseY + 0.3f * std::cos(2 * kPi * look.driftY * time + 1.3f * phase)};
}

// With whole a, b and c the curve repeats after one unit of s, so s slightly below 0 or above 1 is
// also valid and lands on the other end of the loop.
gfx::Point FilamentPoint(const FilamentCurve& curve, float time, float s, gfx::Point touch) {
    const float u = 2 * kPi * s;
    const float m = (0.5f * std::sin(curve.c * u + curve.phase) + 0.5f) * curve.amplitude;
    const float ox = m * std::sin(curve.a * u + curve.phase), oy = m * std::sin(curve.b * u);
    const float r = curve.rotationRate * time;
    const float rx = ox * std::cos(r) - oy * std::sin(r), ry = oy * std::cos(r) + ox * std::sin(r);
    const float x = rx + curve.swirl * std::sin(3.1f * ry + 0.7f * time);
    // Uses the x that already has its swirl, not rx, so swapping these two lines would change the
    // shape.
    const float y = ry + curve.swirl * std::cos(2.7f * x - 0.5f * time);
    gfx::Point p{curve.centreX + x, curve.centreY + y};
    if (curve.touchPush) {
        const float dx = p.x - touch.x, dy = p.y - touch.y;
        // The push is 0.12 at the touch point and falls with squared distance, to about 0.022 at
        // distance 0.5.
        const float push = 0.12f / (18 * (dx * dx + dy * dy) + 1);
        // The small offset gives a point lying exactly on the touch a direction to move in; the
        // length test covers the one spot where the offset cancels out.
        const float nx = dx + 1e-4f, ny = dy + 1e-4f;
        const float len = std::hypot(nx, ny);
        if (len > 0) {
            p.x += push * nx / len;
            p.y += push * ny / len;
        }
    }
    return p;
}

FilamentsRenderer::FilamentsRenderer() {
    ghosts_.reserve(kMaxFilamentGhosts + 1);
    curves_.reserve(kCurveCapacity);
    vertices_.reserve(std::size_t(kCurveCapacity) * 2 * kVerticesPerPass);
    edges_.reserve(vertices_.capacity());
    colours_.reserve(std::size_t(kCurveCapacity) * 2 * 4);
    // Sized for the fullest frame: 15 curves of 2 passes, each pass 179 segments of 6 vertices,
    // make 32220 vertices and 30 colours.
    mesh_.Reset(kCurveCapacity * 2 * kVerticesPerPass, 0, kCurveCapacity * 2, 1);
}

void FilamentsRenderer::Reset() {
    slots_.fill(FilamentSlot{});
    ghosts_.clear();
    curves_.clear();
    parallelBlend_ = 0;
}

void FilamentsRenderer::StepFilaments(const VisualFrameInput& input, const FrameContext& frame) {
    const float dt = std::min(frame.delta, kMaxStep);
    const float t = float(frame.elapsed);
    // Without valid notes the slots hold their shape and level, while ghosts and the bass blend
    // below still advance.
    if (input.notesValid != 0) {
        const int count = std::clamp(int(input.noteCount), 0, ActiveNoteList::kEntries);
        for (int i = 0; i < count; ++i) {
            const ActiveNote& note = input.notes[std::size_t(i)];
            if (note.slot < 0 || note.slot >= kFilamentSlots)
                continue;
            FilamentSlot& slot = slots_[std::size_t(note.slot)];
            if (note.state != slot.state) {
                if (slot.state != -1 && slot.level > kGhostThreshold) {
                    // Must run before the slot is overwritten, as the ghost copies the old note's
                    // shape. It also fixes the centre where the ribbon was at this moment; from
                    // here on the ghost no longer follows the slot's drift.
                    FilamentCurve ghost = SlotCurve(note.slot, slot, t);
                    ghost.level = slot.level;
                    ghost.amplitude = 0.16f;
                    ghost.swirl = 0.02f;
                    ghost.touchPush = false;
                    // New ghosts are appended, so the front one is the oldest and makes room.
                    if (int(ghosts_.size()) >= kMaxFilamentGhosts)
                        ghosts_.erase(ghosts_.begin());
                    ghosts_.push_back(ghost);
                }
                slot.state = note.state;
                // The second modulo keeps negative pitches in 0..11: -1 becomes 11.
                const int e = ((int(std::round(note.pitch)) % 12) + 12) % 12;
                // Pitch class 7 gives a 3, b 5 and c 6. Classes 9..11 repeat the a and b of 0..2
                // and differ from them in c. All three must stay whole numbers or the loop would
                // not close.
                slot.a = float(e % 3 + 2);
                slot.b = float((e / 3) % 3 + 3);
                slot.c = float(e % 4 + 3);
                // The unsigned cast keeps the remainder in 0..16 even for a negative state word.
                slot.phase = 0.37f * float(std::uint32_t(note.state) % 17u) + 0.2f * float(e);
            }
            // The level is not reset when a note takes over a slot, so the new ribbon starts from
            // the old one's brightness and size.
            slot.level += (note.value - slot.level) * (note.value > slot.level ? kRise : kFall);
        }
    }
    const float fade = std::exp(-dt / kGhostFade);
    for (FilamentCurve& g : ghosts_) {
        g.level *= fade;
        g.amplitude *= 1 + 0.05f * dt;
        g.centreY -= 0.045f * dt;
    }
    std::erase_if(ghosts_, [](const FilamentCurve& g) { return g.level < kGhostDropped; });
    // Moves 4 percent of the way each step. From 0 the first step gives 0.024, already above the
    // drawn level; after switching off at 0.6 the bass ribbon lingers for about 84 steps.
    parallelBlend_ += ((input.parallelMode >= 1 ? kParallelLevel : 0.0f) - parallelBlend_) * 0.04f;
    ++frameCounter_;
}

// Rebuilds the shared list on each call, so the returned reference shows the new curves after the
// next call and is emptied by Reset.
const std::vector<FilamentCurve>& FilamentsRenderer::BuildCurves(const FrameContext& frame) {
    curves_.clear();
    const bool touching = frame.input.flag != 0;
    const float T = float(frame.elapsed);
    if (parallelBlend_ > kDrawnLevel) {
        FilamentCurve bass;
        bass.red = 0.35f;
        bass.green = 0.45f;
        bass.blue = 0.8f;
        bass.a = 1;
        bass.b = 1;
        bass.c = 2;
        bass.phase = 0.6f;
        bass.rotationRate = 0.04f;
        bass.level = parallelBlend_;
        bass.amplitude = 0.78f;
        bass.swirl = 0.032f;
        bass.touchPush = touching;
        curves_.push_back(bass);
    }
    for (const FilamentCurve& g : ghosts_) {
        // Works on a copy: scaling the stored ghost itself would compound the change with every
        // frame drawn.
        FilamentCurve c = g;
        const float l = std::min(g.level, 1.0f);
        c.level = 0.55f * l;
        // Ghosts widen as they rise: their grown amplitude scales the drawn size.
        c.amplitude = (0.2f * l + 0.16f) * (g.amplitude / 0.16f);
        c.touchPush = false;
        curves_.push_back(c);
    }
    for (int v = 0; v < kFilamentSlots; ++v) {
        const FilamentSlot& slot = slots_[std::size_t(v)];
        // Written as a negated comparison so that a level that is not a number is skipped too.
        if (!(slot.level > kDrawnLevel))
            continue;
        const float L = std::min(slot.level, 1.0f);
        FilamentCurve c = SlotCurve(v, slot, T);
        c.level = L;
        c.amplitude = 0.2f * L + 0.16f;
        c.swirl = 0.02f;
        c.touchPush = touching;
        curves_.push_back(c);
    }
    return curves_;
}

bool FilamentsRenderer::Step(gfx::Canvas*, const gfx::Rect&, const SkinFrame& frame) {
    StepFilaments(frame.input, frame.context);
    return true;
}

bool FilamentsRenderer::Draw(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) {
    if (canvas == nullptr || rect.IsEmpty())
        return Fail("Resonant Filaments unavailable");
    const FrameContext& ctx = frame.context;
    BuildCurves(ctx);
    const float T = float(ctx.elapsed);
    // Touch y runs down the rect while curve y runs up, hence the reversed difference; a touch at
    // (0.5, 0.5) maps to the origin.
    const gfx::Point touch{2 * (ctx.input.touchX - 0.5f), 2 * (0.5f - ctx.input.touchY)};
    vertices_.clear();
    edges_.clear();
    colours_.clear();
    std::array<gfx::Point, kFilamentPoints> points{}, normals{};
    constexpr float ds = 1.0f / (kFilamentPoints - 1);
    for (const FilamentCurve& curve : curves_) {
        for (int k = 0; k < kFilamentPoints; ++k) {
            const float s = float(k) * ds;
            points[std::size_t(k)] = FilamentPoint(curve, T, s, touch);
            // The tangent comes from the neighbours on both sides. At the first and last sample
            // one of them lies past the end of the loop, which gives both the same normal and
            // joins the ribbon without a seam.
            const gfx::Point ahead = FilamentPoint(curve, T, s + ds, touch);
            const gfx::Point behind = FilamentPoint(curve, T, s - ds, touch);
            const float tx = ahead.x - behind.x, ty = ahead.y - behind.y;
            const float len = std::hypot(tx, ty);
            normals[std::size_t(k)] = len <= 0.00001f ? gfx::Point{0, 1} : gfx::Point{-ty / len, tx / len};
        }
        for (const RibbonPass& pass : kPasses) {
            // Taken before the insert, so it is the index of the texel this pass is about to add.
            const float c = float(colours_.size() / 4);
            colours_.insert(colours_.end(), {curve.red, curve.green, curve.blue, pass.alpha * curve.level});
            const float w = pass.halfWidth;
            for (int k = 0; k + 1 < kFilamentPoints; ++k) {
                const gfx::Point p0 = points[std::size_t(k)], p1 = points[std::size_t(k + 1)];
                const gfx::Point n0 = normals[std::size_t(k)], n1 = normals[std::size_t(k + 1)];
                // Two triangles for each segment; the corner order has to match the signs in
                // kEdge, minus for the -w side.
                const gfx::Point corner[6] = {
                    {p0.x - w * n0.x, p0.y - w * n0.y}, {p0.x + w * n0.x, p0.y + w * n0.y},
                    {p1.x - w * n1.x, p1.y - w * n1.y}, {p0.x + w * n0.x, p0.y + w * n0.y},
                    {p1.x + w * n1.x, p1.y + w * n1.y}, {p1.x - w * n1.x, p1.y - w * n1.y}};
                constexpr float kEdge[6] = {-1, 1, -1, 1, 1, -1};
                for (int q = 0; q < 6; ++q) {
                    vertices_.push_back(corner[q]);
                    // Packs colour index and edge into one number: colour 3 spans 13 to 15 across
                    // the ribbon, so the shader's division by 4 still finds cell 3 at both edges.
                    edges_.push_back(4 * c + 2 + kEdge[q]);
                }
            }
        }
    }
    // Each return below this call runs Restore first; a new early exit has to do the same.
    BeginMeshSkinPanel(canvas, rect);
    if (vertices_.empty()) {
        canvas->Restore();
        return true;
    }
    const auto& effect = GetFilamentsEffect();
    if (!effect.effect) {
        canvas->Restore();
        return Fail(effect.errorText);
    }
    const int colourCount = ColourCount();
    // Set to this frame's real counts before the texel, position and coordinate pointers are
    // fetched and filled.
    mesh_.Reset(int(vertices_.size()), 0, colourCount, 1);
    for (int i = 0; i < colourCount; ++i)
        std::copy_n(&colours_[std::size_t(4 * i)], 4, mesh_.Texel(i, 0));
    // One curve unit is half the shorter side: in a 400 by 200 rect the point (0.5, 0.5) lands 50
    // right of and 50 above the centre.
    const float S = std::min(rect.Width(), rect.Height());
    const float cx = rect.CenterX(), cy = rect.CenterY();
    gfx::Point* pos = mesh_.Positions();
    gfx::Point* tex = mesh_.TexCoords();
    for (std::size_t i = 0; i < vertices_.size(); ++i) {
        pos[i] = {cx + 0.5f * S * vertices_[i].x, cy - 0.5f * S * vertices_[i].y};
        tex[i] = {edges_[i], 2};
    }
    const std::string failed =
        mesh_.Draw(canvas, effect.effect, "colors", 0, gfx::BlendMode::kPlus, kFailureTexts);
    canvas->Restore();
    return failed.empty() || Fail(failed);
}

std::unique_ptr<SkinRenderer> MakeFilamentsRenderer(const SkinMakeArgs&) {
    return std::make_unique<FilamentsRenderer>();
}
