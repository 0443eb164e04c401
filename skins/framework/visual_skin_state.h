#pragma once
// Everything the skins keep between frames: the canvas skins' states, one owned renderer per GPU
// skin family, the state's own frame clock and pointer, and the skin it was last selected for.
// The editor embeds one; previews make temporary ones. UI thread.
#include "skins/framework/frame_clock.h"
#include "skins/framework/note_onsets.h"
#include "skins/framework/skin_group_states.h"
#include "skins/framework/skin_renderer_registry.h"

#include "gfx/surface.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

// A canvas painter's own state (masses, word boards), made by the painter on first use.
class SkinCanvasState {
public:
    virtual ~SkinCanvasState() = default;
};

enum class CanvasGroup : int { kMasses, kScopes, kFilaments };
inline constexpr int kCanvasGroupCount = 3;

inline constexpr int kReleaseAllSkins = -2; // the editor's teardown selects it

struct VisualSkinState {
    VisualSkinState() = default;
    ~VisualSkinState();
    VisualSkinState(const VisualSkinState&) = delete;
    VisualSkinState& operator=(const VisualSkinState&) = delete;

    bool gpuOk = true;
    std::string statusText; // the dispatcher's message of the last failure
    bool skinDrawn = true;  // the last call drew its skin, not a failure panel

    TouchWaveState waves;
    NacreMobileState nacre;
    std::array<std::unique_ptr<SkinCanvasState>, kCanvasGroupCount> canvasStates;
    std::int32_t pendingVoicePassage = -1; // the word board's passage request, taken by the editor

    std::shared_ptr<gfx::Surface> rasterOffscreen; // skin 4's bounded offscreen on raster canvases
    std::shared_ptr<gfx::Surface> nacreUpload;     // skin 16's raster image on the GPU, rewritten each frame
    bool rasterCanvas = false; // the owner draws on a CPU raster canvas (bounds skin 4's cost)

    VisualPointer pointer;
    std::uint64_t pointerMark = ~std::uint64_t(0);
    FrameClock clock; // for inputs that carry no frame context
    NoteOnsetTracker onsets;
    FrameContext frame; // the frame made from the state's clock; kept to reuse its lists

    std::int32_t currentSkin = -1;
    SkinEntropy entropy;

    // Releases every renderer and resets the group states when index differs from the current
    // one; the same index does nothing. Any index outside 0..48 releases everything. GL context
    // current.
    void SelectSkin(int index);
    // Installs object in the slot and destroys the one it held.
    void ReplaceRenderer(SkinSlot slot, std::unique_ptr<SkinRenderer> object);
    SkinRenderer* Renderer(SkinSlot slot) const { return slots_[std::size_t(slot)].get(); }
    // The painter's state of a group, default-constructed on first use.
    template <typename State> State& CanvasState(CanvasGroup group) {
        auto& slot = canvasStates[std::size_t(group)];
        if (!slot) {
            slot = std::make_unique<State>();
        }
        return static_cast<State&>(*slot);
    }
    int LiveRendererCount() const;

private:
    std::array<std::unique_ptr<SkinRenderer>, kSkinSlotCount> slots_;
};

// A zero-state for previews; null when it cannot be allocated.
std::unique_ptr<VisualSkinState> CreateVisualSkinState();
