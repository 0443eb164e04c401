#pragma once
// The canvas entry of the word-board skins 43 and 44: each frame it copies the pointer into the
// board, steps the board with the frame's notes, onsets and sung syllable, and draws it through
// the split-flap renderer inside a rounded clip. UI thread with the GL context current.
#include "skins/canvas/word_flip_board.h"
#include "skins/framework/skin_group_states.h"
#include "skins/framework/visual_frame_input.h"
#include "skins/framework/visual_skin_state.h"

#include "gfx/canvas.h"
#include "gfx/rect.h"

// The word boards' state in the VisualSkinState; constructing it makes a new board (at a passage
// taken from the steady clock).
struct ScopeCanvasState : SkinCanvasState {
    double lastStepTime = -1.0; // seconds
    qvskia::WordFlipBoard board;
};

inline constexpr int kScopeCanvasVariantBase = 37; // variant = skin index - 37
inline constexpr int kWordBoardVariant = 6;        // skin 43
inline constexpr int kPaperWordBoardVariant = 7;   // skin 44

// Draws variant 6 or 7 into rect; a null state is replaced by a temporary one for this frame. The
// touch waves are stepped by the dispatcher and not read by the boards.
void DrawScopeCanvas(gfx::Canvas* canvas, const gfx::Rect& rect, const VisualFrameInput& input, int variant,
                     ScopeCanvasState* state, const TouchWaveState* waves);

// A freshly constructed state: a new board at a new passage.
void ResetSkinStateScopes(ScopeCanvasState& state);
