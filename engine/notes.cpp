#include "engine/engine.h"
#include "engine/engine_api.h"

#include <algorithm>
#include <cmath>

void engine_set_ribbon_pitch(Engine* e, float pitch) {
    if (e == nullptr || !std::isfinite(pitch)) {
        return;
    }
    e->resA.SetNote(std::clamp(pitch, 0.0f, 127.0f));
}
