#pragma once
// Skin 4 "Cymatic Basin": mineral blue standing waves over a dark basin, disturbed by touch and
// note ripples. The wave effect paints it; line contours on the canvas stand in when the effect
// cannot be made. UI thread.
#include "skins/framework/skin_group_states.h"
#include "skins/framework/visual_frame_input.h"

#include "gfx/canvas.h"
#include "gfx/rect.h"

inline constexpr int kCymaticBasinSkinIndex = 4;

// True when the wave effect drew the rect; mode is the skin index. waves may be null (a preview).
bool DrawWaveShader(gfx::Canvas* canvas, const gfx::Rect& rect, const VisualFrameInput& input, int mode,
                    const TouchWaveState* waves);

// The canvas picture: 88 contour lines rippled by the level and the mid samples.
void DrawCymaticBasinCanvas(gfx::Canvas* canvas, const gfx::Rect& rect, const VisualFrameInput& input);
