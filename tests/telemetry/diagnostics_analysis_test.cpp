/*
 * Feeds synthetic buffers to the functions that fill a diagnostics snapshot: stage meters, scopes,
 * spectrum, stereo image, block costs and MIDI text. Expected values come from arithmetic on the
 * input rather than from recorded output. Audio is interleaved stereo, two floats a frame, except
 * for the scope tests, which pass one float a sample. Only the scope and the cost history keep
 * state between calls, so in their tests the order of calls matters.
 */
#include "telemetry/diagnostics_analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Writes the same sample to left and right, so a buffer of n frames holds 2n floats. The phase is
// in radians.
std::vector<float> StereoSine(int frames, double hz, double rate, float amplitude, double phase = 0.0) {
    std::vector<float> out(2 * std::size_t(frames));
    for (int i = 0; i < frames; ++i) {
        const float v = amplitude * float(std::sin(2.0 * kPi * hz * i / rate + phase));
        out[2 * i] = v;
        out[2 * i + 1] = v;
    }
    return out;
}

// Returns a std::string copy because the formatter writes into the entry, which dies with this
// call.
std::string Line(int status, int d1, int d2) {
    MidiHistoryEntry e;
    e.status = std::uint8_t(status);
    e.data1 = std::uint8_t(d1);
    e.data2 = std::uint8_t(d2);
    FormatMidiMonitorLine(e);
    return e.text;
}

} // namespace

TEST(DiagnosticsAnalysis, AFullScaleSineMetersZeroPeakAndMinusThreeRms) {
    // 1 kHz at 48 kHz: 48 samples a period, so 2048 frames hold whole peaks.
    const auto frames = StereoSine(2048, 1000.0, 48000.0, 1.0f, kPi / 2);
    StageTapMeter meter;
    // The phase of a quarter turn puts a peak on sample 0. An RMS of 1 / sqrt(2) is -3.0103 dB;
    // 2048 frames are 42.67 periods, not a whole number, so the RMS check needs its small
    // tolerance.
    const float peak = FillStageMeter(meter, frames.data(), 2048);
    EXPECT_NEAR(peak, 1.0f, 1e-6f);
    EXPECT_NEAR(meter.peakDb, 0.0f, 1e-4f);
    EXPECT_NEAR(meter.rmsDb, -3.0103f, 0.01f);
    EXPECT_EQ(meter.waveformCount, 128);
    EXPECT_EQ(meter.tapPresent, 1);
    EXPECT_EQ(meter.hasSamples, 1);

    StageTapMeter empty;
    // A tap with no frames is still present, but it has no samples and reads the -120 dB floor.
    FillStageMeter(empty, frames.data(), 0);
    EXPECT_EQ(empty.tapPresent, 1);
    EXPECT_EQ(empty.hasSamples, 0);
    EXPECT_EQ(empty.peakDb, -120.0f);
    EXPECT_EQ(empty.rmsDb, -120.0f);
    EXPECT_EQ(empty.waveformCount, 0);
}

TEST(DiagnosticsAnalysis, NonFiniteSamplesCountAsSilence) {
    // 64 floats are 32 stereo frames, with infinity in one of them and NaN in the rest.
    std::vector<float> frames(64, std::numeric_limits<float>::quiet_NaN());
    frames[10] = std::numeric_limits<float>::infinity();
    StageTapMeter meter;
    EXPECT_EQ(FillStageMeter(meter, frames.data(), 32), 0.0f);
    EXPECT_EQ(meter.peakDb, -120.0f);
    for (int i = 0; i < meter.waveformCount; ++i) {
        EXPECT_EQ(meter.waveform[i], 0.0f);
    }
}

TEST(DiagnosticsAnalysis, AScopeFedNothingDecaysToSilenceAndItsScaleToTheFloor) {
    StageScope scope;
    ResetStageScope(scope);
    std::vector<float> x(2048);
    for (int i = 0; i < 2048; ++i) {
        x[i] = 0.8f * float(std::sin(2.0 * kPi * i / 64.0));
    }
    CaptureStageScope(scope, x.data(), 2048, 2048, 10.0); // a long step takes the trace at once
    EXPECT_NEAR(scope.scale, 0.8f, 1e-3f);
    EXPECT_EQ(scope.silent, 0);
    // Triggered on a rising zero crossing: the trace starts near zero and rises.
    EXPECT_NEAR(scope.display[0], 0.0f, 0.02f);
    EXPECT_GT(scope.display[2], scope.display[0]);

    const float before = scope.display[16];
    // A null pointer feeds silence even though the counts are not zero. The trace shrinks by 1/e
    // in 0.06 s, while the scale has a 1.2 s time constant and only goes from 0.8 to about 0.761.
    CaptureStageScope(scope, nullptr, 2048, 2048, 0.06); // one time constant
    EXPECT_NEAR(scope.display[16], before * std::exp(-1.0f), 1e-3f);
    EXPECT_NEAR(scope.scale, 0.8f * std::exp(-0.06f / 1.2f), 1e-3f);
    for (int i = 0; i < 40; ++i) {
        // Here the pointer is valid but the last count is 0, which must also act as silence. Over
        // 4 s the scale alone would decay to about 0.027, so the 0.05 expected below is the floor
        // at work.
        CaptureStageScope(scope, x.data(), 2048, 0, 0.1);
    }
    EXPECT_EQ(scope.silent, 1);
    EXPECT_FLOAT_EQ(scope.scale, 0.05f);
}

