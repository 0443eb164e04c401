#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace qvf {
class PluginBase;
}
struct EditorHost;
struct DiagnosticsSnapshot;
struct FrameContext;

// One sung-voice slot as the editor shows it.
struct ActiveNote {
    std::int32_t slot = 0;
    std::int32_t state = 0;
    float pitch = 60.0f;
    float value = 0.0f;
    std::int32_t active = 0;
};
static_assert(sizeof(ActiveNote) == 20);

struct ActiveNoteList {
    static constexpr int kEntries = 16;
    ActiveNote notes[kEntries] = {};
    std::int32_t count = 0;
    std::uint8_t valid = 1;
};
static_assert(sizeof(ActiveNoteList) == 328);

// What the sung voice is singing right now, for the syllable display.
struct SyllableDisplay {
    std::uint8_t active = 0;
    std::uint8_t hasPassage = 0;
    std::int32_t passage = -1;
    std::int32_t lyricId = -1;
    char text[8] = {};
    std::int32_t timer = 0;
};
static_assert(sizeof(SyllableDisplay) == 24);

// The processor's answer to one analysis pull; the lists go into the caller's FrameContext.
struct AnalysisFrame {
    std::uint8_t engineBound = 0;
    std::uint8_t tag = 1;
    std::uint32_t cloudMode = 0;
    std::uint32_t summaryWord = 0;
    std::int32_t particleCount = 0;
    std::int32_t scopeFrameCount = 0;
    std::uint32_t hubStats[4] = {};
    std::uint8_t hubStatsFlag = 0;
};
static_assert(sizeof(AnalysisFrame) == 40);

// Everything the editor may ask of the processor: context pointers and plain function pointers that
// the plug-in fills when the window opens and the editor copies. Callbacks 4..19 take userData,
// 22 and 23 the host. No callback throws; failures come back as false, 0, "{}" or empty results.
// UI thread.
struct EditorBridge {
    qvf::PluginBase* plugin = nullptr;
    void* userData = nullptr;
    std::uint64_t screenScale = 0; // float in the low half, upper half zero

    double (*getValueByName)(void* userData, const char* name, int slot) = nullptr;
    bool (*setValueByName)(void* userData, const char* name, double value, int slot) = nullptr;
    std::string (*getPatchString)(void* userData, const char* name) = nullptr;
    std::string (*getStateJson)(void* userData) = nullptr;
    bool (*setPatchJson)(void* userData, const char* name, const std::string& json) = nullptr;
    bool (*setPatchString)(void* userData, const char* name, const std::string& text) = nullptr;
    bool (*sendMessage)(void* userData, const char* name, const std::string& payload) = nullptr;
    std::string (*getStatus)(void* userData, const char* topic) = nullptr;
    double (*getReadout)(void* userData, int which, int arg) = nullptr;
    ActiveNoteList (*getActiveNotes)(void* userData) = nullptr;
    SyllableDisplay (*getSyllable)(void* userData) = nullptr;
    // True when the snapshot was filled from the bench state; full: the bench shows its pages.
    bool (*getTelemetry)(void* userData, DiagnosticsSnapshot* out, bool full) = nullptr;
    void (*getBenchState)(void* userData, bool active) = nullptr;
    void (*noteOnFromEditor)(void* userData, float pitch, int velocity) = nullptr;
    void (*noteOffFromEditor)(void* userData, float pitch) = nullptr;
    std::vector<float> (*getAutoOctaves)(void* userData) = nullptr;

    void* analysisBinding = nullptr; // the plug-in's 8,192-frame analysis tap
    EditorHost* host = nullptr;
    void (*setAnalysisActive)(EditorHost* host, bool active) = nullptr;
    AnalysisFrame (*pullAnalysisFrame)(EditorHost* host, FrameContext* frame, const void* view) = nullptr;
};
static_assert(sizeof(EditorBridge) == 23 * sizeof(void*));

inline std::uint64_t PackScreenScale(float scale) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &scale, sizeof bits);
    return bits;
}
inline float UnpackScreenScale(std::uint64_t slot) {
    const auto bits = std::uint32_t(slot);
    float scale = 0.0f;
    std::memcpy(&scale, &bits, sizeof scale);
    return scale;
}

// The editor's view record; the analysis pull reads only its view value.
struct AnalysisView {
    float viewValue = 0.0f;
};
