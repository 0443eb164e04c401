/*
 * Loads the vowel targets of each voice type once and answers lookups from that table. A lookup
 * for a voice turns femaleness and childness into weights over the voice types, fetches the
 * reduced target of each type that has weight and blends them. A separate fixed table splits
 * diphthongs into their parts, which callers use to hold the first and glide to the second.
 */
#include "phonetics/vowel_target_table.h"

#include "phonetics/embedded_data.h"
#include "phonetics/target_document.h"

#include <array>
#include <utility>

namespace velodrae::phonetics {
namespace {

constexpr double kTipCurlThreshold = 0.05;

VowelTargetTable parse_vowel_targets() {
    constexpr const char* kName = "vowelTargets.generated.json";
    const auto document = parse_target_document(embedded_vowel_targets_json(), kName);
    VowelTargetTable table;
    for (const auto& [voice, vowels] : document.items()) {
        auto& rows = table[voice];
        for (const auto& [symbol, object] : vowels.items()) {
            // Both keys must be present before they are read, because indexing a const JSON object
            // with a missing key is undefined. A missing formants key is fatal, but entries in it
            // that are not numbers are just skipped.
            if (!object.contains("artic") || !object.contains("formants") || !object["artic"].is_object()) {
                fail_embedded_table(kName);
            }
            VowelTarget row;
            row.artic = read_articulatory_target(object["artic"]);
            for (const auto& formant : object["formants"]) {
                if (formant.is_number()) {
                    row.formants.push_back(formant.get<double>());
                }
            }
            rows[symbol] = std::move(row);
        }
    }
    return table;
}

struct DiphthongRow {
    std::string_view symbol;
    std::vector<std::string_view> parts;
};

const std::array<DiphthongRow, 6>& diphthong_rows() {
    // "ɚ" maps to one part, so callers that need a glide have to check the number of parts.
    static const std::array<DiphthongRow, 6> rows = {{
        {"aɪ", {"a", "ɪ"}},
        {"aʊ", {"a", "ʊ"}},
        {"eɪ", {"e", "i"}},
        {"oʊ", {"o", "u"}},
        {"ɔɪ", {"ɔ", "ɪ"}},
        {"ɚ", {"ɝ"}},
    }};
    return rows;
}

} // namespace

// An unset curl counts as not curled, and so does a curl of exactly 0.05.
bool has_curled_tip(const ArticulatoryTarget& target) {
    return target[kTtCurl] && *target[kTtCurl] > kTipCurlThreshold;
}

const VowelTargetTable& vowel_target_table() {
    // Parsed on the first call and kept until exit, so row pointers from find_voice_row stay
    // valid.
    static const VowelTargetTable table = parse_vowel_targets();
    return table;
}

std::optional<ArticulatoryTarget> vowel_target_of(std::string_view symbol, std::string_view voice_type) {
    const VowelTarget* vowel = find_voice_row(vowel_target_table(), voice_type, symbol);
    if (vowel == nullptr) {
        return std::nullopt;
    }
    const ArticulatoryTarget& artic = vowel->artic;
    ArticulatoryTarget out;
    // Slots outside this list stay empty even when the row sets them, so a vowel makes no request
    // for them. The tip position is added below only for a curled tip.
    for (size_t slot : {kJaw, kTbX, kTbY, kTtCurl, kRoot, kLipAp, kLipProt, kLipWidth, kLarynx}) {
        out[slot] = artic[slot];
    }
    if (has_curled_tip(artic)) {
        out[kTtX] = artic[kTtX];
        out[kTtY] = artic[kTtY];
    }
    return out;
}

std::optional<ArticulatoryTarget> vowel_target_for_voice(std::string_view symbol, double femaleness,
                                                         double childness) {
    const VoiceWeights weights = voice_weights(femaleness, childness);
    if (auto single = weights.single()) {
        return vowel_target_of(symbol, kVoiceTypeNames[static_cast<size_t>(*single)]);
    }
    std::array<ArticulatoryTarget, kVoiceTypeCount> targets{};
    for (size_t voice = 0; voice < kVoiceTypeCount; ++voice) {
        // Each type with weight must have the symbol; one missing row makes the whole lookup fail
        // instead of blending the rest. Types without weight keep an empty target.
        if (weights.weight[voice] > 0.0) {
            auto target = vowel_target_of(symbol, kVoiceTypeNames[voice]);
            if (!target) {
                return std::nullopt;
            }
            targets[voice] = *target;
        }
    }
    return blend_targets(targets, weights);
}

// Looser than vowel_target_for_voice: one weighted type with a row is enough, and a diphthong
// counts without any row. A true result therefore does not promise a blended target.
bool has_vowel_target(std::string_view symbol, double femaleness, double childness) {
    const VoiceWeights weights = voice_weights(femaleness, childness);
    for (size_t voice = 0; voice < kVoiceTypeCount; ++voice) {
        if (weights.weight[voice] > 0.0 &&
            find_voice_row(vowel_target_table(), kVoiceTypeNames[voice], symbol) != nullptr) {
            return true;
        }
    }
    return diphthong_parts(symbol).has_value();
}

std::optional<std::vector<std::string_view>> diphthong_parts(std::string_view symbol) {
    for (const auto& row : diphthong_rows()) {
        if (row.symbol == symbol) {
            // The vector is a copy, but its views point at string literals, so they outlive the
            // call.
            return row.parts;
        }
    }
    return std::nullopt;
}

} // namespace velodrae::phonetics
