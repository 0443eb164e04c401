#include "plugin/state/state_peek.h"

#include "content/patch.h"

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
        const double v = patch.GetNumber(key);
        if (out != nullptr && v == v) {
            *out = int(v);
        }
    };
    write(exciterMode, "exciterMode");
    write(slotBKind, "exciterSlotBKind");
    write(slotAKind, "exciterSlotAKind");
    return true;
}
