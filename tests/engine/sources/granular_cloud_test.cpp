/*
 * Drives whole clouds through Process and checks both their sound and their state: tape sizes,
 * heads, switches, freeze, feedback, tone, grain timing, bad input, resting and published
 * positions. Typically a test makes a fresh cloud, settles it in a mode on silence, records a
 * signal and measures what the heads read back. Mode and tape changes are requests that take
 * several blocks to complete, so a test that needs one in force must settle first. The noise
 * source is shared between clouds, so tests that depend on its sequence reseed it before making
 * one.
 */
#include "engine/sources/granular_cloud.h"
#include "engine/sources/shared_noise.h"
#include "tests/engine/sources/cloud_test_support.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/spectrum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace cloudtest;

namespace {

// A short tape so every head position holds recorded audio after a second or two.
CloudControls Controls(int mode, float lengthSeconds = 1.0f) {
    CloudControls c;
    c.playbackMode = mode;
    c.lengthSeconds = lengthSeconds;
    return c;
}

// Switches the other two heads off, so that level, pan and pitch in the output can be traced to
// one head. The head number indexes c.heads directly and must be 0 to 2.
CloudControls OnlyHead(int mode, int head, float pan) {
    CloudControls c = Controls(mode);
    for (int h = 0; h < 3; ++h) {
        c.heads[std::size_t(h)].enabled = h == head;
    }
    c.heads[std::size_t(head)].pan = pan;
    return c;
}

// Brings a fresh cloud into `mode` (the request fades out and in) while recording silence.
void SettleInMode(GranularCloud& cloud, const CloudControls& c) {
    // 4096 frames are about 85 ms at 48 kHz, enough for a mode switch and also for clearing the
    // tape after a change of tape mode.
    const std::vector<float> silence(4096, 0.0f);
    Render(cloud, c, silence);
    // A failed ASSERT leaves this helper but not the calling test, which carries on with the
    // failure recorded.
    ASSERT_EQ(cloud.SwitchState(), 0);
    ASSERT_EQ(cloud.PlaybackMode(), c.playbackMode);
}

} // namespace

TEST(GranularCloud, TapeSizeAndLengthsFollowTheRate) {
    auto cloud = MakeCloud();
    // 16 seconds at 48 kHz are 768000 samples for each of two channels, plus 16 more. At two bytes
    // a sample that makes the 3072032 bytes below.
    EXPECT_EQ(cloud->StorageSamples(), 768000u * 2 + 16);
    EXPECT_EQ(cloud->StorageBytes(), 3072032u);
    for (int mode = 0; mode < 4; ++mode) {
        EXPECT_EQ(cloud->MaxLengthForTapeMode(mode), 768000) << mode; // 16 s cap, also for mono
        EXPECT_FLOAT_EQ(cloud->BufferSeconds(mode), 16.0f);
    }
    EXPECT_EQ(cloud->BufferSeconds(4), 0.0f);
    EXPECT_EQ(cloud->Length(), 288000); // 6 s default
    EXPECT_EQ(cloud->View16(0, 0).size, 288000);

    struct Case {
        float seconds;
        bool sync;
        float beats;
        float tempo;
        int length;
    };
    const std::vector<float> block(64, 0.0f);
    // With sync on, beats and tempo replace the seconds: 4 beats at 120 BPM last 2 s, or 96000
    // samples. The others test the limits: 0.04 s would be 1920 and is raised to 2048, while 20 s
    // and the 192 s of 64 beats at 20 BPM are cut to 768000. One cloud serves every case, so a new
    // length must apply within a single 64-frame block.
    for (const Case c : {Case{6.0f, false, 4.0f, 120.0f, 288000}, Case{1.0f, true, 4.0f, 120.0f, 96000},
                         Case{0.04f, false, 4.0f, 120.0f, 2048}, Case{20.0f, false, 4.0f, 120.0f, 768000},
                         Case{1.0f, true, 64.0f, 20.0f, 768000}}) {
        CloudControls controls;
        controls.lengthSeconds = c.seconds;
        controls.lengthSync = c.sync;
        controls.syncBeats = c.beats;
        controls.tempo = c.tempo;
        Render(*cloud, controls, block);
        EXPECT_EQ(cloud->Length(), c.length) << c.seconds << " " << c.sync;
        EXPECT_NEAR(cloud->LengthSeconds(), float(c.length) / 48000.0f, 1e-6f);
    }
}

