/*
 * Runs a skin's draw as reset, step and paint, keyed to the frame time, and gathers context and
 * input into the record for phosphor renderers.
 */
#include "skins/framework/skin_renderer.h"

#include <cmath>

bool SkinRenderer::Render(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) {
    const double time = frame.Time();
    if (std::isfinite(lastStepTime_) && time < lastStepTime_) {
        Reset();
        lastStepTime_ = std::numeric_limits<double>::quiet_NaN();
    }
    status_.clear();
    // The negated equality also lets NaN through, so a new or just reset renderer steps. After a
    // failed Step the stored time is unchanged, and a repeat of that frame tries again.
    if (!(time == lastStepTime_)) {
        if (!Step(canvas, rect, frame)) {
            return false;
        }
        lastStepTime_ = time;
    }
    return Draw(canvas, rect, frame);
}

SkinRenderFrame MakeSkinRenderFrame(const FrameContext& context, const VisualFrameInput& input) {
    SkinRenderFrame f;
    f.time = context.elapsed;
    f.step = context.delta;
    f.scopeA = context.waveformBins;
    f.scopeB = context.scopeABins;
    f.onsetFlag = context.noteOnset;
    f.onsetPitch = context.onsetPitch;
    f.onsetStrength = context.onsetVelocity;
    f.onsetCount = context.onsetCount;
    f.onsetSlot = context.onsetSlot;
    f.notes = input.NoteList();
    f.detailSize = input.sampleCount;
    f.pointer = context.input;
    f.onsets = context.onsets;
    return f;
}
