#pragma once
// The one place gfx and platform code reach the OpenGL 3.3 core entry points. GLVND's libOpenGL
// exports every core function, so no loader is needed.
#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/glcorearb.h>
