// The renderer families and canvas painters that are built, by slot (see the guide in
// skins/framework/skin_renderer_registry.h). A null entry shows its tier's failure panel.
#include "skins/canvas/cymatic_basin_painter.h"
#include "skins/canvas/masses_painter.h"
#include "skins/canvas/nacre_mobile_painter.h"
#include "skins/canvas/passage_table.h"
#include "skins/canvas/resonator_figure.h"
#include "skins/canvas/scope_canvas.h"
#include "skins/canvas/signal_flow_renderer.h"
#include "skins/canvas/touch_waves.h"
#include "skins/fractal/julia_bloom_renderer.h"
#include "skins/fractal/mandala_renderer.h"
#include "skins/fractal/newton_basins_renderer.h"
#include "skins/fractal/obsidian_bloom_renderer.h"
#include "skins/framework/skin_gpu_helpers.h"
#include "skins/framework/skin_renderer_registry.h"
#include "skins/phosphor/harmonograph_renderer.h"
#include "skins/phosphor/rosette_renderer.h"
#include "skins/phosphor/scope_renderer.h"
#include "skins/phosphor/seismograph_renderer.h"
#include "skins/phosphor/spectrograph_renderer.h"
#include "skins/phosphor/spiral_bloom_renderer.h"
#include "skins/phosphor/trace_renderer.h"
#include "skins/signal_bench/signal_bench.h"
#include "skins/simulations/aurora_loom_renderer.h"
#include "skins/simulations/cloth_mesh_renderer.h"
#include "skins/simulations/cloud_viz_renderer.h"
#include "skins/simulations/cymatic_basin_renderer.h"
#include "skins/simulations/filaments_renderer.h"
#include "skins/simulations/fireflies_renderer.h"
#include "skins/simulations/fractal_tree_renderer.h"
#include "skins/simulations/frost_renderer.h"
#include "skins/simulations/ink_viz_renderer.h"
#include "skins/simulations/koi_pond_renderer.h"
#include "skins/simulations/ripple_tank_renderer.h"
#include "skins/simulations/string_weave_renderer.h"
#include "skins/simulations/strings_renderer.h"
#include "skins/simulations/tidepool_renderer.h"
#include "skins/simulations/turing_renderer.h"

#include <array>

