/*
 * Assembles the airway that the mammal models share and supplies the setters that drive it. Air
 * runs from a fixed-pressure lung section through the trachea and the glottis link to the pharynx,
 * whose last section branches into oral and nasal tubes. The constructor stores the section and
 * link indices on which the larynx step and the setters below rely. A model adds its own parts
 * after construction and then calls FinishBuild, which finalizes the network.
 */
#include "creatures/mammal.h"

#include <algorithm>
#include <utility>

namespace velodrae {
namespace {

constexpr double kTracheaScale = 1.6;
constexpr int kTracheaMaxSections = 60;
constexpr double kPharynxPerimeter = 1.3;
constexpr double kOralPerimeter = 1.5;
constexpr double kNasalPerimeter = 2.6;
constexpr double kNasalLoss = 2.0;
constexpr double kElementArea = 100.0;

constexpr double kGlottalNoiseLowpassHz = 4000.0;
constexpr double kGlottalNoiseHighpassHz = 250.0;

TubeDesc Element(const char* name) {
    TubeDesc desc;
    desc.name = name;
    desc.areas = {kElementArea};
    return desc;
}

} // namespace

Mammal::Mammal(double rate, const MammalRecipe& recipe) : network_(rate), glottis_(rate) {
    TubeOptions trachea;
    trachea.wall = kTracheaWall;
    trachea.scale = kTracheaScale;
    trachea.max_sections = kTracheaMaxSections;
    trachea_ = network_.AddTube("trachea", recipe.trachea_length, recipe.trachea_area, trachea);

    TubeOptions vocal;
    vocal.wall = kSoftTissueWall;
    vocal.scale = recipe.vocal_scale;
    vocal.wall_radiation_weight = recipe.wall_radiation_weight;
    vocal.perimeter_factor = kPharynxPerimeter;
    pharynx_ = network_.AddTube("pharynx", recipe.pharynx_length, recipe.pharynx_area, vocal);
    // The same options serve both tubes, so this change has to come after the pharynx is added and
    // before the oral tube is.
    vocal.perimeter_factor = kOralPerimeter;
    oral_ = network_.AddTube("oral", recipe.oral_length, recipe.oral_area, vocal);

    TubeOptions nasal;
    nasal.wall = kNasalWall;
    nasal.scale = recipe.nasal_scale;
    nasal.perimeter_factor = kNasalPerimeter;
    nasal.loss_multiplier = kNasalLoss;
    nasal_ = network_.AddTube("nasal", recipe.nasal_length, recipe.nasal_area, nasal);

    lungs_ = network_.PushTube(Element("lungs")).first_section;
    network_.FixPressure(lungs_);
    network_.AddLink(lungs_, trachea_.first_section, 1,
                     LinkParams{recipe.trachea_area, 1.0, 0.0, 0.0, 0.0, recipe.lung_link_resistance, true});
    // The glottis starts with zero area; LarynxStep then overwrites it before each network step.
    glottis_link_ = network_.AddLink(trachea_.LastSection(), pharynx_.first_section, 1,
                                     LinkParams{0.0, 0.4, 0.37, 1.0, recipe.glottis_slit_length, 0.0, true});
    network_.AddLink(pharynx_.LastSection(), oral_.first_section, 0);
    velum_link_ = network_.AddLink(pharynx_.LastSection(), nasal_.first_section, 1,
                                   LinkParams{0.0, 1.0, 0.3, 0.8, 0.0, 0.0, true});
    network_.AddRadiator(oral_.LastSection());
    if (recipe.nasal_radiates) {
        network_.AddRadiator(nasal_.LastSection());
    }

    // Sized once here, one entry per section, so that SetTractTargets only overwrites values and
    // never resizes.
    pharynx_targets_.assign(std::size_t(pharynx_.section_count), 0.0);
    oral_targets_.assign(std::size_t(oral_.section_count), 0.0);

    glottis_.jitter = recipe.jitter;
    glottis_.shimmer = recipe.shimmer;
    glottis_.drift_depth_cents = recipe.drift_cents;
    glottis_.onset_pressure = recipe.onset_pressure;
}

void Mammal::FinishBuild(std::vector<ProbeTube> probes) {
    network_.Finalize();
    probes_ = std::move(probes);
}

void Mammal::SetTractTargets(double pharynxArea, double oralArea, double mouthStart, double mouthArea) {
    std::fill(pharynx_targets_.begin(), pharynx_targets_.end(), pharynxArea);
    const int n = oral_.section_count;
    for (int i = 0; i < n; ++i) {
        // Tests the section's centre. With n = 10 and mouthStart = 0.8, section 7 (0.75) gets
        // oralArea and section 8 (0.85) gets mouthArea. With n = 2 the last centre is 0.75, so no
        // section would pass 0.8.
        oral_targets_[std::size_t(i)] = (i + 0.5) / n > mouthStart ? mouthArea : oralArea;
    }
    set_tube_targets(network_, pharynx_, pharynx_targets_);
    set_tube_targets(network_, oral_, oral_targets_);
}

void Mammal::SetNoise(double glottalGain, const NoiseSourceSpec* extra) {
    // A tube of n sections has n - 1 internal links, at offsets 0 to n - 2. Two pharynx sections
    // leave only offset 0; longer tubes use the second link. The trachea's offset of n - 2 is its
    // last link, next to the glottis.
    const int pharynxStep = pharynx_.section_count == 2 ? 0 : 1;
    NoiseSourceSpec sources[2] = {{glottis_link_, pharynx_.first_internal_link + pharynxStep,
                                   trachea_.first_internal_link + trachea_.section_count - 2, glottalGain,
                                   kGlottalNoiseLowpassHz, kGlottalNoiseHighpassHz},
                                  {}};
    int count = 1;
    if (extra) {
        sources[count++] = *extra;
    }
    network_.SetNoiseSources(sources, count);
}

} // namespace velodrae
