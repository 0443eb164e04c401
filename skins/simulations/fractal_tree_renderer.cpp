/*
 * Grows branching trees from small genomes and draws them additively as one mesh. StepTrees
 * handles gestures, planting, sway and ageing, and changes only the genomes and a few eased
 * values. Draw calls BuildSegments, which derives the segment list afresh through the recursive
 * GrowBranches, then turns each segment into two triangles and one colour texel. All trees of a
 * frame share one segment budget, taken in the order of genomes_.
 */
#include "skins/simulations/fractal_tree_renderer.h"

#include "skins/framework/skin_gpu_helpers.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kDegree = kPi / 180;
// A touch that never strays this far from its start is a tap and plants a tree; a longer one is a
// drag.
constexpr float kTapTravel = 0.03f;
constexpr float kPlantInterval = 10.0f;
constexpr float kSwayRate = 0.22439948f;  // rad/s, a 28 s cycle
constexpr float kSwayDepth = 0.06806784f; // 3.9 degrees
constexpr float kMaxLean = 16 * kDegree;
constexpr float kTrunkX = 0, kTrunkY = -0.86f, kTrunkLength = 0.58f;
constexpr float kShortestBranch = 0.006f;
constexpr float kStartLevel = 4.5f;
constexpr int kTexelColumns = 128;
constexpr AttributeMesh::FailureTexts kFailureTexts{"Fractal Tree mesh allocation failed",
                                                    "Fractal Tree float color upload failed",
                                                    "Fractal Tree shader binding failed"};

// colors: texel k = (rgb, alpha) of segment k in a 128-wide grid. p: (4 col + 2 +- 1, 4 row + 2).
constexpr const char* kTreeSource = R"(
uniform shader colors;
float4 main(float2 p) {
    float2 cell = floor(p / 4.0);
    float cross = p.x - (4.0 * cell.x + 2.0);
    float4 c = colors.eval(cell + 0.5);
    float a = smoothstep(0.0, 0.4, 1.0 - abs(cross)) * c.a;
    return float4(c.rgb * a * a, a);
}
)";

// Compiled on the first call and then shared, including a failed result.
const gfx::RuntimeEffect::Result& GetFractalTreeEffect() {
    static const gfx::RuntimeEffect::Result result = qvskia::skin::CompileShaderEffect(kTreeSource);
    return result;
}

// fract(sin(x) x 43758.547) in double: the seeds here reach millions.
float SeedHash(double x) {
    const double v = std::sin(x) * 43758.547;
    return float(v - std::floor(v));
}

float Smooth(float z) {
    return z * z * (3 - 2 * z);
}

} // namespace

int TreeMaxDepth(int detail) {
    return detail < 192 ? 9 : detail < 256 ? 11 : 12;
}

// Rises until 2.8 s, holds the maximum until 36.8 s and is back at 4.5 at 47.8 s, so the age can
// wrap at kTreeLife without a jump. At 1.4 s with a maximum of 12 the level is 8.25.
float TreeGrowthLevel(float age, int maxDepth) {
    float g = 1;
    if (age < 2.8f)
        g = Smooth(std::clamp(age / 2.8f, 0.0f, 1.0f));
    else if (age >= 36.8f)
        g = 1 - Smooth(std::clamp((age - 36.8f) / 11, 0.0f, 1.0f));
    return kStartLevel + (float(maxDepth) - kStartLevel) * g;
}

FractalTreeRenderer::FractalTreeRenderer() {
    genomes_.reserve(kMaxTrees + 1);
    segments_.reserve(kTreeSegmentBudget);
    mesh_.Reset(6 * kTreeSegmentBudget, 0, kTexelColumns,
                (kTreeSegmentBudget + kTexelColumns - 1) / kTexelColumns);
    ResetTrees();
}

// Leaves one default tree, so the picture is not empty before the first planting.
void FractalTreeRenderer::ResetTrees() {
    genomes_.assign(1, TreeGenome{});
    travel_ = lean_ = restingLean_ = growthClock_ = swayPhase_ = level_ = 0;
    genomeCounter_ = 0;
    touchDown_ = false;
}

// The same x and seed give the same tree; a different offset per trait keeps the traits apart.
// Spreads vary by 10 degrees either way, the bend by 16. Length factors stay below 1, so branches
// shrink with depth.
void FractalTreeRenderer::AddGenome(float x, double seed) {
    const double s = seed * 1.618034 * 12.9898;
    const auto h = [s](double k) { return SeedHash(s + k); };
    TreeGenome g;
    g.rightSpread = 0.41887903f + (h(547.631) - 0.5f) * 2 * 0.17453294f;
    g.leftSpread = 0.296706f + (h(1017.02905) - 0.5f) * 2 * 0.17453294f;
    g.rightLength = std::clamp(0.82f + (h(1486.427) - 0.5f) * 2 * 0.06f, 0.5f, 0.88f);
    g.leftLength = std::clamp(0.67f + (h(1799.359) - 0.5f) * 2 * 0.06f, 0.5f, 0.88f);
    g.bend = 0.19198623f + (h(2268.757) - 0.5f) * 2 * 0.27925268f;
    // x = 0 leans 45 degrees to the left (towards -x), x = 1 as far to the right.
    g.trunkDirection = kPi / 2 - (x - 0.5f) * 2 * kPi / 4;
    g.age = 0;
    // The front entry is the tree planted first, and it makes room for the new one.
    if (int(genomes_.size()) >= kMaxTrees)
        genomes_.erase(genomes_.begin());
    genomes_.push_back(g);
    // Planting by hand also restarts the wait for the next automatic tree.
    growthClock_ = 0;
}

