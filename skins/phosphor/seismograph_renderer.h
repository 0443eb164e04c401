#pragma once
// Seismograph (skin 40): four lanes, one for each voice slot, scroll right to left like a drum
// recorder. Each lane's pen is moved by its voice's level through an envelope follower, a
// compressor-like drive, a damped spring that onsets strike and a faint tremor, and is written 112
// times a second into a five-second history.
#include "skins/framework/skin_renderer.h"
#include "skins/framework/skin_renderer_registry.h"
#include "skins/phosphor/phosphor_trace_kit.h"

#include <array>

inline constexpr int kSeismographLanes = 4;
inline constexpr int kSeismographSamples = 560;
inline constexpr float kSeismographSampleRate = 112.0f;        // samples a second
inline constexpr float kSeismographSampleStep = 0.0031305903f; // x per sample: 1.75 / 559

struct SeismographLane {
    float envelope = 0;
    float slowEnvelope = 0;
    float previousLevel = 0;
    float displacement = 0;
    float velocity = 0;
    float penY = 0;
    std::array<float, kSeismographSamples> samples{};
    int writeIndex = 0;

    float Newest() const {
        return samples[std::size_t((writeIndex + kSeismographSamples - 1) % kSeismographSamples)];
    }
};

// The lane's baseline (normalised y) for slot 0..3.
float SeismographBaseline(int lane);

struct SeismographModel {
    std::array<SeismographLane, kSeismographLanes> lanes;
    float scroll = 0; // fraction of a sample not yet written

    SeismographModel(); // flat traces at the baselines
    void Step(const SkinRenderFrame& frame);
};

class SeismographRenderer : public SkinRenderer {
public:
    SeismographRenderer();
    SeismographModel model;

protected:
    void Reset() override { model = SeismographModel{}; }
    bool Step(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) override;
    bool Draw(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) override;

private:
    qvskia::phosphor::TraceScratch scratch_;
    qvskia::phosphor::PointList trace_;
};

std::unique_ptr<SkinRenderer> MakeSeismographRenderer(const SkinMakeArgs& args);