TEST(GranularCloud, EveryModeReplaysRecordedInputThroughEachHeadAndItsPan) {
    const std::vector<float> sine = Sine(440.0, 96000);
    // By 1.5 s the one-second tape has been overwritten with the sine throughout, so no settling
    // silence is left for a head to read.
    const std::size_t tail = 72000;
    for (int mode = 0; mode < 4; ++mode) {
        const int heads = mode == kCloudSpectral ? 1 : 3;
        for (int head = 0; head < heads; ++head) {
            shared_noise::Reseed();
            auto cloud = MakeCloud();
            CloudControls c = OnlyHead(mode, head, -1.0f); // hard left
            c.size = mode == kCloudSpectral ? 0.5f : 0.9f; // long grains resolve the pitch; no spectral warp
            SettleInMode(*cloud, c);
            const Stereo out = Render(*cloud, c, sine);
            ASSERT_TRUE(AllFinite(out));
            EXPECT_GT(Rms(out.left, tail), 0.02f) << CloudPlaybackLabel(mode) << " head " << head;
            EXPECT_LT(Peak(out.left, tail), 2.0f);
            EXPECT_LT(Rms(out.right, tail), 1e-4f) << CloudPlaybackLabel(mode) << " head " << head;
            const double hz =
                qvtest::PeakFrequency(out.left.data() + tail, out.left.size() - tail, kRate, 100, 2000);
            EXPECT_NEAR(hz, 440.0, 8.0) << CloudPlaybackLabel(mode) << " head " << head;
        }
    }
}

TEST(GranularCloud, DisabledHeadsAreSilentAndSpectralListensOnlyToHeadOne) {
    const std::vector<float> sine = Sine(440.0, 48000);
    for (int mode = 0; mode < 4; ++mode) {
        auto cloud = MakeCloud();
        CloudControls c = Controls(mode);
        c.heads[0].enabled = false;
        // In spectral mode the other two heads stay on, so silence there proves that they are
        // ignored; in the other modes all three are off.
        c.heads[1].enabled = c.heads[2].enabled = mode != kCloudSpectral ? false : true;
        SettleInMode(*cloud, c);
        const Stereo out = Render(*cloud, c, sine);
        EXPECT_EQ(Peak(out.left), 0.0f) << CloudPlaybackLabel(mode);
        EXPECT_EQ(Peak(out.right), 0.0f) << CloudPlaybackLabel(mode);
    }
}

TEST(GranularCloud, PlaybackModeSwitchesFadeOverTenMillisecondsWithoutAClick) {
    const std::vector<float> sine = Sine(220.0, 48000 * 3);
    struct Switch {
        int from;
        int to;
    };
    // The pairs use every mode at least once as the start and once as the target.
    for (const Switch s : {Switch{0, 1}, Switch{1, 2}, Switch{2, 3}, Switch{3, 0}, Switch{1, 0}}) {
        shared_noise::Reseed();
        auto cloud = MakeCloud();
        CloudControls c = Controls(s.from);
        SettleInMode(*cloud, c);
        std::vector<float> out;
        std::vector<float> l(32), r(32);
        std::size_t at = 0;
        // Advances at across calls, so the input sine runs on unbroken through the switch and a
        // step in the output cannot come from the input.
        auto run = [&](int frames) {
            for (int i = 0; i < frames; i += 32, at += 32) {
                cloud->Process(c, sine.data() + at, sine.data() + at, l.data(), r.data(), 32);
                out.insert(out.end(), l.begin(), l.end());
            }
        };
        run(72000);
        // Measured after the first second, when the heads read recorded sine rather than the
        // settling silence. It is the baseline for what counts as a click.
        const float ownStep = MaxStep(out, 48000, out.size());
        ASSERT_GT(ownStep, 0.0f);

        c.playbackMode = s.to;
        const std::size_t switchAt = out.size();
        int fadeOutChunks = 0;
        // Runs chunk by chunk so that the state can be sampled after each one; the limit of 40
        // ends the loop if state 3 is never reached.
        for (int i = 0; i < 40 && cloud->SwitchState() != 3; ++i) {
            run(32);
            fadeOutChunks += cloud->SwitchState() == 1 ? 1 : 0;
        }
        // 10 ms at 48 kHz are 480 frames, or 15 chunks of 32.
        EXPECT_EQ(fadeOutChunks, 15) << "480 frames of fade-out at 48 kHz";
        run(48000);
        EXPECT_EQ(cloud->SwitchState(), 0);
        EXPECT_EQ(cloud->PlaybackMode(), s.to);
        // Across the fade the output never steps further than either mode does on its own.
        const float ownAfter = MaxStep(out, out.size() - 24000, out.size());
        const float switchStep = MaxStep(out, switchAt - 32, switchAt + 2400);
        EXPECT_LE(switchStep, 1.5f * std::max(ownStep, ownAfter)) << s.from << " -> " << s.to;
        EXPECT_GT(Rms(out, out.size() - 24000), 0.01f);
    }
}

