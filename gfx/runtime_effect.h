#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "gfx/rect.h"

namespace gfx {

class Blender;
class GpuContext;
class Shader;
struct GpuProgram;

// A user program in GLSL 330. A shader effect defines `vec4 main(vec2 p)` (p in local
// coordinates, result premultiplied); a blender defines `vec4 main(vec4 src, vec4 dst)`.
// `uniform shader name;` declares a child, sampled with `name.eval(p)` in the child's own pixel
// coordinates. The type names float2..4, half, half2..4, float2x2..4x4 and half2x2..4x4 are
// accepted as aliases of the GLSL types; sk_FragCoord is the device pixel position (top-left origin)
// and saturate() clamps to 0..1.
class RuntimeEffect {
public:
    enum class UniformType {
        kFloat,
        kFloat2,
        kFloat3,
        kFloat4,
        kFloat2x2,
        kFloat3x3,
        kFloat4x4,
        kInt,
        kInt2,
        kInt3,
        kInt4
    };
    struct Uniform {
        std::string name;
        UniformType type;
        int count;     // array length, 1 for a scalar
        size_t offset; // in the uniform bytes
        size_t size;   // bytes: type size times count
    };
    struct Child {
        std::string name;
        int index;
    };
    struct Result {
        std::shared_ptr<RuntimeEffect> effect; // null when the program did not compile
        std::string errorText;
    };

    // Compiles with the current GpuContext (UI thread, GL context current); without one the result
    // is null with an error text.
    static Result MakeForShader(const std::string& glsl);
    static Result MakeForBlender(const std::string& glsl);

    bool IsBlender() const { return blender_; }
    const std::vector<Uniform>& Uniforms() const { return uniforms_; }
    const std::vector<Child>& Children() const { return children_; }
    const Uniform* FindUniform(const std::string& name) const;
    const Child* FindChild(const std::string& name) const;
    size_t UniformSize() const { return uniformSize_; }
    // The user code after translation to plain GLSL, ready to be placed in a fragment program.
    const std::string& TranslatedSource() const { return translated_; }
    uint32_t UniqueId() const { return id_; }

private:
    RuntimeEffect() = default;
    static Result Make(const std::string& glsl, bool blender);
    bool blender_ = false;
    std::vector<Uniform> uniforms_;
    std::vector<Child> children_;
    size_t uniformSize_ = 0;
    std::string translated_;
    uint32_t id_ = 0;
};

// A custom blend stage made from a blender effect and its uniform values.
class Blender {
public:
    std::shared_ptr<const RuntimeEffect> effect;
    std::vector<unsigned char> uniforms;
};

// Sets an effect's uniforms and children by name, then makes a shader or a blender.
class RuntimeEffectBuilder {
public:
    explicit RuntimeEffectBuilder(std::shared_ptr<const RuntimeEffect> effect);

    // False, and nothing changes, when the effect declares no such uniform or the byte size differs.
    bool SetUniform(const std::string& name, const void* data, size_t bytes);
    bool SetUniform(const std::string& name, float v) { return SetUniform(name, &v, sizeof v); }
    bool SetUniform(const std::string& name, int v) { return SetUniform(name, &v, sizeof v); }
    bool SetUniform(const std::string& name, Point v) { return SetUniform(name, &v, sizeof v); }
    template <size_t N> bool SetUniform(const std::string& name, const float (&v)[N]) {
        return SetUniform(name, v, sizeof v);
    }
    // False when the effect declares no such child.
    bool SetChild(const std::string& name, std::shared_ptr<Shader> child);

    // Null when there is no effect or it is of the other kind.
    std::shared_ptr<Shader> MakeShader() const;
    std::shared_ptr<Blender> MakeBlender() const;
    const RuntimeEffect* Effect() const { return effect_.get(); }

private:
    std::shared_ptr<const RuntimeEffect> effect_;
    std::vector<unsigned char> uniforms_;
    std::vector<std::shared_ptr<Shader>> children_;
};

} // namespace gfx
