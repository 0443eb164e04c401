#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/support/allocation_counter.h"
#include "tests/velodrae/rest_posture.h"
#include "voice/human_airway.h"

namespace velodrae {
namespace {

using testing_support::JawCoupledRest;

struct CountCase {
    double internalRate;
    int preset;
    int trachea, pharynx, oral, nasal, piriform;
};

TEST(HumanAirway, SectionCountsFollowSizeAndRate) {
    const CountCase cases[] = {
        {96000.0, 0, 13, 18, 18, 22, 3}, // adult male at 48 kHz, oversampled twice
        {96000.0, 2, 13, 11, 13, 21, 3}, // child
        {88200.0, 0, 13, 16, 17, 22, 3}, // adult male at 44.1 kHz
    };
    for (const CountCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.internalRate << " preset " << c.preset);
        const HumanAirway airway(c.internalRate, BuiltinHumanPresets()[std::size_t(c.preset)]);
        EXPECT_EQ(airway.Trachea().section_count, c.trachea);
        EXPECT_EQ(airway.Pharynx().section_count, c.pharynx);
        EXPECT_EQ(airway.Oral().section_count, c.oral);
        EXPECT_EQ(airway.Nasal().section_count, c.nasal);
        EXPECT_EQ(airway.Piriform().section_count, c.piriform);
        EXPECT_EQ(airway.network().SectionCount(), c.trachea + c.pharynx + c.oral + c.nasal + c.piriform + 2);
        // The pharynx sections are followed directly by the oral ones.
        EXPECT_EQ(airway.Oral().first_section, airway.Pharynx().first_section + c.pharynx);
        EXPECT_EQ(airway.Oral().first_internal_link, airway.Pharynx().first_internal_link + c.pharynx - 1);
    }
}

TEST(HumanAirway, CreationStartsAtRestOnTheGeometry) {
    HumanAirway airway(96000.0, BuiltinHumanPresets()[0]);
    airway.Update(JawCoupledRest(), 0.0);
    airway.Settle();
    const Network& net = airway.network();
    for (int s = 0; s < net.SectionCount(); ++s) {
        EXPECT_EQ(net.Area(s), net.TargetArea(s));
        EXPECT_EQ(net.Length(s), net.TargetLength(s));
        EXPECT_EQ(net.Pressure(s), 0.0);
    }
    EXPECT_EQ(net.LinkTargetArea(airway.VelumLink()), 0.0);
    EXPECT_NEAR(airway.PharynxLength() + airway.OralLength(), airway.profile().total_length, 1e-12);
    double tract = 0.0;
    for (int i = 0; i < airway.PharynxCount(); ++i) {
        tract += net.Length(airway.Pharynx().first_section + i);
    }
    // Section lengths are held in single precision.
    EXPECT_NEAR(tract, std::max(airway.PharynxLength(), 18 * 35000.0 / (96000.0 * 0.97)), 1e-5);
    // An open vowel makes no frication: the only turbulence is aspiration at the glottis.
    ASSERT_EQ(net.NoiseSourceCount(), 1);
    EXPECT_EQ(net.NoiseSource(0).link, airway.GlottisLink());
}

TEST(HumanAirway, ShortPharynxIsWrittenWithTheMinimumSectionLength) {
    HumanAirway airway(96000.0, BuiltinHumanPresets()[0]);
    Articulation a = JawCoupledRest();
    a[kLarynx] = 1.6; // raise the larynx: a shorter pharynx
    airway.Update(a, 0.0);
    const double minimum = 35000.0 / (96000.0 * 0.97);
    const Network& net = airway.network();
    for (int i = 0; i < airway.PharynxCount(); ++i) {
        EXPECT_GE(net.TargetLength(airway.Pharynx().first_section + i), minimum - 1e-12);
    }
}

TEST(HumanAirway, AreaChangesAreRateLimited) {
    const double dt = 128.0 / 96000.0;
    std::vector<double> previous = {1.0, 1.0, 0.01, 0.0};
    std::vector<double> current = {4.0, 0.0, 0.0, 0.0};
    limit_area_rate(current, previous, dt, 1.0);
    EXPECT_NEAR(current[0], 1.0 + (40.0 * 4.0 + 45.0) * dt, 1e-12); // opening, by the new area
    // Closing by the old area plus e, where e = 5 + 40 S((1 - 0.03) / 0.37) = 45 at 1 cm2.
    EXPECT_NEAR(current[1], 1.0 - (40.0 + 45.0) * dt, 1e-12);
    EXPECT_NEAR(current[2], 0.01 - (0.4 + 5.0 * std::sqrt(0.01 / 0.03)) * dt, 1e-12);
    EXPECT_EQ(current[3], 0.0); // closed stays closed

    // Scaled by s^2 for a smaller voice.
    std::vector<double> small = {4.0};
    const std::vector<double> from = {1.0};
    limit_area_rate(small, from, dt, 0.74);
    EXPECT_NEAR(small[0], 1.0 + (40.0 * 4.0 + 45.0 * 0.74 * 0.74) * dt, 1e-12);
}

TEST(HumanAirway, UpdateAfterStoringPreviousAreasLimitsAClosure) {
    HumanAirway airway(96000.0, BuiltinHumanPresets()[0]);
    airway.Update(JawCoupledRest(), 0.0);
    airway.StorePreviousAreas();
    const double before = airway.OralMeanAreas().back();
    Articulation closed = JawCoupledRest();
    closed[kLipAp] = -0.4;
    airway.Update(closed, 128.0 / 96000.0);
    const double after = airway.OralMeanAreas().back();
    EXPECT_LT(after, before);
    EXPECT_GT(after, 0.5 * before); // one control step cannot shut the lips
}

TEST(HumanAirway, ConstrictionBehindTheTeethAddsFricationAndTeethNoise) {
    HumanAirway airway(96000.0, BuiltinHumanPresets()[0]);
    Articulation s = JawCoupledRest();
    s[kJaw] = 0.4;
    s[kTtX] = 6.9; // tongue tip raised to a narrow channel at the alveolar ridge
    s[kTtY] = 8.3;
    airway.Update(s, 0.0);
    const Network& net = airway.network();
    ASSERT_EQ(net.NoiseSourceCount(), 3);
    EXPECT_DOUBLE_EQ(net.NoiseSource(1).lowpass_hz, HumanAirway::kFricationLowpassHz);
    EXPECT_GT(net.NoiseSource(1).gain, 0.0);
    EXPECT_LE(net.NoiseSource(1).gain, HumanAirway::kFricationGain);
    EXPECT_DOUBLE_EQ(net.NoiseSource(2).highpass_hz, 1200.0);
    EXPECT_GT(net.NoiseSource(2).gain, 0.9 * HumanAirway::kTeethGain); // just behind the incisors
    EXPECT_EQ(net.NoiseSource(2).link, net.NoiseSource(1).link);
}

TEST(HumanAirway, ControlStepsAllocateNothing) {
    HumanAirway airway(96000.0, BuiltinHumanPresets()[1]);
    Articulation a = JawCoupledRest();
    airway.Update(a, 0.0);
    airway.Settle();
    qvtest::AllocationCounter counter;
    for (int step = 0; step < 40; ++step) {
        // The first control step with dt > 0 keeps the previous areas: their arrays exist already.
        airway.StorePreviousAreas();
        a[kTtY] = 6.8 + 0.07 * step;
        a[kVelum] = -0.2 + 0.04 * step;
        airway.Update(a, 128.0 / 96000.0);
        airway.network().BeginRamp(128);
        for (int i = 0; i < 128; ++i) {
            airway.network().Process();
        }
    }
    EXPECT_EQ(counter.Count(), 0u);
}

} // namespace
} // namespace velodrae
