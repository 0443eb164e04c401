/*
 * Turns femaleness and childness into weights for the three voice types, then averages per-voice
 * target sets slot by slot with them. The weights come from clamped inputs, and a weight of
 * exactly 1 tells a caller that no averaging is needed. Document names are matched to slots
 * separately, by a linear search of the shared name table.
 */
#include "phonetics/articulatory_target.h"

#include <cmath>

namespace velodrae::phonetics {

std::optional<size_t> articulatory_slot_of(std::string_view name) {
    for (size_t slot = 0; slot < kArticulatorySlotCount; ++slot) {
        if (kArticulatorySlotNames[slot] == name) {
            return slot;
        }
    }
    return std::nullopt;
}

double clamp_voice_value(double value) {
    if (!std::isfinite(value) || value < 0.0) {
        return 0.0;
    }
    return value > 1.0 ? 1.0 : value;
}

std::optional<VoiceType> VoiceWeights::single() const {
    // Tested in this order so that childness 1 wins whatever the femaleness.
    if (weight[0] == 1.0) {
        return VoiceType::kMale;
    }
    if (weight[1] == 1.0) {
        return VoiceType::kFemale;
    }
    if (weight[2] == 1.0) {
        return VoiceType::kChild;
    }
    return std::nullopt;
}

VoiceWeights voice_weights(double femaleness, double childness) {
    const double f = clamp_voice_value(femaleness);
    const double c = clamp_voice_value(childness);
    // The three products sum to 1 for clamped input: femaleness 0.5 and childness 0.2 give 0.4,
    // 0.4 and 0.2.
    return VoiceWeights{{(1.0 - f) * (1.0 - c), f * (1.0 - c), c}};
}

ArticulatoryTarget blend_targets(const std::array<ArticulatoryTarget, kVoiceTypeCount>& targets,
                                 const VoiceWeights& weights) {
    ArticulatoryTarget out;
    for (size_t slot = 0; slot < kArticulatorySlotCount; ++slot) {
        double sum = 0.0;
        double weightSum = 0.0;
        for (size_t voice = 0; voice < kVoiceTypeCount; ++voice) {
            if (weights.weight[voice] > 0.0 && targets[voice][slot]) {
                sum += weights.weight[voice] * *targets[voice][slot];
                weightSum += weights.weight[voice];
            }
        }
        // Dividing by the weights that took part keeps a slot at full scale when a voice leaves it
        // unset: values 1 and 4 at weights 0.4 and 0.2 give 1.2 / 0.6 = 2. With no contributor the
        // slot stays absent.
        if (weightSum > 0.0) {
            out[slot] = sum / weightSum;
        }
    }
    return out;
}

} // namespace velodrae::phonetics
