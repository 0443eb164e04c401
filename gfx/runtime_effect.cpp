/*
 * Translates shader source with float2-style types and name.eval(p) children into plain GLSL, and
 * packs the values for it. Make splits the source into tokens, renames types and entry points,
 * expands child declarations, rewrites their eval calls and lays out the plain uniforms, in that
 * order because later steps use what earlier ones left. It ends with a trial compile, so it needs
 * a current GPU context. RuntimeEffectBuilder then fills a byte buffer by that layout and hands
 * it, with the effect, to a Shader or Blender.
 */
#include "gfx/runtime_effect.h"

#include <atomic>
#include <cctype>
#include <cstring>
#include <unordered_map>

#include "gfx/gpu_context.h"
#include "gfx/gpu_program.h"
#include "gfx/shader.h"

namespace gfx {

namespace {

// Atomic so that effects made on different threads still get different ids, which keep their
// program keys apart.
std::atomic<uint32_t> gNextEffectId{1};

const std::unordered_map<std::string, std::string>& TypeAliases() {
    static const std::unordered_map<std::string, std::string> m = {
        {"float2", "vec2"},   {"float3", "vec3"},   {"float4", "vec4"},  {"half", "float"},
        {"half2", "vec2"},    {"half3", "vec3"},    {"half4", "vec4"},   {"float2x2", "mat2"},
        {"float3x3", "mat3"}, {"float4x4", "mat4"}, {"half2x2", "mat2"}, {"half3x3", "mat3"},
        {"half4x4", "mat4"},  {"int2", "ivec2"},    {"int3", "ivec3"},   {"int4", "ivec4"},
        {"bool2", "bvec2"},   {"bool3", "bvec3"},   {"bool4", "bvec4"},
    };
    return m;
}

// size is in bytes and tightly packed: vec3 takes 12 and mat3 36, with no padding.
struct TypeInfo {
    RuntimeEffect::UniformType type;
    size_t size;
};

// Expects GLSL names, so the aliases have to be applied first. For an unlisted type, such as
// sampler2D, out stays untouched.
bool UniformTypeFor(const std::string& glslType, TypeInfo* out) {
    using T = RuntimeEffect::UniformType;
    static const std::unordered_map<std::string, TypeInfo> m = {
        {"float", {T::kFloat, 4}},    {"vec2", {T::kFloat2, 8}},    {"vec3", {T::kFloat3, 12}},
        {"vec4", {T::kFloat4, 16}},   {"mat2", {T::kFloat2x2, 16}}, {"mat3", {T::kFloat3x3, 36}},
        {"mat4", {T::kFloat4x4, 64}}, {"int", {T::kInt, 4}},        {"ivec2", {T::kInt2, 8}},
        {"ivec3", {T::kInt3, 12}},    {"ivec4", {T::kInt4, 16}},
    };
    auto it = m.find(glslType);
    if (it == m.end())
        return false;
    *out = it->second;
    return true;
}

// Joining the texts of all tokens gives the source back. The passes in Make edit or empty a text
// in place and never remove a token, so indexes stay valid.
struct Token {
    enum Kind { kIdent, kNumber, kPunct, kSpace } kind;
    std::string text;
};

// Splits GLSL into identifiers, numbers, punctuation and untouched runs of space, comments and
// preprocessor lines, so a translation can replace whole tokens.
std::vector<Token> Tokenize(const std::string& s) {
    std::vector<Token> out;
    size_t i = 0;
    const size_t n = s.size();
    // True while only white space has been seen since the last newline, so an indented # still
    // starts a directive.
    bool lineStart = true;
    while (i < n) {
        const char c = s[i];
        if (c == '/' && i + 1 < n && s[i + 1] == '/') {
            size_t e = s.find('\n', i);
            e = e == std::string::npos ? n : e;
            out.push_back({Token::kSpace, s.substr(i, e - i)});
            i = e;
        } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            size_t e = s.find("*/", i + 2);
            e = e == std::string::npos ? n : e + 2;
            out.push_back({Token::kSpace, s.substr(i, e - i)});
            i = e;
        } else if (c == '#' && lineStart) {
            size_t e = s.find('\n', i);
            e = e == std::string::npos ? n : e;
            out.push_back({Token::kSpace, s.substr(i, e - i)});
            i = e;
        } else if (std::isspace((unsigned char)c)) {
            size_t e = i;
            while (e < n && std::isspace((unsigned char)s[e])) {
                if (s[e] == '\n')
                    lineStart = true;
                ++e;
            }
            out.push_back({Token::kSpace, s.substr(i, e - i)});
            i = e;
            continue;
        } else if (std::isalpha((unsigned char)c) || c == '_') {
            size_t e = i;
            while (e < n && (std::isalnum((unsigned char)s[e]) || s[e] == '_'))
                ++e;
            out.push_back({Token::kIdent, s.substr(i, e - i)});
            i = e;
        } else if (std::isdigit((unsigned char)c) ||
                   (c == '.' && i + 1 < n && std::isdigit((unsigned char)s[i + 1]))) {
            size_t e = i;
            // A sign belongs to the number only after e or E, so 1e-5 is one token and 1-5 is
            // three. The first character is a digit or a dot and passes the earlier tests, so s[e
            // - 1] is not read before the number starts.
            while (e < n && (std::isalnum((unsigned char)s[e]) || s[e] == '.' ||
                             ((s[e] == '+' || s[e] == '-') && (s[e - 1] == 'e' || s[e - 1] == 'E'))))
                ++e;
            out.push_back({Token::kNumber, s.substr(i, e - i)});
            i = e;
        } else {
            out.push_back({Token::kPunct, std::string(1, c)});
            ++i;
        }
        lineStart = false;
    }
    return out;
}

// Index of the next non-space token at or after i, or tokens.size().
size_t Next(const std::vector<Token>& t, size_t i) {
    while (i < t.size() && t[i].kind == Token::kSpace)
        ++i;
    return i;
}

// The generated function maps p through the child's matrix, divides by its size and flips y: with
// a size of 100 by 50, a q of (25, 10) samples at (0.25, 0.8).
std::string ChildPrelude(const std::string& name) {
    // On one line so that compiler messages keep the user's line numbers.
    return "uniform sampler2D " + name + "; uniform mat3 qv_cm_" + name + "; uniform vec2 qv_cs_" + name +
           "; vec4 qv_eval_" + name + "(vec2 p) { vec2 q = (qv_cm_" + name +
           " * vec3(p, 1.0)).xy; return texture(" + name + ", vec2(q.x / qv_cs_" + name +
           ".x, 1.0 - q.y / qv_cs_" + name + ".y)); }";
}

} // namespace

