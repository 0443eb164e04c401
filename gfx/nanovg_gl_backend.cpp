// NanoVG's GL3 renderer, compiled from the package's installed source. Only gfx code includes
// NanoVG headers, and only through gfx/nanovg_api.h.
#include "gfx/gl_api.h"

#include <nanovg.h>

namespace {
// The canvas sets a GL scissor around each NanoVG flush so that a partial frame rasterises only
// its area; the renderer would switch it off. Its own scissor (in the shader) is unchanged.
void KeepScissorDisable(GLenum cap) {
    if (cap != GL_SCISSOR_TEST) {
        glDisable(cap);
    }
}
} // namespace

#define glDisable KeepScissorDisable
#define NANOVG_GL3_IMPLEMENTATION
#include <nanovg_gl.h>
#undef glDisable
