// One frame of the main view at 1280 x 760 without a skin (the visual's place left empty): the
// scene and all its controls, drawn offscreen on the headless context (llvmpipe without a GPU) and
// finished before the clock stops. The skins get what is left of the 33 ms frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>

#include "bench/support/headless_gpu.h"
#include "editor/editor.h"
#include "editor/widgets/knob.h"
#include "engine/param_table.h"
#include "framework/graphics/control.h"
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

EditorBridge Bridge(MainViewPlugin& plugin) {
    EditorBridge b;
    b.plugin = &plugin;
    b.getValueByName = BenchValue;
    return b;
}

// The main view on the headless context, the visual's skin drawing nothing; gpu is null when no
// context could be made.
struct MainView {
    MainView() {
        editor.visualLayer.drawSignalBench = [](gfx::Canvas*, const gfx::Rect&, std::uint8_t) {};
        editor.window = &window;
        if (gpu != nullptr) {
            editor.OpenGraphics();
            editor.GetUI()->AttachOffscreenSurface(gpu);
        }
    }
    qvg::Graphics& UI() { return *editor.GetUI(); }

    gfx::GpuContext* gpu = qvbench::SharedHeadlessGpu().gpu.get();
    MainViewPlugin plugin;
    EditorBridge bridge = Bridge(plugin); // the editor keeps a copy: filled before it is made
    qvskia::Editor editor{bridge, 1280, 760};
    int window = 0;
};

void BM_MainViewFrameWithoutSkin(benchmark::State& state) {
    MainView view;
    if (view.gpu == nullptr) {
        state.SkipWithError("no GPU context");
        return;
    }
    // The first frame also fills the glyph and face caches: reported apart from the steady cost.
    const auto start = std::chrono::steady_clock::now();
    view.UI().Draw(true);
    view.gpu->Finish();
    state.counters["firstFrameMs"] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    for (auto _ : state) {
        view.UI().Draw(true);
        view.gpu->Finish();
    }
    state.counters["controls"] = double(view.editor.placements.size());
}
BENCHMARK(BM_MainViewFrameWithoutSkin)->Unit(benchmark::kMillisecond)->UseRealTime();

// The main view with its picture drawn once, then frames in which one knob moves: only the knob's
// area is drawn again.
void BM_MainViewOneKnobFrame(benchmark::State& state) {
    MainView view;
    if (view.gpu == nullptr) {
        state.SkipWithError("no GPU context");
        return;
    }
    qvg::Control* knob = nullptr;
    for (const qvskia::ControlPlacement& p : view.editor.placements) {
        if (!p.control->IsHidden() && dynamic_cast<qvskia::Knob*>(p.control) != nullptr) {
            knob = p.control;
            break;
        }
    }
    if (knob == nullptr) {
        state.SkipWithError("no knob shown");
        return;
    }
    view.UI().Draw(true);
    view.gpu->Finish();
    double value = 0.0;
    for (auto _ : state) {
        value = value < 0.5 ? 0.75 : 0.25;
        knob->SetValue(value);
        view.UI().Draw();
        view.gpu->Finish();
    }
    const gfx::IRect& a = view.UI().LastFrameArea(0);
    state.counters["areaPixels"] = double(a.Width() * a.Height());
}
BENCHMARK(BM_MainViewOneKnobFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// A tick of the graphics with nothing changed: every control is asked and nothing is drawn.
void BM_MainViewNothingChangedTick(benchmark::State& state) {
    MainView view;
    if (view.gpu == nullptr) {
        state.SkipWithError("no GPU context");
        return;
    }
    view.UI().Draw(true);
    view.gpu->Finish();
    const std::uint64_t before = view.gpu->DrawCallCount();
    for (auto _ : state) {
        benchmark::DoNotOptimize(view.UI().Draw());
    }
    state.counters["draws"] = double(view.gpu->DrawCallCount() - before);
}
BENCHMARK(BM_MainViewNothingChangedTick)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
