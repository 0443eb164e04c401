// Nacre Mobile: the motion step alone, the software raster of a dense ribbon strip, and whole
// painted frames (headless GL, llvmpipe in CI; frame times include glFinish) at the bench size and
// at the editor's size.
#include <benchmark/benchmark.h>

#include "bench/support/headless_gpu.h"

#include <cmath>
#include <memory>

#include "gfx/gpu_context.h"
#include "gfx/surface.h"
#include "skins/canvas/nacre_mobile.h"
#include "skins/canvas/nacre_mobile_painter.h"
#include "skins/canvas/nacre_raster.h"

namespace {

constexpr double kFrameStep = 1.0 / 60.0;

// Builds the input from time alone, so equal times give equal frames and runs are repeatable. The
// level swings between 0.1 and 0.7.
VisualFrameInput BusyFrame(double time) {
    VisualFrameInput in;
    in.Reset();
    in.time = time;
    in.level = 0.4f + 0.3f * float(std::sin(3.0 * time));
    for (int i = 0; i < kVisualWavePoints; ++i) {
        in.waveMono[std::size_t(i)] = 0.7f * std::sin(0.21f * float(i) + 5.0f * float(time));
    }
    in.notesValid = 1;
    in.noteCount = 4;
    for (int n = 0; n < 4; ++n) {
        // The second value rises by one every half second: at 1.2 s the four notes carry 2, 3, 4
        // and 5.
        in.notes[std::size_t(n)] = {n, int(time * 2.0) + n, 48.0f + 7.0f * float(n), 0.8f, 1};
    }
    return in;
}

// State carries over from step to step, so the motion evolves as in a running display. Building
// the input is part of the measured time.
void BM_NacreStep(benchmark::State& st) {
    auto state = std::make_unique<NacreMobileState>();
    double time = 0.0;
    for (auto _ : st) {
        time += kFrameStep;
        StepNacreMobile(*state, BusyFrame(time));
        benchmark::DoNotOptimize(state->vanes[3].swing);
    }
}
BENCHMARK(BM_NacreStep);

// 2,304 triangles of a vane-like strip across a 1,600 x 900 sample grid, as one vane of the editor.
void BM_NacreRasterVane(benchmark::State& st) {
    auto state = std::make_unique<NacreMobileState>();
    // The raster is sized before the grid is taken from the same state. 800 x 450 at a factor of 2
    // gives the 1,600 x 900 samples.
    EnsureNacreRaster(*state, 800, 450, 2);
    const NacreRasterTarget grid = NacreSampleGrid(*state, 2);
    // k runs along the strip (0 to 96) and j across it (0 to 12). The radius stays within 368 to
    // 392 around the grid's centre, so every vertex lands inside the grid.
    auto vertex = [](int k, int j) {
        const float u = float(k) / 96.0f, a = float(j) / 12.0f - 0.5f;
        const float angle = 4.85f * u - 2.62f, radius = 380.0f + 24.0f * a;
        return NacreRasterVertex{800.0f + radius * std::cos(angle), 450.0f + 0.97f * radius * std::sin(angle),
                                 0.1f * a, 0xFFC0B0E0u};
    };
    for (auto _ : st) {
        for (int k = 0; k < 96; ++k) {
            for (int j = 0; j < 12; ++j) {
                // Each cell is split along one diagonal into two triangles, giving 96 x 12 x 2 =
                // 2,304. Their vertices are computed inside the timing too.
                RasterNacreTriangle(grid, vertex(k, j), vertex(k, j + 1), vertex(k + 1, j + 1));
                RasterNacreTriangle(grid, vertex(k, j), vertex(k + 1, j + 1), vertex(k + 1, j));
            }
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_NacreRasterVane)->Unit(benchmark::kMicrosecond);

// Arguments: width, height.
void BM_NacrePaintedFrame(benchmark::State& st) {
    qvbench::HeadlessGpu& h = qvbench::SharedHeadlessGpu();
    if (!h.gpu) {
        st.SkipWithError("no GPU context");
        return;
    }
    const int width = int(st.range(0)), height = int(st.range(1));
    const auto surface =
        gfx::Surface::MakeRenderTarget(h.gpu.get(), gfx::ImageInfo::Make(width, height, gfx::kN32_ColorType));
    auto state = std::make_unique<NacreMobileState>();
    // Declared outside the loop so that a surface the painter stores here survives into the next
    // frame.
    std::shared_ptr<gfx::Surface> upload;
    double time = 0.0;
    for (auto _ : st) {
        time += kFrameStep;
        DrawNacreMobileCanvas(surface->GetCanvas(), gfx::Rect::MakeWH(float(width), float(height)),
                              BusyFrame(time), state.get(), &upload);
        surface->GetCanvas()->Flush();
        h.gpu->Finish();
    }
    // Read after the loop, so it reports the raster size the painted frames left in the state.
    st.counters["raster_px"] = double(state->rasterWidth) * double(state->rasterHeight);
}
BENCHMARK(BM_NacrePaintedFrame)
    ->Args({320, 200})
    ->Args({1280, 760})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
