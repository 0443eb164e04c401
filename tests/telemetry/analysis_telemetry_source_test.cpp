/*
 * Checks the analysis source from end to end: a test signal goes into a tap ring, the source polls
 * it, and the resulting view is compared with what the signal should give. The signals are
 * synthetic (sines, noise, silence), so expected width, correlation and peak frequency are known
 * beforehand. The tests share AnalysisRig, and since the source keeps history between polls, a new
 * rig is used wherever earlier audio must not count.
 */
#include "telemetry/analysis_telemetry_source.h"

#include "tests/telemetry/telemetry_test_signals.h"

#include <gtest/gtest.h>

#include <memory>

using qvviz::AnalysisTelemetrySource;
using namespace telemetrytest;

namespace {

// One source wired to its own ring, polled with a time step of a thirtieth of a second.
struct AnalysisRig {
    AnalysisRig() {
        TapRingSetActive(*ring, true);
        source->tap = ring.get();
        context.dt = 1.0f / 30.0f;
        context.sampleRate = float(kRate);
    }
    // Writes the frames and polls once, into a new view, so what lasts from call to call lives in
    // the ring and the source.
    TelemetryView Poll(const std::vector<float>& frames) {
        WriteFrames(*ring, frames);
        TelemetryView view;
        source->Poll(view, context);
        return view;
    }

    // The source holds a plain pointer to this ring. Members are destroyed in reverse order, so
    // declaring the ring first makes it outlive the source.
    std::unique_ptr<AnalysisTapRing> ring = std::make_unique<AnalysisTapRing>();
    std::unique_ptr<AnalysisTelemetrySource> source = std::make_unique<AnalysisTelemetrySource>();
    TelemetryPollContext context;
};

} // namespace

TEST(AnalysisTelemetrySource, StereoImageGivesWidthAndCorrelation) {
    struct Case {
        float rightGain;
        float width;
        float correlation;
    };
    // Equal channels have no width and full correlation, an inverted right channel gives the
    // opposite extreme, and a silent one lands halfway with correlation 0.
    const Case cases[] = {{1.0f, 0.0f, 1.0f}, {-1.0f, 1.0f, -1.0f}, {0.0f, 0.5f, 0.0f}};
    for (const Case& c : cases) {
        AnalysisRig rig;
        const TelemetryView view = rig.Poll(StereoSine(440.0, 2048, 0.3f, c.rightGain));
        EXPECT_EQ(view.flags, kSpectralValid | kAnalysisValid) << c.rightGain;
        EXPECT_NEAR(view.analysis.width, c.width, 1e-5f) << c.rightGain;
        EXPECT_NEAR(view.analysis.correlation, c.correlation, 1e-5f) << c.rightGain;
    }
}

TEST(AnalysisTelemetrySource, AToneIsHarmonicAndNoiseIsNot) {
    AnalysisRig tone;
    const TelemetryView toned = tone.Poll(StereoSine(440.0, 2048, 0.3f));
    EXPECT_LT(toned.spectral.flatness, 0.05f);
    EXPECT_GT(toned.analysis.harmonic, 0.95f);
    ASSERT_GT(toned.particleCount, 0u) << "the tone's peak is a particle";
    // x is a fraction of 24000 Hz: a 440 Hz tone should sit near 0.0183, give or take 0.001.
    EXPECT_NEAR(toned.particles[0].x * 24000.0f, 440.0f, 24.0f);

    AnalysisRig noise;
    const TelemetryView noisy = noise.Poll(StereoNoise(2048, 0.3f));
    EXPECT_LT(noisy.analysis.harmonic, 0.5f);
}

TEST(AnalysisTelemetrySource, ALoudOnsetAfterSilenceRaisesTheTransient) {
    AnalysisRig rig;
    for (int i = 0; i < 10; ++i) {
        // Two floats a frame, so this is 1600 silent frames.
        const TelemetryView quiet = rig.Poll(std::vector<float>(2 * 1600, 0.0f));
        EXPECT_EQ(quiet.analysis.transient, 0.0f);
        EXPECT_EQ(quiet.level, 0.0f);
    }
    float previous = 0.0f;
    float highest = 0.0f;
    for (int i = 0; i < 30; ++i) { // a second of frames: the slow envelope catches up
        const TelemetryView loud = rig.Poll(StereoSine(220.0, 1600, 0.5f, 1.0f, 1600 * i));
        if (i == 0) {
            EXPECT_GT(loud.analysis.transient, 0.8f) << "the fast envelope leads the slow one";
        }
        highest = std::max(highest, loud.analysis.transient);
        previous = loud.analysis.transient;
    }
    // After the loop previous holds the last poll's transient, so the two checks ask for a high
    // peak and a lower end, not for a steady fall.
    EXPECT_GT(highest, 0.8f);
    EXPECT_LT(previous, highest) << "the transient falls back while the tone holds";
}

TEST(AnalysisTelemetrySource, APollWithoutNewFramesGivesAnEmptyView) {
    AnalysisRig rig;
    TelemetryView view = rig.Poll(StereoSine(440.0, 2048, 0.3f));
    // Shows that the source was giving data, so the zero flags after the next poll come from the
    // lack of new frames.
    EXPECT_NE(view.flags, 0u);
    view = rig.Poll({});
    EXPECT_EQ(view.flags, 0u);
    EXPECT_EQ(view.level, 0.0f);
    EXPECT_EQ(view.particleCount, 0u);
    EXPECT_EQ(view.kind, kTelemetryFrameKind);

    // A single frame is too little to analyse; no tap reads as no data.
    AnalysisRig one;
    EXPECT_EQ(one.Poll(StereoSine(440.0, 1, 0.3f)).flags, 0u);
    // The rig still writes to its ring here, but the source no longer has one to read.
    one.source->tap = nullptr;
    EXPECT_EQ(one.Poll(StereoSine(440.0, 100, 0.3f)).flags, 0u);
}

TEST(AnalysisTelemetrySource, ABacklogIsReadInPassesKeepingTheNewest2048Frames) {
    AnalysisRig rig;
    // 8,000 frames of silence then a tone: only the tone is in the history afterwards.
    std::vector<float> frames(2 * 8000, 0.0f);
    const auto tone = StereoSine(1000.0, 2048, 0.1f);
    // Interleaved stereo, so the offset is doubled: the tone fills frames 5952 to 7999, exactly
    // the newest 2048.
    std::copy(tone.begin(), tone.end(), frames.end() - 2 * 2048);
    const TelemetryView view = rig.Poll(frames);
    EXPECT_EQ(rig.source->HistoryCount(), 2048);
    EXPECT_EQ(view.analysis.correlation, 1.0f);
    ASSERT_GT(view.particleCount, 0u);
    EXPECT_NEAR(view.particles[0].x * 24000.0f, 1000.0f, 24.0f);

    std::vector<float> l(16), r(16);
    EXPECT_EQ(CaptureRingRead(*rig.ring, l.data(), r.data(), 16, false), 0) << "the ring was drained";
}
