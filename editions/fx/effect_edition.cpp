/*
 * Builds the state text of a factory preset by loading its JSON into a Patch and then overwriting
 * what should outlast the switch: the current root note and scale when the hold key is on, and a
 * finite, positive tempo. The buffer version parses the saved state first, runs the merge and
 * copies the text out without a terminating zero.
 */
#include "editions/fx/effect_edition.h"

#include "content/patch.h"
#include "content/presets/preset_library.h"

#include <cmath>
#include <cstring>

bool ReadPresetHoldKey() {
    PresetLibrary library(DefaultPresetFolder());
    return library.GetHoldKey();
}

std::string MergePresetJsonKeepTuning(const char* presetJson, const Patch& current, bool holdKey, double tempo) {
    if (presetJson == nullptr) {
        return {};
    }
    Patch merged;
    if (!merged.LoadJsonText(presetJson, int(std::strlen(presetJson)))) {
        return {};
    }
    if (holdKey) {
        // A missing value is NaN, which SetNumber refuses: the preset's own value then stays.
        merged.SetNumber("rootNote", current.GetNumber("rootNote"));
        merged.SetNumber("scaleID", current.GetNumber("scaleID"));
    }
    if (std::isfinite(tempo) && tempo > 0.0) {
        merged.SetNumber("tempoBpm", tempo);
    }
    return merged.ToJsonText();
}

int BuildFactoryPresetState(const char* presetJson, const std::vector<std::uint8_t>* savedState, bool holdKey,
                            double tempo, char* out, int capacity) {
    if (out == nullptr || capacity < 1) {
        return -1;
    }
    Patch current;
    if (savedState != nullptr && !savedState->empty()) {
        current.LoadJsonText(reinterpret_cast<const char*>(savedState->data()), int(savedState->size()));
    }
    const std::string text = MergePresetJsonKeepTuning(presetJson, current, holdKey, tempo);
    // Empty text is how the merge reports failure, so it shares -1 with text longer than capacity.
    if (text.empty() || text.size() > std::size_t(capacity)) {
        return -1;
    }
    std::memcpy(out, text.data(), text.size());
    return int(text.size());
}
