// The modulation panel while shown: one paced refresh (the state's slots parsed, eight readouts,
// breathe) and one frame of the panel at 1280 x 760 with an LFO selected, every slot's preview and a
// RANDOM slot's trace, drawn offscreen on the headless context and finished before the clock stops.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>

#include "bench/editor/bench_widget_host.h"
#include "bench/support/headless_gpu.h"
#include "editor/panels/mod_panel.h"
#include "gfx/canvas.h"
#include "gfx/surface.h"

namespace {

const char* const kSlots = R"({"modSlots":[
 {"type":1,"shape":0,"routes":[{"targetRaw":0,"depth":0.5},{"targetRaw":7,"depth":0.25},{"targetRaw":16}]},
 {"type":2,"euSteps":16,"euHits":5,"routes":[{"targetRaw":34,"depth":0.75}]},
 {"type":1,"shape":4,"sync":false,"rateHz":0.5,"routes":[{"targetRaw":3}]},
 {"type":1,"shape":2},{"type":2,"euSteps":8,"euHits":3},{"type":1,"shape":5,"routes":[{"targetRaw":1}]},
 {"type":0},{"type":0}]})";

// A host whose bridge answers the panel's reads with fixed slots and moving readouts.
class PanelHost final : public qvbench::BenchWidgetHost {
public:
    PanelHost() {
        bridge.getStateJson = [](void*) { return std::string(kSlots); };
        bridge.getReadout = [](void*, int which, int arg) {
            return arg == 0 ? 0.1 * which : std::sin(which);
        };
        bridge.getStatus = [](void*, const char*) { return std::string(R"({"enabled":true,"depth":0.4})"); };
    }
};

const gfx::Rect kPanel = gfx::Rect::MakeLTRB(16, 52, 1264, 744);

void BM_ModPanelRefresh(benchmark::State& state) {
    PanelHost host;
    qvskia::ModPanel panel(host, kPanel, nullptr, 0);
    for (auto _ : state) {
        panel.Refresh();
        benchmark::DoNotOptimize(panel.slots[0].routes.size());
    }
}
BENCHMARK(BM_ModPanelRefresh)->Unit(benchmark::kMicrosecond);

void BM_ModPanelFrame(benchmark::State& state) {
    gfx::GpuContext* gpu = qvbench::SharedHeadlessGpu().gpu.get();
    if (gpu == nullptr) {
        state.SkipWithError("no GPU context");
        return;
    }
    PanelHost host;
    qvskia::ModPanel panel(host, kPanel, nullptr, 0);
    auto surface = gfx::Surface::MakeRenderTarget(gpu, gfx::ImageInfo::Make(1280, 760, gfx::kN32_ColorType));
    for (auto _ : state) {
        gfx::Canvas* c = surface->GetCanvas();
        c->Clear(0xFF0B0C0E);
        panel.Draw(*c);
        c->Flush();
        gpu->Finish();
    }
}
BENCHMARK(BM_ModPanelFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