TEST(DiagnosticsAnalysis, AnOffsetSignalNeverTriggersAndShowsTheNewestWindow) {
    StageScope scope;
    std::vector<float> x(1000);
    for (int i = 0; i < 1000; ++i) {
        // The signal stays above zero, so there is no crossing to trigger on. The ramp from sample
        // 488 sets the last 512 samples apart from earlier ones, and the 192 trace points must run
        // from x[488] to x[999].
        x[i] = 0.5f + 0.1f * float(std::sin(i * 0.3)) + (i >= 488 ? 0.001f * (i - 488) : 0.0f);
    }
    CaptureStageScope(scope, x.data(), 1000, 1000, 1e3);
    EXPECT_NEAR(scope.target[0], x[488], 1e-5f);
    EXPECT_NEAR(scope.target[191], x[999], 1e-5f);
}

TEST(DiagnosticsAnalysis, TheSpectrumNeedsThirtyTwoFramesAndPeaksAtTheTone) {
    const auto frames = StereoSine(2047, 1000.0, 48000.0, 0.5f);
    DiagnosticsSnapshot s;
    BenchSpectrumScratch scratch;
    // 31 frames is one short of the minimum. This call and the one with a zero sample rate must
    // both refuse and leave the snapshot's spectrum unfilled.
    EXPECT_FALSE(FillOutputSpectrum(s, scratch, frames.data(), 31, 48000.0));
    EXPECT_FALSE(FillOutputSpectrum(s, scratch, frames.data(), 2047, 0.0));
    EXPECT_EQ(s.spectrumBandCount, 0);
    EXPECT_EQ(s.spectrumDb[20], 0.0f);

    ASSERT_TRUE(FillOutputSpectrum(s, scratch, frames.data(), 2047, 48000.0)); // uses the last 1024
    EXPECT_EQ(s.spectrumBandCount, 64);
    EXPECT_FLOAT_EQ(s.spectrumMaxHz, 20000.0f);
    int loudest = 0;
    for (int b = 0; b < 64; ++b) {
        loudest = s.spectrumDb[b] > s.spectrumDb[loudest] ? b : loudest;
    }
    // The 64 bands split 20 Hz to 20 kHz, a ratio of 1000, into equal steps of log frequency. 1
    // kHz falls in band 36, about 974 to 1085 Hz; the limits leave room for an FFT bin being 46.9
    // Hz wide.
    const double lo = 20.0 * std::pow(1000.0, loudest / 64.0);
    const double hi = 20.0 * std::pow(1000.0, (loudest + 1) / 64.0);
    EXPECT_LE(lo, 1100.0);
    EXPECT_GE(hi, 900.0);
    // A sine of amplitude 0.5 reads about -6 dBFS (the Hann window's scalloping costs up to 1.4 dB).
    EXPECT_NEAR(s.spectrumDb[loudest], -6.0f, 1.6f);

    DiagnosticsSnapshot slow;
    // Half of 22,050 Hz is below 20 kHz, so the top of the range drops to 11,025 Hz. 64 frames are
    // enough, though fewer than the 1024 used above.
    ASSERT_TRUE(FillOutputSpectrum(slow, scratch, frames.data(), 64, 22050.0));
    EXPECT_FLOAT_EQ(slow.spectrumMaxHz, 11025.0f);
}

TEST(DiagnosticsAnalysis, TheFftOfAnImpulseIsFlat) {
    std::vector<float> v(2 * 16, 0.0f);
    v[0] = 1.0f;
    ComplexFftInPlace(v.data(), 16);
    for (int k = 0; k < 16; ++k) {
        // Even slots are real parts and odd slots imaginary. A value of 1 in each bin also shows
        // that the transform does not divide by its length, which would give 1/16.
        EXPECT_NEAR(v[2 * k], 1.0f, 1e-6f);
        EXPECT_NEAR(v[2 * k + 1], 0.0f, 1e-6f);
    }
}

