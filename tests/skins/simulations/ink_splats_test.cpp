/*
 * Tests how sound and touch become ink splats and how ribbon particles move. BuildInkSplats
 * refills the output list each frame, while InkSplatState remembers the grain rate, the note
 * phrase, the drag and the sound level between frames, so results depend on the calls before. The
 * remaining tests cover the particle step, the ribbon quads and the sorting of splats into tiles.
 */
#include "skins/simulations/ink_splats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

struct SplatFixture {
    InkSplatState state;
    FrameContext frame;
    InkSplatPalette palette = MakeInkSplatPalette(LoadInkVariant(20));
    std::vector<InkSplat> out;

    // Returns a reference to the one list that each call refills. A test that compares two frames
    // has to copy what it needs from the first before building the second.
    const std::vector<InkSplat>& Build(double time, float aspect = 1) {
        frame.elapsed = time;
        BuildInkSplats(state, frame, palette, aspect, out);
        return out;
    }
    void Note(float pitch) {
        frame.noteOnset = 1;
        frame.onsetPitch = pitch;
        frame.onsetVelocity = 1;
        frame.onsetCount = 1;
    }
};

TEST(InkSplatsTest, GrainRateAndBoost) {
    SplatFixture f;
    FrameParticle grain;
    grain.amplitude = 1;
    grain.sourceY = 1;
    f.frame.particles.assign(96, grain);
    for (int i = 0; i < 120; ++i)
        f.Build(i / 30.0);
    // 96 grains a frame at 30 frames a second are 2880 a second; the rate is smoothed, so four
    // seconds are run to let it settle.
    EXPECT_NEAR(f.state.grainRate, 2880, 5);
    EXPECT_FLOAT_EQ(f.out[0].dyeAmount, 0.35f) << "boost 1";
    SplatFixture faint;
    grain.amplitude = 0.01f;
    faint.frame.particles.assign(1, grain);
    // At such a low rate the boost reaches 4, giving 0.01 * 0.35 * 4 = 0.014 of dye.
    EXPECT_FLOAT_EQ(faint.Build(0)[0].dyeAmount, 0.01f * 0.35f * 4) << "a sparse grain splats four times harder";
}

TEST(InkSplatsTest, NotePhrases) {
    struct Case {
        double gap;
        float pitch;
        float energy, dyeAmount;
    };
    // A repeat inside 0.6 s spirals out with energy; a longer gap or a new pitch starts again.
    for (const Case c : {Case{0.5, 60, 0.2f, 0.52f * 0.86f}, Case{0.7, 60, 0, 0.52f}, Case{0.5, 62, 0, 0.52f}}) {
        SplatFixture f;
        f.Note(60);
        // Copied by value, since the next Build overwrites the list.
        const InkSplat first = f.Build(1.0)[0];
        f.Note(c.pitch);
        const InkSplat second = f.Build(1.0 + c.gap)[0];
        EXPECT_FLOAT_EQ(f.state.noteEnergy, c.energy) << c.gap;
        // The repeat carries less dye, 0.52 * 0.86 = 0.447, and lands 0.03 away from the first
        // note; the other two cases start a phrase with the full 0.52.
        EXPECT_NEAR(second.dyeAmount, c.dyeAmount, 1e-5) << c.gap;
        if (c.energy > 0) {
            EXPECT_NEAR(std::hypot(second.x - first.x, second.y - first.y), 0.03f, 1e-5);
        }
    }
    // Low and high pitches end up at 0.06 and 0.94, so a note's centre keeps a margin from the
    // sides.
    for (const auto [pitch, x] : {std::pair{30.0f, 0.06f}, std::pair{100.0f, 0.94f}}) {
        SplatFixture f;
        f.Note(pitch);
        f.frame.onsetCount = 7;
        const InkSplat s = f.Build(0)[0];
        EXPECT_FLOAT_EQ(s.x, x);
        EXPECT_FLOAT_EQ(s.radius, 0.048f) << "the radius counts at most four notes";
    }
}

TEST(InkSplatsTest, TouchMapsToTheCroppedSquareAndDragDecays) {
    SplatFixture f;
    f.frame.input.flag = 1;
    f.frame.input.pressCount = 1;
    f.frame.input.touchX = 0.5f;
    f.frame.input.touchY = 0;
    f.frame.input.touchDX = 0.01f;
    const auto& first = f.Build(0, 2.0f);
    ASSERT_EQ(first.size(), 2u) << "touch-down and drag";
    // A view twice as wide as high shows only the middle half of the square's height, and y points
    // up there: the top edge lies at 0.5 + 0.5 / 2 = 0.75.
    EXPECT_FLOAT_EQ(first[0].y, 0.75f);
    EXPECT_FLOAT_EQ(first[0].inkWeight, 1);
    // A motion of 0.01 gives a velocity of 1800 * 0.01 = 18.
    EXPECT_FLOAT_EQ(first[1].velocityX, 18);
    f.frame.input.touchDX = 0;
    const auto& held = f.Build(1 / 30.0, 2.0f);
    ASSERT_EQ(held.size(), 1u) << "one touch-down per press";
    // Without new motion the drag keeps 0.86 of its velocity from one frame to the next, here
    // 15.48.
    EXPECT_NEAR(held[0].velocityX, 18 * 0.86f, 1e-4);
}

TEST(InkSplatsTest, SilenceStopsTheSwirl) {
    SplatFixture f;
    f.frame.waveformBins.assign(128, {0.5f, 0.5f});
    EXPECT_EQ(f.Build(0).size(), 2u);
    f.frame.waveformBins.assign(128, {0, 0});
    int frames = 0;
    // The level falls gradually after the sound stops, so the swirl fades over several frames
    // instead of ending at once; it stops when the level is under 0.02.
    while (!f.Build(frames / 30.0).empty())
        ++frames;
    EXPECT_LT(f.state.level, 0.02f);
    EXPECT_GT(frames, 5);
    EXPECT_LT(frames, 40);
}

