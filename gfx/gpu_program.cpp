/*
 * Assembles GLSL sources from text pieces and compiles them into programs. Mesh programs share one
 * vertex shader; their fragment shader is a coverage prelude, then a shade stage defining
 * qv_shade, then optionally a blender stage defining qv_blend, and last a main that joins them.
 * The pieces meet only through these function names and the qv_ uniforms, so renaming one means
 * changing every piece that uses it. Uniform locations are looked up by name on first use and
 * cached per program.
 */
#include "gfx/gpu_program.h"

#include <vector>

namespace gfx {

// Names GL does not know are cached as -1, which glUniform calls silently ignore. The cache is
// tied to id, so a program that is relinked or replaced needs an empty one. The copy into a string
// supplies the terminating null that a string_view does not promise.
GLint GpuProgram::Location(std::string_view name) {
    auto it = locations.find(name);
    if (it != locations.end())
        return it->second;
    std::string key(name);
    GLint loc = glGetUniformLocation(id, key.c_str());
    locations.emplace(std::move(key), loc);
    return loc;
}

namespace {

template <typename GetIv, typename GetLog>
std::string InfoLog(GLuint object, GetIv getIv, GetLog getLog, const char* fallback) {
    GLint len = 0;
    getIv(object, GL_INFO_LOG_LENGTH, &len);
    // At least one byte is allocated, so log[0] can be read even when the driver reports an empty
    // log; the fallback text is used then.
    std::vector<char> log((size_t)std::max(len, 1));
    getLog(object, (GLsizei)log.size(), nullptr, log.data());
    return log[0] ? std::string(log.data()) : std::string(fallback);
}

GLuint CompileStage(GLenum type, const std::string& source, std::string* error) {
    GLuint s = glCreateShader(type);
    const char* text = source.c_str();
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        if (error)
            *error = InfoLog(s, glGetShaderiv, glGetShaderInfoLog, "shader compilation failed");
        glDeleteShader(s);
        return 0;
    }
    return s;
}

} // namespace

// Returns 0 on failure, with no shader or program left behind; otherwise the caller owns the
// program.
GLuint CompileProgram(const std::string& vertexSource, const std::string& fragmentSource,
                      std::string* error) {
    GLuint vs = CompileStage(GL_VERTEX_SHADER, vertexSource, error);
    if (!vs)
        return 0;
    GLuint fs = CompileStage(GL_FRAGMENT_SHADER, fragmentSource, error);
    if (!fs) {
        glDeleteShader(vs);
        return 0;
    }
    GLuint p = glCreateProgram();
    glAttachShader(p, vs);
    glAttachShader(p, fs);
    // Fixed locations let one vertex layout serve every program. They take effect only at link
    // time, so they must be set before glLinkProgram; names a shader does not declare do no harm.
    glBindAttribLocation(p, 0, "qv_position");
    glBindAttribLocation(p, 1, "qv_texCoord");
    glBindAttribLocation(p, 2, "qv_color");
    glLinkProgram(p);
    // Attached shaders are only marked for deletion and go away with the program.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        if (error)
            *error = InfoLog(p, glGetProgramiv, glGetProgramInfoLog, "program link failed");
        glDeleteProgram(p);
        return 0;
    }
    return p;
}

// qv_geom always carries the vertex position, which coverage is measured against, while qv_local
// may carry texture coordinates instead and feeds the shade stage. The position is divided by its
// third component, so the matrix may hold perspective.
const std::string& MeshVertexSource() {
    static const std::string s = R"(#version 330 core
in vec2 qv_position;
in vec2 qv_texCoord;
uniform mat3 qv_toTarget;
uniform vec2 qv_targetSize;
uniform int qv_useTexCoord;
out vec2 qv_local;
out vec2 qv_geom;
void main() {
    vec3 d = qv_toTarget * vec3(qv_position, 1.0);
    vec2 t = d.xy / d.z;
    gl_Position = vec4(2.0 * t.x / qv_targetSize.x - 1.0, 1.0 - 2.0 * t.y / qv_targetSize.y, 0.0, 1.0);
    qv_geom = qv_position;
    qv_local = qv_useTexCoord != 0 ? qv_texCoord : qv_position;
}
)";
    return s;
}

