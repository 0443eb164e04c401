// NanoVG's GL3 renderer, compiled from the package's installed source. Only gfx code includes
// NanoVG headers, and only through gfx/nanovg_api.h.
#include "gfx/gl_api.h"
#include "gfx/gpu_context.h"

#include <algorithm>
#include <cmath>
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
void DrawNanoVgArrays(GLenum mode, GLint first, GLsizei count);

// Vertices and uniforms go into stores kept between flushes (see StreamBufferData).
void UploadNanoVgBuffer(GLenum target, GLsizeiptr size, const void* data, GLenum) {
    gfx::StreamBufferData(target, std::size_t(size), data);
}
} // namespace

#define glDisable KeepScissorDisable
#define glBindBufferRange BindFragUniforms
#define glDrawArrays DrawNanoVgArrays
#define glBufferData UploadNanoVgBuffer
#define NANOVG_GL3_IMPLEMENTATION
#include <nanovg_gl.h>
#undef glBufferData
#undef glDrawArrays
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
//
// The shader also masks every pixel with the draw's scissor. The canvas's scissors are whole
// device pixels, where the mask is 1 inside and 0 outside: such a draw gets the GL scissor set to
// that rectangle and a copy of its program without the mask.
constexpr int kKinds = 4;
constexpr int kPlainColour = kKinds; // its index among the variants
constexpr int kVariantKinds = kKinds + 1;

struct Variant {
    GLuint prog = 0;
    GLint viewSize = -1, tex = -1;
};

struct ScissorBox {
    GLint x = 0, y = 0, width = 0, height = 0;
    bool operator==(const ScissorBox&) const = default;
};