TEST(GranularCloud, TapeModeChangeSilencesUntilClearedAndReleasesFreeze) {
    auto cloud = MakeCloud();
    const std::vector<float> sine = Sine(330.0, 48000);
    CloudControls c = Controls(kCloudLoop);
    SettleInMode(*cloud, c);
    Render(*cloud, c, sine);
    c.freeze = true;
    Render(*cloud, c, std::vector<float>(512, 0.0f));
    EXPECT_TRUE(cloud->FreezeHeld());

    // Freeze stays requested during the tape change, so a release seen afterwards comes from the
    // change and not from the control.
    c.tapeMode = 3; // 8-bit mono
    std::vector<float> l(32), r(32);
    int silentChunks = 0;
    // The first pass is let through by i == 0, because the settled cloud still reports state 0
    // before it has seen the request.
    for (int i = 0; i < 200 && (i == 0 || cloud->SwitchState() != 0); ++i) {
        cloud->Process(c, sine.data() + i * 32, sine.data() + i * 32, l.data(), r.data(), 32);
        if (cloud->SwitchState() == 2) {
            silentChunks += 1;
            EXPECT_EQ(Peak(l), 0.0f);
        }
    }
    // 3,072,032 bytes cleared at 4096 bytes a frame of a 32-frame chunk: 24 chunks.
    EXPECT_EQ(silentChunks, 23);
    EXPECT_EQ(cloud->TapeMode(), 3);
    EXPECT_FALSE(cloud->FreezeHeld()) << "a tape change releases freeze";
    // Silence on an 8-bit tape is a code that decodes to 0, not a zero byte: code 0 decodes to
    // -32124, so a tape cleared to zero bytes would play back near full scale.
    EXPECT_EQ(cloud->View8(3, 0).samples[1000], cloud_tape::kMuLawSilence);

    const Stereo out = Render(*cloud, c, sine);
    EXPECT_FALSE(cloud->FreezeHeld()) << "until the control is let go";
    EXPECT_GT(Rms(out.left, 24000), 0.02f);
    // Freeze takes hold again only after the cloud has seen it off: one block with the control
    // released, then one with it set.
    c.freeze = false;
    Render(*cloud, c, std::vector<float>(64, 0.0f));
    c.freeze = true;
    Render(*cloud, c, std::vector<float>(64, 0.0f));
    EXPECT_TRUE(cloud->FreezeHeld());
}

TEST(GranularCloud, FreezeHoldsTheTapeKeepsExactly256TailSamplesAndFadesTheSeam) {
    auto cloud = MakeCloud();
    CloudControls c = Controls(kCloudLoop);
    SettleInMode(*cloud, c);
    Render(*cloud, c, Sine(440.0, 48000));
    const TapeChannel16& tape = cloud->View16(0, 0);
    // A copy, because tape refers to the live channel and would otherwise be compared with itself.
    const std::vector<std::int16_t> before(tape.samples, tape.samples + tape.size);
    const int head = tape.writeHead;

    c.freeze = true;
    const std::vector<float> other = Sine(1000.0, 4800, 0.25f);
    // Blocks of 100 do not divide 256, so the tail fills up in the middle of the third block, and
    // the count must not depend on block edges.
    const Stereo held = Render(*cloud, c, other, nullptr, 100);
    EXPECT_EQ(std::vector<std::int16_t>(tape.samples, tape.samples + tape.size), before);
    EXPECT_EQ(tape.writeHead, head);
    EXPECT_GT(Rms(held.left), 0.05f) << "LOOP heads loop the held tape";
    const std::vector<std::int16_t>& tailL = cloud->Tail(0);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(tailL[std::size_t(i)], cloud_tape::ToPcm(other[std::size_t(i)], 32767.0f)) << i;
    }
    // The input goes on for 4800 frames, so a zero here shows that capture stopped after 256
    // samples.
    EXPECT_EQ(tailL[256], 0);

    c.freeze = false;
    const std::vector<float> ones(300, 0.5f);
    Render(*cloud, c, ones, nullptr, 300);
    // Reads the k-th sample recorded since the release, counted from the write position that
    // freeze held and wrapped at the tape's end.
    const auto written = [&](int k) { return float(tape.samples[(head + k) % tape.size]) / 32768.0f; };
    const float tail1 = float(tailL[1]) / 32768.0f;
    // The seam blends from the tail to the new input. The first sample has a tail weight of
    // 255/256: the tail is about 0.033 there, so roughly 0.034 is written although the input is
    // 0.5. By sample 255 the weight has reached zero.
    EXPECT_NEAR(written(0), 0.5f + (255.0f / 256.0f) * (tail1 - 0.5f), 1e-3f);
    EXPECT_NEAR(written(255), 0.5f, 1e-3f);
    EXPECT_NEAR(written(299), 0.5f, 1e-3f);
}

