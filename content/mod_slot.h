#pragma once

#include "content/engine_patch_targets.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

// The eight modulation slots of the patch: the editable copy (ModSlot), the engine's record
// (ModSlotSettings), their readers and writer, and the rate and division maps of the panel's knobs.
// Pure functions of their arguments and constant tables; any thread.

inline constexpr int kModSlotCount = 8;
inline constexpr int kMaxModRoutes = 4;
inline constexpr int kModTargetIdCount = 52;
inline constexpr int kDroneDetuneTarget = 14; // never offered for new routes
inline constexpr int kModDivisionCount = 16;
inline constexpr double kModMinRateHz = 0.01; // free-running rate range of a slot
inline constexpr double kModMaxRateHz = 20.0;
inline constexpr int kModMaxShape = 5;
inline constexpr int kModMaxEuSteps = 16;

struct ModRoute {
    std::int32_t target = 0; // 0..51, JSON "targetRaw"
    double depth = 0.5;
};

struct ModSlot {
    std::int32_t type = 0; // 0 off, 1 LFO, 2 Euclidean (not range-checked here)
    std::int32_t shape = 0;
    std::int32_t euHits = 4;
    std::int32_t euSteps = 8;
    std::int32_t euRotation = 0;
    bool sync = true;
    bool bipolar = true;
    double rateHz = 1.0;
    double divisionBeats = 1.0;
    double euMorph = 0.0;
    std::vector<ModRoute> routes; // at most 4, in the order they were made

    bool HasRouteTo(int target) const;
    // Fewer than 4 routes, and not an off slot that still holds routes.
    bool CanTakeNewRoute() const;
};

using ModSlots = std::array<ModSlot, kModSlotCount>;
using ModSlotSettingsArray = std::array<ModSlotSettings, kModSlotCount>;

struct ModDivision {
    double beats;
    const char* name; // "4/1" .. "1/32"
};
extern const ModDivision kModDivisions[kModDivisionCount];

ModSlots ParseModSlots(std::string_view patchJsonText);
ModSlotSettingsArray ParseModSlotSettings(const char* patchJsonText, int length);
// The records of a "modSlots" array; defaults unless it is an array of objects.
ModSlotSettingsArray ReadModSlotSettingsArray(const nlohmann::json& slots);
ModSlotSettings ReadModSlotSettings(const nlohmann::json& slotObject);
ModSlotSettings DefaultModSlotSettings();
nlohmann::json ModSlotToJson(const ModSlot& slot);

// Ascending indices of the slots that are on and route the target.
std::vector<int> SlotsUsingTarget(const ModSlots& slots, int target);

double Clamp01(double x); // non-finite gives 0
double ModDivisionFromNormalized(double v);
int NearestModDivision(double beats);
double ModRateFromNormalized(double v);
double ModRateToNormalized(double rateHz);
// NormalizeModTargetValue (declared with the engine's functions) maps a target's plain value to 0..1.