void FractalTreeRenderer::StepTrees(const VisualFrameInput& input, const FrameContext& frame) {
    const float dt = frame.delta;
    const VisualPointer& touch = frame.input;
    if (touch.flag != 0) {
        if (!touchDown_) {
            touchDown_ = true;
            touchStartX_ = touch.touchX;
            touchStartY_ = touch.touchY;
            gestureSerial_ = touch.pressCount;
            travel_ = 0;
        }
        // Keeps the farthest distance reached, so a drag that returns to its start is still not a
        // tap.
        travel_ = std::max(travel_, std::hypot(touch.touchX - touchStartX_, touch.touchY - touchStartY_));
    } else if (touchDown_) {
        // On release a tap plants a tree leaning by the x where the touch began, while a drag
        // leaves 90% of the current lean as the resting lean.
        touchDown_ = false;
        if (travel_ < kTapTravel)
            AddGenome(touchStartX_, double(gestureSerial_));
        else
            restingLean_ = 0.9f * lean_;
    }
    growthClock_ += dt;
    if (growthClock_ >= kPlantInterval) {
        // Automatic seeds start at 1048577, well above small press counts, which seed the trees
        // planted by a tap.
        const double n = double(genomeCounter_) + 1048577.0;
        ++genomeCounter_;
        AddGenome(SeedHash(n * 1.618034 * 12.9898 + 3207.553), n);
    }
    float sum = 0;
    if (input.notesValid != 0) {
        const int count = std::clamp(int(input.noteCount), 0, ActiveNoteList::kEntries);
        for (int i = 0; i < count; ++i)
            sum += std::clamp(input.notes[std::size_t(i)].value, 0.0f, 1.2f);
    }
    // The held sum is capped at 1.6 and followed with a 4.5 s time constant, so notes change the
    // sway gradually.
    level_ += (1 - std::exp(-dt / 4.5f)) * (std::min(sum, 1.6f) - level_);
    swayPhase_ += kSwayRate * dt;
    // Taking off a whole turn leaves the sine unchanged and keeps the phase small.
    if (swayPhase_ > 4 * kPi)
        swayPhase_ -= 2 * kPi;
    // A finger at the right edge asks for +16 degrees, at the left edge for -16, in the middle for
    // none.
    const float target = touchDown_ ? (touch.touchX - 0.5f) * 2 * kMaxLean : restingLean_;
    lean_ += (1 - std::exp(-dt / 0.28f)) * (target - lean_);
    for (TreeGenome& g : genomes_) {
        g.age += dt;
        // Subtracting the life instead of setting 0 keeps the remainder of the step.
        if (g.age > kTreeLife)
            g.age -= kTreeLife;
    }
    ++frameCounter_;
}

// Recurses into the right child and loops on for the left one, so the call depth is bounded by
// maxDepth. The budget is passed by reference and spent before recursing; once it is used up, the
// branches still pending are dropped.
void FractalTreeRenderer::GrowBranches(const TreeGenome& genome, float x, float y, float direction,
                                       float length, int depth, int maxDepth, float growth, int& budget) {
    while (depth <= maxDepth && length > kShortestBranch) {
        if (budget < 1 || growth <= float(depth))
            return;
        // Share of this segment already grown. At growth 8.25, depth 7 is complete and depth 8 has
        // 0.25. A partly grown segment has no children, because the next depth is beyond growth,
        // so children always start at a full end.
        const float f = float(depth) > growth - 1 ? growth - float(depth) : 1.0f;
        if (f <= 0.001f)
            return;
        const float c = std::cos(direction), s = std::sin(direction);
        const float ex = x + length * c, ey = y + length * s;
        segments_.push_back({x, y, ex, ey, c, s, f, depth});
        --budget;
        GrowBranches(genome, ex, ey, direction + genome.bend + genome.rightSpread,
                     length * genome.rightLength, depth + 1, maxDepth, growth, budget);
        x = ex;
        y = ey;
        direction += genome.bend - genome.leftSpread;
        length *= genome.leftLength;
        ++depth;
    }
}

