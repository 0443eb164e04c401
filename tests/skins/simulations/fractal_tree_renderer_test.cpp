/*
 * Tests the fractal trees: how deep they branch, how they grow with age, and how touches plant or
 * lean them. A TreeGenome holds one tree's shape and age; StepTrees ages the genomes and handles
 * touch, and BuildSegments turns them into line segments through the recursive GrowBranches,
 * within one budget per frame. The model tests step the renderer without a surface, and the last
 * one draws.
 */
#include "skins/simulations/fractal_tree_renderer.h"

#include "tests/support/skin_render_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class FractalTreeTest : public qvtest::SkinRenderFixture {};

VisualFrameInput Silence() {
    VisualFrameInput in;
    in.Reset();
    return in;
}

// Detail picks one of three depths, with 256 and 192 as the lowest values of the two upper ones.
TEST(FractalTreeModelTest, DepthFollowsDetail) {
    const struct {
        int detail, depth;
    } kCases[] = {{256, 12}, {400, 12}, {255, 11}, {200, 11}, {192, 11}, {191, 9}, {100, 9}};
    for (const auto& c : kCases)
        EXPECT_EQ(TreeMaxDepth(c.detail), c.depth) << c.detail;
}

TEST(FractalTreeModelTest, GrowthLevelsDrawWholeAndPartialLevels) {
    const struct {
        float growth;
        int deepest;
        float deepestGrown;
    } kCases[] = {{4.5f, 4, 0.5f}, {5.0f, 4, 1.0f}, {8.25f, 8, 0.25f}};
    for (const auto& c : kCases) {
        FractalTreeRenderer r;
        std::vector<TreeSegment> segments;
        int budget = kTreeSegmentBudget;
        TreeGenome g;
        g.bend = 0; // a symmetric-free tree that stays long enough at these depths
        r.GrowBranches(g, 0, -0.86f, 1.5707964f, 0.58f, 0, 12, c.growth, budget);
        int deepest = 0;
        for (const TreeSegment& s : r.Segments()) {
            deepest = std::max(deepest, int(s.depth));
            EXPECT_FLOAT_EQ(s.grown, s.depth == c.deepest ? c.deepestGrown : 1.0f) << c.growth;
        }
        EXPECT_EQ(deepest, c.deepest) << c.growth;
        // Depths 0 to d hold 2^(d + 1) - 1 branches, so 31 at depth 4 and 511 at depth 8. No
        // branch may be cut for its length here, or the count falls short.
        EXPECT_EQ(int(r.Segments().size()), (1 << (c.deepest + 1)) - 1) << "a full binary tree";
    }
    // Growth runs from 4.5 to the full depth, so halfway is (4.5 + 12) / 2 = 8.25. Near the end of
    // its life a tree shrinks back to 4.5.
    EXPECT_FLOAT_EQ(TreeGrowthLevel(1.4f, 12), 8.25f) << "half grown at 1.4 s";
    EXPECT_FLOAT_EQ(TreeGrowthLevel(0, 12), 4.5f);
    EXPECT_FLOAT_EQ(TreeGrowthLevel(20, 12), 12.0f);
    EXPECT_FLOAT_EQ(TreeGrowthLevel(47.8f, 12), 4.5f);
}

TEST(FractalTreeModelTest, BudgetIsSharedByTheTreesOfAFrame) {
    FractalTreeRenderer r;
    for (int i = 0; i < 3; ++i)
        r.AddGenome(0.2f * float(i + 1), 7.0 + i);
    for (TreeGenome& g : r.Genomes())
        g.age = 20; // all full grown
    // One full tree of depth 12 would have 8191 segments, so three of them have to be held back by
    // the shared budget.
    r.BuildSegments(12);
    EXPECT_LE(int(r.Segments().size()), kTreeSegmentBudget);
    EXPECT_GT(int(r.Segments().size()), 4000);
    for (const TreeGenome& g : r.Genomes()) {
        EXPECT_GE(g.rightLength, 0.5f);
        EXPECT_LE(g.rightLength, 0.88f);
        EXPECT_GE(g.leftLength, 0.5f);
        EXPECT_LE(g.leftLength, 0.88f);
    }
    int shortest = 0;
    for (const TreeSegment& s : r.Segments())
        shortest += std::hypot(s.endX - s.startX, s.endY - s.startY) <= 0.006f ? 1 : 0;
    EXPECT_EQ(shortest, 0) << "branches of 0.006 or less end their sub-tree";
}

TEST(FractalTreeModelTest, TapsPlantTreesAndDragsSetTheLean) {
    const VisualFrameInput in = Silence();
    // pressCount stays at 3 in each frame, so tap and drag are told apart by the flag and the
    // movement alone.
    const auto frame = [](float x, bool down) {
        FrameContext f;
        f.input.flag = down ? 1 : 0;
        f.input.touchX = x;
        f.input.touchY = 0.5f;
        f.input.pressCount = 3;
        return f;
    };
    FractalTreeRenderer tap;
    tap.StepTrees(in, frame(0.0f, true));
    tap.StepTrees(in, frame(0.02f, true));
    tap.StepTrees(in, frame(0.02f, false));
    // The first step plants a tree by itself; the second tree comes from the tap, on the frame
    // where the finger lifts.
    ASSERT_EQ(tap.Genomes().size(), 2u);
    // Upright is a quarter of a turn, pi / 2, and the tap at the left edge adds pi / 4.
    EXPECT_NEAR(tap.Genomes().back().trunkDirection, 3.14159265f * 3 / 4, 1e-5) << "a tap at the left leans left";
    EXPECT_FLOAT_EQ(tap.GrowthClock(), 1 / 30.0f) << "a tap restarts the planting wait";

    FractalTreeRenderer drag;
    for (int i = 0; i < 20; ++i)
        drag.StepTrees(in, frame(0.5f + 0.02f * float(i), true));
    const float lean = drag.Lean();
    drag.StepTrees(in, frame(0.9f, false));
    EXPECT_EQ(drag.Genomes().size(), 1u) << "a drag plants nothing";
    // The lean reached by the drag is kept after the release, reduced by a tenth.
    EXPECT_FLOAT_EQ(drag.RestingLean(), 0.9f * lean);

    FractalTreeRenderer clock;
    // At 1/30 s a step, 301 steps go just past ten seconds. The 1200 steps below add forty seconds
    // more, enough to reach the limit on trees.
    for (int i = 0; i < 301; ++i)
        clock.StepTrees(in, frame(0.5f, false));
    EXPECT_EQ(clock.Genomes().size(), 2u) << "a tree every ten seconds";
    for (int i = 0; i < 1200; ++i)
        clock.StepTrees(in, frame(0.5f, false));
    EXPECT_EQ(clock.Genomes().size(), std::size_t(kMaxTrees));
}

TEST_F(FractalTreeTest, DrawsATree) {
    FractalTreeRenderer r;
    qvtest::SkinFrames frames(10);
    ASSERT_TRUE(RenderFrames(r, frames, 30)) << r.StatusText();
    const qvtest::SkinImageStats s = Stats();
    EXPECT_GT(s.mean, 0.05);
    EXPECT_LT(s.mean, 0.6);
    EXPECT_GT(s.range, 0.3);
}

} // namespace