TEST(GranularCloud, FeedbackAmountDependsOnTheMode) {
    struct Case {
        int mode;
        bool freeze;
        float amount;
    };
    // The 0.98 setting is scaled by 1.1 in loop and stretch, giving 1.078, and by 0.7 in grains
    // and spectral, giving 0.686. Freeze forces it to zero. At 1.078 the signal would grow on each
    // pass without the saturation, which the peak check covers.
    for (const Case k : {Case{kCloudLoop, false, 1.078f}, Case{kCloudStretch, false, 1.078f},
                         Case{kCloudGrains, false, 0.686f}, Case{kCloudSpectral, false, 0.686f},
                         Case{kCloudLoop, true, 0.0f}}) {
        auto cloud = MakeCloud();
        CloudControls c = Controls(k.mode);
        c.feedback = 0.98f;
        SettleInMode(*cloud, c);
        c.freeze = k.freeze;
        const Stereo out = Render(*cloud, c, Sine(200.0, 48000, 0.8f));
        EXPECT_NEAR(cloud->FeedbackAmount(), k.amount, 1e-5f) << k.mode;
        EXPECT_TRUE(AllFinite(out));
        EXPECT_LT(Peak(out.left), 4.0f) << "saturated feedback stays bounded";
    }
}

TEST(GranularCloud, IdenticalSeedsAndInputsGiveIdenticalOutput) {
    const std::vector<float> sine = Sine(440.0, 48000);
    for (int mode = 0; mode < 4; ++mode) {
        Stereo runs[2];
        for (Stereo& run : runs) {
            // Without this the second run would carry on from where the first left the noise
            // sequence.
            shared_noise::Reseed(1234);
            auto cloud = MakeCloud();
            CloudControls c = Controls(mode);
            c.heads[1].enabled = c.heads[2].enabled = true;
            c.density = 0.2f; // spectral: random bin refresh and phases
            run = Render(*cloud, c, sine);
        }
        EXPECT_EQ(runs[0].left, runs[1].left) << CloudPlaybackLabel(mode);
        EXPECT_EQ(runs[0].right, runs[1].right) << CloudPlaybackLabel(mode);
        // Rules out a match between two silent runs.
        EXPECT_GT(Rms(runs[0].left, 24000), 0.01f);
    }
}

TEST(GranularCloud, ToneFilterCutsHighsWhenNegativeAndLowsWhenPositive) {
    struct Case {
        float tone;
        double hz;
        bool cut;
    };
    // The negative setting must cut 6 kHz and pass 200 Hz, the positive one cut 100 Hz and pass 8
    // kHz. The last case sits so close to the middle that the filter must leave the signal alone.
    for (const Case k : {Case{-1.0f, 6000.0, true}, Case{-1.0f, 200.0, false}, Case{1.0f, 100.0, true},
                         Case{1.0f, 8000.0, false}, Case{0.00005f, 6000.0, false}}) {
        auto cloud = MakeCloud();
        CloudControls c = OnlyHead(kCloudLoop, 0, 0.0f);
        c.tone = k.tone;
        SettleInMode(*cloud, c);
        const std::vector<float> in = Sine(k.hz, 24000);
        const Stereo out = Render(*cloud, c, in);
        // The head plays the sine back delayed, so levels are compared rather than samples; the
        // second half leaves out the silence at the start.
        const float gain = Rms(out.left, 12000) / Rms(in, 12000);
        if (k.cut) {
            EXPECT_LT(gain, 0.3f) << k.tone << " " << k.hz;
        } else {
            EXPECT_GT(gain, 0.8f) << k.tone << " " << k.hz;
        }
    }
}

