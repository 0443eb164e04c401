// One Signal Bench frame at 1280 x 760 from a scripted snapshot with every page filled, and one
// compact meters overlay at 440 x 300, on headless GL (llvmpipe in CI); times include glFinish.
#include <benchmark/benchmark.h>

#include <memory>

#include "gfx/gpu_context.h"
#include "gfx/surface.h"
#include "skins/signal_bench/signal_bench.h"
#include "bench/support/headless_gpu.h"
#include "tests/support/scripted_bench_snapshot.h"

namespace {

void BM_SignalBenchFrame(benchmark::State& st) {
    gfx::GpuContext* gpu = qvbench::SharedHeadlessGpu().gpu.get();
    if (gpu == nullptr) {
        st.SkipWithError("no GPU context");
        return;
    }
    const bool full = st.range(0) != 0;
    const int w = full ? 1280 : 440, ht = full ? 760 : 300;
    auto surface = gfx::Surface::MakeRenderTarget(gpu, gfx::ImageInfo::Make(w, ht, gfx::kN32_ColorType));
    auto snapshot = std::make_unique<DiagnosticsSnapshot>();
    auto history = std::make_unique<BenchHistory>();
    double time = 500.0;
    qvtest::ScriptHistory(*history, *snapshot, time);
    for (auto _ : st) {
        time += 1.0 / 60.0;
        st.PauseTiming();
        qvtest::ScriptSnapshot(*snapshot, time);
        st.ResumeTiming();
        DrawSignalBenchSkin(surface->GetCanvas(), gfx::Rect::MakeWH(float(w), float(ht)), *snapshot, *history, full);
        surface->GetCanvas()->Flush();
        gpu->Finish();
    }
}
BENCHMARK(BM_SignalBenchFrame)->Arg(1)->Arg(0)->ArgName("full")->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
