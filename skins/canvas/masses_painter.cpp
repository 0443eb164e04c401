/*
 * Draws one of two skins from a shared MassesState. Skin 32 goes whole to a grain renderer made on
 * first use; the other path steps ten damped bodies towards slowly drifting home points and the
 * touch, then draws them. Step eases the level first and moves the bodies in short substeps, after
 * which the draw call packs positions and radii into shader uniforms. Flat circles take over when
 * the shader cannot be made. Motion builds up only if the caller keeps the state, because a fresh
 * one is seeded and gets no time step on its first frame.
 */
#include "skins/canvas/masses_painter.h"

#include "skins/framework/skin_gpu_helpers.h"
#include "skins/simulations/attribute_mesh.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr std::uint32_t kGlassBackground = 0xFF0D2636;
constexpr std::uint32_t kFlatBodyColour = 0xFF568F9E;
constexpr float kFlatBodyRadius = 0.11f; // of the shorter rect side
// In radians, about 137.5 degrees: multiples of it spread the bodies round a circle without two
// sharing an angle.
constexpr float kGoldenAngle = 2.39996f;
// A frame gap above 0.1 s is cut to 0.1 s, so a stall slows the bodies instead of making them
// jump.
constexpr float kMaxBodyStep = 0.1f, kSubstep = 0.025f;
// The shader source repeats the count as a literal 10, so this table, kGlassBodies and the source
// have to change together.
constexpr float kRadii[kGlassBodies] = {0.077561036f, 0.08877843f, 0.08698827f, 0.083233625f, 0.09038777f,
                                        0.086830676f, 0.0853386f,  0.08574154f, 0.08669911f,  0.07500047f};

// rect: (left, top, width, height) px; energy: the smoothed level 0..1; masses: (x, y fractions of
// the rect, radius in rect heights, unused) of the ten bodies.
constexpr const char* kGlassSource = R"(
uniform float4 rect;
uniform float energy;
uniform float4 masses[10];
float4 main(float2 xy) {
    float2 uv = (xy - rect.xy) / rect.zw;
    float aspect = rect.z / rect.w;
    float field = 0.0;
    float2 gradient = float2(0.0);
    for (int i = 0; i < 10; ++i) {
        float2 d = (uv - masses[i].xy) * float2(aspect, 1.0);
        float r2 = masses[i].z * masses[i].z;
        float q = dot(d, d) + 0.004;
        field += r2 / q;
        gradient += -2.0 * r2 * d / (q * q);
    }
    float mask = smoothstep(0.91, 1.035, field);
    float3 n = normalize(float3(-0.045 * gradient, 1.0));
    float diffuse = 0.5 + 0.5 * dot(n, normalize(float3(-0.6, -0.8, 1.0)));
    float rim = pow(1.0 - abs(n.z), 2.8);
    float specular = pow(max(0.0, dot(n, normalize(float3(-0.45, -0.5, 1.0)))), 45.0);
    float band = pow(0.5 + 0.5 * sin(11.0 * n.y + 4.0 * n.x), 10.0);
    float3 background = mix(float3(0.025, 0.065, 0.10), float3(0.11, 0.22, 0.30), uv.y);
    float3 glass = mix(float3(0.025, 0.10, 0.17), float3(0.17, 0.43, 0.52), diffuse)
                 + float3(0.25, 0.65, 0.72) * rim * 0.7
                 + float3(0.67, 0.89, 0.94) * (0.65 * specular + 0.09 * band) * (1.0 + 0.2 * energy)
                 + float3(0.04, 0.17, 0.22) * exp(-5.0 * abs(field - 1.0));
    return float4(mix(background, glass, mask), 1.0);
}
)";

const std::shared_ptr<gfx::RuntimeEffect>& GetTidalGlassEffect() {
    // Compiled once, on the first call. A null result is kept too, so after a failed compile each
    // later frame uses the flat circles.
    static const std::shared_ptr<gfx::RuntimeEffect> effect =
        qvskia::skin::CompileShaderEffect(kGlassSource).effect;
    return effect;
}

// One substep of h seconds ending at time t. The new velocity is used for the position at once,
// which keeps the spring stable.
void StepBodies(MassesState& s, float h, float t, const TouchWaveState* waves) {
    // Exponential damping makes the total loss depend on the elapsed time, not on how many
    // substeps it was cut into.
    const float decay = std::exp(-1.1f * h);
    for (int i = 0; i < kGlassBodies; ++i) {
        GlassBody& b = s.bodies[std::size_t(i)];
        const float g = kGoldenAngle * float(i);
        // The x rate grows with the index while y shares one rate, so the homes drift apart over
        // time. Body 9 turns at 0.0485 rad/s in x, about 130 s a cycle.
        const float homeX = 0.5f + 0.31f * std::cos((0.035f + 0.0015f * float(i)) * t + g);
        const float homeY = 0.5f + 0.3f * std::sin(0.043f * t + g);
        float ax = 0.22f * (homeX - b.x), ay = 0.22f * (homeY - b.y);
        if (waves != nullptr) {
            // Only the falloff distance has x scaled by the aspect; the pull below uses plain
            // fractions, the units of b.x. At a scaled distance of 0.5 the falloff is exp(-2),
            // about 0.14.
            const float dx = (b.x - waves->touchX) * waves->aspect, dy = b.y - waves->touchY;
            const float e = std::exp(-8 * (dy * dy + dx * dx)) * waves->strength;
            ax += 0.7f * e * (waves->touchX - b.x) + 0.15f * e * waves->velocityX;
            ay += 0.7f * e * (waves->touchY - b.y) + 0.15f * e * waves->velocityY;
        }
        b.vx = (b.vx + ax * h) * decay;
        b.vy = (b.vy + ay * h) * decay;
        // Only the position is clamped. A body at the border keeps its velocity until the spring
        // and the damping turn it round.
        b.x = std::clamp(b.x + b.vx * h, 0.08f, 0.92f);
        b.y = std::clamp(b.y + b.vy * h, 0.08f, 0.92f);
    }
}

} // namespace