TEST(InkSplatsTest, ParticlesAtTheMarginRespawnInside) {
    const int n = 8;
    // Four floats a cell, with the horizontal velocity in the first.
    std::vector<float> field(std::size_t(4) * n * n, 0.0f);
    for (std::size_t i = 0; i < field.size(); i += 4)
        field[i] = 400; // fast to the right
    const RibbonStepParams step = MakeRibbonStepParams(LoadInkVariant(1), 1 / 30.0f, n, 3, 1024);
    // The inner margin is 1.5 / 8 = 0.1875, so the right limit is 0.8125 and the particle at 0.8
    // crosses it in one step.
    InkParticle q{0.8f, 0.5f, 0, 0, 10, 0, 0.8f, 0.5f};
    AdvanceInkParticle(q, 5, step, field.data());
    EXPECT_EQ(q.spare, 0) << "respawned";
    EXPECT_GE(q.x, 1.5f / n);
    EXPECT_LE(q.x, 1 - 1.5f / n);
    // The home moves along with the particle; otherwise a ribbon would stretch across the picture
    // from the old place to the new one.
    EXPECT_EQ(q.homeX, q.x);
    const gfx::Point v = SampleVelocityBilinear(field.data(), n, 0.5f, 0.5f);
    EXPECT_FLOAT_EQ(v.x, 400);
    InkParticle fast{0.5f, 0.5f, 0, 0, 10, 1, 0.49f, 0.5f};
    const RibbonQuad quad = BuildRibbonQuad(fast, step);
    ASSERT_TRUE(quad.emitted);
    // The ribbon spans from home to the present place: 0.01 of 1024 pixels is 10.24.
    EXPECT_NEAR(quad.corners[1].x - quad.corners[0].x, 0.01f * 1024, 0.01f);
    fast.spare = 0.01f;
    // Here spare has dropped to 0.01, too little for the ribbon to be drawn at all.
    EXPECT_FALSE(BuildRibbonQuad(fast, step).emitted);
}

} // namespace

// In float, exp gives exactly 0 once its argument falls below about -104, which is a distance of
// some 10.2 radii. A splat of radius 0.01 therefore ends after about 0.102, or 6.5 cells of this
// grid.
TEST(InkSplatsTest, TilesLeaveOutOnlySplatsThatAddNothingThere) {
    // Every splat a tile leaves out must weigh exactly 0 at each of its cells, as the pass computes
    // the weight; the kept ones stay in their order.
    const int grid = 64;
    std::vector<InkSplat> splats;
    const auto add = [&](float x, float y, float radius) {
        InkSplat s;
        s.x = x, s.y = y, s.radius = radius;
        splats.push_back(s);
    };
    add(0.5f, 0.5f, 0.01f);
    add(0.02f, 0.97f, 0.035f);
    add(0.3f, 0.7f, 0.0f);           // no usable radius
    add(std::nanf(""), 0.2f, 0.01f); // no usable place
    add(0.9f, 0.1f, 0.004f);
    add(0.51f, 0.49f, 0.012f);
    add(2.0f, 2.0f, 0.01f); // beyond the count
    std::vector<int> starts, kept;
    SortInkSplatsIntoTiles(splats, 6, grid, starts, kept);
    // Tile t owns the entries of kept from starts[t] up to starts[t + 1], so one extra entry is
    // needed to close the last tile.
    ASSERT_EQ(starts.size(), std::size_t(kInkSplatTiles + 1));
    int leftOut = 0;
    for (int t = 0; t < kInkSplatTiles; ++t) {
        const std::vector<int> list(kept.begin() + starts[std::size_t(t)],
                                    kept.begin() + starts[std::size_t(t) + 1]);
        EXPECT_TRUE(std::is_sorted(list.begin(), list.end())) << "tile " << t;
        EXPECT_TRUE(std::count(list.begin(), list.end(), 2) == 1 &&
                    std::count(list.begin(), list.end(), 3) == 1)
            << "tile " << t << " keeps the splats it cannot place";
        // The call passed a count of 6, so index 6 must not appear although the vector holds it.
        EXPECT_EQ(std::count(list.begin(), list.end(), 6), 0) << "tile " << t;
        const std::array<int, 4> r = InkSplatTileRect(t, grid);
        // Splats 2 and 3 are skipped because every tile keeps them, as checked above.
        for (int i : {0, 1, 4, 5}) {
            if (std::count(list.begin(), list.end(), i) != 0)
                continue;
            ++leftOut;
            const InkSplat& s = splats[std::size_t(i)];
            for (int y = r[1]; y < r[3]; ++y) {
                for (int x = r[0]; x < r[2]; ++x) {
                    // The weight is taken at cell centres and in float, as the argument above
                    // depends on float underflow; in double the result would stay above 0 for much
                    // longer.
                    const float ex = (float(x) + 0.5f) / grid - s.x, ey = (float(y) + 0.5f) / grid - s.y;
                    ASSERT_EQ(std::exp(-(ex * ex + ey * ey) / (s.radius * s.radius)), 0.0f)
                        << "splat " << i << " at cell " << x << "," << y;
                }
            }
        }
    }
    // Four splats can be left out per tile, so an average above three shows that the sorting
    // really saves work and does not pass by keeping everything.
    EXPECT_GT(leftOut, 3 * kInkSplatTiles) << "small splats reach few tiles";
}
