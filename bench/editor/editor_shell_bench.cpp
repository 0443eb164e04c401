// The editor's idle tick plus one frame of the shell at 1280 x 760, drawn offscreen on the
// headless context (llvmpipe without a GPU), finished before the clock stops.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "editor/editor.h"
#include "framework/plugin_base.h"
#include "gfx/gpu_context.h"
#include "platform/gl_context.h"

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

void BM_EditorIdleTickAndShellFrame(benchmark::State& state) {
    std::string error;
    auto gl = platform::GlContext::CreateHeadless(&error);
    std::unique_ptr<gfx::GpuContext> gpu = gl ? gfx::GpuContext::Make(&error) : nullptr;
    if (!gpu) {
        state.SkipWithError(("no GPU context: " + error).c_str());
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
    g->AttachOffscreenSurface(gpu.get());
    for (auto _ : state) {
        editor.IdleTick();
        g->Draw(true);
        gpu->Finish();
    }
    state.SetLabel("ms per frame: see Time");
}
BENCHMARK(BM_EditorIdleTickAndShellFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
