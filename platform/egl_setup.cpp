/*
 * Chooses an EGL configuration and creates an OpenGL 3.3 core context on a display the caller
 * supplies. Failures return false, with a text when error is not null.
 */
#include "platform/egl_setup.h"

#include <cstdio>

namespace platform {

// eglGetError reports the calling thread's latest EGL call and resets the code, so call this right
// after the failure, before any other EGL call.
std::string EglErrorText(const char* what) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "%s failed (EGL error 0x%04x)", what, (unsigned)eglGetError());
    return buf;
}

bool CreateCoreContext(EGLDisplay display, EGLint surfaceType, EGLConfig* config, EGLContext* context,
                       std::string* error) {
    // EGL's default API is OpenGL ES, so desktop OpenGL must be bound before the context is
    // created.
    if (!eglBindAPI(EGL_OPENGL_API)) {
        if (error)
            *error = EglErrorText("eglBindAPI");
        return false;
    }
    // The colour, alpha and stencil sizes are minimums; the list must end with EGL_NONE.
    const EGLint attribs[] = {EGL_SURFACE_TYPE,
                              surfaceType,
                              EGL_RENDERABLE_TYPE,
                              EGL_OPENGL_BIT,
                              EGL_RED_SIZE,
                              8,
                              EGL_GREEN_SIZE,
                              8,
                              EGL_BLUE_SIZE,
                              8,
                              EGL_ALPHA_SIZE,
                              8,
                              EGL_STENCIL_SIZE,
                              8,
                              EGL_NONE};
    EGLint count = 0;
    // The call can succeed with no match, so count is tested too. The error text then shows
    // 0x3000, EGL's success code.
    if (!eglChooseConfig(display, attribs, config, 1, &count) || count < 1) {
        // Surfaceless displays may offer no config at all; the context then needs none.
        if (surfaceType != 0) {
            if (error)
                *error = EglErrorText("eglChooseConfig");
            return false;
        }
        *config = EGL_NO_CONFIG_KHR;
    }
    const EGLint ctxAttribs[] = {EGL_CONTEXT_MAJOR_VERSION,
                                 3,
                                 EGL_CONTEXT_MINOR_VERSION,
                                 3,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                 EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                 EGL_NONE};
    *context = eglCreateContext(display, *config, EGL_NO_CONTEXT, ctxAttribs);
    // The chosen config stays in *config even when this step fails.
    if (*context == EGL_NO_CONTEXT) {
        if (error)
            *error = EglErrorText("eglCreateContext (OpenGL 3.3 core)");
        return false;
    }
    return true;
}

} // namespace platform
