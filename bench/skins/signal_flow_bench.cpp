// One Signal Flow frame of a busy instrument (qvtest::FillBusySignalFlowFrame) in both layouts, at
// the bench size and at the editor's size. Headless GL (llvmpipe in CI); frame times include
// glFinish, and the median and worst frame are counters.
#include <benchmark/benchmark.h>

#include "bench/support/headless_gpu.h"
#include "tests/support/signal_flow_busy_frame.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "gfx/gpu_context.h"
#include "gfx/surface.h"
#include "skins/canvas/signal_flow_renderer.h"

namespace {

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
    // One frame drawn and finished, in ms; negative when it was not drawn.
    const auto drawFrame = [&] {
        const auto start = std::chrono::steady_clock::now();
        time += qvtest::kBusyFrameStep;
        qvtest::FillBusySignalFlowFrame(frame, time, detail);
        if (!renderer.DrawFrame(surface->GetCanvas(), gfx::Rect::MakeWH(float(width), float(height)),
                                frame)) {
            return -1.0;
        }
        surface->GetCanvas()->Flush();
        h.gpu->Finish();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    // The renderer's first frame renders its label atlas (and the process's first compiles the
    // programs): counted apart from the steady frames.
    const double firstMs = drawFrame();
    std::vector<double> frameMs;
    frameMs.reserve(4096);
    for (auto _ : st) {
        const double ms = drawFrame();
        if (ms < 0 || firstMs < 0) {
            st.SkipWithError("the frame was not drawn");
            return;
        }
        frameMs.push_back(ms);
    }
    st.counters["first_ms"] = firstMs;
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
