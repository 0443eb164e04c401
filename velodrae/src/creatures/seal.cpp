/*
 * Maps the seal's control values onto the shared mammal airway: breath pressure, glottis shape and
 * mouth opening. The pulse phase carries over from one Update to the next, so dt must be the time
 * since the previous call. Between updates the inherited Process runs the larynx and the network
 * on these settings.
 */
#include "creatures/seal.h"

#include <cassert>
#include <cmath>

#include "lib/voice_math.h"

namespace velodrae {
namespace {

// Filled by position: the first eight numbers are length and area pairs for trachea, pharynx, oral
// and nasal tubes, so the order must follow MammalRecipe.
const MammalRecipe kSealRecipe{24.0,
                               4.0,
                               11.0,
                               3.2,
                               12.0,
                               3.6,
                               12.0,
                               1.5,
                               /*vocal_scale*/ 1.0,
                               /*wall_radiation_weight*/ 0.6,
                               /*nasal_scale*/ 1.0,
                               /*lung_link_resistance*/ 4.9875,
                               /*glottis_slit_length*/ 1.8,
                               /*nasal_radiates*/ true,
                               /*jitter*/ 0.002,
                               /*shimmer*/ 0.01,
                               /*drift_cents*/ 2.0,
                               /*onset_pressure*/ 2.5 * kDynPerCmH2O};

constexpr double kPharynxArea = 3.0;
constexpr double kOralArea = 3.6;
constexpr double kLipsStart = 0.8; // relative oral position from which the mouth opening applies
constexpr double kNoiseGain = 2e-6;
constexpr double kGlottisActivityArea = 0.3;

} // namespace

Seal::Seal(double rate) : Mammal(rate, kSealRecipe) {
    FinishBuild({{"trachea", trachea_}, {"pharynx", pharynx_}, {"oral", oral_}});
}

std::unique_ptr<Creature> Seal::New(double rate) {
    return std::make_unique<Seal>(rate);
}

void Seal::Update(std::span<const double> values, double level, double dt) {
    assert(values.size() >= kParamCount);
    const double pitch = values[0], pulseRate = values[1], pulse = values[2], duty = values[3];
    const double bright = values[4], rough = values[5], pressure = values[6], mouth = values[7];

    const double advanced = pulse_phase_ + dt * pulseRate;
    // Keeps the fraction only: 0.9 advanced by 0.25 gives 1.15, stored as 0.15.
    pulse_phase_ = advanced - std::floor(advanced);
    // Half a sine over the first `duty` of the cycle, then silence. With duty 0.5, phase 0.25
    // gives the peak of 1. A duty of 0 never reaches the division.
    pulse_envelope_ = pulse_phase_ < duty ? std::sin(kPi * pulse_phase_ / duty) : 0.0;
    // Pulse depth: 0 holds the breath steady at 1, while 0.6 lets it fall to 0.4 between pulses.
    const double g = pulse_envelope_ * pulse + (1.0 - pulse);
    SetLungPressure(g * level * pressure * kDynPerCmH2O);

    glottis_.f0 = pitch;
    glottis_.peak_area = 0.22;
    glottis_.leak_area = 0.01;
    glottis_.open_quotient = 0.55 - 0.25 * bright;
    glottis_.closing_skew = 0.4 + 0.6 * bright;
    glottis_.effort = 0.5 + 0.5 * bright;
    glottis_.roughness = rough;

    // The lips never close fully: mouth 0 gives 0.3 and mouth 1 gives 4.3.
    SetTractTargets(kPharynxArea, kOralArea, kLipsStart, 0.3 + 4.0 * mouth);
    SetNoise(kNoiseGain, nullptr);
}

void Seal::SourceActivityLevels(std::vector<SourceActivity>& out) const {
    out.clear();
    out.push_back({"glottis", MinOf(glottis_.LastArea() / kGlottisActivityArea, 1.0)});
}

} // namespace velodrae