// Near the middle both sides of the tone filter pass a 1 kHz sine unchanged, so moving the knob across
// the middle must not be heard. The high-pass used to take over the low-pass's state and drop the output
// out for its time constant; the low-pass stepped the other way.
TEST(GranularCloud, ToneCrossingTheMiddleKeepsTheOutputGoing) {
    for (const float from : {-0.02f, 0.02f}) {
        auto cloud = MakeCloud();
        CloudControls c = OnlyHead(kCloudLoop, 0, 0.0f);
        c.tone = from;
        SettleInMode(*cloud, c);
        // 24000 frames hold exactly 500 cycles of 1 kHz, so the second render takes up the sine
        // where the first ended and the input has no jump at the crossing.
        const std::vector<float> sine = Sine(1000.0, 24000);
        const Stereo before = Render(*cloud, c, sine);
        c.tone = -from;
        const Stereo after = Render(*cloud, c, sine);
        std::vector<float> out = before.left;
        out.insert(out.end(), after.left.begin(), after.left.end());
        const std::size_t at = before.left.size();
        const float steady = MaxStep(out, at - 4800, at);
        ASSERT_GT(steady, 0.01f);
        EXPECT_LE(MaxStep(out, at - 8, at + 480), 1.2f * steady) << from;
        // Two cycles right after the crossing. A dropout can be smooth enough to pass the step
        // check, so the level is checked as well.
        const std::vector<float> first(out.begin() + long(at), out.begin() + long(at) + 96);
        EXPECT_GT(Rms(first), 0.5f * Rms(before.left, 12000)) << from;
    }
}

TEST(GranularCloud, ProcessAllocatesNothingInAnyMode) {
    const std::vector<float> sine = Sine(440.0, 4096);
    std::vector<float> l(4096), r(4096);
    for (int mode = 0; mode < 4; ++mode) {
        for (int tape = 0; tape < 4; ++tape) {
            auto cloud = MakeCloud();
            CloudControls c = Controls(mode);
            c.tapeMode = tape;
            c.heads[1].enabled = c.heads[2].enabled = true;
            cloud->SetTelemetry(true);
            // Counting starts after the cloud is prepared, so memory taken by MakeCloud does not
            // count.
            qvtest::AllocationCounter counter;
            // 24 blocks are about two seconds: the first requests the mode and tape changes, the
            // one-second tape then wraps, and the last five blocks run frozen, so these paths are
            // all counted.
            for (int i = 0; i < 24; ++i) {
                c.freeze = i > 18;
                cloud->Process(c, sine.data(), sine.data(), l.data(), r.data(), 4096);
            }
            EXPECT_EQ(counter.Count(), 0u) << mode << " " << tape;
            EXPECT_EQ(cloud->TapeMode(), tape);
        }
    }
}

TEST(GranularCloud, GrainSyncStartsGrainsOnlyOnStaggeredBeats) {
    auto cloud = MakeCloud();
    CloudControls c = Controls(kCloudGrains);
    c.heads[1].enabled = true;
    c.grainSyncBeats = 0.25f; // a sixteenth at 120 BPM: 6000 frames
    c.size = 0.0f;            // short grains, so every trigger is seen apart
    const std::vector<float> sine = Sine(440.0, 32);
    std::vector<float> l(32), r(32);
    std::vector<int> starts[2];
    int previous[2] = {0, 0};
    for (int chunk = 0; chunk < 1000; ++chunk) {
        cloud->Process(c, sine.data(), sine.data(), l.data(), r.data(), 32);
        for (int h = 0; h < 2; ++h) {
            const int active = cloud->Grains(h).ActiveCount();
            // A rise in the number of active grains marks a trigger. This works because the grains
            // are short: if one ended in the chunk where another began, the count would not move.
            if (active > previous[h]) {
                starts[h].push_back(chunk);
            }
            previous[h] = active;
        }
    }
    ASSERT_GE(starts[0].size(), 4u);
    ASSERT_GE(starts[1].size(), 4u);
    // Head 2 (slot 1 of 2) fires half a period after the start, head 1 after a whole period.
    EXPECT_NEAR(starts[1][0] * 32, 3000, 32);
    EXPECT_NEAR(starts[0][0] * 32, 6000, 32);
    // Both starts are rounded to a 32-frame chunk, so their distance may be off by two chunks.
    EXPECT_NEAR((starts[0][1] - starts[0][0]) * 32, 6000, 64);
}

