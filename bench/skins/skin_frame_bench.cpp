// The skin framework's own cost per frame, apart from any renderer's: the layer filling the frame
// input from a bridge and dispatching to a renderer that fills its rect, a skin switch that releases
// and remakes a renderer's field pair, and the note-onset pass. Headless GL (llvmpipe in CI); frame
// times include glFinish.
#include <benchmark/benchmark.h>

#include "bench/support/headless_gpu.h"

#include <cstdio>
#include <string>

#include "gfx/gpu_context.h"
#include "gfx/surface.h"
#include "skins/framework/note_onsets.h"
#include "skins/framework/skin_dispatcher.h"
#include "skins/framework/skin_gpu_helpers.h"
#include "skins/framework/visual_skin_layer.h"

namespace {

constexpr int kWidth = 320, kHeight = 200;

// Fills its rect; with a field, keeps a half-float pair as the simulations do.
class FillRenderer final : public SkinRenderer {
public:
    explicit FillRenderer(bool field) : field_(field) {}

protected:
    bool Step(gfx::Canvas* canvas, const gfx::Rect&, const SkinFrame&) override {
        if (field_ && !a_) {
            qvskia::skin::MakeF16Surface(a_, canvas->GetSurface(), 128, 128);
            qvskia::skin::MakeF16Surface(b_, canvas->GetSurface(), 128, 128);
        }
        return true;
    }
    bool Draw(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame&) override {
        canvas->DrawRect(rect, gfx::Paint(0xFF203040));
        return true;
    }

private:
    bool field_;
    std::shared_ptr<gfx::Surface> a_, b_;
};

// The frame's target, or null (the benchmark skipped) without a GPU context.
std::shared_ptr<gfx::Surface> FrameSurface(benchmark::State& st, qvbench::HeadlessGpu& h) {
    if (!h.gpu) {
        st.SkipWithError("no GPU context");
        return nullptr;
    }
    return gfx::Surface::MakeRenderTarget(h.gpu.get(),
                                          gfx::ImageInfo::Make(kWidth, kHeight, gfx::kN32_ColorType));
}

struct FakeBridge {
    double skin = 5;
    ActiveNoteList notes;
    EditorBridge Make() {
        EditorBridge b;
        b.userData = this;
        b.getValueByName = [](void* u, const char* name, int) {
            return std::string_view(name) == "__visualSkin" ? static_cast<FakeBridge*>(u)->skin : 0.5;
        };
        b.getActiveNotes = [](void* u) { return static_cast<FakeBridge*>(u)->notes; };
        return b;
    }
};

void BM_SkinLayerFrame(benchmark::State& st) {
    qvbench::HeadlessGpu& h = qvbench::SharedHeadlessGpu();
    const auto surface = FrameSurface(st, h);
    if (!surface) {
        return;
    }
    FakeBridge fake;
    fake.notes.count = 2;
    const EditorBridge bridge = fake.Make();
    VisualSkinLayer layer;
    double time = 0.0;
    layer.now = [&] { return time; };
    layer.State().SelectSkin(5);
    layer.State().ReplaceRenderer(SkinSlot::kRipple, std::make_unique<FillRenderer>(false));
    for (auto _ : st) {
        time += 1.0 / 30.0;
        layer.Draw(surface->GetCanvas(), gfx::Rect::MakeWH(kWidth, kHeight), bridge, {});
        surface->GetCanvas()->Flush();
        h.gpu->Finish();
    }
}
BENCHMARK(BM_SkinLayerFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_SkinSwitch(benchmark::State& st) {
    qvbench::HeadlessGpu& h = qvbench::SharedHeadlessGpu();
    const auto surface = FrameSurface(st, h);
    if (!surface) {
        return;
    }
    VisualSkinState state;
    VisualFrameInput input;
    input.Reset();
    int skin = 9;
    for (auto _ : st) {
        skin = skin == 9 ? 3 : 9;
        state.SelectSkin(skin);
        state.ReplaceRenderer(*SkinSlotOf(skin), std::make_unique<FillRenderer>(true));
        input.time += 1.0 / 30.0;
        DrawVisualSkin(surface->GetCanvas(), gfx::Rect::MakeWH(kWidth, kHeight), input, skin, &state);
        surface->GetCanvas()->Flush();
        h.gpu->Finish();
    }
}
BENCHMARK(BM_SkinSwitch)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_TrackNoteOnsets(benchmark::State& st) {
    NoteOnsetTracker tracker;
    FrameContext frame;
    ActiveNoteList notes;
    notes.count = 4;
    for (int i = 0; i < 4; ++i) {
        notes.notes[i] = {i, 0, 60.0f + float(i), 0.7f, 1};
    }
    int word = 0;
    for (auto _ : st) {
        ++word;
        notes.notes[word & 3].state = word; // one new note a frame
        TrackNoteOnsets(tracker, frame, notes);
        benchmark::DoNotOptimize(frame.onsetCount);
    }
}
BENCHMARK(BM_TrackNoteOnsets);

} // namespace
