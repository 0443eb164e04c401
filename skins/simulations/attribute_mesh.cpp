/*
 * Builds the textured triangle meshes the skins draw, and supplies hashes and random draws for
 * placing things. AttributeMesh keeps its vertex and texel buffers between frames: Reset sizes
 * them, the renderer writes through the accessors, then Draw finishes the mesh, uploads the texels
 * and binds them to the effect. The sprite quads and the shader opening share one 4 x 4 cell
 * layout and have to change together.
 */
#include "skins/simulations/attribute_mesh.h"

#include "skins/framework/skin_gpu_helpers.h"

#include "gfx/shader.h"

#include <cmath>

namespace {

// Undoes the layout of WriteSpriteCellQuad. Point 33 is centred on (6, 6) with corners at 5 and 7,
// so floor(p / 4) gives cell (1, 1) and index 32 + 1 = 33. main stays open for the body to close.
constexpr const char* kSpriteCellOpening = R"(
float4 main(float2 p) {
    float2 cell = floor(p / 4.0);
    float2 uv = p - (4.0 * cell + 2.0);
    float r = length(uv);
    if (r > 1.0) return float4(0.0);
    float index = 32.0 * cell.y + cell.x;
)";
static_assert(kSpriteGridColumns == 32, "the opening's grid width");

} // namespace

void BeginMeshSkinPanel(gfx::Canvas* canvas, const gfx::Rect& rect, std::uint32_t colour) {
    canvas->Save();
    canvas->ClipRRect(gfx::RRect::MakeRectXY(rect, kMeshSkinCorner, kMeshSkinCorner), true);
    canvas->DrawRect(rect, gfx::Paint(colour));
}

float SineHash(float x) {
    const float v = std::sin(x) * 43758.547f;
    return v - std::floor(v);
}

float LowBiasHash01(std::uint32_t k) {
    k ^= k >> 16;
    k *= 0x7FEB352Du;
    k ^= k >> 15;
    k *= 0x846CA68Bu;
    k ^= k >> 16;
    // 24 bits fit a float exactly, so the largest result is 16777215 / 16777216 and does not round
    // up to 1.
    return float(k & 0xFFFFFFu) * (1.0f / 16777216.0f);
}

std::uint64_t SplitMix64Next(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

float UniformFloatFromStream(std::uint64_t& stream, float low, float high) {
    constexpr std::uint64_t kSpan = (1u << 24) + 1;
    for (;;) {
        const std::uint64_t product = (SplitMix64Next(stream) & 0xffffffffull) * kSpan;
        // 0xffff01 is 2^32 mod (2^24 + 1). Rejecting low words below it leaves exactly 255 inputs
        // for each e, so no value is favoured; a rejected draw uses up a further output of the
        // stream.
        if ((product & 0xffffffffull) < 0xffff01ull)
            continue;
        const std::uint64_t e = product >> 32;
        if (e == (1u << 24))
            return high;
        return low + float(e) * (1.0f / 16777216.0f) * (high - low);
    }
}

// Old texel values are not cleared, so callers write each texel the effect reads. Fetch pointers
// after this call, as the resize can move the buffer.
void AttributeMesh::Reset(int vertexCount, int indexCount, int texelWidth, int texelHeight) {
    builder_.Reset(gfx::Vertices::Mode::kTriangles, vertexCount, indexCount, true);
    width_ = texelWidth;
    height_ = texelHeight;
    texels_.resize(std::size_t(4) * std::size_t(texelWidth) * std::size_t(texelHeight));
}

std::string AttributeMesh::Draw(gfx::Canvas* canvas, const std::shared_ptr<gfx::RuntimeEffect>& effect,
                                const char* child, int filter, gfx::BlendMode blend,
                                const FailureTexts& texts,
                                const std::function<void(gfx::RuntimeEffectBuilder&)>& uniforms) {
    const gfx::Vertices* mesh = builder_.Finish();
    if (mesh == nullptr)
        return texts.mesh;
    gfx::RuntimeEffectBuilder builder(effect);
    if (width_ > 0 && height_ > 0) {
        const qvskia::skin::FloatPixmap pixels{width_, height_, texels_.data()};
        const auto image = qvskia::skin::UploadF32Texture(upload_, canvas->GetSurface(), pixels, nullptr);
        if (!image)
            return texts.upload;
        builder.SetChild(child, qvskia::skin::MakeClampedImageShader(image, filter));
    }
    if (uniforms)
        uniforms(builder);
    gfx::Paint paint(0xFFFFFFFF);
    paint.shader = builder.MakeShader();
    if (!paint.shader)
        return texts.binding;
    paint.blendMode = blend;
    canvas->DrawVertices(mesh, gfx::BlendMode::kModulate, paint);
    return {};
}

// Corners 1 and 2 are repeated as 3 and 5, so the two triangles need no indices.
void WriteSpriteQuad(gfx::Point* positions, gfx::Point* texCoords, float cx, float cy, float h, float u,
                     float v) {
    positions[0] = {cx - h, cy - h};
    positions[1] = {cx + h, cy - h};
    positions[2] = {cx - h, cy + h};
    positions[3] = {cx + h, cy - h};
    positions[4] = {cx + h, cy + h};
    positions[5] = {cx - h, cy + h};
    texCoords[0] = {u - 1, v - 1};
    texCoords[1] = {u + 1, v - 1};
    texCoords[2] = {u - 1, v + 1};
    texCoords[3] = {u + 1, v - 1};
    texCoords[4] = {u + 1, v + 1};
    texCoords[5] = {u - 1, v + 1};
}

gfx::RuntimeEffect::Result CompileSpriteCellEffect(const char* declarations, const char* body) {
    return qvskia::skin::CompileShaderEffect((std::string(declarations) + kSpriteCellOpening + body).c_str());
}