RuntimeEffect::Result RuntimeEffect::MakeForShader(const std::string& glsl) {
    return Make(glsl, false);
}
RuntimeEffect::Result RuntimeEffect::MakeForBlender(const std::string& glsl) {
    return Make(glsl, true);
}

RuntimeEffect::Result RuntimeEffect::Make(const std::string& glsl, bool blender) {
    Result result;
    std::shared_ptr<RuntimeEffect> e(new RuntimeEffect());
    e->blender_ = blender;
    e->id_ = gNextEffectId++;

    std::vector<Token> t = Tokenize(glsl);
    const auto& aliases = TypeAliases();
    // Whole identifiers are compared, so a name like mainColor is untouched. The user's main is
    // renamed because the wrapper appended below calls it. Comments and directives are not
    // translated.
    for (Token& tok : t) {
        if (tok.kind != Token::kIdent)
            continue;
        auto a = aliases.find(tok.text);
        if (a != aliases.end())
            tok.text = a->second;
        else if (tok.text == "main")
            tok.text = "qv_user_main";
        else if (tok.text == "sk_FragCoord")
            tok.text = "qv_fragCoord()";
    }
    // Children first, so that `name.eval(` can be rewritten everywhere.
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i].kind != Token::kIdent || t[i].text != "uniform")
            continue;
        size_t j = Next(t, i + 1);
        if (j >= t.size() || t[j].text != "shader")
            continue;
        size_t k = Next(t, j + 1);
        size_t semi = Next(t, k + 1);
        if (k >= t.size() || t[k].kind != Token::kIdent || semi >= t.size() || t[semi].text != ";") {
            result.errorText = "malformed child declaration";
            return result;
        }
        const std::string name = t[k].text;
        e->children_.push_back({name, (int)e->children_.size()});
        // The whole prelude sits in one token whose text is no longer just uniform, so the uniform
        // pass below skips its matrix and size and they stay out of uniforms_.
        t[i].text = ChildPrelude(name);
        // White space is kept, line breaks included, so the lines that follow keep their numbers.
        for (size_t m = i + 1; m <= semi; ++m) {
            if (t[m].kind != Token::kSpace)
                t[m].text.clear();
        }
    }
    // Turns name.eval( into qv_eval_name(. A child's name with no .eval after it is left alone.
    for (size_t i = 0; i + 2 < t.size(); ++i) {
        if (t[i].kind != Token::kIdent || !e->FindChild(t[i].text))
            continue;
        size_t dot = Next(t, i + 1);
        if (dot >= t.size() || t[dot].text != ".")
            continue;
        size_t ev = Next(t, dot + 1);
        if (ev >= t.size() || t[ev].text != "eval")
            continue;
        t[i].text = "qv_eval_" + t[i].text;
        t[dot].text.clear();
        t[ev].text.clear();
    }
    // Plain uniforms: `uniform [precision] type name [count];`
    size_t offset = 0;
    // Offsets follow declaration order without gaps: float a and then float3 tint[2] puts a at 0
    // with 4 bytes and tint at 4 with 24, for a total of 28.
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i].kind != Token::kIdent || t[i].text != "uniform")
            continue;
        size_t j = Next(t, i + 1);
        while (j < t.size() && (t[j].text == "highp" || t[j].text == "mediump" || t[j].text == "lowp"))
            j = Next(t, j + 1);
        if (j >= t.size())
            break;
        TypeInfo info;
        if (!UniformTypeFor(t[j].text, &info))
            continue; // samplers of the child preludes and others
        size_t k = Next(t, j + 1);
        if (k >= t.size() || t[k].kind != Token::kIdent)
            continue;
        int count = 1;
        size_t after = Next(t, k + 1);
        if (after < t.size() && t[after].text == "[") {
            size_t num = Next(t, after + 1);
            if (num < t.size() && t[num].kind == Token::kNumber)
                count = std::max(1, std::atoi(t[num].text.c_str()));
        }
        e->uniforms_.push_back({t[k].text, info.type, count, offset, info.size * (size_t)count});
        offset += info.size * (size_t)count;
    }
    e->uniformSize_ = offset;

    // Makes compiler messages count from the user's first line, whatever text precedes it in the
    // program.
    std::string translated = "#line 1\n";
    for (const Token& tok : t)
        translated += tok.text;
    // The wrapper starts on a new line, as the source may end in a line comment. It also sets what
    // main must look like: it takes a vec2 in a shader and two vec4 in a blender, and returns a
    // vec4.
    translated += blender ? "\nvec4 qv_blend(vec4 s, vec4 d) { return qv_user_main(s, d); }\n"
                          : "\nvec4 qv_shade(vec2 p) { return qv_user_main(p); }\n";
    e->translated_ = std::move(translated);

    GpuContext* ctx = GpuContext::Current();
    if (!ctx) {
        result.errorText = "no GPU context is current";
        return result;
    }
    std::string error;
    // With the id in it the key differs from effect to effect, even for identical sources.
    const std::string key = (blender ? "solid|b" : "rt") + std::to_string(e->id_);
    // Compiled here to report errors; the draws' other coverages compile on first use.
    GpuProgram* prog = blender ? ctx->Program(key, Coverage::kNone, SolidStage(), e->translated_, &error)
                               : ctx->Program(key, Coverage::kNone, e->translated_, "", &error);
    // On failure effect is not assigned and errorText is filled, with a general message if no
    // other was given.
    if (!prog) {
        result.errorText = error.empty() ? "program did not compile" : error;
        return result;
    }
    result.effect = std::move(e);
    return result;
}

