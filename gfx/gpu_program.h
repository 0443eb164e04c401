#pragma once
// Private to gfx: the canvas's own GL programs, made from a fragment stage and cached per context.
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "gfx/gl_api.h"

namespace gfx {

struct GpuProgram {
    // Looked up by view, so that a known name costs no string.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    GLuint id = 0;
    std::unordered_map<std::string, GLint, NameHash, std::equal_to<>> locations;

    GLint Location(std::string_view name);
};

// Compiles and links a vertex and a fragment source; 0 with the log in *error on failure.
GLuint CompileProgram(const std::string& vertexSource, const std::string& fragmentSource, std::string* error);

// The vertex stage shared by the own programs: attribute 0 position (local), attribute 1 texture
// coordinate; outputs qv_local (where the shader is evaluated) and qv_geom (the geometry's local point).
const std::string& MeshVertexSource();

// The coverage an own program computes. Each is a program of its own, since a software rasteriser
// runs the code of every branch of a uniform test.
enum class Coverage : int { kNone, kRoundRect, kRoundRectAliased, kEllipse, kEllipseAliased };
constexpr int kCoverageCount = 5;

// The coverage of a shape (0 none, 1 rounded rect, 2 ellipse); only shapes have aliased edges.
Coverage CoverageFor(int shape, bool antiAlias);

// Fragment program text: the stage defines `vec4 qv_shade(vec2 p)`; blenderStage, when not empty,
// defines `vec4 qv_blend(vec4 src, vec4 dst)`.
std::string MeshFragmentSource(const std::string& shadeStage, const std::string& blenderStage,
                               Coverage coverage);

// Shade stages of the built-in shader kinds.
const std::string& SolidStage();
const std::string& LinearGradientStage();
const std::string& RadialGradientStage();
const std::string& ImageStage();
// The image's texel under the fragment, offset by qv_texelOffset: an image drawn at whole pixels.
const std::string& TexelStage();

} // namespace gfx
