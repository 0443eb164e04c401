#pragma once
// The record every skin renderer reads each frame. The editor owns one and fills it once a frame;
// the dispatcher gets a copy, so a renderer never changes the editor's record.
#include "bridge/editor_bridge.h"

#include <array>
#include <cstdint>

struct DiagnosticsSnapshot;
struct FrameContext;
struct SignalFlowFrame;

inline constexpr int kVisualWavePoints = 128;
inline constexpr int kDefaultSkinDetail = 256;

struct VisualFrameInput {
    double time = 0.0;  // seconds on the editor's clock; advanced only for the live-frame skins
    float level = 0.0f; // smoothed output level 0..1
    float resonatorStructure = 0.5f;
    float resonatorDamping = 0.5f;
    float resonatorBrightness = 0.5f;
    float cloudTexture = 0.0f;
    float reverbMix = 0.0f;
    float reverbSize = 0.6f;
    float textureMix = 0.0f;
    float cloudDensity = 0.0f;
    float cloudSpread = 0.0f;
    float cloudFeedback = 0.0f;
    float bloom = 0.0f;
    std::uint8_t freeze = 0;
    std::int32_t parallelMode = 0;
    std::int32_t sampleCount = kDefaultSkinDetail; // detail level renderers size their work by
    std::array<float, kVisualWavePoints> waveMono{};
    std::array<float, kVisualWavePoints> waveLeft{};
    std::array<float, kVisualWavePoints> waveRight{};
    std::uint8_t waveValid = 0;
    SyllableDisplay syllable{}; // word-board skins only
    // Valid only during the DrawVisualSkin call the copy is made for.
    const DiagnosticsSnapshot* diagnostics = nullptr;
    const FrameContext* frame = nullptr;
    const SignalFlowFrame* signalFlow = nullptr;
    std::array<ActiveNote, ActiveNoteList::kEntries> notes{};
    std::int32_t noteCount = 0;
    std::uint8_t notesValid = 0;

    // Everything 0 but the values above; every note's pitch 60.
    void Reset();
    // The notes as the bridge's list type.
    ActiveNoteList NoteList() const;
};
