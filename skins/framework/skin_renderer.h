#pragma once
// The base of every GPU skin renderer: one class per skin family, made on first draw by its maker
// (skin_renderer_registry.h), owned by a VisualSkinState and destroyed, with the GL context
// current, when the selected skin changes.
#include "skins/framework/frame_context.h"
#include "skins/framework/visual_frame_input.h"

#include "gfx/canvas.h"
#include "gfx/rect.h"

#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <utility>

// What the phosphor-tier renderers read: the frame's time and step, its scope lists, its notes and
// onsets, the pointer and the detail size. The lists point into the frame context of the draw.
struct SkinRenderFrame {
    double time = 0.0;
    float step = 1.0f / 30.0f;
    // The engine's second scope history (the frame's waveform bins, every frame), newest last.
    std::span<const std::pair<float, float>> scopeA;
    // Its first (the frame's scope A bins), requested only while skin 11 or 38 shows.
    std::span<const std::pair<float, float>> scopeB;
    std::uint8_t onsetFlag = 0;
    float onsetPitch = 0.0f;
    float onsetStrength = 0.0f;
    std::int32_t onsetCount = 0;
    std::int32_t onsetSlot = 0;
    ActiveNoteList notes{};
    std::int32_t detailSize = kDefaultSkinDetail;
    VisualPointer pointer{};
    std::span<const NoteOnset> onsets;
    float controlA = 0.5f;
    float controlB = 0.5f;
};

// The phosphor record of a frame: times, lists, onsets and pointer from the context, notes and
// detail from the input.
SkinRenderFrame MakeSkinRenderFrame(const FrameContext& context, const VisualFrameInput& input);

// One draw of one skin as the dispatcher hands it to a renderer.
struct SkinFrame {
    int skin = 0;
    const VisualFrameInput& input;   // the dispatcher's copy for this draw
    const FrameContext& context;     // the editor's frame, or one made from the state's clock
    const SkinRenderFrame* phosphor; // the phosphor tier's record, null on the other tiers
    int detail = kDefaultSkinDetail; // the input's sampleCount where the renderer takes it

    // The frame time the models step by (seconds since the frame clock started) and its step.
    double Time() const { return context.elapsed; }
    float Step() const { return context.delta; }
};

class SkinRenderer {
public:
    virtual ~SkinRenderer() = default;

    // UI thread, GL context current. Resets the model when the frame time ran backwards, steps it
    // when the time changed, then draws; true when the skin was fully drawn. A repeated frame time
    // redraws the same state.
    bool Render(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame);

    // Empty after a good draw; a fixed message or the shader compiler's text after a failure.
    const std::string& StatusText() const { return status_; }

protected:
    // Back to the state the renderer had when made (the next Step starts the model again).
    virtual void Reset() {}
    // Advances the model by frame.Step(); false on a failure (with a status text).
    virtual bool Step(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) = 0;
    // Draws the current state into rect; false on a failure (with a status text).
    virtual bool Draw(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) = 0;

    bool Fail(std::string text) {
        status_ = std::move(text);
        return false;
    }

private:
    std::string status_;
    double lastStepTime_ = std::numeric_limits<double>::quiet_NaN();
};
