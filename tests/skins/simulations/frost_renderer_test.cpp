/*
 * Tests frost growth on the CPU, the mesh that deposits it, and the renderer that keeps it in a
 * texture. FrostCrystals owns the branches, a 64x64 grid of cells and a random stream; Grow
 * advances the branches and fills a list of segments, which BuildFrostDepositMesh turns into
 * triangles. All randomness comes from that stream, so equal calls give equal crystals. The
 * renderer tests read the field back to see frost arrive and be wiped away.
 */
#include "skins/simulations/frost_renderer.h"

#include "tests/gfx/render_test_support.h"
#include "tests/support/skin_frames.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Compares exactly and in order, without a tolerance: two crystals driven by the same random
// stream must agree to the last bit, and the smallest difference means that the streams have
// parted.
bool SameBranches(const std::vector<FrostBranch>& a, const std::vector<FrostBranch>& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].direction != b[i].direction ||
            a[i].life != b[i].life)
            return false;
    return true;
}

TEST(FrostCrystals, ResetStartsTheSameTwentyFourEdgeCrawlers) {
    FrostCrystals a, b;
    ASSERT_EQ(a.Branches().size(), 24u);
    EXPECT_EQ(a.EdgeCount(), 24);
    for (const FrostBranch& br : a.Branches()) {
        EXPECT_TRUE(br.edge);
        // Crawlers start 0.01 inside the pane, on one of its four sides.
        const bool onEdge = br.x == 0.01f || br.x == 0.99f || br.y == 0.01f || br.y == 0.99f;
        EXPECT_TRUE(onEdge);
        EXPECT_GE(br.life, 6.0f);
        EXPECT_LE(br.life, 10.0f);
    }
    std::vector<FrostSegment> segments;
    // Growing and seeding both change the branches and draw from the stream, so Reset has to
    // restore more than the list.
    b.Grow(0.5f, 1, segments);
    b.SeedCrystal(1, 0.5f, 0.5f);
    b.Reset();
    EXPECT_TRUE(SameBranches(a.Branches(), b.Branches())) << "the stream restarts from FROST202";
}

TEST(FrostCrystals, GrowthNeverExceedsItsCaps) {
    FrostCrystals c;
    std::vector<FrostSegment> segments;
    std::vector<FrostVertex> vertices;
    std::size_t most = 0;
    for (int frame = 0; frame < 900; ++frame) {
        // A seed every third frame for thirty seconds makes 300 notes, far more than the lists can
        // hold, so the caps are really reached for.
        if (frame % 3 == 0)
            c.SeedCrystal(1, 0.1f + 0.8f * c.Random(), 0.1f + 0.8f * c.Random());
        c.Grow(1 / 30.0f, 1, segments);
        ASSERT_LE(c.Branches().size(), std::size_t(kMaxFrostBranches));
        ASSERT_LE(segments.size(), std::size_t(kMaxFrostSegments));
        ASSERT_LE(c.EdgeCount(), kFrostEdgeCrawlers);
        BuildFrostDepositMesh(segments, 2048, 1216, vertices);
        ASSERT_LE(vertices.size(), std::size_t(kMaxFrostVertices));
        most = std::max(most, c.Branches().size());
        for (const FrostBranch& b : c.Branches()) {
            ASSERT_GE(b.x, 0.0f);
            ASSERT_LE(b.x, 1.0f);
            // Generation 0 is a main branch, and forks stop at generation 2.
            ASSERT_LE(b.generation, 2);
        }
    }
    EXPECT_GT(most, 100u) << "notes made crystals that forked";

    // A full list takes no more branches, but the stream still advances.
    FrostCrystals full;
    while (full.Branches().size() < std::size_t(kMaxFrostBranches))
        full.AddBranch(0.5f, 0.5f, 0, 1, 1, 0, 1, true);
    // The copy includes the position in the random stream, so the twin can show how many numbers
    // the refused call used.
    FrostCrystals twin = full;
    full.AddBranch(0.5f, 0.5f, 0, 1, 1, 0, 1, true);
    EXPECT_EQ(full.Branches().size(), std::size_t(kMaxFrostBranches));
    // AddBranch draws two numbers even when it refuses the branch. If it returned before drawing,
    // later growth would depend on whether the list had been full.
    twin.Random();
    twin.Random();
    EXPECT_EQ(full.Random(), twin.Random());
}

