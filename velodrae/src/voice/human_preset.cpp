/*
 * Holds the fixed table of voice types and mixes its rows into voices between them, either
 * returning one row outright or summing the numeric fields by weight.
 */
#include "voice/human_preset.h"

#include "phonetics/articulatory_target.h"

namespace velodrae {

const std::array<HumanPreset, 3>& BuiltinHumanPresets() {
    static const std::array<HumanPreset, 3> presets = {{
        {"Adult male", 1.0, 1.0, 2.25, 4.6},
        {"Adult female", 0.9, 0.88, 2.2, 4.4},
        {"Child", 0.74, 0.8, 2.15, 4.0},
    }};
    return presets;
}

HumanPreset BlendHumanPreset(double femaleness, double childness) {
    const phonetics::VoiceWeights weights = phonetics::voice_weights(femaleness, childness);
    const auto& rows = BuiltinHumanPresets();
    if (const auto single = weights.single()) {
        // The index goes straight into the table, so the rows must stay in the weights' order:
        // male, female, child.
        return rows[std::size_t(*single)];
    }
    const auto [wm, wf, wc] = weights.weight;
    const auto mix = [&rows, wm = wm, wf = wf, wc = wc](double HumanPreset::*field) {
        return wm * rows[0].*field + wf * rows[1].*field + wc * rows[2].*field;
    };
    // Half male and half female gives size 0.5 * 1.0 + 0.5 * 0.9 = 0.95, and the tie keeps the
    // male name.
    HumanPreset out;
    out.size = mix(&HumanPreset::size);
    out.pharynx_scale = mix(&HumanPreset::pharynx_scale);
    out.tongue_radius = mix(&HumanPreset::tongue_radius);
    out.mouth_width = mix(&HumanPreset::mouth_width);
    // Ties go to male, then female.
    if (wc > wm && wc > wf) {
        out.name = rows[2].name;
    } else if (wf > wm) {
        out.name = rows[1].name;
    } else {
        out.name = rows[0].name;
    }
    return out;
}

} // namespace velodrae
