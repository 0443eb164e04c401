#pragma once
#include <memory>
#include <string>

namespace platform {

// An OpenGL 3.3 core context without a window, through surfaceless EGL (Mesa's software renderer
// works without a display or GPU). Draw into offscreen framebuffers only.
class GlContext {
public:
    // Null with *error when no such context can be made.
    static std::unique_ptr<GlContext> CreateHeadless(std::string* error = nullptr);
    ~GlContext();
    GlContext(const GlContext&) = delete;
    GlContext& operator=(const GlContext&) = delete;

    // UI thread: binds the context to the calling thread.
    bool MakeCurrent();
    void ReleaseCurrent();
    // The GL_RENDERER string, e.g. "llvmpipe".
    std::string Renderer() const;

private:
    GlContext() = default;
    void* display_ = nullptr;
    void* context_ = nullptr;
};

} // namespace platform
