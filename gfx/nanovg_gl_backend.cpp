// NanoVG's GL3 renderer, compiled from the package's installed source. Only gfx code includes
// NanoVG headers, and only through gfx/nanovg_api.h.
#include "gfx/gl_api.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nanovg.h>

namespace {
// The canvas sets a GL scissor around each NanoVG flush so that a partial frame rasterises only
// its area; the renderer would switch it off. Its own scissor (in the shader) is unchanged.
void KeepScissorDisable(GLenum cap) {
    if (cap != GL_SCISSOR_TEST) {
        glDisable(cap);
    }
}

void BindFragUniforms(GLenum target, GLuint index, GLuint buffer, GLintptr offset, GLsizeiptr size);
} // namespace

#define glDisable KeepScissorDisable
#define glBindBufferRange BindFragUniforms
#define NANOVG_GL3_IMPLEMENTATION
#include <nanovg_gl.h>
#undef glBindBufferRange
#undef glDisable
#undef NANOVG_GL_IMPLEMENTATION // the header below must not bring the renderer in again

#include "gfx/nanovg_backend.h"

namespace {

// The renderer's one program branches on the draw's kind (gradient, image, stencil, textured
// triangles) through a uniform; a software rasteriser runs every branch for every pixel, the
// image branch's texture fetch too. Each kind gets a copy of the program with its branch fixed,
// the same source otherwise, so it computes the same pixels. A gradient whose two colours are the
// same (a plain colour) gets one more, which skips the gradient: mixing a colour with itself gives
// it back.
constexpr int kKinds = 4;
constexpr int kPlainColour = kKinds; // its index among the variants

struct Variant {
    GLuint prog = 0;
    GLint viewSize = -1, tex = -1;
};

struct Variants {
    GLNVGcontext* gl = nullptr;
    Variant kind[kKinds + 1];
    void (*flush)(void*) = nullptr;
    void (*destroy)(void*) = nullptr;
};

// Contexts live on whichever thread made their GL context current.
std::mutex registryMutex;
std::vector<std::unique_ptr<Variants>>& Registry() {
    static std::vector<std::unique_ptr<Variants>> all;
    return all;
}

thread_local Variants* flushing = nullptr; // the context whose flush is running
thread_local GLuint activeProgram = 0;

Variants* Find(void* uptr) {
    const std::lock_guard<std::mutex> lock(registryMutex);
    for (const auto& v : Registry()) {
        if (v->gl == uptr) {
            return v.get();
        }
    }
    return nullptr;
}

void BindFragUniforms(GLenum target, GLuint index, GLuint buffer, GLintptr offset, GLsizeiptr size) {
    glBindBufferRange(target, index, buffer, offset, size);
    if (flushing == nullptr) {
        return;
    }
    const GLNVGfragUniforms* frag = nvg__fragUniformPtr(flushing->gl, int(offset));
    int type = frag->type;
    if (type == NSVG_SHADER_FILLGRAD && std::memcmp(&frag->innerCol, &frag->outerCol, sizeof(NVGcolor)) == 0) {
        type = kPlainColour;
    }
    const Variant& v = type >= 0 && type <= kKinds ? flushing->kind[type] : Variant{};
    const GLuint prog = v.prog != 0 ? v.prog : flushing->gl->shader.prog;
    if (prog == activeProgram) {
        return;
    }
    glUseProgram(prog);
    activeProgram = prog;
    if (v.prog != 0) {
        glUniform1i(v.tex, 0);
        glUniform2fv(v.viewSize, 1, flushing->gl->view);
    }
}

void FlushWithVariants(void* uptr) {
    Variants* v = Find(uptr);
    if (v == nullptr) {
        return;
    }
    flushing = v;
    activeProgram = v->gl->shader.prog; // the flush starts with the shared program
    v->flush(uptr);
    flushing = nullptr;
    activeProgram = 0;
}

void DeleteWithVariants(void* uptr) {
    std::unique_lock<std::mutex> lock(registryMutex);
    auto& all = Registry();
    const auto it = std::find_if(all.begin(), all.end(), [&](const auto& v) { return v->gl == uptr; });
    if (it == all.end()) {
        return;
    }
    for (const Variant& k : (*it)->kind) {
        if (k.prog != 0) {
            glDeleteProgram(k.prog);
        }
    }
    void (*destroy)(void*) = (*it)->destroy;
    all.erase(it);
    lock.unlock();
    destroy(uptr);
}

std::string ShaderSource(GLuint shader) {
    GLint length = 0;
    glGetShaderiv(shader, GL_SHADER_SOURCE_LENGTH, &length);
    std::string s(std::size_t(std::max(length, 1)), '\0');
    GLsizei written = 0;
    glGetShaderSource(shader, length, &written, s.data());
    s.resize(std::size_t(written));
    return s;
}

// The fragment source with its kind fixed: every test of the uniform reads a constant instead.
// Empty when the source does not read as expected.
std::string FixedKind(std::string source, int kind) {
    if (kind == kPlainColour) {
        const std::string mix = "mix(innerCol,outerCol,d)";
        const std::size_t at = source.find(mix);
        if (at == std::string::npos) {
            return {};
        }
        source.replace(at, mix.size(), "innerCol");
        kind = NSVG_SHADER_FILLGRAD;
    }
    for (std::size_t at = source.find("type == "); at != std::string::npos;
         at = source.find("type == ", at + 1)) {
        if (at == 0 || source[at - 1] == ' ' || source[at - 1] == '(') {
            source.replace(at, 4, "QV_KIND");
        }
    }
    const std::size_t line = source.find('\n'); // after #version
    source.insert(line == std::string::npos ? 0 : line + 1, "#define QV_KIND " + std::to_string(kind) + "\n");
    return source;
}

Variant MakeVariant(const GLNVGshader& shared, const std::string& fragment, int kind) {
    const std::string source = FixedKind(fragment, kind);
    if (source.empty()) {
        return {};
    }
    const char* text = source.c_str();
    const GLuint frag = glCreateShader(GL_FRAGMENT_SHADER);
    glShaderSource(frag, 1, &text, nullptr);
    glCompileShader(frag);
    GLint ok = 0;
    glGetShaderiv(frag, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        glDeleteShader(frag);
        return {};
    }
    const GLuint prog = glCreateProgram();
    glAttachShader(prog, shared.vert);
    glAttachShader(prog, frag);
    glBindAttribLocation(prog, 0, "vertex");
    glBindAttribLocation(prog, 1, "tcoord");
    glLinkProgram(prog);
    glDeleteShader(frag); // stays attached until the program goes
    glGetProgramiv(prog, GL_LINK_STATUS, &ok);
    const GLuint block = ok ? glGetUniformBlockIndex(prog, "frag") : GL_INVALID_INDEX;
    if (block == GL_INVALID_INDEX) {
        glDeleteProgram(prog);
        return {};
    }
    glUniformBlockBinding(prog, block, GLNVG_FRAG_BINDING);
    return {prog, glGetUniformLocation(prog, "viewSize"), glGetUniformLocation(prog, "tex")};
}

} // namespace

namespace gfx {

NVGcontext* CreateNanoVg(int flags) {
    NVGcontext* ctx = nvgCreateGL3(flags);
    if (ctx == nullptr) {
        return nullptr;
    }
    NVGparams* params = nvgInternalParams(ctx);
    auto v = std::make_unique<Variants>();
    v->gl = static_cast<GLNVGcontext*>(params->userPtr);
    const std::string fragment = ShaderSource(v->gl->shader.frag);
    for (int k = 0; k <= kKinds; ++k) {
        v->kind[k] = MakeVariant(v->gl->shader, fragment, k); // a kind without one uses the shared program
    }
    v->flush = params->renderFlush;
    v->destroy = params->renderDelete;
    params->renderFlush = FlushWithVariants;
    params->renderDelete = DeleteWithVariants;
    const std::lock_guard<std::mutex> lock(registryMutex);
    Registry().push_back(std::move(v));
    return ctx;
}

} // namespace gfx