// Any shape other than 1 or 2 ends up without analytic coverage, whatever antiAlias says.
Coverage CoverageFor(int shape, bool antiAlias) {
    if (shape == 1)
        return antiAlias ? Coverage::kRoundRect : Coverage::kRoundRectAliased;
    if (shape == 2)
        return antiAlias ? Coverage::kEllipse : Coverage::kEllipseAliased;
    return Coverage::kNone;
}

std::string MeshFragmentSource(const std::string& shadeStage, const std::string& blenderStage,
                               Coverage coverage) {
    // Indexed by the value of Coverage, so the entries must stay in the enum's order. Being
    // constants, they let the GLSL compiler drop the branches for other shapes.
    static constexpr const char* kShapeConstants[] = {
        "const int qv_shape = 0;\nconst int qv_antiAlias = 1;\n",
        "const int qv_shape = 1;\nconst int qv_antiAlias = 1;\n",
        "const int qv_shape = 1;\nconst int qv_antiAlias = 0;\n",
        "const int qv_shape = 2;\nconst int qv_antiAlias = 1;\n",
        "const int qv_shape = 2;\nconst int qv_antiAlias = 0;\n",
    };
    std::string s = "#version 330 core\n";
    s += kShapeConstants[(int)coverage];
    // In qv_coverage, f is negative inside the shape, 0 on its edge and positive outside; dividing
    // by its screen gradient turns it into pixels. For a rect 0,0,100,50 with radii 10, the point
    // (100, 25) has q = (50, 0) and a = (10, -15), so f = 10 + 0 - 10 = 0 and coverage is 0.5.
    s += R"(in vec2 qv_local;
in vec2 qv_geom;
layout(location = 0) out vec4 qv_fragColor;
uniform float qv_alpha;
uniform int qv_modulate;
uniform vec4 qv_shapeRect; // left, top, right, bottom in local units
uniform vec2 qv_shapeRadii;
uniform sampler2D qv_dst;
uniform ivec2 qv_dstOrigin;
uniform vec2 qv_targetSize;
uniform vec2 qv_targetOrigin;
// The fragment's device position, top-left origin, as sk_FragCoord gives it.
vec4 qv_fragCoord() {
    return vec4(gl_FragCoord.x + qv_targetOrigin.x, qv_targetSize.y - gl_FragCoord.y + qv_targetOrigin.y,
                gl_FragCoord.zw);
}
float saturate(float x) { return clamp(x, 0.0, 1.0); }
vec2 saturate(vec2 x) { return clamp(x, 0.0, 1.0); }
vec3 saturate(vec3 x) { return clamp(x, 0.0, 1.0); }
vec4 saturate(vec4 x) { return clamp(x, 0.0, 1.0); }
float qv_coverage() {
    if (qv_shape == 0) return 1.0;
    vec2 c = 0.5 * (qv_shapeRect.xy + qv_shapeRect.zw);
    vec2 h = 0.5 * (qv_shapeRect.zw - qv_shapeRect.xy);
    vec2 q = abs(qv_geom - c);
    float f;
    if (qv_shape == 2) {
        f = length(q / max(h, vec2(1e-6))) - 1.0;
    } else {
        float r = min(qv_shapeRadii.x, qv_shapeRadii.y);
        vec2 e = qv_shapeRadii / max(r, 1e-6);
        // Elliptic corners are squashed onto circles of the smaller radius.
        vec2 a = (q - h + qv_shapeRadii) / (r > 0.0 ? e : vec2(1.0));
        f = length(max(a, 0.0)) + min(max(a.x, a.y), 0.0) - r;
    }
    if (qv_antiAlias == 0) return f <= 0.0 ? 1.0 : 0.0;
    float w = length(vec2(dFdx(f), dFdy(f)));
    return clamp(0.5 - f / max(w, 1e-6), 0.0, 1.0);
}
)";
    s += shadeStage;
    s += "\n";
    // A blender needs the destination colour, so this main reads it from qv_dst and writes the
    // finished pixel, mixed by coverage. The other main writes a source colour and leaves
    // combining it with the target to GL blending.
    if (!blenderStage.empty()) {
        s += blenderStage;
        s += R"(
void main() {
    vec4 src = qv_shade(qv_local) * qv_alpha;
    vec4 dst = texelFetch(qv_dst, ivec2(gl_FragCoord.xy) - qv_dstOrigin, 0);
    qv_fragColor = mix(dst, qv_blend(src, dst), qv_coverage());
}
)";
    } else {
        s += R"(
void main() {
    vec4 src = qv_shade(qv_local) * qv_alpha;
    float cov = qv_coverage();
    qv_fragColor = qv_modulate != 0 ? vec4(1.0 - cov) + src * cov : src * cov;
}
)";
    }
    return s;
}

