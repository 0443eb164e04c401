/*
 * Makes an OpenGL context on a display that needs no window system and binds it with no surfaces.
 * CreateHeadless checks for the extension, initializes the display, makes the context and leaves
 * it current on the calling thread, so GL calls can follow at once. The object owns the context
 * but not the display.
 */
#include "platform/gl_context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstring>

#include "gfx/gl_api.h"
#include "platform/egl_setup.h"

namespace platform {

std::unique_ptr<GlContext> GlContext::CreateHeadless(std::string* error) {
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    const char* clientExts = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!getPlatformDisplay || !clientExts || !std::strstr(clientExts, "EGL_MESA_platform_surfaceless")) {
        if (error)
            *error = "EGL has no surfaceless platform";
        return nullptr;
    }
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) {
        if (error)
            *error = EglErrorText("eglInitialize (surfaceless)");
        return nullptr;
    }
    EGLConfig config = nullptr;
    EGLContext context = EGL_NO_CONTEXT;
    // The second attempt asks for no surface type, for displays without a fitting pbuffer config.
    if (!CreateCoreContext(display, EGL_PBUFFER_BIT, &config, &context, error) &&
        !CreateCoreContext(display, 0, &config, &context, error)) {
        eglTerminate(display);
        return nullptr;
    }
    std::unique_ptr<GlContext> ctx(new GlContext());
    // Once both handles are set, the destructor cleans up, also when MakeCurrent fails.
    ctx->display_ = display;
    ctx->context_ = context;
    if (!ctx->MakeCurrent()) {
        if (error)
            *error = EglErrorText("eglMakeCurrent (surfaceless)");
        return nullptr;
    }
    return ctx;
}

GlContext::~GlContext() {
    if (!display_)
        return;
    // EGL only marks a context that is still current for destruction, so it is unbound from this
    // thread first.
    if (eglGetCurrentContext() == context_)
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display_, context_);
    // The display is shared process-wide by EGL; terminating it would end other contexts on it.
}

bool GlContext::MakeCurrent() {
    return eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) == EGL_TRUE;
}

void GlContext::ReleaseCurrent() {
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

std::string GlContext::Renderer() const {
    const auto* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    // glGetString returns null on error, and a std::string must not be built from null.
    return r ? r : "";
}

} // namespace platform
