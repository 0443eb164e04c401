#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace velodrae::phonetics {

inline constexpr size_t kArticulatorySlotCount = 17;

enum ArticulatorySlot : std::uint8_t {
    kJaw,
    kTbX,
    kTbY,
    kTtX,
    kTtY,
    kTtCurl,
    kRoot,
    kLipAp,
    kLipProt,
    kLipWidth,
    kLabiodental,
    kVelum,
    kLarynx,
    kEpilarynx,
    kVentricular,
    kLateral,
    kDorsum,
};

// Names as the target documents spell them, in slot order.
inline constexpr std::array<std::string_view, kArticulatorySlotCount> kArticulatorySlotNames = {
    "jaw",      "tbX",         "tbY",   "ttX",    "ttY",       "ttCurl",      "root",    "lipAp", "lipProt",
    "lipWidth", "labiodental", "velum", "larynx", "epilarynx", "ventricular", "lateral", "dorsum"};

// Up to 17 articulator positions a sound asks of the vocal tract; an absent slot asks nothing.
struct ArticulatoryTarget {
    std::array<std::optional<double>, kArticulatorySlotCount> slots{};

    std::optional<double>& operator[](size_t slot) { return slots[slot]; }
    const std::optional<double>& operator[](size_t slot) const { return slots[slot]; }
    bool operator==(const ArticulatoryTarget&) const = default;
};

// Slot number of a document name (exact, case-sensitive), or none.
std::optional<size_t> articulatory_slot_of(std::string_view name);

// Voice types of the per-voice tables, in blend order.
enum class VoiceType : std::uint8_t { kMale, kFemale, kChild };
inline constexpr size_t kVoiceTypeCount = 3;
inline constexpr std::array<std::string_view, kVoiceTypeCount> kVoiceTypeNames = {"male", "female", "child"};

// A voice value that is not finite or below 0 counts as 0, one above 1 as 1.
double clamp_voice_value(double value);

// Weights of male, female and child for femaleness and childness (clamped here).
struct VoiceWeights {
    std::array<double, kVoiceTypeCount> weight{};

    // The voice type whose weight is exactly 1, if any: its row is then taken unblended.
    std::optional<VoiceType> single() const;
};
VoiceWeights voice_weights(double femaleness, double childness);

// Each slot the weighted mean over the voice types with weight above 0 that set it.
ArticulatoryTarget blend_targets(const std::array<ArticulatoryTarget, kVoiceTypeCount>& targets,
                                 const VoiceWeights& weights);

} // namespace velodrae::phonetics
