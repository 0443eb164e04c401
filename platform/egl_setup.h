#pragma once
// Private to platform: shared EGL steps of the headless context and the X11 window.
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <string>

namespace platform {

// Chooses a config for a 3.3 core context on the display and makes the context (shared with none).
bool CreateCoreContext(EGLDisplay display, EGLint surfaceType, EGLConfig* config, EGLContext* context,
                       std::string* error);
std::string EglErrorText(const char* what);

} // namespace platform
