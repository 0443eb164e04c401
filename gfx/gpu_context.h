#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>

#include "gfx/image_info.h"

struct NVGcontext;

namespace gfx {

class Canvas;
class GlyphCache;
class RuntimeEffect;
struct GpuProgram;
enum class Coverage : int;

// Replaces the first bytes of the buffer bound to target (a GL buffer target), growing its store
// only when it is too small: a store of another size is a new allocation in the driver.
void StreamBufferData(unsigned target, std::size_t bytes, const void* data);

// Everything the drawing layer keeps per GL context: NanoVG, the own programs, the glyph atlas.
// Make it with the GL 3.3 core context current and use it only while that context is current.
class GpuContext {
public:
    static std::unique_ptr<GpuContext> Make(std::string* error = nullptr);
    ~GpuContext();
    GpuContext(const GpuContext&) = delete;
    GpuContext& operator=(const GpuContext&) = delete;

    // The context this thread draws with: the last one made or made current.
    static GpuContext* Current();
    void MakeCurrent();
    uint64_t Id() const { return id_; }
    // Sends every canvas's queued drawing to GL; Finish also waits for it.
    void Flush();
    void Finish();
    // Draws, clears and copies issued on this context so far (tests check that a frame with
    // nothing to show issues none).
    uint64_t DrawCallCount() const { return drawCalls_; }
    // Private to gfx.
    void CountDrawCall() { ++drawCalls_; }

    // Private to gfx.
    NVGcontext* Nvg() const { return nvg_; }
    GlyphCache& Glyphs() { return *glyphs_; }
    // The own program for a fragment stage pair and coverage, compiled on first use; null with *error
    // on failure.
    GpuProgram* Program(const std::string& key, Coverage coverage, const std::string& shadeStage,
                        const std::string& blenderStage, std::string* error);
    GpuProgram* TextProgram() { return textProgram_.get(); }
    // Binds the sampler state for a texture unit.
    void BindSampler(int unit, TileMode tx, TileMode ty, SamplingOptions sampling);
    unsigned TransparentTexture() const { return transparentTexture_; }
    unsigned StreamVao() const { return vao_; }
    unsigned StreamBuffer() const { return vbo_; }
    unsigned IndexBuffer() const { return ibo_; }
    // A scratch texture of at least the size (RGBA of the colour type's precision) for destination reads.
    unsigned ScratchTexture(int width, int height, bool floatPrecision);
    // A NanoVG image of a gradient ramp (1D, 256 texels) or radial disc; cached by key.
    // The pixels are made only when the key is not cached yet.
    int GradientImage(const std::string& key, int width, int height,
                      const std::function<void(unsigned char* rgba)>& fill);
    void SetActiveCanvas(Canvas* canvas);
    void CanvasDestroyed(Canvas* canvas);
    std::weak_ptr<void> AliveToken() const { return alive_; }
    unsigned ReadFramebuffer() const { return readFbo_; }
    unsigned DrawFramebuffer() const { return drawFbo_; }

private:
    GpuContext() = default;
    bool Init(std::string* error);

    uint64_t id_ = 0;
    uint64_t drawCalls_ = 0;
    NVGcontext* nvg_ = nullptr;
    std::unique_ptr<GlyphCache> glyphs_;
    std::unordered_map<std::string, std::unique_ptr<GpuProgram>> programs_;
    std::unique_ptr<GpuProgram> textProgram_;
    unsigned samplers_[3][3][2][3] = {}; // wrap x, wrap y, filter, mipmap mode
    unsigned vao_ = 0, vbo_ = 0, ibo_ = 0;
    unsigned transparentTexture_ = 0;
    unsigned scratch_[2] = {};
    int scratchW_[2] = {}, scratchH_[2] = {};
    unsigned readFbo_ = 0, drawFbo_ = 0;
    struct GradientEntry {
        int image;
        std::list<std::string>::iterator lru;
    };
    std::unordered_map<std::string, GradientEntry> gradients_;
    std::list<std::string> gradientLru_;
    Canvas* activeCanvas_ = nullptr;
    std::shared_ptr<void> alive_;
};

} // namespace gfx