// The colour passes through unchanged, so it has to be premultiplied already when the uniform is
// set.
const std::string& SolidStage() {
    static const std::string s = "uniform vec4 qv_color;\nvec4 qv_shade(vec2 p) { return qv_color; }\n";
    return s;
}

namespace {
// Interpolates unpremultiplied stop colours, then premultiplies.
const char* kRampSource = R"(
uniform vec4 qv_stopColors[8];
uniform float qv_stopPositions[8];
uniform int qv_stopCount;
uniform int qv_tile; // 0 clamp, 1 repeat, 2 mirror
vec4 qv_ramp(float t) {
    if (qv_tile == 1) t = fract(t);
    else if (qv_tile == 2) { t = mod(t, 2.0); t = t > 1.0 ? 2.0 - t : t; }
    vec4 c = qv_stopColors[0];
    if (t > qv_stopPositions[0]) {
        c = qv_stopColors[qv_stopCount - 1];
        for (int i = 1; i < qv_stopCount; ++i) {
            if (t <= qv_stopPositions[i]) {
                float span = qv_stopPositions[i] - qv_stopPositions[i - 1];
                float u = span > 0.0 ? (t - qv_stopPositions[i - 1]) / span : 1.0;
                c = mix(qv_stopColors[i - 1], qv_stopColors[i], u);
                break;
            }
        }
    }
    return vec4(c.rgb * c.a, c.a);
}
)";
} // namespace

const std::string& LinearGradientStage() {
    static const std::string s = std::string(kRampSource) + R"(
uniform vec2 qv_p0;
uniform vec2 qv_p1;
uniform mat3 qv_shaderInverse;
vec4 qv_shade(vec2 p) {
    p = (qv_shaderInverse * vec3(p, 1.0)).xy;
    vec2 d = qv_p1 - qv_p0;
    float len2 = max(dot(d, d), 1e-12);
    return qv_ramp(dot(p - qv_p0, d) / len2);
}
)";
    return s;
}

// Here t is the distance from qv_p0 in units of the radius: a distance of 30 with radius 120 gives
// 0.25. A zero radius sends every point but the centre far past the last stop.
const std::string& RadialGradientStage() {
    static const std::string s = std::string(kRampSource) + R"(
uniform vec2 qv_p0;
uniform float qv_radius;
uniform mat3 qv_shaderInverse;
vec4 qv_shade(vec2 p) {
    p = (qv_shaderInverse * vec3(p, 1.0)).xy;
    return qv_ramp(length(p - qv_p0) / max(qv_radius, 1e-12));
}
)";
    return s;
}

// Points outside the image are not clipped here; the wrap mode of the sampler on that texture unit
// decides what they read.
const std::string& ImageStage() {
    // Textures hold rows bottom-up, so image row y sits at v = 1 - y / height.
    static const std::string s = R"(
uniform sampler2D qv_image;
uniform mat3 qv_shaderInverse;
uniform vec2 qv_imageSize;
vec4 qv_shade(vec2 p) {
    vec2 q = (qv_shaderInverse * vec3(p, 1.0)).xy;
    return texture(qv_image, vec2(q.x / qv_imageSize.x, 1.0 - q.y / qv_imageSize.y));
}
)";
    return s;
}

// Ignores the local point and copies texels one to one by target pixel. texelFetch applies neither
// filtering nor wrapping, so pixel plus offset has to land inside the texture.
const std::string& TexelStage() {
    static const std::string s = R"(
uniform sampler2D qv_image;
uniform ivec2 qv_texelOffset; // from the fragment's target pixel to its texel
vec4 qv_shade(vec2 p) {
    return texelFetch(qv_image, ivec2(gl_FragCoord.xy) + qv_texelOffset, 0);
}
)";
    return s;
}

} // namespace gfx
