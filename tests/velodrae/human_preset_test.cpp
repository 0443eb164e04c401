/*
 * Pins the preset blend and the articulator table to literal numbers. Mixed voices go through
 * BlendHumanPreset and are compared within 1e-12, while unmixed ones must give back a value of
 * built-in row 0, 1 or 2 exactly. The articulator test walks the table and the rest posture side
 * by side under one index, then checks the clamp at both ends of a range and inside one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "voice/articulator.h"
#include "voice/human_preset.h"

namespace velodrae {
namespace {

struct BlendCase {
    double f;
    double c;
    const char* name;
    double size;
    double pharynx;
    double tongue;
    double mouth;
};

TEST(HumanPreset, BlendsByFemalenessAndChildness) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The weights are (1 - c)(1 - f) for male, (1 - c)f for female and c for child, so f = 0.8, c
    // = 0.1 gives 0.18, 0.72 and 0.1. The name is that of the heaviest row. In the last case 7.0
    // is limited to 1, but infinite childness counts as 0; taken as 1 it would give "Child".
    const BlendCase cases[] = {
        {0.0, 0.0, "Adult male", 1.0, 1.0, 2.25, 4.6},
        {1.0, 0.0, "Adult female", 0.9, 0.88, 2.2, 4.4},
        {0.3, 1.0, "Child", 0.74, 0.8, 2.15, 4.0},
        {0.5, 0.0, "Adult male", 0.95, 0.94, 2.225, 4.5}, // equal weights: ties go to male
        {0.5, 0.5, "Child", 0.25 * 1.0 + 0.25 * 0.9 + 0.5 * 0.74, 0.25 * 1.0 + 0.25 * 0.88 + 0.5 * 0.8,
         0.25 * 2.25 + 0.25 * 2.2 + 0.5 * 2.15, 0.25 * 4.6 + 0.25 * 4.4 + 0.5 * 4.0},
        {0.8, 0.1, "Adult female", 0.18 * 1.0 + 0.72 * 0.9 + 0.1 * 0.74, 0.18 + 0.72 * 0.88 + 0.08,
         0.18 * 2.25 + 0.72 * 2.2 + 0.1 * 2.15, 0.18 * 4.6 + 0.72 * 4.4 + 0.4},
        {nan, -3.0, "Adult male", 1.0, 1.0, 2.25, 4.6}, // NaN and negatives count as 0
        {7.0, std::numeric_limits<double>::infinity(), "Adult female", 0.9, 0.88, 2.2, 4.4},
    };
    for (const BlendCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "f=" << c.f << " c=" << c.c);
        const HumanPreset p = BlendHumanPreset(c.f, c.c);
        EXPECT_EQ(p.name, c.name);
        EXPECT_NEAR(p.size, c.size, 1e-12);
        EXPECT_NEAR(p.pharynx_scale, c.pharynx, 1e-12);
        EXPECT_NEAR(p.tongue_radius, c.tongue, 1e-12);
        EXPECT_NEAR(p.mouth_width, c.mouth, 1e-12);
    }
    // 0.25 * 1.0 + 0.25 * 0.9 + 0.5 * 0.74 = 0.25 + 0.225 + 0.37.
    EXPECT_NEAR(BlendHumanPreset(0.5, 0.5).size, 0.845, 1e-12);
}

TEST(HumanPreset, ExactRowsAreReturnedUnchanged) {
    const auto& rows = BuiltinHumanPresets();
    EXPECT_EQ(BlendHumanPreset(0.0, 0.0).size, rows[0].size);
    EXPECT_EQ(BlendHumanPreset(1.0, 0.0).pharynx_scale, rows[1].pharynx_scale);
    // Childness 1 leaves the two adult rows no weight, so the femaleness of 0.9 must not show, not
    // even as rounding.
    EXPECT_EQ(BlendHumanPreset(0.9, 1.0).tongue_radius, rows[2].tongue_radius);
}

TEST(Articulator, TableHasRangesRatesAndRestPosture) {
    struct Row {
        const char* name;
        double min, max, hz, rest;
    };
    // Row order is part of the contract, since the articulator constants index it: kJaw is row 0,
    // kTbY row 2, kVelum row 11. If the count grew without a new row here, the spare row would
    // have a null name and fail the name check.
    const Row expected[kArticulatorCount] = {
        {"jaw", -0.1, 2.6, 10, 0.6}, {"tbX", 1.0, 4.8, 12, 2.9},    {"tbY", 4.8, 9.2, 12, 6.85},
        {"ttX", 3.5, 8.0, 13, 6.45}, {"ttY", 5.0, 10.8, 13, 7.3},   {"ttCurl", 0, 1, 9, 0},
        {"root", -1, 1, 9, 0},       {"lipAp", -0.4, 2.4, 11, 0.7}, {"lipProt", -0.2, 1.5, 11, 0.2},
        {"lipWidth", 0, 1, 11, 0.5}, {"labiodental", 0, 1, 10, 0},  {"velum", -0.25, 1.4, 12, -0.15},
        {"larynx", -1.6, 1.6, 8, 0}, {"aryepiglottic", 0, 1, 6, 0}, {"ventricular", 0, 1, 6, 0},
        {"lateral", 0, 1, 10, 0},    {"bladeDip", 0, 1, 9, 0},
    };
    const auto& table = ArticulatorTable();
    const Articulation rest = RestArticulation();
    for (int i = 0; i < kArticulatorCount; ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_STREQ(table[i].name, expected[i].name);
        EXPECT_EQ(table[i].min, expected[i].min);
        EXPECT_EQ(table[i].max, expected[i].max);
        EXPECT_EQ(table[i].natural_hz, expected[i].hz);
        EXPECT_EQ(rest[i], expected[i].rest);
    }
    EXPECT_EQ(ClampArticulator(kJaw, 3.0), 2.6);
    EXPECT_EQ(ClampArticulator(kVelum, -1.0), -0.25);
    EXPECT_EQ(ClampArticulator(kTbY, 7.0), 7.0);
}

} // namespace
} // namespace velodrae
