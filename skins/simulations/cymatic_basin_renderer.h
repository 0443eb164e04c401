#pragma once
// The wave-field family: skin 2 "Cymatic Lines" (contour lines of the field) and skin 19 "Liquid
// Mercury" (the same field shaded as liquid metal) share one damped 2-D wave equation solved on a
// half-float field. The sound drops Gaussian velocity stamps where the cloud's heads play, where
// notes start and where the user touches; a slow travelling force keeps the field alive.
#include "skins/framework/skin_renderer.h"
#include "skins/framework/skin_renderer_registry.h"
#include "skins/simulations/field_passes.h"

#include "gfx/runtime_effect.h"
#include "gfx/surface.h"

#include <array>
#include <cstdint>
#include <memory>

inline constexpr int kMaxCymaticStamps = 64;

// One frame's stamps: (x, y, amplitude, radius) and (push x, push y, hue, 0), x and y 0..1.
struct CymaticStampList {
    int count = 0;
    std::array<float, kMaxCymaticStamps * 4> stamps{};
    std::array<float, kMaxCymaticStamps * 4> extra{};

    // Appends while fewer than 64 stamps exist, else does nothing.
    void Add(float x, float y, float amplitude, float radius, float pushX, float pushY, float hue);
};

// What the stamps remember between frames.
struct CymaticStampState {
    std::array<float, 3> headAccumulators{}; // stamps owed per cloud head
    std::uint32_t stampCounter = 0;          // head stamps made, the seed of their positions
    float onsetRow = 0.475f;                 // height of the next note stamp
    double lastOnsetTime = -10.0;
};

// The grid: 256 cells on the longer side, at least 96 on the shorter.
qvskia::field::FieldSize CymaticGridSize(float width, float height);

// Steps owed this frame at 60 a second, at most 4, updating the carry (kept within 0..4).
int CymaticStepCount(float dt, float& carry);

// The frame's head, note and touch stamps.
void BuildCymaticStamps(const FrameContext& context, const VisualFrameInput& input, CymaticStampState& state,
                        CymaticStampList& out);

class CymaticBasinRenderer : public SkinRenderer {
public:
    CymaticBasinRenderer() = default;

    qvskia::field::FieldSize Grid() const { return {width_, height_}; }
    float StepCarry() const { return stepCarry_; }
    int LastStepCount() const { return lastSteps_; }
    int SimulatedFrames() const { return simulatedFrames_; }
    const CymaticStampList& Stamps() const { return stamps_; }

protected:
    bool Step(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) override;
    bool Draw(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) override;

private:
    // Checks the canvas and the effects, and (re)makes the field for the rect's aspect.
    bool EnsureGrid(gfx::Canvas* canvas, const gfx::Rect& rect);

    std::shared_ptr<gfx::Surface> current_, scratch_;
    int width_ = 0, height_ = 0;
    float stepCarry_ = 0;
    int lastSteps_ = 0;
    int simulatedFrames_ = 0;
    CymaticStampState stampState_;
    CymaticStampList stamps_;
};

std::unique_ptr<SkinRenderer> MakeCymaticBasinRenderer(const SkinMakeArgs& args);
