#pragma once
// Paints skin 16 "Nacre Mobile": a dark backdrop with a pool of light below and the eleven vanes
// as a perspective ribbon mesh shaded like mother-of-pearl, rasterised in software with a depth
// buffer and supersampling, then drawn as one image. With a state the painter steps the motion,
// writes the vanes' screen centre lines for the touch hit test and marks the resting touch; without
// one the mobile moves by the wind alone. Canvas tier, UI thread.
#include "skins/framework/skin_group_states.h"
#include "skins/framework/visual_frame_input.h"

#include "gfx/canvas.h"
#include "gfx/rect.h"

#include <memory>

namespace gfx {
class Surface;
}

inline constexpr int kNacreAcross = 13; // points across each vane
inline constexpr int kNacreMeshVertices = kNacreVanes * kNacreHitPoints * kNacreAcross;

// upload (may be null) keeps the GPU copy of the raster image between frames.
void DrawNacreMobileCanvas(gfx::Canvas* canvas, const gfx::Rect& rect, const VisualFrameInput& frame,
                           NacreMobileState* state, std::shared_ptr<gfx::Surface>* upload = nullptr);
