/*
 * Answers questions about the "__" names from one constant table: their kind, their default,
 * whether a set re-applies the settings and how a set value is normalised. These lookups go
 * through FindRow, which tries the table first and then maps the numbered skin favourites onto one
 * shared row. A null or unknown name gives Unknown, 0, false or the value unchanged, depending on
 * the question. Nothing here is written after start-up, so calls may come in any order.
 */
#include "plugin/protocol/hidden_values.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

namespace {

// None passes a value through, Bool turns every non-zero value into 1, Int rounds before limiting,
// and Clamp limits but keeps fractions.
enum class Rule { None, Bool, Int, Clamp };

struct HiddenRow {
    const char* name;
    HiddenKind kind;
    double defaultValue;
    Rule rule;
    // Both bounds are inclusive and read only for Int and Clamp rows. std::clamp requires that min
    // is not above max.
    double min;
    double max;
    bool appliesSettings;
};

constexpr HiddenRow kRows[] = {
    {"__clockBufferSeconds", HiddenKind::Status, 0, Rule::None, 0, 0, false},
    {"__clockBpm", HiddenKind::Status, 0, Rule::None, 0, 0, false},
    {"__clockSampleRate", HiddenKind::Status, 0, Rule::None, 0, 0, false},
    {"__inputLevel", HiddenKind::Status, 0, Rule::None, 0, 0, false},
    {"__autoEnabled", HiddenKind::StatusSettable, 0, Rule::Bool, 0, 1, false},
    {"__externalAvailable", HiddenKind::Status, 0, Rule::None, 0, 0, false},
    {"__voiceAvailable", HiddenKind::Status, 0, Rule::None, 0, 0, false},
    {"__hosted", HiddenKind::Status, 0, Rule::None, 0, 0, false},
    {"__standalone", HiddenKind::Status, 0, Rule::None, 0, 0, false},
    {"__freeze", HiddenKind::StatusSettable, 0, Rule::Bool, 0, 1, false},
    {"__reverbHold", HiddenKind::StatusSettable, 0, Rule::Bool, 0, 1, false},
    {"__tuningActive", HiddenKind::Status, 0, Rule::None, 0, 0, false},
    {"__tuningDegrees", HiddenKind::Status, 0, Rule::None, 0, 0, false},
    {"__autoLoopLock", HiddenKind::Parameter, 0, Rule::Clamp, 0, 1, false},
    {"__autoRestProbability", HiddenKind::Parameter, 0, Rule::Clamp, 0, 1, false},
    {"__autoMode", HiddenKind::Setting, 0, Rule::Int, 0, 2, true},
    {"__autoArpPattern", HiddenKind::Setting, 0, Rule::Int, 0, 7, true},
    {"__autoProbability", HiddenKind::Setting, 1.0, Rule::Clamp, 0, 1, true},
    {"__autoGate", HiddenKind::Transient, 0.6, Rule::Clamp, 0.05, 1, true},
    {"__autoVelocity", HiddenKind::Transient, 72, Rule::Int, 1, 127, true},
    {"__autoVelocityJitter", HiddenKind::Transient, 18, Rule::Int, 0, 64, true},
    {"__autoOctaves", HiddenKind::Transient, 2, Rule::Int, 1, 8, true},
    {"__movementDepth", HiddenKind::Setting, 0.25, Rule::Clamp, 0, 1, true},
    {"__movementEnabled", HiddenKind::Transient, 0, Rule::Bool, 0, 1, true},
    {"__delayTimeChange", HiddenKind::Setting, 1, Rule::Bool, 0, 1, true},
    {"__velocityBrightness", HiddenKind::Setting, 0, Rule::Bool, 0, 1, true},
    {"__ridgeDensity", HiddenKind::Setting, 2, Rule::Int, 0, 2, true},
    {"__ribbonMode", HiddenKind::Setting, 0, Rule::Int, 0, 2, true},
    {"__fixedPitch", HiddenKind::Setting, 0, Rule::Bool, 0, 1, true},
    {"__visualSkin", HiddenKind::Setting, 0, Rule::Int, 0, 48, false},
    {"__vizMaximized", HiddenKind::Setting, 0, Rule::Bool, 0, 1, false},
};

constexpr HiddenRow kFavoriteRow = {"__skinFavorite", HiddenKind::Setting, 0, Rule::Bool, 0, 1, false};
// Indexes run from 0 to 48, the same range as the __visualSkin row, so the two need to change
// together.
constexpr int kSkinCount = 49;

const HiddenRow* FindRow(const char* name) {
    if (name == nullptr) {
        return nullptr;
    }
    for (const HiddenRow& row : kRows) {
        if (std::strcmp(row.name, name) == 0) {
            return &row;
        }
    }
    // All favourite names share this row, so its name field lacks the index and can't tell which
    // skin was asked for.
    return IsSkinFavoriteName(name) ? &kFavoriteRow : nullptr;
}

} // namespace

bool IsSkinFavoriteName(const char* name) {
    constexpr std::string_view prefix = "__skinFavorite";
    if (name == nullptr) {
        return false;
    }
    const std::string_view text(name);
    // One or two characters must follow the prefix, which also keeps the index built below under
    // 100.
    if (text.size() <= prefix.size() || text.size() > prefix.size() + 2 || !text.starts_with(prefix)) {
        return false;
    }
    const std::string_view digits = text.substr(prefix.size());
    // A lone 0 passes but 07 doesn't, so each skin has exactly one accepted spelling.
    if (digits.size() > 1 && digits[0] == '0') {
        return false;
    }
    int index = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return false;
        }
        index = index * 10 + (c - '0');
    }
    // The digits 48 give 4 * 10 + 8 = 48 and pass, while 49 is refused.
    return index < kSkinCount;
}

HiddenKind HiddenValueKind(const char* name) {
    const HiddenRow* row = FindRow(name);
    return row != nullptr ? row->kind : HiddenKind::Unknown;
}

double HiddenValueDefault(const char* name) {
    const HiddenRow* row = FindRow(name);
    return row != nullptr ? row->defaultValue : 0.0;
}

bool IsHiddenValueOverride(const char* name) {
    return HiddenValueKind(name) == HiddenKind::Transient;
}

bool HiddenValueAppliesSettings(const char* name) {
    const HiddenRow* row = FindRow(name);
    return row != nullptr && row->appliesSettings;
}

double HiddenValueStored(const char* name, double value) {
    const HiddenRow* row = FindRow(name);
    if (row == nullptr) {
        return value;
    }
    switch (row->rule) {
    case Rule::Bool:
        return value != 0.0 ? 1.0 : 0.0;
    case Rule::Int:
        // Rounding comes before the limits: for __autoVelocity, 0.4 rounds to 0 and is raised to
        // 1, and 200 is lowered to 127.
        return std::clamp(std::round(value), row->min, row->max);
    case Rule::Clamp:
        return std::clamp(value, row->min, row->max);
    case Rule::None:
        break;
    }
    // Rows without a rule end here, so their values come back untouched, as those of unknown names
    // do.
    return value;
}
