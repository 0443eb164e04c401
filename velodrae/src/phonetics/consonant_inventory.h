#pragma once

#include "phonetics/articulatory_target.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velodrae::phonetics {

enum ConsonantManner : std::uint8_t {
    kMannerVowel = 0,
    kMannerStop = 1,
    kMannerNasal = 2,
    kMannerFricative = 3,
    kMannerAffricate = 4,
    kMannerApproximant = 5,
    kMannerLateral = 6,
    kMannerTap = 7,
    kMannerTrill = 8,
    kMannerGlottal = 9,
};

inline constexpr std::uint8_t kNoGlottalKind = 255;
inline constexpr std::uint8_t kGlottalH = 0;
inline constexpr std::uint8_t kGlottalStop = 1;
inline constexpr std::uint8_t kGlottalVoicedH = 2;
inline constexpr std::uint8_t kNoConstrictionSlot = 255;

// One consonant the vocal tract model can articulate.
struct ConsonantEntry {
    ArticulatoryTarget targets;
    std::optional<double> frication;
    std::string symbol;
    std::string description;
    std::string place;
    std::vector<std::uint8_t> gesture_slots; // slots that make up the constriction, in order
    double duration = 0.0;                   // base duration, seconds
    std::optional<std::string> release;      // affricates: the fricative of their release
    bool voiceless = false;
    std::optional<bool> nasal;
    std::uint8_t glottal = kNoGlottalKind;
    std::uint8_t manner = kMannerStop;
    std::uint8_t constriction_slot = kNoConstrictionSlot;
};

// The 71 rows, built once per process on first use; any thread.
const std::vector<ConsonantEntry>& consonant_inventory();
const std::vector<std::string>& inventory_symbols();

const ConsonantEntry* consonant_entry(std::string_view symbol);

// A copy of the entry with its targets adapted to the voice blend; none for an unknown symbol.
std::optional<ConsonantEntry> consonant_for_voice(std::string_view symbol, double femaleness,
                                                  double childness);

} // namespace velodrae::phonetics
