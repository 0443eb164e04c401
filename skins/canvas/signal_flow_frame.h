#pragma once
// Everything the Signal Flow skin shows about the instrument, one record a frame: the stage taps,
// output, heads, bloom, touch and onsets from the frame context, and the parameters and exciter
// chain facts read by name through the bridge. UI thread.
#include "skins/framework/frame_context.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct EditorBridge;

struct SignalFlowExciterInfo {
    std::string layerALabel = "CLASSIC";
    bool perVoiceChain = false; // a layer-B kind is in force: mix, envelope and filter run per voice
    std::optional<std::string> layerBLabel; // present: layer B is on
    float mix = 0.0f;
    bool perVoiceChainCopy = false;
    float delay = 0.0f;
    float attack = 0.002f;
    float decay = 0.1f;
    float sustain = 1.0f;
    float release = 0.01f;
    bool filterActive = false;
    bool filterBypassed = false;
    float filterMode = 0.0f;
    std::optional<float> cutoffPosition; // 0..1 on a log scale from 20 Hz to 20 kHz
    float resonance = 0.25f;
};

struct SignalFlowHead {
    std::uint8_t active = 0;
    float position = 0.0f; // 0..1
};

inline constexpr int kSignalFlowTaps = 5; // exciter, resonator A, resonator B, cloud, reverb

struct SignalFlowFrame {
    double time = 0.0;
    std::array<std::vector<float>, kSignalFlowTaps> taps;
    std::vector<std::pair<float, float>> outputPairs;
    std::vector<SignalFlowHead> heads;
    float bloom = 0.0f;
    float touchForce = 0.0f;
    bool onset = false;
    float onsetLevel = 0.0f;
    float brightness = 0.5f;
    float density = 0.6f;
    float reverbMix = 0.3f;
    float delayMix = 0.0f;
    float delayTime = 0.5f;
    float delayFeedback = 0.5f;
    float delayTone = 0.5f;
    bool pingPong = false;
    bool frozen = false;
    std::int32_t parallelMode = 0;
    std::optional<SignalFlowExciterInfo> exciter; // present: the detail layout
};

// What the editor knows of the exciter, handed down so the skins need not include the editor.
struct SignalFlowExciterFacts {
    int mode = 0;
    int slotBKind = 0;
    int effectiveKind = 0;  // the exciter kind in force
    bool extended = false;  // the resonator model is a physical one (below 6)
    bool externalAvailable = false;
    bool vocalSynth = false;
    bool voiceAvailable = false;
};

// The caption of an exciter kind number ("OFF" for numbers without one).
const char* ExciterKindLabel(int kind);

// Defaults, then the context's time, taps, output, heads, bloom, touch force and onset.
void BuildSignalFlowFrame(const FrameContext& context, SignalFlowFrame& frame);

// Reads the parameters by name (0 without the callback) and fills the exciter record.
void GatherSignalFlowInputs(SignalFlowFrame& frame, const EditorBridge& bridge, const SignalFlowExciterFacts& facts);