void FractalTreeRenderer::BuildSegments(int maxDepth) {
    segments_.clear();
    // Sway has 41% of its depth in silence and all of it from level 1.1 up. The lean is added to
    // the same angle.
    const float e =
        std::sin(swayPhase_) * (0.41f + 0.59f * std::clamp(level_ / 1.1f, 0.0f, 1.0f)) * kSwayDepth + lean_;
    int budget = kTreeSegmentBudget;
    for (const TreeGenome& genome : genomes_) {
        // The sway goes into a copy; adding it to the stored genome would pile up from frame to
        // frame.
        TreeGenome swayed = genome;
        swayed.rightSpread += e;
        swayed.leftSpread += e;
        const float growth = TreeGrowthLevel(genome.age, maxDepth);
        const int cap = std::min(int(std::floor(growth)), maxDepth);
        GrowBranches(swayed, kTrunkX, kTrunkY, genome.trunkDirection, kTrunkLength, 0, cap, growth, budget);
    }
}

bool FractalTreeRenderer::Step(gfx::Canvas*, const gfx::Rect&, const SkinFrame& frame) {
    StepTrees(frame.input, frame.context);
    return true;
}

bool FractalTreeRenderer::Draw(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) {
    if (canvas == nullptr || rect.IsEmpty())
        return Fail("Fractal Tree unavailable");
    const int maxDepth = TreeMaxDepth(frame.detail);
    BuildSegments(maxDepth);
    const auto& effect = GetFractalTreeEffect();
    if (!effect.effect)
        return Fail(effect.errorText);
    const int n = int(segments_.size());
    // Rounds up to whole rows: 129 segments need 2 rows.
    const int rows = std::max(1, (n + kTexelColumns - 1) / kTexelColumns);
    BeginMeshSkinPanel(canvas, rect);
    // The panel has already been begun, so it must be restored before leaving early.
    if (n == 0) {
        canvas->Restore();
        return true;
    }
    mesh_.Reset(6 * n, 0, kTexelColumns, rows);
    // The short side sets the scale on both axes, so trees keep their proportions: a 400 by 300
    // rect gives 138. P flips y, as tree space points up.
    const float R = std::min(rect.Width(), rect.Height()) * 0.5f * 0.92f;
    const float cx = rect.CenterX(), cy = rect.CenterY();
    const auto P = [&](float x, float y) { return gfx::Point{cx + x * R, cy - y * R}; };
    gfx::Point* pos = mesh_.Positions();
    gfx::Point* tex = mesh_.TexCoords();
    for (int k = 0; k < n; ++k) {
        const TreeSegment& s = segments_[std::size_t(k)];
        const int col = k % kTexelColumns, row = k / kTexelColumns;
        // Each texel owns a cell 4 units wide, and the centre plus or minus 1 says which edge of
        // the branch a corner is on. Segment 130 is column 2, row 1, centre (10, 6); dividing by 4
        // in the shader leads back to that cell.
        const float tx = 4.0f * float(col) + 2, ty = 4.0f * float(row) + 2;
        const float t = std::clamp(float(s.depth) / float(std::max(maxDepth, 1)), 0.0f, 1.0f);
        float* texel = mesh_.Texel(col, row);
        texel[0] = 0.64f * t + 0.3f;
        texel[1] = 0.70000005f * t + 0.22f;
        texel[2] = 0.72f * t + 0.14f;
        texel[3] = 0.92f * s.grown;
        // This is half the width, since the normal is applied to both sides.
        const float w = std::max(0.014f * std::pow(0.86f, float(s.depth)), 0.0014f);
        const float nx = -s.sine * w, ny = s.cosine * w;
        // A growing segment reaches the grown share of its length.
        const float ex = s.startX + (s.endX - s.startX) * s.grown,
                    ey = s.startY + (s.endY - s.startY) * s.grown;
        gfx::Point* v = pos + 6 * k;
        gfx::Point* c = tex + 6 * k;
        v[0] = P(s.startX + nx, s.startY + ny), c[0] = {tx + 1, ty};
        v[1] = P(s.startX - nx, s.startY - ny), c[1] = {tx - 1, ty};
        v[2] = P(ex + nx, ey + ny), c[2] = {tx + 1, ty};
        v[3] = P(s.startX - nx, s.startY - ny), c[3] = {tx - 1, ty};
        v[4] = P(ex - nx, ey - ny), c[4] = {tx - 1, ty};
        v[5] = P(ex + nx, ey + ny), c[5] = {tx + 1, ty};
    }
    // Additive blending makes crossing branches brighter. The canvas is restored before a failure
    // is reported.
    const std::string failed =
        mesh_.Draw(canvas, effect.effect, "colors", 0, gfx::BlendMode::kPlus, kFailureTexts);
    canvas->Restore();
    return failed.empty() || Fail(failed);
}

std::unique_ptr<SkinRenderer> MakeFractalTreeRenderer(const SkinMakeArgs&) {
    return std::make_unique<FractalTreeRenderer>();
}