TEST(GranularCloud, NonFiniteSettingsAndInputNeverReachTheOutput) {
    const float nan = std::nanf("");
    const float inf = INFINITY;
    for (int mode = 0; mode < 4; ++mode) {
        // There is no settling on good values first, so the bad settings are present from the
        // first block and through the mode switch.
        auto cloud = MakeCloud();
        CloudControls c = Controls(mode);
        c.size = nan;
        c.position = inf;
        c.lengthSeconds = nan;
        c.tempo = -inf;
        c.feedback = nan;
        const float badScale[] = {nan, 3.0f};
        c.scale = badScale;
        c.scaleCount = 2;
        for (auto& h : c.heads) {
            h.enabled = true;
            h.pitch = nan;
            h.speedPercent = inf;
            h.pan = nan;
        }
        std::vector<float> in = Sine(440.0, 24000);
        in[100] = nan;
        in[200] = inf;
        // Finite but huge, so a check for NaN and infinity alone would let it through.
        in[300] = 1e30f;
        const Stereo out = Render(*cloud, c, in);
        EXPECT_TRUE(AllFinite(out)) << CloudPlaybackLabel(mode);
        EXPECT_LT(Peak(out.left), 4.0f);
    }
}

TEST(GranularCloud, StretchHeadsMoveTogetherUntilUnlockedAndResynced) {
    auto cloud = MakeCloud();
    CloudControls c = Controls(kCloudStretch);
    c.heads[1].enabled = c.heads[2].enabled = true;
    // At half speed this head would drift away from the first if it kept its own phase, which
    // makes the unchanged phase below meaningful.
    c.heads[1].speedPercent = 50.0f;
    const std::vector<float> sine = Sine(440.0, 24000);
    SettleInMode(*cloud, c);
    const float held = cloud->HeadPhase(1);
    Render(*cloud, c, sine);
    EXPECT_EQ(cloud->HeadPhase(1), held) << "locked heads follow head 1 and keep no phase of their own";
    c.headsLocked = false;
    Render(*cloud, c, sine);
    EXPECT_NE(cloud->HeadPhase(1), cloud->HeadPhase(0));
    // The request is taken up by the next Process call. The block that follows is just 32 frames,
    // so the heads, running at different speeds again, have hardly drifted when they are compared.
    cloud->RequestPhaseSync();
    Render(*cloud, c, std::vector<float>(32, 0.0f));
    EXPECT_NEAR(cloud->HeadPhase(1), cloud->HeadPhase(0), 1e-3f);
}

TEST(GranularCloud, LoopHeadsEnterAndLeaveFreezeWithoutAClick) {
    const std::vector<float> sine = Sine(220.0, 48000 * 4);
    for (const float position : {0.0f, 0.3f, 0.7f}) {
        for (const float pitch : {0.0f, 7.0f}) {
            auto cloud = MakeCloud();
            CloudControls c = OnlyHead(kCloudLoop, 0, 0.0f);
            c.lengthSeconds = 2.0f;
            c.position = position;
            c.heads[0].pitch = pitch;
            std::vector<float> out;
            std::vector<float> l(32), r(32);
            for (std::size_t at = 0; at + 32 <= sine.size(); at += 32) {
                // Freeze lasts from 3 s to 3.5 s. Both edges fall on multiples of 32, so they
                // coincide with chunk starts, and the two-second tape has already wrapped once.
                c.freeze = at >= 48000 * 3 && at < 48000 * 3 + 24000;
                cloud->Process(c, sine.data() + at, sine.data() + at, l.data(), r.data(), 32);
                out.insert(out.end(), l.begin(), l.end());
            }
            // The baseline stops 64 frames before the freeze, so the edge under test cannot raise
            // its own limit.
            const float own = MaxStep(out, 48000 * 2, 48000 * 3 - 64);
            const std::size_t freezeAt = 48000 * 3;
            const std::size_t releaseAt = freezeAt + 24000;
            // A transposed loop steps further by its pitch ratio (7 semitones: 1.5).
            const float limit = 1.6f * own * (pitch > 0.0f ? 1.5f : 1.0f);
            // 600 frames are 12.5 ms after each edge.
            EXPECT_LE(MaxStep(out, freezeAt - 32, freezeAt + 600), limit) << position << " " << pitch;
            EXPECT_LE(MaxStep(out, releaseAt - 32, releaseAt + 600), limit) << position << " " << pitch;
        }
    }
}

