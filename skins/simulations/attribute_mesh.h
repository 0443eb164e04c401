#pragma once
// The shared pieces of the mesh and particle skins: a triangle mesh whose look comes from a small
// float texture (one texel a point, strand or segment), both refilled every frame into buffers kept
// between frames, and the dark rounded panel those skins draw on. UI thread, GL context current.
#include "gfx/canvas.h"
#include "gfx/runtime_effect.h"
#include "gfx/surface.h"
#include "gfx/vertices.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

inline constexpr std::uint32_t kMeshSkinBackground = 0xFF090A0F;
inline constexpr float kMeshSkinCorner = 8.0f;

// Saves the canvas, clips it to the rect rounded by kMeshSkinCorner and fills it with colour; the
// caller restores.
void BeginMeshSkinPanel(gfx::Canvas* canvas, const gfx::Rect& rect,
                        std::uint32_t colour = kMeshSkinBackground);

// fract(sin(x) x 43758.547), the hash the skins place things with.
float SineHash(float x);
// The lowbias32 integer hash of k, its low 24 bits as a value in [0, 1).
float LowBiasHash01(std::uint32_t k);
// The next output of the SplitMix64 stream.
std::uint64_t SplitMix64Next(std::uint64_t& state);
// A uniform draw in low..high from the stream: an integer 0..2^24 by Lemire's multiply-and-reject
// on the low 32 bits of an output, 2^24 giving high.
float UniformFloatFromStream(std::uint64_t& stream, float low, float high);

class AttributeMesh {
public:
    // Sizes the mesh (triangles, texture coordinates always) and the texture of width x height
    // RGBA float texels; an empty texture (0 x 0) draws the effect without a child.
    void Reset(int vertexCount, int indexCount, int texelWidth, int texelHeight);

    gfx::Point* Positions() { return builder_.Positions(); }
    gfx::Point* TexCoords() { return builder_.TexCoords(); }
    std::uint16_t* Indices() { return builder_.Indices(); }
    float* Texel(int x, int y) {
        return texels_.data() + 4 * (std::size_t(y) * std::size_t(width_) + std::size_t(x));
    }
    int TexelWidth() const { return width_; }
    int TexelHeight() const { return height_; }
    int VertexCount() const { return builder_.VertexCount(); }

    // The status texts of the steps of a draw that can fail.
    struct FailureTexts {
        const char* mesh;    // the mesh was not made
        const char* upload;  // the texture did not upload
        const char* binding; // the shader was not made
    };

    // Draws the mesh with the effect, the texture bound as its child (filter 0 nearest, 1 linear)
    // and the uniforms the callback sets. An empty string when drawn, else the failed step's text.
    std::string Draw(gfx::Canvas* canvas, const std::shared_ptr<gfx::RuntimeEffect>& effect,
                     const char* child, int filter, gfx::BlendMode blend, const FailureTexts& texts,
                     const std::function<void(gfx::RuntimeEffectBuilder&)>& uniforms = {});

private:
    gfx::VertexBuilder builder_;
    std::vector<float> texels_;
    std::shared_ptr<gfx::Surface> upload_; // the texels' texture, written again each frame
    int width_ = 0;
    int height_ = 0;
};

// Writes the four vertices' indices of a strand quad: (a, a+1, a+2) and (a+1, a+3, a+2).
inline void WriteStrandQuad(std::uint16_t* out, int a) {
    out[0] = std::uint16_t(a);
    out[1] = std::uint16_t(a + 1);
    out[2] = std::uint16_t(a + 2);
    out[3] = std::uint16_t(a + 1);
    out[4] = std::uint16_t(a + 3);
    out[5] = std::uint16_t(a + 2);
}

// The six corners of a point's quad of half size h around (cx, cy), with texture coordinates of its
// 4 x 4 cell around (u, v): the layout every point-sprite skin uses.
void WriteSpriteQuad(gfx::Point* positions, gfx::Point* texCoords, float cx, float cy, float h, float u,
                     float v);

// Point sprites lie in a grid of this many 4 x 4 cells a row.
inline constexpr int kSpriteGridColumns = 32;
// WriteSpriteQuad for point `index`, its cell centred on (4 (index mod 32) + 2, 4 (index div 32) + 2).
inline void WriteSpriteCellQuad(gfx::Point* positions, gfx::Point* texCoords, float cx, float cy, float h,
                                int index) {
    WriteSpriteQuad(positions, texCoords, cx, cy, h, 4.0f * float(index % kSpriteGridColumns) + 2,
                    4.0f * float(index / kSpriteGridColumns) + 2);
}

// Compiles a point-sprite effect: `declarations` (its uniforms and children), then the opening of
// main(p) that finds the point's cell, uv (-1..1 inside the cell), r = |uv| (transparent beyond 1)
// and index (the point's number), then `body`, which ends main.
gfx::RuntimeEffect::Result CompileSpriteCellEffect(const char* declarations, const char* body);
// The declaration of the child the attribute-texture sprites read: texel column index + 0.5.
inline constexpr const char* kSpriteAttributesChild = "uniform shader attributes;";
