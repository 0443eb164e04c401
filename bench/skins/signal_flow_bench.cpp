// One Signal Flow frame of a busy instrument (notes every half second, every stage sounding, the
// bloom drone and its pulses) in both layouts, at the bench size and at the editor's size. Headless
// GL (llvmpipe in CI); frame times include glFinish.
#include <benchmark/benchmark.h>

#include "bench/support/headless_gpu.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "gfx/gpu_context.h"
#include "gfx/surface.h"
#include "skins/canvas/signal_flow_renderer.h"

namespace {

constexpr int kTapLength = 64;
constexpr double kNoteInterval = 0.5; // s
constexpr double kFrameStep = 1.0 / 60.0;

void FillBusyFrame(SignalFlowFrame& f, double time, bool detail) {
    f.time = time;
    for (int tap = 0; tap < kSignalFlowTaps; ++tap) {
        auto& values = f.taps[std::size_t(tap)];
        values.resize(kTapLength);
        for (int i = 0; i < kTapLength; ++i) {
            values[std::size_t(i)] = 0.5f * std::sin(0.3f * float(i * (tap + 1)) + float(time) * 3.0f);
        }
    }
    f.heads.assign(4, {});
    for (int i = 0; i < 4; ++i) {
        f.heads[std::size_t(i)] = {1, std::fmod(0.25f * float(i) + 0.3f * float(time), 1.0f)};
    }
    f.bloom = 0.25f;
    f.parallelMode = 1;
    f.delayMix = 0.6f;
    f.reverbMix = 0.5f;
    f.pingPong = true;
    f.onset = std::floor(time / kNoteInterval) != std::floor((time - kFrameStep) / kNoteInterval);
    f.onsetLevel = 1.0f;
    if (detail) {
        SignalFlowExciterInfo x;
        x.perVoiceChain = x.perVoiceChainCopy = true;
        x.layerBLabel = "PLUCK";
        x.mix = 0.4f;
        x.filterActive = true;
        x.filterMode = 0.5f;
        f.exciter = x;
    }
}

// Arguments: width, height, detail layout (0 or 1).
void BM_SignalFlowFrame(benchmark::State& st) {
    qvbench::HeadlessGpu& h = qvbench::SharedHeadlessGpu();
    if (!h.gpu) {
        st.SkipWithError("no GPU context");
        return;
    }
    const int width = int(st.range(0)), height = int(st.range(1));
    const bool detail = st.range(2) != 0;
    const auto surface =
        gfx::Surface::MakeRenderTarget(h.gpu.get(), gfx::ImageInfo::Make(width, height, gfx::kN32_ColorType));
    SignalFlowRenderer renderer;
    SignalFlowFrame frame;
    double time = 0.0;
    std::vector<double> frameMs;
    frameMs.reserve(4096);
    for (auto _ : st) {
        const auto start = std::chrono::steady_clock::now();
        time += kFrameStep;
        FillBusyFrame(frame, time, detail);
        if (!renderer.DrawFrame(surface->GetCanvas(), gfx::Rect::MakeWH(float(width), float(height)),
                                frame)) {
            st.SkipWithError("the frame was not drawn");
            return;
        }
        surface->GetCanvas()->Flush();
        h.gpu->Finish();
        frameMs.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(frameMs.begin(), frameMs.end());
    st.counters["median_ms"] = frameMs[frameMs.size() / 2];
    st.counters["worst_ms"] = frameMs.back();
    st.counters["strokes"] = double(renderer.StrokeCount());
    st.counters["glows"] = double(renderer.GlowCount());
}
BENCHMARK(BM_SignalFlowFrame)
    ->Args({320, 200, 0})
    ->Args({320, 200, 1})
    ->Args({1280, 760, 0})
    ->Args({1280, 760, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
