#pragma once
// The per-frame step of the touch and note ripples that skins 4, 32, 33, 43 and 44 share: ages the
// ripples, adds one for newly struck notes and lets the touch point glide after a release. UI thread.
#include "skins/framework/skin_group_states.h"
#include "skins/framework/visual_frame_input.h"

// Once a frame before painting, and on a touch down. A non-finite time leaves the state untouched;
// time running backwards starts it afresh.
void StepTouchWaves(TouchWaveState& waves, const VisualFrameInput& input);

// A freshly constructed state (skin changes, time running backwards).
void ResetSkinStateWaves(TouchWaveState& waves);
