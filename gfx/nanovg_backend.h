#pragma once
// Private to gfx: makes NanoVG's GL3 renderer with a program for each kind of draw.
#include "gfx/nanovg_api.h"

namespace gfx {

// As nvgCreateGL3; free it with nvgDeleteGL3.
NVGcontext* CreateNanoVg(int flags);

} // namespace gfx
