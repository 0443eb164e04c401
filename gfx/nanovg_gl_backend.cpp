// NanoVG's GL3 renderer, compiled from the package's installed source. Only gfx code includes
// NanoVG headers, and only through gfx/nanovg_api.h.
#include "gfx/gl_api.h"

#include <nanovg.h>
#define NANOVG_GL3_IMPLEMENTATION
#include <nanovg_gl.h>