TEST(FrostCrystals, NotesSproutFromNearbyFrostOrStartACrystal) {
    FrostCrystals c;
    const std::size_t start = c.Branches().size();
    c.SeedCrystal(1, 0.5f, 0.5f);
    // There is no frost near the middle of a fresh pane, so the note has nothing to sprout from.
    ASSERT_EQ(c.Branches().size(), start + 3) << "a new crystal: a main branch and two side branches";
    EXPECT_EQ(c.Branches()[start].generation, 0);
    EXPECT_EQ(c.Branches()[start + 1].generation, 1);
    EXPECT_FLOAT_EQ(c.Branches()[start + 1].forkTimeLeft, 0) << "side branches never fork";

    FrostCrystals d;
    d.SetCell(40, 40, 2.0f); // frost near (0.63, 0.63)
    const std::size_t before = d.Branches().size();
    d.SeedCrystal(0.5f, 0.6f, 0.6f);
    // Sprouting from existing frost adds two branches instead of three, and they start at the
    // centre of the frosted cell, 40.5 / 64 = 0.633, rather than at the requested 0.6.
    ASSERT_EQ(d.Branches().size(), before + 2);
    EXPECT_FLOAT_EQ(d.Branches()[before].x, 40.5f / 64);
    EXPECT_FLOAT_EQ(d.Branches()[before].y, 40.5f / 64);
    // The only frosted cell is about 0.61 away, far outside the search radius of 0.12.
    EXPECT_FALSE(d.FindNearestFrost(0.2f, 0.2f, 0.12f).found);
}

TEST(FrostCrystals, DescentHeadsForTheOldestNeighbour) {
    FrostCrystals c;
    // All equal: the first visited, up and to the left.
    EXPECT_FLOAT_EQ(c.DescentDirection(0.5f, 0.5f), std::atan2(-1.0f, -1.0f));
    // At the corner only the neighbours inside the grid count: (1, 0) comes first.
    EXPECT_FLOAT_EQ(c.DescentDirection(0, 0), 0.0f);
    // The raised block surrounds cell (32, 32), where the query point lies, so the single low cell
    // at (33, 33) is the one way down, along the diagonal.
    for (int j = 30; j <= 34; ++j)
        for (int i = 30; i <= 34; ++i)
            c.SetCell(i, j, 5.0f);
    c.SetCell(33, 33, 1.0f);
    EXPECT_FLOAT_EQ(c.DescentDirection(32.5f / 64, 32.5f / 64), std::atan2(1.0f, 1.0f));
}

TEST(FrostModel, FieldSizeAndMesh) {
    struct Case {
        int detail;
        float w, h;
        int width, height;
    };
    // Detail sets the long side, and the short side follows the aspect: 2816 * 100 / 900 = 312.9
    // gives 313. It does not go below 256, though 2048 * 100 / 2000 would be 102.
    const Case kCases[] = {{256, 1280, 760, 2048, 1216},
                           {100, 1280, 760, 1024, 608},
                           {384, 900, 100, 2816, 313},
                           {200, 300, 900, 512, 1536},
                           {256, 2000, 100, 2048, 256}};
    for (const Case& c : kCases) {
        const auto size = FrostFieldSize(c.detail, c.w, c.h);
        EXPECT_EQ(size.width, c.width) << c.detail << " " << c.w << "x" << c.h;
        EXPECT_EQ(size.height, c.height) << c.detail << " " << c.w << "x" << c.h;
    }
    std::vector<FrostVertex> v;
    // A main-branch segment crossing an 18-pixel mark: body, two needles, two sparkles.
    BuildFrostDepositMesh({{0.1f, 0.5f, 0.1f + 20.0f / 2048, 0.5f, 1, 0}}, 2048, 1216, v);
    EXPECT_EQ(v.size(), 30u);
    // A second fork within one mark: the body only.
    BuildFrostDepositMesh({{0.1f, 0.5f, 0.1f + 1.0f / 2048, 0.5f, 1, 2}}, 2048, 1216, v);
    EXPECT_EQ(v.size(), 6u);
}

class FrostRendererTest : public qvtest::RenderTest {
protected:
    bool Render(FrostRenderer& r, qvtest::SkinFrames& frames, double time) {
        if (!surface)
            surface = MakeSurface(96, 64);
        surface->GetCanvas()->Clear(gfx::Color(0xff000000));
        // Set before each frame, since the field size follows the detail; 100 selects the long
        // side of 1024 and keeps the test quick.
        frames.input.sampleCount = 100; // the smallest field
        return r.Render(surface->GetCanvas(), gfx::Rect::MakeWH(96, 64), frames.At(time));
    }
    std::shared_ptr<gfx::Surface> surface;
};

