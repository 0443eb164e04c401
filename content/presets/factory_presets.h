#pragma once

#include <cstdint>

inline constexpr int kFactoryParamCount = 71;
inline constexpr int kInstrumentFactoryPresetCount = 20;
inline constexpr int kEffectFactoryPresetCount = 27;

// One row of the factory table: 71 host values in parameter-table order (each in its parameter's
// own range) with the root note, scale and the effect edition's routing and head fields.
struct FactoryPreset {
    const char* name = "";
    float values[kFactoryParamCount] = {};
    std::int32_t rootNote = 60;
    std::int32_t scaleID = 4;
    float inputDryLevel = 0.0f;
    float inputSendLevel = 0.0f;
    float inputCloudLevel = 1.0f;
    std::int32_t exciterMode = 0;
    std::int32_t cloudEngineMode = 0; // 0 grains, 1 loop, 2 stretch
    bool freeze = false;
    float headPosition[3] = {0.0f, 1.0f / 3.0f, 2.0f / 3.0f};
    float headPitch[3] = {0.0f, 0.0f, 0.0f};
    float headPan[3] = {0.0f, -0.6f, 0.6f};
    float bufferSyncBeats = 0.0f;      // 0 leaves buffer sync alone
    std::int32_t headEnabledMask = -1; // bit i: head i+1 on; -1 leaves the switches alone
    const char* patchJson = nullptr;   // a complete patch text (effect rows only), or none
};

// 20, or 27 in the effect edition. Any thread.
int FactoryPresetCount();
// Row index of the active half, or the "(invalid factory preset)" record for any other index.
// The reference stays valid for the life of the process. Any thread.
const FactoryPreset& GetFactoryPreset(int index);
