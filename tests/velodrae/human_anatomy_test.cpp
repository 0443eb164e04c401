#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "anatomy/human_anatomy.h"
#include "tests/support/allocation_counter.h"
#include "tests/velodrae/rest_posture.h"

namespace velodrae {
namespace {

using testing_support::JawCoupledRest;

class HumanAnatomyTest : public testing::Test {
protected:
    HumanAnatomy anatomy{BuiltinHumanPresets()[0]};
    AnatomyProfile profile;
};

TEST_F(HumanAnatomyTest, RestPostureIsAnOpenTractWithAClosedVelumPort) {
    const double port = anatomy.AreaFunction(JawCoupledRest(), profile);
    EXPECT_EQ(port, 0.0);
    EXPECT_EQ(profile.port_area, 0.0);
    EXPECT_DOUBLE_EQ(anatomy.VelumAngleDegrees(), 194.0);
    ASSERT_GE(profile.samples.size(), 13u);
    ASSERT_GE(profile.split_sample, 12);
    EXPECT_EQ(profile.samples[std::size_t(profile.split_sample)].kind, 2);
    // Kinds run pharynx, mouth, front in order, and positions grow along the tract.
    for (std::size_t k = 1; k < profile.samples.size(); ++k) {
        EXPECT_GE(profile.samples[k].kind, profile.samples[k - 1].kind);
        EXPECT_GT(profile.samples[k].position, profile.samples[k - 1].position);
    }
    EXPECT_DOUBLE_EQ(profile.samples.front().position, anatomy.LarynxTubeLength());
    // An adult male neutral tract: about 17 cm long, split in about equal halves, open throughout.
    EXPECT_NEAR(profile.total_length, 17.0, 1.0);
    EXPECT_NEAR(profile.split_position, 8.8, 1.0);
    EXPECT_LT(profile.incisor_position, profile.total_length);
    for (const GridSample& g : profile.samples) {
        EXPECT_GT(g.area, 0.5);
        EXPECT_LT(g.area, 8.0);
    }
    EXPECT_GT(anatomy.TipClearance(), 0.0);
    EXPECT_GT(anatomy.BodyClearance(), 0.0);
}

TEST_F(HumanAnatomyTest, VelumLowersAndOpensThePort) {
    Articulation a = JawCoupledRest();
    a[kVelum] = 1.2;
    anatomy.AreaFunction(a, profile);
    EXPECT_DOUBLE_EQ(anatomy.VelumAngleDegrees(), 240.0);
    EXPECT_DOUBLE_EQ(anatomy.VelumSag(), 0.18);
    a[kVelum] = 1.4;
    EXPECT_DOUBLE_EQ(anatomy.AreaFunction(a, profile), 1.4);

    HumanAnatomy child(BuiltinHumanPresets()[2]);
    EXPECT_NEAR(child.AreaFunction(a, profile), 1.4 * 0.74 * 0.74, 1e-12);
}

TEST_F(HumanAnatomyTest, TongueTipIsKeptOutsideTheBody) {
    Articulation a = JawCoupledRest();
    // Tip exactly at the body centre (both in the untransformed region above 7 cm and left of 0.5).
    a[kTbX] = a[kTtX] = 0.45;
    a[kTbY] = a[kTtY] = 8.0;
    anatomy.AreaFunction(a, profile);
    const Vec2 c = anatomy.TongueCentre();
    EXPECT_DOUBLE_EQ(anatomy.TongueTip().x, c.x);
    EXPECT_DOUBLE_EQ(anatomy.TongueTip().y, c.y);
    const auto arc = anatomy.DorsumArc();
    const double radius = 2.25;
    EXPECT_NEAR(arc.back().x, c.x + radius, 1e-9); // 200 degrees down to 0
    EXPECT_NEAR(arc.back().y, c.y, 1e-9);

    // A tip half a radius from the centre is pushed out to 1.05 radii along the same line.
    a[kTbX] = 3.0;
    a[kTbY] = 8.0;
    a[kTtX] = 3.0 + 0.5 * radius / 0.86;
    a[kTtY] = 8.0;
    anatomy.AreaFunction(a, profile);
    const Vec2 tip = anatomy.TongueTip();
    EXPECT_NEAR(tip.x - anatomy.TongueCentre().x, 1.05 * radius, 1e-9);
    EXPECT_NEAR(tip.y, anatomy.TongueCentre().y, 1e-9);
}

TEST_F(HumanAnatomyTest, LipWidthSpansNarrowToTheMouthWidth) {
    Articulation a = JawCoupledRest();
    a[kLipWidth] = 0.0;
    anatomy.AreaFunction(a, profile);
    EXPECT_DOUBLE_EQ(anatomy.LipWidth(), 1.1);
    a[kLipWidth] = 1.0;
    anatomy.AreaFunction(a, profile);
    EXPECT_DOUBLE_EQ(anatomy.LipWidth(), 4.6);
}

TEST_F(HumanAnatomyTest, ClosedLipsCloseTheFrontOfTheTract) {
    Articulation a = JawCoupledRest();
    a[kLipAp] = -0.4;
    anatomy.AreaFunction(a, profile);
    std::vector<double> mean(18), minimum(18);
    anatomy.SectionAreas(profile, profile.split_position, profile.total_length, mean, minimum);
    EXPECT_EQ(mean.back(), 0.0);
    EXPECT_EQ(minimum.back(), 0.0);
    EXPECT_GT(mean.front(), 0.5);
}

TEST_F(HumanAnatomyTest, AVelarClosureLeavesTheMouthInFrontOfItOpen) {
    // The tongue body raised against the soft palate, as for /k/ and /g/, the lips open.
    Articulation a = JawCoupledRest();
    a[kJaw] = 0.78;
    a[kTbX] = 2.63;
    a[kTbY] = 7.88;
    a[kTtX] = 5.98;
    a[kTtY] = 6.81;
    anatomy.AreaFunction(a, profile);
    std::size_t closure = profile.samples.size();
    for (std::size_t k = 0; k < profile.samples.size(); ++k) {
        if (profile.samples[k].area == 0.0) {
            closure = std::min(closure, k);
        }
    }
    ASSERT_LT(closure, profile.samples.size()) << "the tongue closes the tract";
    // A closure limits its neighbours, not the whole cavity in front of it: the mouth behind the open
    // lips stays open all the way.
    double front = INFINITY;
    for (std::size_t k = closure; k < profile.samples.size(); ++k) {
        if (profile.samples[k].kind == 3) {
            front = std::min(front, profile.samples[k].area);
        }
    }
    EXPECT_GT(front, 1.0);
}

TEST_F(HumanAnatomyTest, LarynxTubeNarrowsWithVentricularAndAryepiglotticFolds) {
    const double b = anatomy.LarynxTubeLength();
    ASSERT_DOUBLE_EQ(b, 2.4);
    Articulation a = JawCoupledRest();
    a[kVentricular] = 1.0;
    anatomy.AreaFunction(a, profile);
    std::vector<double> mean(1), minimum(1);
    // Sections that lie entirely below 0.9 b come from the larynx profile alone.
    anatomy.SectionAreas(profile, 0.35 * b, 0.45 * b, mean, minimum);
    EXPECT_NEAR(mean[0], 0.2375, 1e-12);
    EXPECT_NEAR(minimum[0], 0.2375, 1e-12);
    anatomy.SectionAreas(profile, 0.0, 0.2 * b, mean, minimum);
    EXPECT_NEAR(mean[0], 1.3, 1e-12);

    a[kVentricular] = 0.0;
    a[kAryepiglottic] = 1.0;
    anatomy.AreaFunction(a, profile);
    // 1.2 + 2 D (m - 0.5) with D = -0.85 from m = 0.53 on: 0.52 at 0.9 (0.35 at 1 without the blend).
    EXPECT_NEAR(anatomy.AreaAt(profile, 0.53 * b), 1.2 - 0.06 * 0.85, 1e-12);
    EXPECT_NEAR(anatomy.AreaAt(profile, 0.9 * b), 0.52, 1e-12);
    // Above 0.9 b the tube blends into the first sample.
    EXPECT_NEAR(anatomy.AreaAt(profile, b), profile.samples.front().area, 1e-12);
}

TEST(AnatomyProfile, AShortTractFallsBackToItsLastSampleForTheSplit) {
    AnatomyProfile profile;
    for (int k = 0; k < 5; ++k) {
        GridSample g;
        g.mid = {0.0, double(k)};
        g.area = 1.0;
        profile.samples.push_back(g);
    }
    profile.split_sample = -1;
    place_profile_samples(profile, 2.4);
    EXPECT_DOUBLE_EQ(profile.split_position, 2.4 + 4.0);
    EXPECT_DOUBLE_EQ(profile.incisor_position, 2.4 + 4.0);
    EXPECT_DOUBLE_EQ(profile.total_length, 2.4 + 4.0);

    profile.samples.clear();
    place_profile_samples(profile, 2.4);
    EXPECT_DOUBLE_EQ(profile.split_position, 2.4);
}

TEST_F(HumanAnatomyTest, SectionsWithAClosedSampleAreClosed) {
    anatomy.AreaFunction(JawCoupledRest(), profile);
    profile.samples[20].area = 0.0;
    const double at = profile.samples[20].position;
    std::vector<double> mean(1), minimum(1);
    // A section so short that its sub-positions straddle the sample without meeting its zero.
    anatomy.SectionAreas(profile, at - 1e-4, at + 1e-4, mean, minimum);
    EXPECT_EQ(mean[0], 0.0);
    EXPECT_EQ(minimum[0], 0.0);
}

TEST_F(HumanAnatomyTest, AreaFunctionAllocatesNothing) {
    Articulation a = JawCoupledRest();
    anatomy.AreaFunction(a, profile);
    std::vector<double> mean(40), minimum(40);
    qvtest::AllocationCounter counter;
    for (int i = 0; i < 50; ++i) {
        a[kJaw] = 0.2 + 0.04 * i;
        a[kTtY] = 6.8 + 0.08 * i;
        a[kVelum] = -0.2 + 0.03 * i;
        a[kLateral] = 0.02 * i;
        a[kBladeDip] = 0.02 * i;
        a[kLabiodental] = 0.02 * i;
        anatomy.AreaFunction(a, profile);
        anatomy.SectionAreas(profile, 0.0, profile.split_position, mean, minimum);
        anatomy.SectionAreas(profile, profile.split_position, profile.total_length, mean, minimum);
    }
    EXPECT_EQ(counter.Count(), 0u);
}

} // namespace
} // namespace velodrae

