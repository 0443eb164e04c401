// One frame of a main view's worth of widgets at 1280 x 760 (30 knobs, faders, selectors, the
// ribbon, the waveform with its 192 bars and the envelope editor), drawn offscreen on the headless
// context (llvmpipe without a GPU) and finished before the clock stops.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>

#include "bench/editor/bench_widget_host.h"
#include "bench/support/headless_gpu.h"
#include "editor/widgets/button.h"
#include "editor/widgets/contour_editor.h"
#include "editor/widgets/knob.h"
#include "editor/widgets/mix_fader.h"
#include "editor/widgets/patch_selector.h"
#include "editor/widgets/ribbon.h"
#include "editor/widgets/segmented.h"
#include "editor/widgets/waveform.h"
#include "editor/widgets/widget_host.h"
#include "engine/param_table.h"
#include "framework/graphics/editor_delegate.h"
#include "framework/graphics/graphics.h"
#include "framework/param.h"

namespace {

// An editor with the parameter mirror and a bridge whose overview readout is a fixed curve.
class BenchEditor final : public qvg::EditorDelegate, public qvbench::BenchWidgetHost {
public:
    // The delegate base is built first with the full parameter count, so GetParam(i) is valid
    // throughout the loop, and the bridge from the other base exists before its callbacks are set.
    BenchEditor() : EditorDelegate(kParamCount) {
        for (int i = 0; i < kParamCount; ++i) {
            const ParamSpec* s = param_spec(i);
            GetParam(i)->InitDouble(s->label, s->defaultValue, s->min, s->max, 0.001);
        }
        // Readout -3 swings between 0.1 and 0.9 along arg; other readouts depend on arg alone, so
        // arg 2 gives 0.6.
        bridge.getReadout = [](void*, int which, int arg) {
            return which == -3 ? 0.5 + 0.4 * std::sin(arg * 0.2) : 0.3 * arg;
        };
        bridge.getValueByName = [](void*, const char* name, int) {
            // The name arrives as a C string; wrapping it in std::string compares the characters,
            // where == on the bare pointers would compare addresses.
            return std::string(name) == "headEnabled" || std::string(name) == "rootNote" ? 48.0 : 0.0;
        };
    }
    std::unique_ptr<qvg::Graphics> CreateGraphics() override {
        return std::make_unique<qvg::Graphics>(*this, 1280, 760);
    }
};

void BM_WidgetFrame(benchmark::State& state) {
    // Checked before anything is built, so a machine without a context reports the benchmark as
    // skipped instead of failing in the drawing calls.
    gfx::GpuContext* gpu = qvbench::SharedHeadlessGpu().gpu.get();
    if (gpu == nullptr) {
        state.SkipWithError("no GPU context");
        return;
    }
    BenchEditor ed;
    ed.OpenGraphics();
    qvg::Graphics* g = ed.GetUI();
    // Two rows of 15. Knob 17 falls in column 2 of the second row, at x = 16 + 164 = 180 and y =
    // 170. The last column ends at 1240, inside the 1280 width. Passing i + 1 leaves index 0
    // without a knob.
    for (int i = 0; i < 30; ++i)
        g->Attach<qvskia::Knob>(
            ed, gfx::Rect::MakeXYWH(16.0f + 82 * (i % 15), 60.0f + 110 * (i / 15), 76, 100), i + 1);
    g->Attach<qvskia::MixFader>(ed, gfx::Rect::MakeXYWH(16, 300, 200, 28));
    g->Attach<qvskia::Segmented>(
        ed, gfx::Rect::MakeXYWH(240, 300, 200, 24), std::vector<std::string>{"NOTE", "FREE", "TEXTURE"},
        [] { return 0; }, nullptr);
    g->Attach<qvskia::PatchSelector>(ed, gfx::Rect::MakeXYWH(460, 300, 180, 44), "scaleID", "SCALE",
                                     std::vector<std::string>{"Major", "Minor"});
    g->Attach<qvskia::Button>(
        ed, gfx::Rect::MakeXYWH(660, 300, 90, 26), [] { return std::string("PRESETS"); }, nullptr);
    g->Attach<qvskia::Waveform>(ed, gfx::Rect::MakeXYWH(16, 360, 600, 100));
    g->Attach<qvskia::ContourEditor>(ed, gfx::Rect::MakeXYWH(660, 360, 300, 100));
    g->Attach<qvskia::Ribbon>(ed, gfx::Rect::MakeXYWH(16, 660, 1248, 70));
    g->AttachOffscreenSurface(gpu);
    for (auto _ : state) {
        // True asks for the whole view; without it, widgets that have not changed would be left
        // out of the measured frame.
        g->Draw(true);
        gpu->Finish();
    }
    // Closed while the editor is still whole, since the widgets were handed it as their host; g is
    // not used after this.
    ed.CloseGraphics();
}
// Wall time is the measure because CPU time would miss the part of a frame this thread spends
// waiting in Finish.
BENCHMARK(BM_WidgetFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
