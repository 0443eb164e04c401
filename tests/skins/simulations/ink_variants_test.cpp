/*
 * Checks the parameters that each ink skin gets and the rule that picks one look from a parameter
 * set. The table test walks kRows, compares the looked-up values with the expected ones, then
 * loads the same skin to check its drive and look. The next test samples colours and ribbon
 * values, and what an unlisted index falls back to. The last one starts from the defaults and
 * switches looks on step by step, so its checks depend on the values set before them.
 */
#include "skins/simulations/ink_variants.h"

#include <gtest/gtest.h>

namespace {

// The float, step and ribbon columns are held against GetInkVariantParams, but loadedDrive and
// mode against LoadInkVariant, so a change in loading alone shows up only in those two.
struct RowCase {
    int skin;
    float exposure, velocityKeep, currentStrength, vorticity, splatRadiusScale, inkTerm, bandRelaxTime;
    int smoothingSteps;
    bool ribbon;
    float loadedDrive;
    InkPresentMode mode;
};

// A column of each table per row, and the look it selects.
constexpr RowCase kRows[] = {
    {1, 1.6f, 0.995f, 22, 10, 1, 0.0425f, 0, 2, true, 0.012f, InkPresentMode::kStreak},
    {12, 1, 0.982f, 7.5f, 6, 2.8f, 0.0425f, 0.75f, 2, false, 0, InkPresentMode::kBands},
    {20, 2, 0.99f, 18, 10, 1, 0.0425f, 0, 2, false, 0, InkPresentMode::kMarble},
    {21, 1.9f, 0.993f, 28, 16, 1.3f, 0.0425f, 0, 4, false, 0.02f, InkPresentMode::kMarble},
    {22, 1.5f, 0.993f, 13, 10, 1, 0.0425f, 0, 2, false, 0, InkPresentMode::kMarble},
    {23, 2, 0.99f, 16, 10, 1, 0.0425f, 0, 2, false, 0, InkPresentMode::kMarble},
    {24, 1.3f, 0.995f, 22, 10, 1, 0.0425f, 0, 2, true, 0.012f, InkPresentMode::kStreak},
    {25, 1.5f, 0.996f, 30, 10, 1, 0.0425f, 0, 1, true, 0.012f, InkPresentMode::kStreak},
    {26, 1.5f, 0.992f, 10, 10, 1, 0.0425f, 0, 4, true, 0.012f, InkPresentMode::kStreak},
    {28, 1, 0.982f, 7.5f, 6, 2.8f, 1.5f, 0.25f, 2, false, 0, InkPresentMode::kHalftone},
    {29, 1, 0.982f, 7.5f, 6, 1.6f, 0.8f, 1.2f, 2, false, 0, InkPresentMode::kRorschachBlot},
    {30, 1, 0.982f, 7.5f, 6, 2.8f, 0.6f, 0.75f, 2, false, 0, InkPresentMode::kAscii},
    {31, 1, 0.982f, 7.5f, 6, 1.1f, 0, 0.75f, 2, false, 0, InkPresentMode::kRorschachWall},
};

TEST(InkVariantsTest, RowsAsTabled) {
    for (const RowCase& c : kRows) {
        // Puts the skin number into each failure message, since the rows share the same checks.
        SCOPED_TRACE(c.skin);
        const InkVariantParams p = GetInkVariantParams(c.skin);
        EXPECT_FLOAT_EQ(p.exposure, c.exposure);
        EXPECT_FLOAT_EQ(p.velocityKeep, c.velocityKeep);
        EXPECT_FLOAT_EQ(p.currentStrength, c.currentStrength);
        EXPECT_FLOAT_EQ(p.vorticity, c.vorticity);
        EXPECT_FLOAT_EQ(p.splatRadiusScale, c.splatRadiusScale);
        EXPECT_FLOAT_EQ(p.inkTerm, c.inkTerm);
        EXPECT_FLOAT_EQ(p.bandRelaxTime, c.bandRelaxTime);
        EXPECT_EQ(p.smoothingSteps, c.smoothingSteps);
        EXPECT_EQ(p.ribbon, c.ribbon);
        EXPECT_FLOAT_EQ(LoadInkVariant(c.skin).currentDrive, c.loadedDrive);
        EXPECT_EQ(SelectInkPresentMode(LoadInkVariant(c.skin)), c.mode);
    }
}

TEST(InkVariantsTest, ColoursAndInheritance) {
    const InkVariantParams ocean = GetInkVariantParams(1);
    EXPECT_FLOAT_EQ(ocean.mediumAccent.g, 0.085f);
    EXPECT_FLOAT_EQ(ocean.touchColour[3], 0.05f);
    EXPECT_FLOAT_EQ(GetInkVariantParams(24).ribbonAcceleration, 0.3f);
    EXPECT_FLOAT_EQ(GetInkVariantParams(26).ribbonWidth, 4.5f);
    EXPECT_FLOAT_EQ(GetInkVariantParams(30).voice0.r, 0.955f) << "ASCII swaps floor and ceiling";
    EXPECT_FLOAT_EQ(GetInkVariantParams(30).voice3.r, 0.055f);
    // Unlisted indices read Indigo Ink, field rows keep Bands' values but never show bands.
    for (int skin : {0, 2, 27, 48, -5}) {
        // 27 lies in the gap between rows 26 and 28, while -5 and 48 lie outside the rows, so the
        // fallback has to cover gaps and both ends.
        const InkVariantParams p = GetInkVariantParams(skin);
        EXPECT_FLOAT_EQ(p.mediumBright.b, 0.23f);
        EXPECT_FLOAT_EQ(p.marbleSheen, 0.5f);
    }
    for (int skin : {28, 29, 30, 31}) {
        const InkVariantParams p = GetInkVariantParams(skin);
        EXPECT_EQ(p.bandCount, 0);
        EXPECT_FLOAT_EQ(p.inkKeep, 0.999f);
        EXPECT_FLOAT_EQ(p.mediumDeep.r, 0.955f);
    }
}

TEST(InkVariantsTest, PresentModeOrder) {
    InkVariantParams p = InkVariantParams::Defaults();
    EXPECT_EQ(SelectInkPresentMode(p), InkPresentMode::kPlain);
    p.marbleThreshold = 0.3f;
    p.bandCount = 9;
    p.halftonePitch = 0.01f;
    p.asciiCell = 0.02f;
    // Marble, bands, halftone and ASCII are switched on together by now, so this shows that ASCII
    // comes before the other three.
    EXPECT_EQ(SelectInkPresentMode(p), InkPresentMode::kAscii);
    p.rorschachThreshold = -0.5f;
    EXPECT_EQ(SelectInkPresentMode(p), InkPresentMode::kRorschachWall);
    p.ribbon = true;
    EXPECT_EQ(SelectInkPresentMode(p), InkPresentMode::kStreak) << "streaks win over every other look";
    // The ribbon flag is still true, but a trail gain of 0 rules the streaks out, so the choice
    // drops to the next look in the order.
    p.trailGain = 0;
    EXPECT_EQ(SelectInkPresentMode(p), InkPresentMode::kRorschachWall);
}

} // namespace
