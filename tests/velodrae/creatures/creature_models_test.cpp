/*
 * Checks the creature sound models against values worked out from their control inputs. Each test
 * takes a creature's default parameters from the catalogue, overwrites some by index, and passes
 * them to Update with a level and a time step. It then reads pressures, areas, links and noise
 * sources back from the model's network. Process is called only where a valve or the sound has to
 * run through time. The indices follow the catalogue's parameter order, so a change there alters
 * what these tests set.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "creatures/alligator.h"
#include "creatures/creature_catalogue.h"
#include "creatures/elephant.h"
#include "creatures/seal.h"
#include "creatures/songbird.h"
#include "lib/voice_math.h"

namespace velodrae {
namespace {

constexpr double kRate = 96000.0;
// 64 samples at 96 kHz, about 0.667 ms: the time each Update is told has passed.
constexpr double kDt = 64.0 / kRate;

// The airway network holds its pressures and geometry in single precision.
void ExpectHeld(double held, double expected) {
    // Both sides are rounded to float first; a double comparison would fail on digits that the
    // network cannot hold.
    EXPECT_FLOAT_EQ(float(held), float(expected));
}
// The songbird's bronchi are shorter than three sections of a 96 kHz step: the creature voice runs it at
// four times 48 kHz.
constexpr double kBirdRate = 192000.0;

std::vector<double> Defaults(const char* id) {
    std::vector<double> v;
    for (const CreatureParam& p : find_creature(id)->params) {
        v.push_back(p.default_value);
    }
    return v;
}

TEST(CreatureModels, SealPulsesItsBreath) {
    Seal seal(kRate);
    std::vector<double> v = Defaults("seal");
    v[2] = 0.0; // no pulsing: the full pressure whatever the pulse rate
    for (double rate : {2.0, 60.0}) {
        v[1] = rate;
        seal.Update(v, 0.8, kDt);
        ExpectHeld(seal.network()->Pressure(seal.LungsSection()), 0.8 * 10.0 * kDynPerCmH2O);
    }
    // A new seal starts its pulse at phase 0, whereas the one above has already been updated at
    // two rates.
    Seal pulsed(kRate);
    v = Defaults("seal");
    v[1] = 10.0;
    v[2] = 1.0;
    v[3] = 1.0;
    for (int step = 1; step <= 20; ++step) {
        pulsed.Update(v, 1.0, kDt);
        // The phase advances before the pressure is set, so the first step already expects
        // 0.00667. By step 20 it is 0.133, where the half sine gives about 0.407 of the full
        // pressure.
        const double phase = std::fmod(step * kDt * 10.0, 1.0);
        EXPECT_NEAR(pulsed.PulsePhase(), phase, 1e-9);
        ExpectHeld(pulsed.network()->Pressure(pulsed.LungsSection()),
                   std::sin(kPi * phase) * 10.0 * kDynPerCmH2O);
    }
    // The velum never opens: the nasal tube takes no part.
    EXPECT_EQ(pulsed.network()->LinkTargetArea(pulsed.VelumLink()), 0.0);
}

TEST(CreatureModels, AlligatorHissesAtItsNarrowestOralSection) {
    Alligator gator(kRate);
    std::vector<double> v = Defaults("alligator");
    v[3] = 1.0; // mouth wide open: no oral section below 2 cm2
    gator.Update(v, 1.0, kDt);
    const TubeRef& oral = gator.Oral();
    // The tube and network references are kept across the second Update, which must therefore
    // change the same network in place.
    const Network& net = *gator.network();
    ExpectHeld(net.TargetArea(oral.first_section + oral.section_count - 1), 12.05);
    EXPECT_EQ(net.NoiseSourceCount(), 1);
    EXPECT_EQ(net.NoiseSource(0).link, gator.GlottisLink());
    EXPECT_DOUBLE_EQ(net.NoiseSource(0).gain, 6e-6);

    v[3] = 0.0; // closed: the first jaw section (0.05) is the narrowest, the lip section is not counted
    v[4] = 0.0;
    gator.Update(v, 1.0, kDt);
    ASSERT_EQ(net.NoiseSourceCount(), 2);
    int b = 0;
    // Finds the first section whose centre lies beyond 0.85 of the tube. With 20 sections that
    // would be 17, since 17.5 / 20 = 0.875 while 16.5 / 20 = 0.825.
    while ((b + 0.5) / oral.section_count <= 0.85) {
        ++b;
    }
    ExpectHeld(net.TargetArea(oral.first_section + b), 0.05);
    EXPECT_EQ(net.NoiseSource(1).link, oral.first_internal_link + b);
    // A tube of n sections has n - 1 internal links, so the clamp at n - 2 keeps this link inside
    // the tube.
    EXPECT_EQ(net.NoiseSource(1).positive_link,
              oral.first_internal_link + std::min(oral.section_count - 2, b + 1));
    EXPECT_EQ(net.NoiseSource(1).negative_link, oral.first_internal_link + b - 1);
    EXPECT_DOUBLE_EQ(net.NoiseSource(1).lowpass_hz, 5000.0);
    ExpectHeld(net.LinkTargetArea(gator.VelumLink()), 0.4);
}

TEST(CreatureModels, ElephantRoutesThroughTrunkOrValve) {
    Elephant rumble(kRate);
    std::vector<double> v = Defaults("elephant"); // mode 0, trunk 1
    rumble.Update(v, 1.0, kDt);
    const Network& net = *rumble.network();
    ExpectHeld(net.LinkTargetArea(rumble.VelumLink()), 6.1);
    const TubeRef& oral = rumble.Oral();
    ExpectHeld(net.TargetArea(oral.first_section + oral.section_count - 1), 0.05);
    for (int i = 0; i < 2000; ++i) {
        rumble.Process();
        // Compared exactly on every sample: in this mode the entrance is held at a constant and
        // the valve never leaves rest.
        ASSERT_EQ(net.LinkArea(rumble.TrunkEntranceLink()), Elephant::kOpenEntranceArea);
    }
    EXPECT_EQ(rumble.Valve().x, 0.0);
    EXPECT_EQ(rumble.Valve().v, 0.0);

    Elephant trumpet(kRate);
    v[0] = 1.0;
    trumpet.Update(v, 1.0, kDt);
    // In trumpet mode the glottis stops pulsing and stands open by a fixed chink.
    EXPECT_EQ(trumpet.glottis().peak_area, 0.0);
    EXPECT_DOUBLE_EQ(trumpet.glottis().chink_area, 3.05);
    bool moved = false;
    for (int i = 0; i < 20000; ++i) {
        trumpet.Process();
        ASSERT_FLOAT_EQ(float(trumpet.network()->LinkArea(trumpet.TrunkEntranceLink())),
                        float(trumpet.Valve().area));
        ASSERT_GE(trumpet.Valve().x, LipValve::kMinOpening);
        ASSERT_LE(trumpet.Valve().x, LipValve::kMaxOpening);
        // Staying within the limits would not show that the valve moves at all, so any departure
        // from rest is remembered.
        moved = moved || trumpet.Valve().x != 0.0;
    }
    EXPECT_TRUE(moved);
}

TEST(CreatureModels, SongbirdVoicesIntervalAndThroat) {
    std::vector<double> v = Defaults("songbird");
    struct Case {
        double voices, left, right;
    };
    // The voices control crossfades the two sides, both being full at 0.5. At 0.25 the left is
    // still at 1 and the right has reached 0.5.
    for (const Case& c :
         {Case{0.0, 1.0, 0.0}, Case{0.25, 1.0, 0.5}, Case{0.5, 1.0, 1.0}, Case{1.0, 0.0, 1.0}}) {
        Songbird bird(kBirdRate);
        v[2] = c.voices;
        bird.Update(v, 1.0, kDt);
        EXPECT_DOUBLE_EQ(bird.Left().gain, c.left) << c.voices;
        EXPECT_DOUBLE_EQ(bird.Right().gain, c.right) << c.voices;
    }
    Songbird bird(kBirdRate);
    v = Defaults("songbird");
    v[0] = 2000.0;
    v[1] = 12.0;
    v[5] = 1.5;
    v[6] = 1.0; // the throat tracks the lower (left) note
    bird.Update(v, 0.5, kDt);
    // Twelve semitones above 2000 Hz is one octave.
    EXPECT_DOUBLE_EQ(bird.Right().pitch, 4000.0);
    // About 0.665, from the lower note; tracking the 4000 Hz note would give a quarter of that.
    const double volume = 0.03 / (0.35 * std::pow(2000.0 / 5570.0, 2.0));
    ExpectHeld(bird.network()->TargetArea(bird.OecSection()), volume / bird.OecEdge());
    EXPECT_NEAR(bird.OecEdge(), 0.7368062997280773, 1e-15);
    EXPECT_DOUBLE_EQ(bird.network()->Pressure(bird.AirSacSection()), 0.5 * 1.5 * 10000.0); // kPa
    double sound = 0.0;
    for (int i = 0; i < 9600; ++i) {
        // Summing magnitudes lets one check at the end cover the whole run: a NaN or infinity in
        // any sample stays in the sum.
        sound += std::abs(bird.Process());
        ASSERT_GE(bird.network()->LinkArea(bird.network()->LinkCount() - 1), 0.0);
    }
    EXPECT_GT(sound, 0.0);
    EXPECT_TRUE(std::isfinite(sound));
}

} // namespace
} // namespace velodrae
