/*
 * Checks the output stage's soft clipper at chosen points, then sweeps it for jumps and reversals.
 */
#include "engine/output_stage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(OutputStage, SoftClipAboveTheKnee) {
    // With the knee at 0.85 and 0.15 of room above it, an input of 1.0 gives (1 - 0.85) / 0.15 = 1
    // inside the tanh.
    EXPECT_NEAR(output_stage::SoftClip(1.0f), 0.85f + 0.15f * std::tanh(1.0f), 1e-6f);
    EXPECT_NEAR(output_stage::SoftClip(1.0f), 0.9642f, 1e-4f);
    EXPECT_FLOAT_EQ(output_stage::SoftClip(0.5f), 0.5f);
    EXPECT_FLOAT_EQ(output_stage::SoftClip(-1.0f), -output_stage::SoftClip(1.0f));
    EXPECT_EQ(output_stage::SoftClip(std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_EQ(output_stage::SoftClip(std::numeric_limits<float>::infinity()), 0.0f);
    EXPECT_LE(output_stage::SoftClip(1e30f), 1.0f);
}

TEST(OutputStage, SoftClipIsContinuousAndMonotonic) {
    float previous = output_stage::SoftClip(-4.0f);
    for (float x = -4.0f; x <= 4.0f; x += 0.001f) {
        const float y = output_stage::SoftClip(x);
        EXPECT_GE(y, previous - 1e-7f) << x;
        // Inputs are 0.001 apart, so a slope up to 2 passes while a jump at the knee fails.
        EXPECT_LT(std::fabs(y - previous), 0.002f) << x;
        previous = y;
    }
}
