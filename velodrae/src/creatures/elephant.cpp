/*
 * Models an elephant as a mammal whose nasal tube continues into a long, radiating trunk. Update
 * runs once per control step and turns the parameters into lung pressure, glottis, valve and tract
 * settings; Process runs once per internal sample and advances the larynx, the trunk entrance and
 * then the network. The value mode_, stored by Update and read by Process, shifts the sound source
 * from the glottis to a vibrating lip valve at the trunk entrance.
 */
#include "creatures/elephant.h"

#include <cassert>
#include <cmath>

#include "lib/voice_math.h"

namespace velodrae {
namespace {

const MammalRecipe kElephantRecipe{45.0,
                                   14.0,
                                   32.0,
                                   14.0,
                                   28.0,
                                   10.0,
                                   14.0,
                                   6.0,
                                   /*vocal_scale*/ 1.2,
                                   /*wall_radiation_weight*/ 0.6,
                                   /*nasal_scale*/ 1.2,
                                   /*lung_link_resistance*/ 1.425,
                                   /*glottis_slit_length*/ 1.8 * std::sqrt(3.5),
                                   /*nasal_radiates*/ false,
                                   /*jitter*/ 0.004,
                                   /*shimmer*/ 0.03,
                                   /*drift_cents*/ 6.0,
                                   /*onset_pressure*/ 1.5 * kDynPerCmH2O};

constexpr double kTrunkLength = 185.0;
constexpr double kTrunkScale = 2.3;
constexpr int kTrunkMaxSections = 110;
constexpr double kTrunkPerimeter = 1.4;
constexpr double kPharynxArea = 14.0;
constexpr double kOralArea = 10.0;
constexpr double kJawStart = 0.85;
constexpr double kNoiseGain = 4e-7;
constexpr double kGlottisActivityArea = 1.6;
constexpr double kValveActivityArea = 1.2;

} // namespace

// One step of a damped spring driven by the pressure difference. The velocity is updated first and
// the position then uses the new velocity; swapping the two lines would make the oscillation less
// stable. At a stop only velocity pointing further into it is cancelled, so the valve can leave
// again.
void LipValve::Step(double dp, double mode) {
    const double omega = 2.0 * kPi * natural_hz;
    v += dt * (dp * mode * pressure_gain - 2.0 * damping * omega * v - omega * omega * (x - rest_opening));
    x += dt * v;
    if (x < kMinOpening) {
        x = kMinOpening;
        if (v < 0.0) {
            v = 0.0;
        }
    } else if (x > kMaxOpening) {
        x = kMaxOpening;
        if (v > 0.0) {
            v = 0.0;
        }
    }
    area = x > 0.0 ? area_per_opening * x : 0.0;
}

Elephant::Elephant(double rate) : Mammal(rate, kElephantRecipe) {
    TubeOptions trunk;
    trunk.wall = kNasalWall; // the trunk is the nose
    trunk.scale = kTrunkScale;
    trunk.max_sections = kTrunkMaxSections;
    trunk.perimeter_factor = kTrunkPerimeter;
    trunk_ = network_.AddTube(
        "trunk", kTrunkLength, [](double x) { return 4.2 - 3.0 * x; }, trunk);
    trunk_entrance_ = network_.AddLink(nasal_.LastSection(), trunk_.first_section, 1,
                                       LinkParams{0.0, 0.6, 0.3, 1.0, 0.0, 0.0, true});
    // The recipe turns nasal radiation off, so on this path sound leaves at the far end of the
    // trunk.
    network_.AddRadiator(trunk_.LastSection());
    // The valve advances once per Process call, so its step is one internal sample.
    valve_.dt = 1.0 / rate;
    FinishBuild({{"trachea", trachea_}, {"pharynx", pharynx_}, {"oral", oral_}, {"trunk", trunk_}});
}

std::unique_ptr<Creature> Elephant::New(double rate) {
    return std::make_unique<Elephant>(rate);
}

void Elephant::Update(std::span<const double> values, double level, double /*dt*/) {
    assert(values.size() >= kParamCount);
    // The positions are fixed here, so the catalogue entry must list its parameters in this same
    // order.
    const double mode = values[0], pitch = values[1], lipPitch = values[2], pressure = values[3];
    const double trunk = values[4], chaos = values[5];

    mode_ = mode;
    SetLungPressure(level * pressure * kDynPerCmH2O);

    glottis_.f0 = pitch;
    // Mode 0 gives a peak area of 1.6 over a chink of 0.05; mode 1 gives no pulsing area and a
    // chink of 3.05, so air passes the glottis to reach the valve.
    glottis_.peak_area = 1.6 * (1.0 - mode);
    glottis_.chink_area = 0.05 + 3.0 * mode;
    glottis_.open_quotient = 0.6;
    glottis_.closing_skew = 0.6;
    glottis_.effort = 0.9;
    glottis_.roughness = 0.6 * chaos;

    valve_.natural_hz = lipPitch;
    valve_.damping = 0.08;
    valve_.rest_opening = 0.003;
    valve_.area_per_opening = 2.4;
    valve_.pressure_gain = 40.0;

    // The trunk value trades one path for the other: 0 gives a velum area of 0.1 and a last tract
    // argument of 10.05, 1 gives 6.1 and 0.05.
    network_.SetLinkTargetArea(velum_link_, 0.1 + 6.0 * trunk);
    SetTractTargets(kPharynxArea, kOralArea, kJawStart, 0.05 + 10.0 * (1.0 - trunk));
    SetNoise(kNoiseGain * (1.0 - mode), nullptr);
}

double Elephant::Process() {
    LarynxStep();
    if (mode_ > kValveModeThreshold) {
        // These pressures come from the previous network step, since the network advances last.
        const double dp = network_.Pressure(nasal_.LastSection()) - network_.Pressure(trunk_.first_section);
        valve_.Step(dp, mode_);
        // The static opening shrinks as mode rises and acts as a floor under the valve's area, so
        // the entrance closes fully only near mode 1.
        const double area = MaxOf(MaxOf(valve_.area, kOpenEntranceArea * (1.0 - mode_)), 0.0);
        network_.SetLinkArea(trunk_entrance_, area, area, 0.0);
    } else {
        network_.SetLinkArea(trunk_entrance_, kOpenEntranceArea, kOpenEntranceArea, 0.0);
    }
    return network_.Process();
}

void Elephant::SourceActivityLevels(std::vector<SourceActivity>& out) const {
    out.clear();
    out.push_back({"glottis", MinOf(glottis_.LastArea() / kGlottisActivityArea, 1.0)});
    out.push_back({"lips", MinOf(valve_.area / kValveActivityArea, 1.0)});
}

} // namespace velodrae
