#pragma once
// The reaction-diffusion family: Gray-Scott patterns grown on a half-float field by GPU passes.
// Skin 27 "Turing" (a coarse field kept moving by a curl-noise flow, black ink on paper) and skin 8
// "Coral Bloom" (a finer field that only grows where sound and touch deposit activator, glowing green).
#include "skins/framework/skin_renderer.h"
#include "skins/framework/skin_renderer_registry.h"
#include "skins/simulations/field_passes.h"

#include "gfx/runtime_effect.h"
#include "gfx/surface.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

inline constexpr int kReactionEffectCount = 6; // resample, deposit, reaction, advect, coral, Turing
inline constexpr int kMaxReactionDeposits = 64;

// The six effects, compiled once on first use (a slot is null where its source did not compile).
// UI thread with a GL context current.
const std::array<gfx::RuntimeEffect::Result, kReactionEffectCount>& GetReactionEffects();
// "Reaction-diffusion pass <i>: <error>" lines of the effects that did not compile.
const std::string& ReactionCompileLog();

// Field size for the detail level and the view's device size.
qvskia::field::FieldSize ReactionFieldSize(bool turing, int sampleCount, float deviceWidth,
                                           float deviceHeight);

// Reaction steps owed this frame (360 or 180 a second, at most 24 or 12), updating the carry.
int ReactionStepCount(bool turing, float dt, float& carry);

struct ReactionRates {
    float du, dv, feed, kill;
};
// From resonatorStructure and cloudTexture, each clamped to 0..1.
ReactionRates ReactionRatesFor(bool turing, float structure, float texture);

struct ReactionDeposit {
    float x, y, amount, radius;
};
struct ReactionDepositState {
    float energy = 0;                 // Turing's smoothed grain activity 0..1
    std::uint32_t depositCounter = 0; // grain deposits made so far
};
// This frame's deposits (at most 24 grains, then the touch, then the note); returns their count.
int BuildReactionDeposits(bool turing, const FrameContext& context, ReactionDepositState& state,
                          std::array<ReactionDeposit, kMaxReactionDeposits>& out);

// The starting field, width x height RGBA texels: U 1 everywhere, V in jittered spots.
void FillReactionSeed(bool turing, int width, int height, std::vector<float>& texels);

class TuringRenderer : public SkinRenderer {
public:
    explicit TuringRenderer(bool turing);

    bool IsTuring() const { return turing_; }
    int FieldWidth() const { return width_; }
    int FieldHeight() const { return height_; }
    float StepCarry() const { return stepCarry_; }
    int LastReactionSteps() const { return lastSteps_; }
    const ReactionDepositState& Deposits() const { return depositState_; }
    // The field's (U, V) texels as read back, for tests; empty on failure.
    std::vector<float> ReadField();

protected:
    void Reset() override { needsSeed_ = true; }
    bool Step(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) override;
    bool Draw(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) override;

private:
    using SurfaceRef = std::shared_ptr<gfx::Surface>;
    using Binder = std::function<void(gfx::RuntimeEffectBuilder&)>;

    bool EnsureField(gfx::Surface* source, float deviceWidth, float deviceHeight, int sampleCount);
    bool Prepare(gfx::Canvas* canvas, const gfx::Rect& rect, int sampleCount);
    bool Seed();
    bool RunPass(int effect, gfx::Surface& target, const Binder& binder);
    bool Present(gfx::Canvas& canvas, const gfx::Rect& rect, const VisualFrameInput& input);

    bool turing_;
    bool needsSeed_ = true;
    SurfaceRef field_, fieldNext_;
    std::uintptr_t contextId_ = 0;
    int width_ = 0, height_ = 0;
    float stepCarry_ = 0;
    int lastSteps_ = 0;
    ReactionDepositState depositState_;
    std::array<ReactionDeposit, kMaxReactionDeposits> deposits_{};
    std::vector<float> seedTexels_;
};

std::unique_ptr<SkinRenderer> MakeTuringRenderer(const SkinMakeArgs& args);
