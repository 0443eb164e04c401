#pragma once
// Trace (skin 38): over a fine graticule, an amber min/max envelope of the second scope list that
// scrolls right to left three columns a frame, and in green the three newest waveform traces of the
// first scope list, each dimmer than the one before.
#include "skins/framework/skin_renderer.h"
#include "skins/framework/skin_renderer_registry.h"
#include "skins/phosphor/phosphor_trace_kit.h"

#include <array>
#include <utility>

inline constexpr int kTraceHistory = 3;
inline constexpr int kTraceColumns = 360;
inline constexpr int kTracePoints = 360;

struct TraceModel {
    qvskia::phosphor::CurveHistory traces{kTraceHistory, kTracePoints};
    // Columns as (low, high), a ring whose oldest entry sits at envelopeStart once filled.
    std::array<std::pair<float, float>, kTraceColumns> envelope{};
    bool envelopeFilled = false;
    int envelopeStart = 0;
    float envelopeMean = 0;
    float traceMean = 0;
    float traceRms = 0;
    float envelopePeak = 0;
    float energy = 0;

    // Column i of the envelope, 0 the oldest; only when filled.
    std::pair<float, float> Column(int i) const {
        return envelope[std::size_t((envelopeStart + i) % kTraceColumns)];
    }
    void Step(const SkinRenderFrame& frame);
};

class TraceRenderer : public SkinRenderer {
public:
    TraceRenderer() { columns_.reserve(2 * kTraceColumns); }
    TraceModel model;

protected:
    void Reset() override { model = TraceModel{}; }
    bool Step(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) override;
    bool Draw(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) override;

private:
    qvskia::phosphor::TraceScratch scratch_;
    qvskia::phosphor::PointList columns_; // the envelope's segments, two points a column
};

std::unique_ptr<SkinRenderer> MakeTraceRenderer(const SkinMakeArgs& args);