struct Variants {
    GLNVGcontext* gl = nullptr;
    Variant kind[kVariantKinds];
    Variant unmasked[kVariantKinds]; // the same without the scissor mask
    void (*flush)(void*) = nullptr;
    void (*destroy)(void*) = nullptr;
    // During a flush: the GL scissor the caller set and the one in force now.
    bool callerScissorOn = false;
    ScissorBox callerScissor, scissor;
    bool stencilPass = false; // the draws under way write a concave fill's winding only
    GLuint fanIndexBuffer = 0;
    std::vector<GLuint> fanIndices, fanCorners; // kept between draws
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

// The GL scissor (bottom-left origin) that keeps exactly the pixels the shader's scissor mask
// keeps, when the mask is a rectangle of whole pixels in a view of the given height.
bool WholePixelScissor(const GLNVGfragUniforms& f, float viewHeight, ScissorBox* box) {
    const float* m = f.scissorMat; // columns of three floats padded to four
    if (m[0] != 1.0f || m[1] != 0.0f || m[4] != 0.0f || m[5] != 1.0f || f.scissorScale[0] != 1.0f ||
        f.scissorScale[1] != 1.0f || !(f.scissorExt[0] >= 0.0f) || !(f.scissorExt[1] >= 0.0f)) {
        return false;
    }
    const float edges[4] = {-m[8] - f.scissorExt[0], -m[9] - f.scissorExt[1], -m[8] + f.scissorExt[0],
                            -m[9] + f.scissorExt[1]};
    for (float e : edges) {
        if (!(std::fabs(e) < 1e7f) || e != std::round(e)) {
            return false;
        }
    }
    const GLint left = GLint(edges[0]), top = GLint(edges[1]), right = GLint(edges[2]),
                bottom = GLint(edges[3]);
    *box = {left, GLint(viewHeight) - bottom, right - left, bottom - top};
    return true;
}

void SetScissor(Variants& v, bool on, const ScissorBox& box) {
    if (!on) {
        glDisable(GL_SCISSOR_TEST); // the caller had none: only the mask clips
        v.scissor = {-1, -1, -1, -1};
        return;
    }
    if (v.scissor.width < 0) {
        glEnable(GL_SCISSOR_TEST);
    }
    if (!(box == v.scissor)) {
        glScissor(box.x, box.y, box.width, box.height);
        v.scissor = box;
    }
}

void BindFragUniforms(GLenum target, GLuint index, GLuint buffer, GLintptr offset, GLsizeiptr size) {
    glBindBufferRange(target, index, buffer, offset, size);
    if (flushing == nullptr) {
        return;
    }
    GLNVGcontext* gl = flushing->gl;
    const GLNVGfragUniforms* frag = nvg__fragUniformPtr(gl, int(offset));
    int type = frag->type;
    if (type == NSVG_SHADER_FILLGRAD &&
        std::memcmp(&frag->innerCol, &frag->outerCol, sizeof(NVGcolor)) == 0) {
        type = kPlainColour;
    }
    flushing->stencilPass = type == NSVG_SHADER_SIMPLE;
    // A fill's stencil pass has no scissor of its own: it takes that of the cover pass after it,
    // so that the cover clears all the stencil the pass wrote.
    const GLNVGfragUniforms* clip = frag;
    if (type == NSVG_SHADER_SIMPLE && int(offset) + gl->fragSize < gl->nuniforms * gl->fragSize) {
        clip = nvg__fragUniformPtr(gl, int(offset) + gl->fragSize);
    }
    ScissorBox box;
    const bool whole = WholePixelScissor(*clip, gl->view[1], &box);
    if (whole) {
        // Within the caller's: the pixels outside it stay untouched as before.
        const ScissorBox& c = flushing->callerScissor;
        if (flushing->callerScissorOn) {
            const GLint x0 = std::max(box.x, c.x), y0 = std::max(box.y, c.y);
            const GLint x1 = std::min(box.x + box.width, c.x + c.width);
            const GLint y1 = std::min(box.y + box.height, c.y + c.height);
            box = {x0, y0, std::max(x1 - x0, 0), std::max(y1 - y0, 0)};
        }
        SetScissor(*flushing, true, box);
    } else {
        SetScissor(*flushing, flushing->callerScissorOn, flushing->callerScissor);
    }
    const bool known = type >= 0 && type < kVariantKinds;
    const Variant& v = !known                                        ? Variant{}
                       : whole && flushing->unmasked[type].prog != 0 ? flushing->unmasked[type]
                                                                     : flushing->kind[type];
    const GLuint prog = v.prog != 0 ? v.prog : gl->shader.prog;
    if (prog == activeProgram) {
        return;
    }
    glUseProgram(prog);
    activeProgram = prog;
    if (v.prog != 0) {
        glUniform1i(v.tex, 0);
        glUniform2fv(v.viewSize, 1, gl->view);
    }
}

// True when the fan's triangles all turn one way: then they tile a convex polygon without overlap.
bool FanTilesItsPolygon(const NVGvertex* v, GLsizei count) {
    int sign = 0;
    for (GLsizei i = 1; i + 1 < count; ++i) {
        const float cross =
            (v[i].x - v[0].x) * (v[i + 1].y - v[0].y) - (v[i].y - v[0].y) * (v[i + 1].x - v[0].x);
        const int s = cross > 0.0f ? 1 : cross < 0.0f ? -1 : 0;
        if (s != 0 && sign != 0 && s != sign) {
            return false;
        }
        sign = s != 0 ? s : sign;
    }
    return true;
}

// A fan's triangles all meet at its first vertex: a large round fill becomes many long slivers, and
// a software rasteriser shades every block of pixels a triangle touches, as often as triangles
// touch it. The same polygon cut by halving (every other vertex, again and again) covers the same
// pixels once each with far shorter inner edges. The fan's signed triangles and these add up to
// the same winding everywhere, so a concave fill's stencil pass counts alike; a fill drawn
// directly is cut so only when its fan does not overlap itself.
void DrawNanoVgArrays(GLenum mode, GLint first, GLsizei count) {
    constexpr GLsizei kLeastFan = 8; // below, a fan has no long slivers
    if (mode != GL_TRIANGLE_FAN || count < kLeastFan || flushing == nullptr ||
        flushing->fanIndexBuffer == 0 || first < 0 || first + count > flushing->gl->nverts ||
        (!flushing->stencilPass && !FanTilesItsPolygon(flushing->gl->verts + first, count))) {
        glDrawArrays(mode, first, count);
        return;
    }
    std::vector<GLuint>& indices = flushing->fanIndices;
    indices.clear();
    // The corners still to cut, as indices; each round keeps every other one.
    std::vector<GLuint>& corners = flushing->fanCorners;
    corners.resize(std::size_t(count));
    for (GLsizei i = 0; i < count; ++i) {
        corners[std::size_t(i)] = GLuint(first + i);
    }
    std::size_t n = corners.size();
    while (n >= 3) {
        std::size_t kept = 0;
        for (std::size_t t = 0; t < n; t += 2) {
            const GLuint a = corners[t];
            if (t + 1 < n) {
                indices.insert(indices.end(), {a, corners[t + 1], t + 2 < n ? corners[t + 2] : corners[0]});
            }
            corners[kept++] = a;
        }
        n = kept;
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, flushing->fanIndexBuffer);
    gfx::StreamBufferData(GL_ELEMENT_ARRAY_BUFFER, indices.size() * sizeof(GLuint), indices.data());
    glDrawElements(GL_TRIANGLES, GLsizei(indices.size()), GL_UNSIGNED_INT, nullptr);
}

void FlushWithVariants(void* uptr) {
    Variants* v = Find(uptr);
    if (v == nullptr) {
        return;
    }
    flushing = v;
    activeProgram = v->gl->shader.prog; // the flush starts with the shared program
    v->callerScissorOn = glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE;
    GLint box[4] = {};
    glGetIntegerv(GL_SCISSOR_BOX, box);
    v->callerScissor = {box[0], box[1], box[2], box[3]};
    v->scissor = v->callerScissorOn ? v->callerScissor : ScissorBox{-1, -1, -1, -1};
    v->flush(uptr);
    SetScissor(*v, v->callerScissorOn, v->callerScissor); // as the caller left it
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
    for (const Variant* set : {(*it)->kind, (*it)->unmasked}) {
        for (int k = 0; k < kVariantKinds; ++k) {
            if (set[k].prog != 0) {
                glDeleteProgram(set[k].prog);
            }
        }
    }
    if ((*it)->fanIndexBuffer != 0) {
        glDeleteBuffers(1, &(*it)->fanIndexBuffer);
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

// The fragment source with its kind fixed: every test of the uniform reads a constant instead;
// without the scissor mask when unmasked. Empty when the source does not read as expected.
std::string FixedKind(std::string source, int kind, bool unmasked) {
    if (unmasked) {
        const std::string mask = "float scissor = scissorMask(fpos);";
        const std::size_t at = source.find(mask);
        if (at == std::string::npos) {
            return {};
        }
        source.replace(at, mask.size(), "float scissor = 1.0;");
    }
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

Variant MakeVariant(const GLNVGshader& shared, const std::string& fragment, int kind, bool unmasked) {
    const std::string source = FixedKind(fragment, kind, unmasked);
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
    for (int k = 0; k < kVariantKinds; ++k) {
        v->kind[k] =
            MakeVariant(v->gl->shader, fragment, k, false); // a kind without one uses the shared program
        v->unmasked[k] = MakeVariant(v->gl->shader, fragment, k, true);
    }
    glGenBuffers(1, &v->fanIndexBuffer);
    v->flush = params->renderFlush;
    v->destroy = params->renderDelete;
    params->renderFlush = FlushWithVariants;
    params->renderDelete = DeleteWithVariants;
    const std::lock_guard<std::mutex> lock(registryMutex);
    Registry().push_back(std::move(v));
    return ctx;
}

} // namespace gfx
