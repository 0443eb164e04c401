#include "phonetics/vowel_target_table.h"

#include "phonetics/embedded_data.h"

#include <array>
#include <nlohmann/json.hpp>
#include <utility>

namespace velodrae::phonetics {
namespace {

// Only a curled tongue tip (the rhotic) makes a vowel ask for a tongue-tip position.
constexpr double kTipCurlThreshold = 0.05;

ArticulatoryTarget read_target(const nlohmann::json& object) {
    ArticulatoryTarget target;
    for (const auto& [name, value] : object.items()) {
        if (auto slot = articulatory_slot_of(name); slot && value.is_number()) {
            target[*slot] = value.get<double>();
        }
    }
    return target;
}

VowelTargetTable parse_vowel_targets() {
    const auto text = embedded_vowel_targets_json();
    const auto document = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (!document.is_object()) {
        fail_embedded_table("vowelTargets.generated.json");
    }
    VowelTargetTable table;
    for (const auto& [voice, vowels] : document.items()) {
        if (!vowels.is_object()) {
            fail_embedded_table("vowelTargets.generated.json");
        }
        auto& rows = table[voice];
        for (const auto& [symbol, object] : vowels.items()) {
            if (!object.contains("artic") || !object.contains("formants") || !object["artic"].is_object()) {
                fail_embedded_table("vowelTargets.generated.json");
            }
            VowelTarget row;
            row.artic = read_target(object["artic"]);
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

const VowelTargetTable& vowel_target_table() {
    static const VowelTargetTable table = parse_vowel_targets();
    return table;
}

std::optional<ArticulatoryTarget> vowel_target_of(std::string_view symbol, std::string_view voice_type) {
    const auto& table = vowel_target_table();
    const auto voice = table.find(voice_type);
    if (voice == table.end()) {
        return std::nullopt;
    }
    const auto vowel = voice->second.find(symbol);
    if (vowel == voice->second.end()) {
        return std::nullopt;
    }
    const ArticulatoryTarget& artic = vowel->second.artic;
    ArticulatoryTarget out;
    for (size_t slot : {kJaw, kTbX, kTbY, kTtCurl, kRoot, kLipAp, kLipProt, kLipWidth, kLarynx}) {
        out[slot] = artic[slot];
    }
    if (artic[kTtCurl] && *artic[kTtCurl] > kTipCurlThreshold) {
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

bool has_vowel_target(std::string_view symbol, double femaleness, double childness) {
    const VoiceWeights weights = voice_weights(femaleness, childness);
    const auto& table = vowel_target_table();
    for (size_t voice = 0; voice < kVoiceTypeCount; ++voice) {
        if (weights.weight[voice] > 0.0) {
            const auto rows = table.find(kVoiceTypeNames[voice]);
            if (rows != table.end() && rows->second.find(symbol) != rows->second.end()) {
                return true;
            }
        }
    }
    return diphthong_parts(symbol).has_value();
}

std::optional<std::vector<std::string_view>> diphthong_parts(std::string_view symbol) {
    for (const auto& row : diphthong_rows()) {
        if (row.symbol == symbol) {
            return row.parts;
        }
    }
    return std::nullopt;
}

} // namespace velodrae::phonetics
