/*
 * Owns the GL objects that drawing shares within one GL context and hands them out, making
 * programs, scratch textures and gradient images when they are first asked for. One canvas at a
 * time may hold queued drawing; switching canvases, flushing the context and evicting a gradient
 * all send that queue out first, because queued calls still refer to shared objects. Each thread
 * has its own current context pointer. Creation, use and destruction all issue GL calls, so the
 * matching GL context has to be current throughout.
 */
#include "gfx/gpu_context.h"

#include "gfx/gl_api.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "gfx/canvas.h"
#include "gfx/glyph_cache.h"
#include "gfx/gpu_program.h"
#include "gfx/nanovg_api.h"
#include "gfx/nanovg_backend.h"

namespace gfx {

// Works on whatever buffer is bound to target, so the caller binds it first. The store grows by
// doubling: 10000 bytes into an empty buffer go 4096, 8192, 16384. Growing discards the old
// contents, and bytes past the new data are left undefined or stale, so draw only from what was
// just written.
void StreamBufferData(unsigned target, std::size_t bytes, const void* data) {
    constexpr GLint64 kMinStore = 4096;
    GLint64 store = 0;
    glGetBufferParameteri64v(target, GL_BUFFER_SIZE, &store);
    if (store < GLint64(bytes)) {
        GLint64 grown = std::max(store, kMinStore);
        while (grown < GLint64(bytes))
            grown *= 2;
        glBufferData(target, GLsizeiptr(grown), nullptr, GL_STREAM_DRAW);
    }
    if (bytes > 0)
        glBufferSubData(target, 0, GLsizeiptr(bytes), data);
}

namespace {
thread_local GpuContext* tCurrent = nullptr;
// Ids start at 1 and are not handed out twice, which leaves 0 for a context that has not been
// initialised.
std::atomic<uint64_t> gNextId{1};
constexpr size_t kMaxGradientImages = 256;

// Maps target pixels with y down to clip space with y up: on a target 200 wide, x = 50 becomes 2 *
// 50 / 200 - 1 = -0.5, and y = 0 becomes 1, the top edge.
const char* kTextVertex = R"(#version 330 core
in vec2 qv_position;
in vec2 qv_texCoord;
in vec4 qv_color;
uniform vec2 qv_targetSize;
out vec2 qv_uv;
out vec4 qv_rgba;
void main() {
    gl_Position = vec4(2.0 * qv_position.x / qv_targetSize.x - 1.0, 1.0 - 2.0 * qv_position.y / qv_targetSize.y, 0.0, 1.0);
    qv_uv = qv_texCoord;
    qv_rgba = qv_color;
}
)";
// Texture coordinates arrive in atlas texels and are divided by the atlas size here. With
// qv_modulate set, zero coverage yields white, the neutral value when the output multiplies the
// destination; otherwise it yields transparent black.
const char* kTextFragment = R"(#version 330 core
in vec2 qv_uv;
in vec4 qv_rgba;
uniform sampler2D qv_atlas;
uniform int qv_modulate;
layout(location = 0) out vec4 qv_fragColor;
void main() {
    // Linear sampling is exact for pixel-aligned quads and smooth for rotated ones.
    float cov = texture(qv_atlas, qv_uv / vec2(textureSize(qv_atlas, 0))).r;
    qv_fragColor = qv_modulate != 0 ? vec4(1.0 - cov) + qv_rgba * cov : qv_rgba * cov;
}
)";
} // namespace

// On failure the half-built context is destroyed here, which is why the destructor tests handles
// before releasing them. A failed call leaves the thread's current context as it was.
std::unique_ptr<GpuContext> GpuContext::Make(std::string* error) {
    std::unique_ptr<GpuContext> ctx(new GpuContext());
    if (!ctx->Init(error))
        return nullptr;
    ctx->MakeCurrent();
    return ctx;
}

