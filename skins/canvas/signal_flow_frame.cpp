/*
 * Turns the frame context and the named parameters into the plain values the schematic draws from.
 * BuildSignalFlowFrame must run first, because it resets the whole record; GatherSignalFlowInputs
 * then overwrites the parameters and adds the exciter record. The presence of that record is what
 * selects the detailed drawing, so a frame that was only built stays simple.
 */
#include "skins/canvas/signal_flow_frame.h"

#include "bridge/editor_bridge.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kExternalKind = 10;
constexpr float kLowestCutoffHz = 20.0f;
constexpr float kCutoffDecades = 3.0f;

const char* ModeCaption(int mode) {
    static const char* const kCaptions[7] = {"CLASSIC", "MALLET", "PLUCK", "PARTICLES", "FLOW", "NOISE",
                                             "EXT \u00B7 OPEN"};
    if (mode < 0) {
        mode = 0;
    } else if (mode > 6) {
        // Numbers above the table share the NOISE caption, so mode 8 reads as 5, while negative
        // ones read as CLASSIC.
        mode = 5;
    }
    return kCaptions[mode];
}

float Value(const EditorBridge& bridge, const char* name) {
    return bridge.getValueByName != nullptr ? float(bridge.getValueByName(bridge.userData, name, -1)) : 0.0f;
}

} // namespace

const char* ExciterKindLabel(int kind) {
    switch (kind) {
    case 3: return "MORPH";
    case 4: return "S&H";
    case 5: return "MALLET";
    case 6: return "PLECTRUM";
    case 7: return "PARTICLES";
    case 8: return "FLOW";
    case 9: return "NOISE";
    case 10: return "EXT/VOICE";
    default: return "OFF";
    }
}

void BuildSignalFlowFrame(const FrameContext& context, SignalFlowFrame& frame) {
    frame = SignalFlowFrame{};
    frame.time = context.elapsed;
    frame.taps = context.stageWaves;
    frame.outputPairs = context.waveformBins;
    frame.heads.reserve(context.heads.size());
    for (const FrameHead& h : context.heads) {
        frame.heads.push_back({h.active, h.position});
    }
    frame.bloom = context.bloomLevel;
    frame.touchForce = context.input.flag != 0 ? context.input.pressure : 0.0f;
    frame.onset = context.noteOnset != 0;
    frame.onsetLevel = context.onsetVelocity;
}

void GatherSignalFlowInputs(SignalFlowFrame& frame, const EditorBridge& bridge, const SignalFlowExciterFacts& facts) {
    frame.brightness = Value(bridge, "resonatorBrightness");
    frame.density = Value(bridge, "cloudDensity");
    frame.reverbMix = Value(bridge, "reverbMix");
    frame.delayMix = Value(bridge, "delayMix");
    frame.delayTime = Value(bridge, "delayTime");
    frame.delayFeedback = Value(bridge, "delayFeedback");
    frame.delayTone = Value(bridge, "delayTone");
    frame.pingPong = Value(bridge, "delayPingPong") > 0.5f;
    frame.frozen = Value(bridge, "__freeze") > 0.5f;
    frame.parallelMode = std::int32_t(Value(bridge, "parallelMode"));

    SignalFlowExciterInfo info;
    const int effective = facts.effectiveKind;
    // An external kind in slot B counts as off while no external source is available. Layer B also
    // needs a kind in force that differs from its own: kinds 5 and 8 show FLOW as layer B, kinds 5
    // and 5 show none.
    const bool slotBHidden = !facts.externalAvailable && facts.slotBKind == kExternalKind;
    const int layerB =
        facts.extended && effective != 0 && !slotBHidden && facts.slotBKind != effective ? facts.slotBKind : 0;
    int mode = facts.mode;
    // The substituted mode only matters for the caption, and only when no exciter kind is in
    // force.
    if (facts.vocalSynth && facts.mode == 6 && !facts.voiceAvailable) {
        mode = 1;
    } else if ((!facts.extended && facts.mode >= 7) || (!facts.externalAvailable && facts.mode == 9)) {
        mode = 0;
    }
    info.layerALabel = effective != 0 ? ExciterKindLabel(effective) : ModeCaption(mode);
    info.perVoiceChain = info.perVoiceChainCopy = effective != 0;
    if (layerB != 0) {
        info.layerBLabel = ExciterKindLabel(layerB);
    }
    info.mix = Value(bridge, "exciterMix");
    info.delay = Value(bridge, "exciterDelay");
    info.attack = Value(bridge, "exciterAttack");
    info.decay = Value(bridge, "exciterDecay");
    info.sustain = Value(bridge, "exciterSustain");
    info.release = Value(bridge, "exciterRelease");
    const float cutoff = Value(bridge, "excitationCutoffHz");
    const float q = Value(bridge, "excitationResonance");
    const float m = std::max(Value(bridge, "excitationMode"), 0.0f);
    const int model = int(Value(bridge, "resonatorModel"));
    info.filterActive = cutoff >= 0.0f || q >= 0.0f || m > 0.0f;
    info.filterBypassed = model == 3 || model >= 6;
    info.filterMode = m;
    // A negative cutoff leaves the position empty. Otherwise the three decades map evenly: 200 Hz
    // gives log10(10) / 3 = 0.33 and 2000 Hz gives 0.67. The floor at 20 Hz keeps the logarithm
    // from going below zero.
    if (cutoff >= 0.0f) {
        info.cutoffPosition =
            std::clamp(std::log10(std::max(cutoff, kLowestCutoffHz) / kLowestCutoffHz) / kCutoffDecades, 0.0f, 1.0f);
    }
    info.resonance = q >= 0.0f ? std::min(q, 1.0f) : 0.25f;
    frame.exciter = std::move(info);
}
