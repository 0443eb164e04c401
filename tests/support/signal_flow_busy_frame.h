#pragma once
// A Signal Flow frame of a busy instrument at a time: a note every half second, every stage tap
// sounding with as many values as the editor sends, four moving grain heads and the bloom drone.
#include "skins/canvas/signal_flow_frame.h"

#include <cmath>
#include <cstddef>

namespace qvtest {

inline constexpr double kBusyFrameStep = 1.0 / 60.0; // s
inline constexpr std::size_t kBusyTapValues = 256;

inline void FillBusySignalFlowFrame(SignalFlowFrame& f, double time, bool detail) {
    f.time = time;
    for (std::size_t tap = 0; tap < f.taps.size(); ++tap) {
        f.taps[tap].resize(kBusyTapValues);
        for (std::size_t i = 0; i < kBusyTapValues; ++i) {
            f.taps[tap][i] = 0.5f * std::sin(0.3f * float(i * (tap + 1)) + float(time) * 3.0f);
        }
    }
    f.heads.assign(4, {});
    for (std::size_t i = 0; i < f.heads.size(); ++i) {
        f.heads[i] = {1, float(std::fmod(0.25 * double(i) + 0.3 * time, 1.0))};
    }
    f.bloom = 0.25f;
    f.parallelMode = 1;
    f.delayMix = 0.6f;
    f.reverbMix = 0.5f;
    f.pingPong = true;
    f.onset = std::floor(time / 0.5) != std::floor((time - kBusyFrameStep) / 0.5);
    f.onsetLevel = 1.0f;
    if (detail) {
        SignalFlowExciterInfo x;
        x.perVoiceChain = x.perVoiceChainCopy = true;
        x.layerBLabel = "PLUCK";
        x.mix = 0.4f;
        x.filterActive = true;
        x.filterMode = 0.5f;
        f.exciter = x;
    } else {
        f.exciter.reset();
    }
}

} // namespace qvtest