namespace {

constexpr std::array<SkinRendererMaker, kSkinSlotCount> kSkinRendererMakers = {{
    MakeInkVizRenderer, // kInk
    MakeKoiPondRenderer, // kKoi
    MakeCloudVizRenderer, // kCloud
    MakeSignalFlowRenderer, // kSignalFlow
    MakeAuroraLoomRenderer, // kAurora
    MakeFrostRenderer, // kFrost
    MakeFilamentsRenderer, // kFilaments
    MakeStringsRenderer, // kStrings
    MakeJuliaBloomRenderer, // kJulia
    MakeNewtonBasinsRenderer, // kNewton
    MakeObsidianBloomRenderer, // kObsidian
    MakeSpiralBloomRenderer, // kSpiral
    MakeMandalaRenderer, // kMandala
    MakeStringWeaveRenderer, // kWeave
    MakeTidepoolRenderer, // kTidepool
    MakeClothMeshRenderer, // kCloth
    MakeRippleTankRenderer, // kRipple
    MakeCymaticBasinRenderer, // kCymatic
    MakeTuringRenderer, // kCoral
    MakeTuringRenderer, // kTuring
    MakeFirefliesRenderer, // kFireflies
    MakeFractalTreeRenderer, // kTree
    MakeScopeRenderer, // kScope
    MakeTraceRenderer, // kTrace
    MakeHarmonographRenderer, // kHarmonograph
    MakeOscilloscopeRenderer, // kOscilloscope
    MakeSeismographRenderer, // kSeismograph
    MakeSpectrographRenderer, // kSpectrograph
    MakeRosetteRenderer, // kRosette
}};

// A rect this low is a small preview, which shows the whole bench rather than the meters overlay.
constexpr float kBenchPreviewHeight = 180.0f;

// Skin 17 through the dispatcher: a fresh snapshot (the input's, when it has one) and a fresh
// history each call; the editor's own bench keeps its history and draws through its layer hook.
bool DrawSignalBenchPainter(const CanvasSkinArgs& args) {
    static DiagnosticsSnapshot snapshot; // UI thread only; reset on every call
    static BenchHistory history;
    if (args.input.diagnostics != nullptr) {
        snapshot = *args.input.diagnostics;
    } else {
        snapshot.Reset();
        snapshot.time = args.input.time;
    }
    history.Reset();
    DrawSignalBenchSkin(args.canvas, args.rect, snapshot, history, args.rect.Height() < kBenchPreviewHeight);
    return true;
}

// Skins 32 and 33 with the state's masses and touch waves (a preview gets a temporary state).
bool DrawMassesPainter(const CanvasSkinArgs& args) {
    VisualSkinState* state = args.state;
    MassesState* masses = state != nullptr ? &state->CanvasState<MassesState>(CanvasGroup::kMasses) : nullptr;
    return DrawMassesSkin(args.canvas, args.rect, args.input, args.skin, masses,
                          state != nullptr ? &state->waves : nullptr);
}

// Skins 43 and 44: the state's word board, its first passage from the state's clock ticks; the
// board's passage request goes to the state, where the editor's skin layer takes it.
bool DrawScopeCanvasPainter(const CanvasSkinArgs& args) {
    VisualSkinState* state = args.state;
    if (state == nullptr) {
        DrawScopeCanvas(args.canvas, args.rect, args.input, args.skin - kScopeCanvasVariantBase, nullptr,
                        nullptr);
        return true;
    }
    auto& slot = state->canvasStates[std::size_t(CanvasGroup::kScopes)];
    if (!slot) {
        auto fresh = std::make_unique<ScopeCanvasState>();
        fresh->board.passageIndex = qvskia::WrapPassageIndex(state->entropy.steadyTicks());
        slot = std::move(fresh);
    }
    auto& scopes = static_cast<ScopeCanvasState&>(*slot);
    DrawScopeCanvas(args.canvas, args.rect, args.input, args.skin - kScopeCanvasVariantBase, &scopes,
                    &state->waves);
    if (scopes.board.pendingVoicePassage >= 0) {
        state->pendingVoicePassage = scopes.board.pendingVoicePassage;
        scopes.board.pendingVoicePassage = -1;
    }
    return true;
}

bool StepTouchWavesPainter(const CanvasSkinArgs& args) {
    if (args.state != nullptr) {
        StepTouchWaves(args.state->waves, args.input);
    }
    return true;
}

bool DrawWaveShaderPainter(const CanvasSkinArgs& args) {
    return DrawWaveShader(args.canvas, args.rect, args.input, args.skin,
                          args.state != nullptr ? &args.state->waves : nullptr);
}

bool DrawCymaticBasinPainter(const CanvasSkinArgs& args) {
    DrawCymaticBasinCanvas(args.canvas, args.rect, args.input);
    return true;
}

// Skin 16 with the state's mobile and its kept upload surface (a preview draws it stateless).
bool DrawNacreMobilePainter(const CanvasSkinArgs& args) {
    VisualSkinState* state = args.state;
    DrawNacreMobileCanvas(args.canvas, args.rect, args.input, state != nullptr ? &state->nacre : nullptr,
                          state != nullptr ? &state->nacreUpload : nullptr);
    return true;
}

bool DrawResonatorFigurePainter(const CanvasSkinArgs& args) {
    DrawResonatorFigure(args.canvas, args.rect, args.input);
    return true;
}

constexpr CanvasSkinPainters kCanvasSkinPainters{.drawSignalBench = &DrawSignalBenchPainter,
                                                 .stepTouchWaves = &StepTouchWavesPainter,
                                                 .drawWaveShader = &DrawWaveShaderPainter,
                                                 .drawCymaticBasinCanvas = &DrawCymaticBasinPainter,
                                                 .drawNacreMobile = &DrawNacreMobilePainter,
                                                 .drawMasses = &DrawMassesPainter,
                                                 .drawScopeCanvas = &DrawScopeCanvasPainter,
                                                 .drawResonatorFigure = &DrawResonatorFigurePainter};

} // namespace

SkinRendererMaker FindSkinRendererMaker(SkinSlot slot) {
    const auto i = std::size_t(slot);
    return i < kSkinRendererMakers.size() ? kSkinRendererMakers[i] : nullptr;
}

const CanvasSkinPainters& GetCanvasSkinPainters() {
    return kCanvasSkinPainters;
}

const std::string& KoiPresentEffectErrorText() {
    return GetKoiWaterEffect().errorText;
}
