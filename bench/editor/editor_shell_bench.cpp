// The editor's idle tick plus one frame of the shell at 1280 x 760, drawn offscreen on the
// headless context (llvmpipe without a GPU), finished before the clock stops.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/support/headless_gpu.h"
#include "editor/editor.h"
#include "framework/plugin_base.h"

namespace {

struct BenchPlugin final : qvf::PluginBase {
    BenchPlugin() : PluginBase(qvf::InstanceInfo{}, Config()) {
        for (int i = 0; i < NParams(); ++i) {
            GetParam(i)->InitDouble("p", 0.5, 0.0, 1.0, 0.001);
        }
    }
    static qvf::PluginConfig Config() {
        qvf::PluginConfig c;
        c.paramCount = qvskia::kParamCount;
        return c;
    }
    void ProcessBlock(double**, double**, int) override {}
};

// The idle tick and a frame, the whole view (wholeFrame) or what the tick marked (the kept picture
// drawn again where the visual, the figure and the live widgets move).
void ShellFrames(benchmark::State& state, bool wholeFrame) {
    gfx::GpuContext* gpu = qvbench::SharedHeadlessGpu().gpu.get();
    if (gpu == nullptr) {
        state.SkipWithError("no GPU context");
        return;
    }
    BenchPlugin plugin;
    EditorBridge bridge;
    bridge.plugin = &plugin;
    qvskia::Editor editor(bridge, 1280, 760);
    int window = 0;
    editor.window = &window;
    editor.OpenGraphics();
    qvg::Graphics* g = editor.GetUI();
    g->AttachOffscreenSurface(gpu);
    g->Draw(true);
    for (auto _ : state) {
        editor.IdleTick();
        g->Draw(wholeFrame);
        gpu->Finish();
    }
    state.SetLabel("ms per frame: see Time");
}

void BM_EditorIdleTickAndShellFrame(benchmark::State& state) {
    ShellFrames(state, true);
}
BENCHMARK(BM_EditorIdleTickAndShellFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EditorIdleTickAndChangedAreas(benchmark::State& state) {
    ShellFrames(state, false);
}
BENCHMARK(BM_EditorIdleTickAndChangedAreas)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
