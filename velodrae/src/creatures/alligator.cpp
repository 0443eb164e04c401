/*
 * Models an alligator voice on the shared mammal airway: the constructor builds it from a fixed
 * recipe, and Update turns six control values into lung pressure, glottis settings, tract areas
 * and noise sources. Update sets the tract targets first and then searches the oral sections for a
 * narrow place, which gets a noise source of its own. The class adds no fields, so its working
 * state lives in the base class.
 */
#include "creatures/alligator.h"

#include <cassert>
#include <cmath>

#include "lib/voice_math.h"

namespace velodrae {
namespace {

const MammalRecipe kAlligatorRecipe{30.0,
                                    6.0,
                                    18.0,
                                    7.0,
                                    24.0,
                                    6.0,
                                    26.0,
                                    1.8,
                                    /*vocal_scale*/ 1.3,
                                    /*wall_radiation_weight*/ 1.0,
                                    /*nasal_scale*/ 1.3,
                                    /*lung_link_resistance*/ 3.325,
                                    /*glottis_slit_length*/ 1.8 * std::sqrt(1.5),
                                    /*nasal_radiates*/ true,
                                    /*jitter*/ 0.004,
                                    /*shimmer*/ 0.03,
                                    /*drift_cents*/ 6.0,
                                    /*onset_pressure*/ 1.5 * kDynPerCmH2O};

constexpr double kPharynxArea = 7.0;
constexpr double kOralArea = 6.0;
constexpr double kJawStart = 0.85; // relative oral position from which the mouth opening applies
constexpr double kGlottalNoiseGain = 6e-6;
constexpr double kConstrictionArea = 2.0; // oral sections narrower than this hiss
constexpr double kConstrictionNoiseGain = 4e-6;
constexpr double kConstrictionLowpassHz = 5000.0;
constexpr double kConstrictionHighpassHz = 600.0;

} // namespace

Alligator::Alligator(double rate) : Mammal(rate, kAlligatorRecipe) {
    FinishBuild({{"trachea", trachea_}, {"pharynx", pharynx_}, {"oral", oral_}, {"nasal", nasal_}});
}

std::unique_ptr<Creature> Alligator::New(double rate) {
    return std::make_unique<Alligator>(rate);
}

void Alligator::Update(std::span<const double> values, double level, double /*dt*/) {
    assert(values.size() >= kParamCount);
    // The indices follow the order of the params list in AlligatorSpec; reordering one without the
    // other would swap controls silently.
    const double pitch = values[0], chaos = values[1], pressure = values[2], mouth = values[3];
    const double nostrils = values[4], hiss = values[5];

    // Level scales the pressure, so a level of 0 leaves the lungs without pressure.
    SetLungPressure(level * pressure * kDynPerCmH2O);

    glottis_.f0 = pitch;
    glottis_.peak_area = 0.9 * (1.0 - hiss);
    // Hiss trades vibrating area for a steady gap: at 0 the peak is 0.9 and the chink 0.02, at 1
    // they are 0 and 0.82.
    glottis_.chink_area = 0.02 + 0.8 * hiss;
    glottis_.open_quotient = 0.5;
    glottis_.closing_skew = 0.8;
    glottis_.effort = 1.0;
    glottis_.roughness = chaos;
    glottis_.jitter = 0.01 + 0.05 * chaos;
    glottis_.shimmer = 0.05 + 0.25 * chaos;
    glottis_.drift_depth_cents = 8.0;

    // The default mouth value of 0.02 gives an opening of 0.29, and 1 gives 12.05.
    SetTractTargets(kPharynxArea, kOralArea, kJawStart, 0.05 + 12.0 * mouth);
    network_.SetLinkTargetArea(velum_link_, MaxOf(0.4 + 1.6 * nostrils, 0.0));

    // The narrowest open oral section (not the lips) makes a second, hissing source.
    const int n = oral_.section_count;
    int narrowest = -1;
    double narrowestArea = 0.0;
    for (int i = 0; i + 1 < n; ++i) {
        const double w = MaxOf(oral_targets_[std::size_t(i)], 0.0);
        // Closed sections are skipped, and the strict comparison keeps the first of several
        // equally narrow ones.
        if (w > 0.0 && (narrowest < 0 || w < narrowestArea)) {
            narrowest = i;
            narrowestArea = w;
        }
    }
    if (narrowest >= 0 && narrowestArea < kConstrictionArea) {
        const int first = oral_.first_internal_link;
        // The tube's links run from first to first + n - 2, and the neighbours on both sides are
        // clamped to that range. With n = 10 and narrowest = 8 the indices are first + 8, first +
        // 8 and first + 7.
        const NoiseSourceSpec constriction{first + narrowest,
                                           first + std::min(n - 2, narrowest + 1),
                                           narrowest == 0 ? first : first + narrowest - 1,
                                           kConstrictionNoiseGain,
                                           kConstrictionLowpassHz,
                                           kConstrictionHighpassHz};
        SetNoise(kGlottalNoiseGain, &constriction);
    } else {
        SetNoise(kGlottalNoiseGain, nullptr);
    }
}

void Alligator::SourceActivityLevels(std::vector<SourceActivity>& out) const {
    out.clear();
    out.push_back({"glottis", MinOf(glottis_.LastArea(), 1.0)});
}

} // namespace velodrae
