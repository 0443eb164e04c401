#pragma once
// Which renderer object draws which skin, and how each is made.
//
// Adding a renderer family (one class drawing one or more skins):
//  1. Write skins/<group>/<family>_renderer.h/.cpp (group: simulations for subsystem 10, phosphor
//     or canvas for subsystem 11) with a class derived from SkinRenderer (skin_renderer.h):
//     - the constructor reserves every list to its full capacity, so drawing never allocates;
//     - Step advances the model by frame.Step() (never the wall clock) and Draw only reads it;
//       Render calls Reset when time runs backwards and skips Step on a repeated frame time;
//     - GPU objects (surfaces, images, effects) are members, released by the destructor, which
//       the state runs with the GL context current; effects are compile-once statics beside the
//       renderer (qvskia::skin::CompileShaderEffect), GLSL text with each uniform's meaning;
//     - on failure return Fail("fixed English text") or the compiler's error text.
//  2. Give the family a maker `std::unique_ptr<SkinRenderer> MakeXxxRenderer(const SkinMakeArgs&)`
//     (seed it from args.entropy, never from std::random_device directly) and put it in the row of
//     its slot in kSkinRendererMakers (skins/skin_renderers.cpp). Skins sharing a slot get
//     args.skin to tell them apart. What a Part has the dispatcher do right after making a renderer
//     (a first parameter, an adaptation step) belongs in the maker.
//  3. Add the .cpp to QV_SKIN_RENDERER_SOURCES in skins/CMakeLists.txt.
//  4. Test it with frames stepped by hand (qvtest::SkinFrames in tests/support/skin_frames.h) and
//     through `qvskin render --skin N --seed S`, whose tests loop over all 49 skins: a skin without
//     a maker draws its tier's failure panel. Add the skin to qvskin_drawn_skins in
//     tests/tools/CMakeLists.txt so its render must draw; time it with `qvskin bench --skin N`.
// Canvas painters (skins 4, 16, 32, 33, 43, 44 and indices above 48) go into kCanvasSkinPainters
// the same way; their state lives in the VisualSkinState's group states (TouchWaveState and
// NacreMobileState in skin_group_states.h, the others through VisualSkinState::CanvasState).
#include "skins/framework/skin_renderer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

struct VisualSkinState;

// The renderer slots of a VisualSkinState, one owned object each.
enum class SkinSlot : int {
    kInk,
    kKoi,
    kCloud,
    kSignalFlow,
    kAurora,
    kFrost,
    kFilaments,
    kStrings,
    kJulia,
    kNewton,
    kObsidian,
    kSpiral,
    kMandala,
    kWeave,
    kTidepool,
    kCloth,
    kRipple,
    kCymatic, // Cymatic Lines (2) and Liquid Mercury (19)
    kCoral,
    kTuring,
    kFireflies,
    kTree,
    kScope,
    kTrace,
    kHarmonograph,
    kOscilloscope,
    kSeismograph,
    kSpectrograph,
    kRosette,
};
inline constexpr int kSkinSlotCount = 29;

// The slot of a GPU-drawn skin; none for the Signal Bench and the canvas skins.
std::optional<SkinSlot> SkinSlotOf(int skin);

// Randomness and clock starts the skins draw from; tests replace them to get repeatable runs.
struct SkinEntropy {
    std::function<std::uint32_t()> randomWord; // the system random device by default
    std::function<std::int64_t()> steadyTicks; // steady-clock ticks by default

    SkinEntropy();
    // A 64-bit seed from two draws, the first in the high half.
    std::uint64_t Seed64() const;
};

struct SkinMakeArgs {
    int skin = 0;
    const SkinEntropy& entropy;
};

using SkinRendererMaker = std::unique_ptr<SkinRenderer> (*)(const SkinMakeArgs& args);

// Null when the slot's family is not built; the skin then shows its tier's failure panel.
SkinRendererMaker FindSkinRendererMaker(SkinSlot slot);

// A canvas painter: the sanitised copy of the frame input and the state (null for a preview
// without one). True when it drew.
struct CanvasSkinArgs {
    gfx::Canvas* canvas = nullptr;
    gfx::Rect rect{};
    const VisualFrameInput& input;
    int skin = 0;
    VisualSkinState* state = nullptr;
};
using CanvasSkinPainter = bool (*)(const CanvasSkinArgs& args);

// The canvas tier's painters; a null entry draws the canvas tier's failure panel.
struct CanvasSkinPainters {
    CanvasSkinPainter drawSignalBench = nullptr;        // 17, from input.diagnostics
    CanvasSkinPainter stepTouchWaves = nullptr;         // advances the touch waves once a frame
    CanvasSkinPainter drawWaveShader = nullptr;         // skin 4 while its wave effect compiles
    CanvasSkinPainter drawCymaticBasinCanvas = nullptr; // skin 4 otherwise
    CanvasSkinPainter drawNacreMobile = nullptr;        // 16
    CanvasSkinPainter drawMasses = nullptr;             // 32 Chladni Dust, 33 Tidal Glass
    CanvasSkinPainter drawScopeCanvas = nullptr;        // 43, 44 word boards
    CanvasSkinPainter drawFilamentCanvas = nullptr;     // indices above 48 with a state
    CanvasSkinPainter drawResonatorFigure = nullptr;    // indices above 48 without one
};
const CanvasSkinPainters& GetCanvasSkinPainters();

// The compile error of the Koi Pond's present effect, for the Koi failure status.
const std::string& KoiPresentEffectErrorText();
