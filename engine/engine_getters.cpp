#include "engine/engine_getters.h"

#include "engine/engine.h"

float engine_cloud_buffer_seconds(const Engine* engine, int mode) {
    if (engine == nullptr || mode < 0 || mode > 3 || !(engine->sampleRate > 0.0)) {
        return 0.0f;
    }
    return engine->cloud.BufferSeconds(mode);
}

float engine_get_head_anchor(const Engine* engine, int head) {
    if (engine == nullptr || head < 0 || head > 2) {
        return 0.0f;
    }
    return engine->cloudSettings.heads[std::size_t(head)].position;
}

float engine_get_head_phase(const Engine* engine, int head) {
    if (engine == nullptr || head < 0 || head > 2) {
        return 0.0f;
    }
    return engine->cloud.HeadPhase(head);
}

bool engine_get_cloud_freeze(const Engine* engine) { return engine != nullptr && engine->cloudSettings.freeze; }