TEST(GranularCloud, EveryTapeModeKeepsItsChannels) {
    // A different tone on each channel makes swapped or mixed channels show up as the wrong
    // frequency.
    const std::vector<float> left = Sine(440.0, 48000);
    const std::vector<float> right = Sine(660.0, 48000);
    for (int tape = 0; tape < 4; ++tape) {
        auto cloud = MakeCloud();
        CloudControls c = OnlyHead(kCloudLoop, 0, 0.0f);
        c.tapeMode = tape;
        SettleInMode(*cloud, c);
        ASSERT_EQ(cloud->TapeMode(), tape);
        const Stereo out = Render(*cloud, c, left, &right);
        const std::size_t from = 24000;
        const double hzL = qvtest::PeakFrequency(out.left.data() + from, 24000, kRate, 100, 2000);
        const double hzR = qvtest::PeakFrequency(out.right.data() + from, 24000, kRate, 100, 2000);
        if (tape == 0 || tape == 1) {
            EXPECT_NEAR(hzL, 440.0, 5.0) << tape;
            EXPECT_NEAR(hzR, 660.0, 5.0) << tape;
        } else {
            EXPECT_EQ(out.left, out.right) << "mono tape " << tape;
        }
        // 8-bit µ-law keeps the level within a few percent.
        EXPECT_NEAR(Rms(out.left, from), tape < 2 ? 0.3536f : 0.25f, 0.02f) << tape;
    }
}

TEST(GranularCloud, PrepareKeepsTheTapeAtTheSameRateAndReallocatesForANewOne) {
    auto cloud = MakeCloud(44100.0);
    EXPECT_EQ(cloud->StorageSamples(), 705600u * 2 + 16);
    EXPECT_EQ(cloud->Length(), 264600);
    CloudControls c = Controls(kCloudLoop);
    SettleInMode(*cloud, c);
    Render(*cloud, c, Sine(440.0, 22050, 0.5f, 44100.0));
    const TapeChannel16& tape = cloud->View16(0, 0);
    // After 4096 + 22050 = 26146 frames the write head has not yet reached the end of the
    // 44100-sample length, so looking back 100 samples needs no wrap.
    const std::int16_t recorded = tape.samples[tape.writeHead - 100];
    ASSERT_NE(recorded, 0);

    cloud->Prepare(44100.0, 6.0);
    EXPECT_EQ(cloud->View16(0, 0).samples[cloud->View16(0, 0).writeHead - 100], recorded) << "tape survives";
    EXPECT_EQ(cloud->PlaybackMode(), kCloudLoop) << "settings survive a prepare";
    // One second from the last controls, not the 6 s passed to Prepare.
    EXPECT_EQ(cloud->Length(), 44100) << "the length setting of the last block holds";

    cloud->Prepare(96000.0, 6.0);
    EXPECT_EQ(cloud->StorageSamples(), 1536000u * 2 + 16);
    // The setting is kept in seconds, so one second becomes 96000 samples at the new rate.
    EXPECT_EQ(cloud->Length(), 96000);
    const Stereo out = Render(*cloud, c, Sine(440.0, 96000, 0.5f, 96000.0));
    EXPECT_GT(Rms(out.left, 48000), 0.1f);
    EXPECT_NEAR(qvtest::PeakFrequency(out.left.data() + 48000, 48000, 96000.0, 100, 2000), 440.0, 5.0);
}

TEST(GranularCloud, UnheardPlayersRestWhileTheTapeRecordsAndWakeWithAFadeIn) {
    const std::vector<float> sine = Sine(220.0, 48000 * 4);
    for (int mode = 0; mode < 4; ++mode) {
        shared_noise::Reseed();
        // Two clouds get the same input, but heard is always listened to, so it shows what the
        // tape should hold.
        auto heard = MakeCloud();
        auto resting = MakeCloud();
        CloudControls c = Controls(mode);
        SettleInMode(*heard, c);
        SettleInMode(*resting, c);
        std::vector<float> l(32), r(32);
        std::vector<float> out;
        std::size_t at = 0;
        auto run = [&](int frames, bool listened) {
            for (int i = 0; i < frames; i += 32, at += 32) {
                heard->Process(c, sine.data() + at, sine.data() + at, l.data(), r.data(), 32);
                // Runs second and overwrites l and r, so out collects the resting cloud's sound.
                // The first cloud's output is dropped; it is needed for its tape alone.
                resting->Process(c, sine.data() + at, sine.data() + at, l.data(), r.data(), 32, listened);
                out.insert(out.end(), l.begin(), l.end());
            }
        };
        run(48000, true);
        const float ownStep = MaxStep(out, 24000, out.size());
        run(48000, false);
        EXPECT_TRUE(resting->PlayersResting()) << mode;
        // Silence from the end of the half-second hold-off.
        EXPECT_EQ(Peak(out, out.size() - 24000 + 32), 0.0f) << mode;
        // The tape went on recording: both clouds hold the same audio at the same write position.
        EXPECT_EQ(resting->WritePosition(), heard->WritePosition());
        EXPECT_EQ(resting->View16(0, 0).samples[1000], heard->View16(0, 0).samples[1000]);
        EXPECT_EQ(resting->Length(), heard->Length());

        const std::size_t wakeAt = out.size();
        run(48000, true);
        EXPECT_FALSE(resting->PlayersResting());
        // Waking is judged against the step size from before the rest, over the 100 ms after the
        // players start again.
        EXPECT_LE(MaxStep(out, wakeAt - 32, wakeAt + 4800), 1.5f * ownStep) << mode;
        EXPECT_GT(Rms(out, out.size() - 24000), 0.01f) << mode;
    }
}

