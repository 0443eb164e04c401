#include "engine/engine_getters.h"

#include "engine/engine.h"

float engine_cloud_buffer_seconds(const Engine* engine, int mode) {
    if (engine == nullptr || mode < 0 || mode > 3 || !(engine->sampleRate > 0.0)) {
        return 0.0f;
    }
    return engine->cloud.BufferSeconds(mode);
}