bool GpuContext::Init(std::string* error) {
    id_ = gNextId++;
    // AliveToken hands out weak references to this object, so they expire when the context is
    // destroyed and holders can tell that its GL objects are gone.
    alive_ = std::make_shared<int>(0);
    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    // Version 3.2 gives 32 and is refused; 4.1 gives 41 and passes.
    if (major * 10 + minor < 33) {
        if (error)
            *error = "OpenGL 3.3 core is required";
        return false;
    }
    nvg_ = CreateNanoVg(NVG_ANTIALIAS);
    if (!nvg_) {
        if (error)
            *error = "NanoVG could not be initialised";
        return false;
    }
    glyphs_ = std::make_unique<GlyphCache>();
    if (!glyphs_->Init()) {
        if (error)
            *error = "glyph atlas could not be made";
        return false;
    }
    std::string log;
    GLuint text = CompileProgram(kTextVertex, kTextFragment, &log);
    if (!text) {
        if (error)
            *error = "text program: " + log;
        return false;
    }
    textProgram_ = std::make_unique<GpuProgram>();
    textProgram_->id = text;

    glGenVertexArrays(1, &vao_);
    glGenBuffers(1, &vbo_);
    glGenBuffers(1, &ibo_);
    glGenFramebuffers(1, &readFbo_);
    glGenFramebuffers(1, &drawFbo_);
    // BindSampler indexes the table with the numeric values of TileMode and the mipmap mode, so
    // the order of the wraps here and of the columns in minFilters has to match those enums. All 3
    // * 3 * 2 * 3 = 54 combinations are made up front.
    const GLenum wraps[3] = {GL_CLAMP_TO_EDGE, GL_REPEAT, GL_MIRRORED_REPEAT};
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 3; ++y)
            for (int f = 0; f < 2; ++f)
                for (int m = 0; m < 3; ++m) {
                    GLuint s = 0;
                    glGenSamplers(1, &s);
                    glSamplerParameteri(s, GL_TEXTURE_WRAP_S, (GLint)wraps[x]);
                    glSamplerParameteri(s, GL_TEXTURE_WRAP_T, (GLint)wraps[y]);
                    // Magnification never reads mipmaps, so only the minifying filter varies with
                    // m.
                    const GLint mag = f ? GL_LINEAR : GL_NEAREST;
                    const GLint minFilters[2][3] = {
                        {GL_NEAREST, GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST_MIPMAP_LINEAR},
                        {GL_LINEAR, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_LINEAR}};
                    glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER, minFilters[f][m]);
                    glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER, mag);
                    samplers_[x][y][f][m] = s;
                }
    glGenTextures(1, &transparentTexture_);
    glBindTexture(GL_TEXTURE_2D, transparentTexture_);
    const unsigned char zero[4] = {0, 0, 0, 0};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, zero);
    glBindTexture(GL_TEXTURE_2D, 0);
    // Setup errors are not fatal; clear them so that no later checked call is blamed for them.
    while (glGetError() != GL_NO_ERROR) {
    }
    return true;
}

// The active canvas is flushed before anything is deleted, since its queue may use the programs,
// glyphs and gradients below. Gradient images belong to NanoVG and have to go before its context
// does.
GpuContext::~GpuContext() {
    if (activeCanvas_)
        activeCanvas_->Flush();
    for (auto& [key, prog] : programs_)
        if (prog->id)
            glDeleteProgram(prog->id);
    if (textProgram_)
        glDeleteProgram(textProgram_->id);
    for (auto& [key, entry] : gradients_)
        nvgDeleteImage(nvg_, entry.image);
    glyphs_.reset();
    if (nvg_)
        nvgDeleteGL3(nvg_);
    for (auto& a : samplers_)
        for (auto& b : a)
            for (auto& c : b)
                for (GLuint s : c)
                    if (s)
                        glDeleteSamplers(1, &s);
    if (vao_)
        glDeleteVertexArrays(1, &vao_);
    if (vbo_)
        glDeleteBuffers(1, &vbo_);
    if (ibo_)
        glDeleteBuffers(1, &ibo_);
    if (readFbo_)
        glDeleteFramebuffers(1, &readFbo_);
    if (drawFbo_)
        glDeleteFramebuffers(1, &drawFbo_);
    if (transparentTexture_)
        glDeleteTextures(1, &transparentTexture_);
    for (GLuint t : scratch_)
        if (t)
            glDeleteTextures(1, &t);
    // Only the calling thread's pointer can be cleared; another thread that made this context
    // current would keep its own.
    if (tCurrent == this)
        tCurrent = nullptr;
}

GpuContext* GpuContext::Current() {
    return tCurrent;
}
void GpuContext::MakeCurrent() {
    tCurrent = this;
}

// The canvas queue goes first: glFlush only pushes commands GL has already received.
void GpuContext::Flush() {
    if (activeCanvas_)
        activeCanvas_->Flush();
    glFlush();
}

void GpuContext::Finish() {
    if (activeCanvas_)
        activeCanvas_->Flush();
    glFinish();
}

