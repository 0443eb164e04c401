// One frame of the main view at 1280 x 760 without a skin (the visual's place left empty): the
// scene and all its controls, drawn offscreen on the headless context (llvmpipe without a GPU) and
// finished before the clock stops. The skins get what is left of the 33 ms frame.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "bench/support/headless_gpu.h"
#include "editor/editor.h"
#include "editor/widgets/knob.h"
#include "framework/graphics/control.h"
#include "engine/param_table.h"
#include "framework/param.h"
#include "framework/plugin_base.h"

namespace {

struct MainViewPlugin final : qvf::PluginBase {
    MainViewPlugin() : PluginBase(qvf::InstanceInfo{}, MainViewConfig()) {
        for (int i = 0; i < kParamCount; ++i) {
            const ParamSpec* s = param_spec(i);
            GetParam(i)->InitDouble(s->key, s->defaultValue, s->min, s->max, s->stepped ? 1.0 : 0.0);
        }
    }
    static qvf::PluginConfig MainViewConfig() {
        qvf::PluginConfig c;
        c.paramCount = kParamCount;
        return c;
    }
    void ProcessBlock(double**, double**, int) override {}
};

double BenchValue(void*, const char* name, int) {
    static const struct {
        const char* name;
        double value;
    } kValues[] = {{"__visualSkin", 17},         {"excitationCutoffHz", -1},
                   {"excitationResonance", -1},  {"resonatorLevel", 0.8},
                   {"headEnabled", 1},           {"stretchHeadsLocked", 1},
                   {"bufferLengthSeconds", 6.0}, {"rootNote", 48}};
    for (const auto& v : kValues) {
        if (std::strcmp(v.name, name) == 0) {
            return v.value;
        }
    }
    return 0.0;
}

void BM_MainViewFrameWithoutSkin(benchmark::State& state) {
    gfx::GpuContext* gpu = qvbench::SharedHeadlessGpu().gpu.get();
    if (gpu == nullptr) {
        state.SkipWithError("no GPU context");
        return;
    }
    MainViewPlugin plugin;
    EditorBridge bridge;
    bridge.plugin = &plugin;
    bridge.getValueByName = BenchValue;
    qvskia::Editor editor(bridge, 1280, 760);
    editor.visualLayer.drawSignalBench = [](gfx::Canvas*, const gfx::Rect&, std::uint8_t) {};
    int window = 0;
    editor.window = &window;
    editor.OpenGraphics();
    qvg::Graphics* g = editor.GetUI();
    g->AttachOffscreenSurface(gpu);
    for (auto _ : state) {
        g->Draw(true);
        gpu->Finish();
    }
    state.counters["controls"] = double(editor.placements.size());
}
BENCHMARK(BM_MainViewFrameWithoutSkin)->Unit(benchmark::kMillisecond)->UseRealTime();

// The main view (skin as above) with its picture drawn once, then frames in which one knob moves:
// only the knob's area is drawn again.
void BM_MainViewOneKnobFrame(benchmark::State& state) {
    gfx::GpuContext* gpu = qvbench::SharedHeadlessGpu().gpu.get();
    if (gpu == nullptr) {
        state.SkipWithError("no GPU context");
        return;
    }
    MainViewPlugin plugin;
    EditorBridge bridge;
    bridge.plugin = &plugin;
    bridge.getValueByName = BenchValue;
    qvskia::Editor editor(bridge, 1280, 760);
    editor.visualLayer.drawSignalBench = [](gfx::Canvas*, const gfx::Rect&, std::uint8_t) {};
    int window = 0;
    editor.window = &window;
    editor.OpenGraphics();
    qvg::Graphics* g = editor.GetUI();
    g->AttachOffscreenSurface(gpu);
    qvg::Control* knob = nullptr;
    for (const qvskia::ControlPlacement& p : editor.placements) {
        if (!p.control->IsHidden() && dynamic_cast<qvskia::Knob*>(p.control) != nullptr) {
            knob = p.control;
            break;
        }
    }
    if (knob == nullptr) {
        state.SkipWithError("no knob shown");
        return;
    }
    g->Draw(true);
    gpu->Finish();
    double value = 0.0;
    for (auto _ : state) {
        value = value < 0.5 ? 0.75 : 0.25;
        knob->SetValue(value);
        g->Draw();
        gpu->Finish();
    }
    const gfx::IRect& a = g->LastFrameArea(0);
    state.counters["areaPixels"] = double(a.Width() * a.Height());
}
BENCHMARK(BM_MainViewOneKnobFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// A tick of the graphics with nothing changed: every control is asked and nothing is drawn.
void BM_MainViewNothingChangedTick(benchmark::State& state) {
    gfx::GpuContext* gpu = qvbench::SharedHeadlessGpu().gpu.get();
    if (gpu == nullptr) {
        state.SkipWithError("no GPU context");
        return;
    }
    MainViewPlugin plugin;
    EditorBridge bridge;
    bridge.plugin = &plugin;
    bridge.getValueByName = BenchValue;
    qvskia::Editor editor(bridge, 1280, 760);
    int window = 0;
    editor.window = &window;
    editor.OpenGraphics();
    qvg::Graphics* g = editor.GetUI();
    g->AttachOffscreenSurface(gpu);
    g->Draw(true);
    gpu->Finish();
    const std::uint64_t before = gpu->DrawCallCount();
    for (auto _ : state) {
        benchmark::DoNotOptimize(g->Draw());
    }
    state.counters["draws"] = double(gpu->DrawCallCount() - before);
}
BENCHMARK(BM_MainViewNothingChangedTick)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
