/*
 * Reads the exciter values of a state text through a temporary patch, which is also applied to the
 * engine on the way, so a peek changes the sound.
 */
#include "plugin/state/state_peek.h"

#include "content/patch.h"

#include <cmath>

int ExciterValueFromNumber(double v) {
    // The limits lie one beyond the int range because truncation brings 2147483647.5 back to
    // INT_MAX; infinities fail the comparison.
    if (std::isnan(v) || !(v > double(INT_MIN) - 1.0 && v < double(INT_MAX) + 1.0)) {
        return kMissingExciterValue;
    }
    return int(v);
}

bool PeekExciterModes(Engine* engine, double sampleRate, const char* text, int length, int* exciterMode,
                      int* slotBKind, int* slotAKind) {
    if (engine == nullptr || text == nullptr || length <= 0) {
        return false;
    }
    Patch patch;
    patch.SetDirectClockApply(false);
    if (!patch.LoadJsonText(text, length)) {
        return false;
    }
    patch.SetSampleRate(sampleRate);
    if (!patch.ApplyToEngine(engine, 0.0)) {
        return false;
    }
    const auto write = [&](int* out, const char* key) {
        if (out != nullptr) {
            *out = ExciterValueFromNumber(patch.GetNumber(key));
        }
    };
    write(exciterMode, "exciterMode");
    write(slotBKind, "exciterSlotBKind");
    write(slotAKind, "exciterSlotAKind");
    return true;
}
