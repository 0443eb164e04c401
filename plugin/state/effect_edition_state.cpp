/*
 * Applies a factory preset's exciter mode, patch and input levels. The patch text is built from
 * the preset's JSON and a copy of the saved state bytes, then restored before the editor state is
 * pushed. Levels come last, with or without a patch.
 */
#include "plugin/quorvel.h"

#include "content/presets/factory_presets.h"
#include "editions/fx/effect_edition.h"
#include "engine/engine_api.h"
#include "engine/engine_getters.h"

#include <algorithm>
#include <cmath>
#include <vector>

// The effect edition's restore of a factory preset named by a state trailer.

namespace {
constexpr int kMergedStateCapacity = 1 << 20;
// std::clamp would let NaN through; here 1.7 becomes 1 and NaN the fallback.
float Clamp01Or(float x, float fallback) {
    return std::isfinite(x) ? std::clamp(x, 0.0f, 1.0f) : fallback;
}
} // namespace

// Locks stateMutex_ itself, so callers must not already hold it.
std::vector<std::uint8_t> Quorvel::CopySavedStateLocked() const {
    std::lock_guard<std::mutex> lock(stateMutex_);
    return restoredStateBytes_;
}

void Quorvel::SetInputCloudLevel(float level) {
    inputCloudLevel_ = Clamp01Or(level, 1.0f);
    engine_set_source_level(engine_, inputCloudLevel_);
}

void Quorvel::ApplyFactoryInputRouting(int index, bool holdKey) {
    const FactoryPreset& preset = GetFactoryPreset(index);
    exciterMode_ = preset.exciterMode;
    if (engine_ != nullptr && preset.patchJson != nullptr) {
        const std::vector<std::uint8_t> current = CopySavedStateLocked();
        std::vector<char> buffer(kMergedStateCapacity, 0);
        const int n =
            BuildFactoryPresetState(preset.patchJson, &current, holdKey, engine_get_clock_bpm(engine_),
                                    buffer.data(), kMergedStateCapacity);
        // Zero or less keeps the current patch, though exciterMode_ has already changed.
        if (n > 0) {
            RestoreStateJson(buffer.data(), n);
            PushEditorState();
            engine_set_cloud_freeze(engine_, preset.freeze);
        }
    }
    ApplyFactoryInputLevels(preset);
}

void Quorvel::ApplyFactoryInputLevels(const FactoryPreset& preset) {
    // A non-finite dry level falls back to full, a non-finite send to silence.
    inputDryLevel_ = Clamp01Or(preset.inputDryLevel, 1.0f);
    inputSendLevel_ = Clamp01Or(preset.inputSendLevel, 0.0f);
    SetInputCloudLevel(preset.inputCloudLevel);
}
