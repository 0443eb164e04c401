/*
 * Advances a persistent word board by one step and paints it, once for each accepted call.
 * DrawScopeCanvas settles which state to use, resets it if time ran back, then clips, steps and
 * draws in that order. Only the state carries anything over between frames, so a caller that
 * passes none gets a new board at every call.
 */
#include "skins/canvas/scope_canvas.h"

#include "skins/canvas/split_flap_renderer.h"
#include "skins/framework/frame_context.h"

#include <memory>

namespace {

constexpr float kBoardCorner = 8.0f;

void StepBoard(qvskia::WordFlipBoard& board, const gfx::Rect& rect, const VisualFrameInput& input) {
    int onsets = -1;
    float delta = -1.0f;
    if (const FrameContext* frame = input.frame) {
        const VisualPointer& p = frame->input;
        board.touchDown = p.flag != 0;
        board.touchX = p.touchX;
        board.touchY = p.touchY;
        board.touchDeltaX = p.touchDX;
        board.touchDeltaY = p.touchDY;
        board.touchSpeed = p.speed;
        // A context without an onset gives 0; the -1 of both values is kept for input that has no
        // context.
        onsets = frame->noteOnset != 0 ? frame->onsetCount : 0;
        delta = frame->delta;
    }
    board.Step(input.time, input.NoteList(), rect.Width(), rect.Height(), onsets, delta, input.syllable);
}

} // namespace

void ResetSkinStateScopes(ScopeCanvasState& state) {
    state.board = qvskia::WordFlipBoard{};
    state.lastStepTime = -1.0;
}

void DrawScopeCanvas(gfx::Canvas* canvas, const gfx::Rect& rect, const VisualFrameInput& input, int variant,
                     ScopeCanvasState* given, const TouchWaveState* /*waves*/) {
    if (canvas == nullptr || (variant != kWordBoardVariant && variant != kPaperWordBoardVariant)) {
        return;
    }
    std::unique_ptr<ScopeCanvasState> temporary;
    if (given == nullptr) {
        temporary = std::make_unique<ScopeCanvasState>();
        given = temporary.get();
    }
    ScopeCanvasState& state = *given;
    const double t = input.time;
    // A negative lastStepTime means the board has not been stepped yet, so the first frame never
    // counts as time running back.
    if (state.lastStepTime >= 0.0 && t < state.lastStepTime) {
        ResetSkinStateScopes(state);
    }
    state.lastStepTime = t;
    canvas->Save();
    canvas->ClipRRect(gfx::RRect::MakeRectXY(rect, kBoardCorner, kBoardCorner), true);
    StepBoard(state.board, rect, input);
    SplitFlapRenderer::Draw(canvas, rect, state.board, variant == kPaperWordBoardVariant);
    canvas->Restore();
}