float GlassBodyRadius(int body, float energy) {
    // An index outside the table takes the nearest end entry. Full energy swells a body by 13 %,
    // for example 0.075 to about 0.085.
    return kRadii[std::clamp(body, 0, kGlassBodies - 1)] * (1 + 0.13f * energy);
}

void MassesState::Step(double time, float frameLevel, int skinMode, const TouchWaveState* waves,
                       float viewAspect) {
    const double t = std::isfinite(time) ? time : 0.0;
    const float target = qvskia::skin::Clamp01(frameLevel);
    // A first call, another mode or a clock that went back reseeds everything. A non-finite time
    // was turned into 0 above, so it also lands here once lastTime is positive.
    if (skinMode != mode || lastTime < 0 || lastTime > t) {
        chladni.reset();
        bodies = {};
        mode = skinMode;
        lastTime = t;
        aspect = std::clamp(viewAspect, 0.25f, 4.0f);
        for (int i = 0; i < kGlassBodies; ++i) {
            const float g = kGoldenAngle * float(i);
            bodies[std::size_t(i)].x = 0.5f + 0.29f * std::cos(0.035f * float(t) + g);
            bodies[std::size_t(i)].y = 0.5f + 0.29f * std::sin(0.043f * float(t) + g);
        }
        // Starting at the target avoids a fade-in on the first frame.
        level = target;
    }
    aspect = std::clamp(viewAspect, 0.25f, 4.0f);
    const float dt = std::clamp(float(t - lastTime), 0.0f, kMaxBodyStep);
    lastTime = t;
    // The level rises with a 0.11 s time constant and falls with 0.7 s: a 0.1 s frame covers about
    // 60 % of a rise but 13 % of a fall.
    level += (target - level) * (1 - std::exp(-dt / (target > level ? 0.11f : 0.7f)));
    if (dt > 0) {
        // The epsilon keeps a 0.1 s step at four substeps despite rounding.
        const int n = std::max(1, int(std::floor(dt / kSubstep + 1e-4f)));
        // The last substep ends exactly at t. Since the count is rounded down, a substep can
        // exceed 0.025 s: dt = 0.049 gives one step of 0.049 s.
        for (int k = 1; k <= n; ++k)
            StepBodies(*this, dt / float(n), float(t) - dt + float(k) * dt / float(n), waves);
    }
}

bool DrawMassesSkin(gfx::Canvas* canvas, const gfx::Rect& rect, const VisualFrameInput& input, int skin,
                    MassesState* given, const TouchWaveState* waves) {
    if (canvas == nullptr || rect.IsEmpty())
        return false;
    MassesState temporary;
    MassesState& state = given != nullptr ? *given : temporary;
    FrameContext bare;
    bare.elapsed = input.time;
    const FrameContext& frame = input.frame != nullptr ? *input.frame : bare;
    // This path returns before Step, so Chladni Dust frames leave mode, level and lastTime
    // untouched.
    if (skin == kChladniDustSkin) {
        if (!state.chladni)
            state.chladni = std::make_unique<ChladniDustRenderer>();
        return state.chladni->Draw(canvas, rect, input, frame);
    }
    state.Step(frame.elapsed, input.level, skin - kChladniDustSkin, waves, rect.Width() / rect.Height());
    const float e = state.level;
    const float m = std::min(rect.Width(), rect.Height());
    // The Restore at the end pairs with the save this call leaves open, so an early return added
    // in between would need its own Restore.
    BeginMeshSkinPanel(canvas, rect, kGlassBackground);
    const auto& effect = GetTidalGlassEffect();
    bool glassDrawn = false;
    if (effect) {
        gfx::RuntimeEffectBuilder b(effect);
        const float rectValue[4] = {rect.left, rect.top, rect.Width(), rect.Height()};
        // Four floats a body to match the float4 array; the fourth stays 0.
        float masses[kGlassBodies * 4] = {};
        for (int i = 0; i < kGlassBodies; ++i) {
            masses[4 * i] = state.bodies[std::size_t(i)].x;
            masses[4 * i + 1] = state.bodies[std::size_t(i)].y;
            masses[4 * i + 2] = GlassBodyRadius(i, e);
        }
        b.SetUniform("rect", rectValue);
        b.SetUniform("energy", e);
        b.SetUniform("masses", masses);
        gfx::Paint paint(0xFFFFFFFF);
        paint.shader = b.MakeShader();
        if (paint.shader) {
            canvas->DrawRect(rect, paint);
            glassDrawn = true;
        }
    }
    // The fallback circles share one radius and ignore the energy; only their positions follow the
    // state.
    if (!glassDrawn) {
        gfx::Paint flat(kFlatBodyColour);
        flat.SetAntiAlias(true);
        for (const GlassBody& body : state.bodies)
            canvas->DrawCircle(rect.left + body.x * rect.Width(), rect.top + body.y * rect.Height(),
                               kFlatBodyRadius * m, flat);
    }
    canvas->Restore();
    return true;
}