TEST_F(FrostRendererTest, FrostCreepsInOverThePaleGlass) {
    FrostRenderer r;
    qvtest::SkinFrames frames(9);
    frames.SetNote(0, 1, 60, 1);
    for (int i = 1; i <= 30; ++i)
        ASSERT_TRUE(Render(r, frames, i / 10.0)) << r.StatusText();
    // The field takes the aspect of the view: 1024 * 64 / 96 = 682.7, rounded to 683.
    EXPECT_EQ(r.Field(), (qvskia::field::FieldSize{1024, 683}));
    EXPECT_GT(r.GrowthLevel(), 0.5f);
    const auto field = r.ReadField();
    int frosted = 0;
    for (std::size_t i = 0; i < field.size(); i += 4) {
        // A single value that is not finite would spread through later passes, so the first two
        // channels are checked at every texel.
        ASSERT_TRUE(std::isfinite(field[i]) && std::isfinite(field[i + 1]));
        frosted += field[i] > 0.05f;
    }
    EXPECT_GT(frosted, 500) << "crystals were drawn into the field";
    const auto px = qvtest::ReadRgba(*surface);
    double mean = 0;
    for (std::size_t i = 0; i < px.size(); i += 4)
        mean += (px[i] + px[i + 1] + px[i + 2]) / (3 * 255.0);
    mean /= double(px.size() / 4);
    EXPECT_GT(mean, 0.35) << "a pale pane";
    EXPECT_LT(mean, 0.9);
}

TEST_F(FrostRendererTest, ATapLeavesASmudgeAndADragWipes) {
    FrostRenderer r;
    qvtest::SkinFrames frames(9);
    ASSERT_TRUE(Render(r, frames, 0.1));
    frames.pointer = {1, 0.3f, 0.4f, 1, 0, 0, 1, 0};
    ASSERT_TRUE(Render(r, frames, 0.2));
    frames.pointer.flag = 0;
    ASSERT_TRUE(Render(r, frames, 0.3));
    // The smudge is made when the finger lifts, not when it lands, because only then is it known
    // that the press was no drag.
    const FrostSmudge& tap = r.Smudges()[0];
    EXPECT_FLOAT_EQ(tap.x, 0.3f);
    EXPECT_FLOAT_EQ(tap.start, float(frames.context.elapsed)) << "made at the release";
    EXPECT_FLOAT_EQ(tap.radius, 0.045f);

    frames.pointer = {1, 0.5f, 0.5f, 1, 0.1f, 0, 2, 6};
    ASSERT_TRUE(Render(r, frames, 0.4));
    frames.pointer.flag = 0;
    ASSERT_TRUE(Render(r, frames, 0.5));
    // Smudge slots are reused storage; a negative start marks one that holds no smudge.
    EXPECT_LT(r.Smudges()[1].start, 0.0f) << "a drag leaves no smudge";
}

TEST_F(FrostRendererTest, ADragWipesTheFrostUnderItsPath) {
    FrostRenderer r;
    qvtest::SkinFrames frames(9);
    for (int i = 1; i <= 20; ++i)
        ASSERT_TRUE(Render(r, frames, i / 10.0));
    const auto before = r.ReadField();
    const auto size = r.Field();
    // The edge frost: the first frosted texel of the top rows.
    int found = -1;
    // The scan runs row by row from the first texel, and stops at the first one with clearly
    // visible frost.
    for (std::size_t i = 0; i < before.size() && found < 0; i += 4)
        if (before[i] > 0.2f)
            found = int(i / 4);
    ASSERT_GE(found, 0);
    // Adding half a texel aims the finger at the texel's centre, so the wipe cannot miss it
    // through rounding.
    const float ux = (float(found % size.width) + 0.5f) / float(size.width);
    const float uy = (float(found / size.width) + 0.5f) / float(size.height);
    frames.pointer = {1, ux, uy, 1, 0.004f, 0, 3, 0.24f};
    ASSERT_TRUE(Render(r, frames, 2.1));
    // Exactly 0 is expected: the wipe clears the texel under the finger completely, and this
    // frame's growth must not put frost back there.
    EXPECT_EQ(r.ReadField()[std::size_t(found) * 4], 0.0f) << "wiped at " << ux << ", " << uy;
}

} // namespace
