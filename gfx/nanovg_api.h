#pragma once
// Private to gfx: NanoVG's public and GL3 declarations.
#include "gfx/gl_api.h"

#include <nanovg.h>
#define NANOVG_GL3 1
#include <nanovg_gl.h>