// The cache compares only key and coverage, never the stage texts, so a key must stand for one
// fixed pair of stages. A failed compile is cached with id 0: later calls return null at once,
// without compiling again and without writing *error.
GpuProgram* GpuContext::Program(const std::string& key, Coverage coverage, const std::string& shadeStage,
                                const std::string& blenderStage, std::string* error) {
    // The stage keys are short, so the joined key stays in the string's own buffer.
    std::string full = key;
    full += '#';
    // Coverage 2 turns key "a" into "a#2"; the single digit is enough for values 0 to 9.
    full += char('0' + (int)coverage);
    auto it = programs_.find(full);
    if (it != programs_.end())
        return it->second->id ? it->second.get() : nullptr;
    auto prog = std::make_unique<GpuProgram>();
    std::string log;
    prog->id =
        CompileProgram(MeshVertexSource(), MeshFragmentSource(shadeStage, blenderStage, coverage), &log);
    if (!prog->id && error)
        *error = log;
    GpuProgram* raw = prog->id ? prog.get() : nullptr;
    programs_.emplace(std::move(full), std::move(prog));
    return raw;
}

// The table is indexed without a range check. The sampler stays bound to the unit and overrides
// the filter and wrap settings of any texture placed there.
void GpuContext::BindSampler(int unit, TileMode tx, TileMode ty, SamplingOptions sampling) {
    glBindSampler(
        (GLuint)unit,
        samplers_[(int)tx][(int)ty][sampling.filter == FilterMode::kLinear ? 1 : 0][(int)sampling.mipmap]);
}

// Keeps one texture per precision and only ever enlarges it, so the result may be bigger than
// requested and its contents are undefined after growth. Growing deletes the previous texture, so
// callers should not hold on to an older name. It also leaves no 2D texture bound on the active
// unit.
GLuint GpuContext::ScratchTexture(int width, int height, bool floatPrecision) {
    const int i = floatPrecision ? 1 : 0;
    if (scratch_[i] && scratchW_[i] >= width && scratchH_[i] >= height)
        return scratch_[i];
    if (scratch_[i])
        glDeleteTextures(1, &scratch_[i]);
    // Each side keeps its maximum: 100 x 400 followed by 300 x 200 gives 300 x 400, so alternating
    // shapes do not reallocate every time.
    scratchW_[i] = std::max(width, scratchW_[i]);
    scratchH_[i] = std::max(height, scratchH_[i]);
    glGenTextures(1, &scratch_[i]);
    glBindTexture(GL_TEXTURE_2D, scratch_[i]);
    glTexImage2D(GL_TEXTURE_2D, 0, floatPrecision ? GL_RGBA32F : GL_RGBA8, scratchW_[i], scratchH_[i], 0,
                 GL_RGBA, floatPrecision ? GL_FLOAT : GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    return scratch_[i];
}

// The front of gradientLru_ is the most recently used key, and each map entry holds an iterator to
// its list node; both containers must change together. A hit ignores width, height and fill, so
// the key has to cover everything that shapes the pixels.
int GpuContext::GradientImage(const std::string& key, int width, int height,
                              const std::function<void(unsigned char* rgba)>& fill) {
    auto it = gradients_.find(key);
    if (it != gradients_.end()) {
        // Splicing moves the node without invalidating the stored iterator.
        gradientLru_.splice(gradientLru_.begin(), gradientLru_, it->second.lru);
        return it->second.image;
    }
    if (gradients_.size() >= kMaxGradientImages) {
        // Queued NanoVG calls may use any cached image: draw them before deleting one.
        Flush();
        // This reference points into the list node, so the node is popped only after the map entry
        // is erased.
        const std::string& old = gradientLru_.back();
        nvgDeleteImage(nvg_, gradients_[old].image);
        gradients_.erase(old);
        gradientLru_.pop_back();
    }
    std::vector<unsigned char> rgba((size_t)width * height * 4);
    fill(rgba.data());
    int image = nvgCreateImageRGBA(nvg_, width, height, 0, rgba.data());
    // Pushed before the map insert so that begin() is the node of this key.
    gradientLru_.push_front(key);
    gradients_.emplace(key, GradientEntry{image, gradientLru_.begin()});
    return image;
}

// Flushing the outgoing canvas keeps drawing in the order it was issued across canvases.
void GpuContext::SetActiveCanvas(Canvas* canvas) {
    if (activeCanvas_ == canvas)
        return;
    if (activeCanvas_)
        activeCanvas_->Flush();
    activeCanvas_ = canvas;
}

// Forgets the canvas without flushing it, so anything still queued must be flushed by the canvas
// beforehand; otherwise a later Flush would call into a destroyed object.
void GpuContext::CanvasDestroyed(Canvas* canvas) {
    if (activeCanvas_ == canvas)
        activeCanvas_ = nullptr;
}

} // namespace gfx