TEST(DiagnosticsAnalysis, StereoCorrelationAndWidth) {
    struct Case {
        float rightGain;
        float correlation;
        float width;
    };
    // Equal channels give no width and opposite ones full width. With the right side silent, mid
    // and side are equally strong, so the width is 0.5 and the correlation 0.
    for (const Case c : {Case{1, 1, 0}, Case{-1, -1, 1}, Case{0, 0, 0.5f}}) {
        auto frames = StereoSine(500, 440.0, 48000.0, 0.7f);
        for (int i = 0; i < 500; ++i) {
            frames[2 * i + 1] *= c.rightGain;
        }
        DiagnosticsSnapshot s;
        FillStereoAnalysis(s, frames.data(), 500);
        EXPECT_NEAR(s.correlation, c.correlation, 1e-4f) << c.rightGain;
        EXPECT_NEAR(s.width, c.width, 1e-4f) << c.rightGain;
        EXPECT_EQ(s.stereoPointCount, 128);
        EXPECT_EQ(s.stereoValid, 1);
    }
    DiagnosticsSnapshot silent;
    FillStereoAnalysis(silent, nullptr, 0);
    EXPECT_EQ(silent.stereoValid, 0);
    EXPECT_EQ(silent.correlation, 0.0f);
}

TEST(DiagnosticsAnalysis, BlockCostsLandInTheirBinsWithPercentilesAndLoad) {
    BenchCostHistory history;
    for (int i = 1; i <= 100; ++i) {
        history.Push(float(i)); // 1..100 us
    }
    history.Push(700.0f);
    DiagnosticsSnapshot s;
    s.sampleRate = 48000.0;
    s.blockFrames = 48; // a 1000 us budget
    FillBlockCostStatistics(s, history);
    // 101 costs are held, so the median is the 51st in order and the 99th percentile the 100th,
    // which leaves the 700 us outlier to the maximum alone. The load is the 99th percentile over
    // the budget: 100 / 1000 is 10 percent.
    EXPECT_EQ(s.blockP50Us, 51.0f);
    EXPECT_EQ(s.blockP99Us, 100.0f);
    EXPECT_EQ(s.blockMaxUs, 700.0f);
    EXPECT_NEAR(s.loadPercent, 10.0f, 1e-4f);
    // The bins are 15 us wide, so 90 / 15 starts bin 6, and 700 / 15 = 46 is clamped to bin 39.
    EXPECT_EQ(s.costHistogram[39], 1.0f) << "700 us falls in the last bin";
    EXPECT_EQ(s.costHistogram[0], 14.0f) << "1..14 us";
    EXPECT_EQ(s.costHistogram[6], 11.0f) << "90..100 us";

    for (int i = 0; i < 1000; ++i) {
        history.Push(5.0f);
    }
    // Far more costs were pushed than fit; the count stays at 600.
    EXPECT_EQ(history.count, 600);
}

TEST(DiagnosticsAnalysis, MidiMonitorLines) {
    struct Case {
        int status, d1, d2;
        const char* line;
    };
    // The channel is the low four bits plus one. A note-on with velocity 0 reads as a note-off,
    // and note 60 is C4. Pitch bend joins two 7-bit halves, low one first, and subtracts 8192:
    // 0x40 * 128 - 8192 = 0. What fits no channel message, even a first byte below 0x80, is
    // printed as raw hex.
    const Case cases[] = {
        {0x90, 60, 100, "NOTE ON  C4   v100 ch1"},
        {0x91, 61, 0, "NOTE OFF C#4       ch2"},
        {0x80, 0, 64, "NOTE OFF C-1       ch1"},
        {0xA3, 127, 5, "PAT G9     5 ch4"},
        {0xB0, 123, 0, "CC 123   0 ch1"},
        {0xC5, 12, 0, "PROG  12 ch6"},
        {0xD0, 99, 0, "AT  99 ch1"},
        {0xE0, 0x00, 0x40, "PBEND    +0 ch1"},
        {0xEF, 0x7F, 0x7F, "PBEND +8191 ch16"},
        {0xE0, 0, 0, "PBEND -8192 ch1"},
        {0xF8, 0x81, 0xFF, "SYS F8 81 FF"},
        {0x12, 1, 2, "SYS 12 01 02"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Line(c.status, c.d1, c.d2), c.line) << std::hex << c.status;
    }
}