namespace velodrae {
namespace {

TEST(SagittalPowers, MatchStdPowClosely) {
    // Gaps from far below a micrometre to far beyond the tract, densely near the ends of the mantissa
    // ranges, in counts that leave a partial block of four.
    std::vector<double> gaps;
    for (double d = 1e-29; d < 1e29; d *= 1.0137) {
        gaps.push_back(d);
        gaps.push_back(std::nextafter(d, 0.0));
    }
    for (const double d : {1.0, 2.0, 0.5, 1.4142135623730951, 1.4142135623730950, 0.7071067811865476, 3.0}) {
        gaps.push_back(d);
    }
    gaps.push_back(0.37);
    std::vector<double> powers(gaps.size());
    sagittal_powers(gaps, powers);
    double worst = 0.0;
    double worstInTract = 0.0; // gaps of a micrometre to ten centimetres
    for (std::size_t i = 0; i < gaps.size(); ++i) {
        const double expected = std::pow(gaps[i], 1.4);
        const double error = std::abs(powers[i] - expected) / expected;
        worst = std::max(worst, error);
        worstInTract = gaps[i] >= 1e-4 && gaps[i] <= 10.0 ? std::max(worstInTract, error) : worstInTract;
    }
    EXPECT_LT(worst, 3e-14);
    EXPECT_LT(worstInTract, 3e-15);
    // Closed, pressed shut, broken or far outside the plain range: std::pow's own values.
    const double odd[] = {0.0, -0.0, -0.2, NAN, INFINITY, 1e-300, 5e-324, 1e40, 1e-31};
    std::vector<double> oddPowers(std::size(odd));
    sagittal_powers(odd, oddPowers);
    for (std::size_t i = 0; i < std::size(odd); ++i) {
        SCOPED_TRACE(odd[i]);
        const double expected = std::pow(odd[i], 1.4);
        EXPECT_TRUE(oddPowers[i] == expected || (std::isnan(oddPowers[i]) && std::isnan(expected)));
    }
}

} // namespace
} // namespace velodrae