// The pointer leads into the effect's own list, so it must not outlive the effect.
const RuntimeEffect::Uniform* RuntimeEffect::FindUniform(const std::string& name) const {
    for (const Uniform& u : uniforms_)
        if (u.name == name)
            return &u;
    return nullptr;
}

const RuntimeEffect::Child* RuntimeEffect::FindChild(const std::string& name) const {
    for (const Child& c : children_)
        if (c.name == name)
            return &c;
    return nullptr;
}

// Uniforms start as zero bytes and children as null. With a null effect the setters return false
// and both MakeShader and MakeBlender return null.
RuntimeEffectBuilder::RuntimeEffectBuilder(std::shared_ptr<const RuntimeEffect> effect)
    : effect_(std::move(effect)) {
    if (effect_) {
        uniforms_.assign(effect_->UniformSize(), 0);
        children_.resize(effect_->Children().size());
    }
}

bool RuntimeEffectBuilder::SetUniform(const std::string& name, const void* data, size_t bytes) {
    if (!effect_ || !data)
        return false;
    const RuntimeEffect::Uniform* u = effect_->FindUniform(name);
    // A uniform is set whole or not at all: a float3 tint[2] needs exactly 24 bytes. This also
    // keeps the copy inside the buffer.
    if (!u || u->size != bytes)
        return false;
    std::memcpy(uniforms_.data() + u->offset, data, bytes);
    return true;
}

bool RuntimeEffectBuilder::SetChild(const std::string& name, std::shared_ptr<Shader> child) {
    if (!effect_)
        return false;
    const RuntimeEffect::Child* c = effect_->FindChild(name);
    if (!c)
        return false;
    children_[(size_t)c->index] = std::move(child);
    return true;
}

// A blender effect gives null here. The method is const, so the builder keeps its values and can
// be changed and used again for another shader.
std::shared_ptr<Shader> RuntimeEffectBuilder::MakeShader() const {
    if (!effect_ || effect_->IsBlender())
        return nullptr;
    auto s = std::make_shared<Shader>(Shader::Kind::kRuntime);
    s->effect = effect_;
    s->uniforms = uniforms_;
    s->children = children_;
    return s;
}

// The opposite check to MakeShader: an effect from MakeForShader gives null.
std::shared_ptr<Blender> RuntimeEffectBuilder::MakeBlender() const {
    if (!effect_ || !effect_->IsBlender())
        return nullptr;
    auto b = std::make_shared<Blender>();
    b->effect = effect_;
    b->uniforms = uniforms_;
    return b;
}

} // namespace gfx
