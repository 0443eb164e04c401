#pragma once
// Skin 16 "Nacre Mobile": eleven vanes hanging in a ring, each a pendulum coupled to its two
// neighbours and pushed by a noise wind, with three bending modes that notes, level onsets and
// touch pluck. The motion is stepped by the frame time; the painter (nacre_mobile_painter.h) and
// the gesture layer's press both step it. UI thread.
#include "skins/framework/skin_group_states.h"
#include "skins/framework/visual_frame_input.h"

inline constexpr float kNacreSwingLimit = 0.48f; // rad
inline constexpr float kNacreBendLimit = 0.18f;
inline constexpr double kNacreMaxFrameGap = 3600.0; // s: a longer gap counts as this
inline constexpr float kNacreMaxMotionStep = 0.2f;  // s of physics a call at most
inline constexpr int kNacreSubstepsPerSecond = 120;

// Advances the state to the frame's time; a repeated time changes nothing, an earlier one resets.
void StepNacreMobile(NacreMobileState& state, const VisualFrameInput& frame);
// Back to the constructed record; the raster buffers are released.
void ResetSkinStateNacre(NacreMobileState& state);
// The wind on vane i at a time: a smooth value noise in -0.5..0.5.
float NacreWindNoise(double time, int vane);
// The waveform along the vanes: 97 kernel averages over the frame's 128 samples.
void NacreWaveTargets(const VisualFrameInput& frame, std::array<float, kNacreWavePoints>& out);
// The number of physics substeps a frame gap of dt seconds runs.
int NacreSubsteps(float dt);