TEST(GranularCloud, TelemetryFeedbackAndModeSwitchesKeepThePlayersAwake) {
    const std::vector<float> silence(4096, 0.0f);
    auto cloud = MakeCloud();
    CloudControls c = Controls(kCloudGrains);
    SettleInMode(*cloud, c);
    std::vector<float> l(4096), r(4096);
    // An open telemetry capture needs live players for its records, so it keeps them running
    // although nobody listens.
    cloud->SetTelemetry(true);
    cloud->Process(c, silence.data(), silence.data(), l.data(), r.data(), 4096, false);
    EXPECT_FALSE(cloud->PlayersResting());
    cloud->SetTelemetry(false);
    c.feedback = 0.5f;
    cloud->Process(c, silence.data(), silence.data(), l.data(), r.data(), 4096, false);
    EXPECT_FALSE(cloud->PlayersResting()) << "the feedback records what the players make";
    c.feedback = 0.0f;
    // Five blocks make 20480 frames, short of the 24000 in half a second; the sixth brings 24576.
    // The unheard blocks before these must not count, or rest would come too early.
    for (int i = 0; i < 5; ++i) {
        cloud->Process(c, silence.data(), silence.data(), l.data(), r.data(), 4096, false);
        EXPECT_FALSE(cloud->PlayersResting()) << "not before half a second unheard";
    }
    cloud->Process(c, silence.data(), silence.data(), l.data(), r.data(), 4096, false);
    EXPECT_TRUE(cloud->PlayersResting());
    // A mode request while resting wakes the players so the switch completes, and they rest again after.
    c.playbackMode = kCloudLoop;
    // Eight blocks are 32768 frames, which leaves 8768 for the switch besides the half second
    // unheard that must pass before the players rest again.
    for (int i = 0; i < 8; ++i) {
        cloud->Process(c, silence.data(), silence.data(), l.data(), r.data(), 4096, false);
    }
    EXPECT_EQ(cloud->PlaybackMode(), kCloudLoop);
    EXPECT_EQ(cloud->SwitchState(), 0);
    EXPECT_TRUE(cloud->PlayersResting());
}

// The editor draws each head where it reads, and places a dragged head by it: the head's position,
// the cloud's and the head's phase together, so heads a third of the tape apart stand a third apart.
TEST(GranularCloud, HeadsPublishWhereTheyReadBehindTheWriteHead) {
    // Distance around the tape, where 0 and 1 are the same place: 0.95 and 0.05 differ by 0.9 but
    // lie 0.1 apart.
    const auto apart = [](float a, float b) {
        const float d = std::fabs(a - b);
        return std::min(d, 1.0f - d);
    };
    for (const int mode : {kCloudGrains, kCloudLoop}) {
        SCOPED_TRACE(mode);
        auto cloud = MakeCloud();
        CloudControls c = Controls(mode);
        c.position = 0.1f;
        for (int h = 0; h < 3; ++h) {
            c.heads[std::size_t(h)].enabled = true;
            c.heads[std::size_t(h)].offset = float(h) / 3.0f;
        }
        SettleInMode(*cloud, c);
        Render(*cloud, c, std::vector<float>(4096, 0.0f));
        for (int h = 0; h < 3; ++h) {
            // In loop mode the published position is expected to be the cloud's position plus the
            // head's offset alone, so the phase is left out of the sum.
            const float phase = mode == kCloudLoop ? 0.0f : cloud->HeadPhase(h);
            EXPECT_LT(apart(cloud->HeadPlayPosition(h), 0.1f + float(h) / 3.0f + phase), 1e-5f) << h;
        }
        EXPECT_NEAR(apart(cloud->HeadPlayPosition(1), cloud->HeadPlayPosition(0)), 1.0f / 3.0f, 1e-4f);
    }
}
