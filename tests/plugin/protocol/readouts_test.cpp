/*
 * Checks what the editor reads back from the plugin: numbers asked for by code, active notes, the
 * sung syllable, and the frames of bins and particles the skins draw from. The small builders are
 * fed made-up data whose results can be worked out by hand. The analysis tests take the whole path
 * instead: open a window to get a host, switch its analysis on, process blocks, then pull a frame.
 * Engine values are read after OnReset.
 */
#include "editor/editor_entry.h"
#include "engine/engine.h"
#include "engine/engine_getters.h"
#include "engine/modulation.h"
#include "engine/sources/shared_noise.h"
#include "plugin/editor/analysis_frame.h"
#include "plugin/editor/editor_host.h"
#include "plugin/protocol/message_state.h"
#include "skins/framework/frame_clock.h"
#include "tests/plugin/editor_test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace {

// Gives the expected value by a second way, straight from the engine's getter, to compare with
// GetEngineReadout. The target is used as an index unchecked, so it must lie between 0 and
// kModTargetCount - 1.
float TargetValue(Quorvel& q, int target) {
    std::array<float, kModTargetCount> values{};
    engine_get_mod_target_values(q.GetEngine(), values.data(), kModTargetCount);
    return values[std::size_t(target)];
}

// Interleaved stereo frames: the left side climbs by 1 a frame from the offset, the right side
// falls by 1 from 0. The mean of a bin then tells which frames went into it, and the signs tell
// the two sides apart.
std::vector<float> RampFrames(int n, float offset) {
    std::vector<float> frames(std::size_t(2 * n));
    for (int j = 0; j < n; ++j) {
        frames[std::size_t(2 * j)] = offset + float(j);
        frames[std::size_t(2 * j + 1)] = -float(j);
    }
    return frames;
}

} // namespace

TEST(Readouts, CodesOutsideTheirRangeReadTargetValues) {
    EditorRig rig;
    Quorvel& q = rig.q();
    q.OnReset();
    // A code whose index does not fit its own table falls back to the modulation target of that
    // index, and so does an unknown code such as -99.
    EXPECT_DOUBLE_EQ(q.GetEngineReadout(-4, 3), TargetValue(q, 3));
    EXPECT_DOUBLE_EQ(q.GetEngineReadout(-6, 20), TargetValue(q, 20));
    EXPECT_DOUBLE_EQ(q.GetEngineReadout(-99, 7), TargetValue(q, 7));
    EXPECT_DOUBLE_EQ(q.GetEngineReadout(-1, 51), TargetValue(q, 51));
    // When the index is no valid target either, the answer is 0. Targets end at 51, so 52 and 192
    // are both past them.
    EXPECT_EQ(q.GetEngineReadout(-6, -1), 0.0);
    EXPECT_EQ(q.GetEngineReadout(-3, 192), 0.0);
    EXPECT_EQ(q.GetEngineReadout(-1, 52), 0.0);
    EXPECT_DOUBLE_EQ(q.GetEngineReadout(-7, 0), 120.0);
    EXPECT_DOUBLE_EQ(q.GetEngineReadout(-5, 0), engine_get_head_enabled(q.GetEngine(), 0) ? 1.0 : 0.0);
    EXPECT_DOUBLE_EQ(q.GetEngineReadout(-13, 0), engine_get_cloud_length_seconds(q.GetEngine()));
    EXPECT_EQ(q.GetEngineReadout(-2, 0), 0.0);
}

TEST(Readouts, TheTapeOverviewRefreshesAtMostEvery16Milliseconds) {
    EditorRig rig;
    Quorvel& q = rig.q();
    q.OnReset();
    q.GetEngineReadout(-3, 0);
    const auto first = q.GetMessageState().waveformStamp;
    // The second read follows at once, well within 16 milliseconds, so it is served from the same
    // overview and the stamp must not move. The index plays no part in that: 0 and 191 share one
    // refresh.
    q.GetEngineReadout(-3, 191);
    EXPECT_EQ(q.GetMessageState().waveformStamp, first);
}

TEST(Readouts, NotesAndSyllableWithoutASungVoice) {
    EditorRig rig;
    const ActiveNoteList notes = rig.q().GetActiveNotes();
    EXPECT_EQ(notes.count, 4); // the four sung-voice slots, none gated yet
    EXPECT_EQ(notes.valid, 1);
    // Entries past the count are still filled with defaults: slot 0, pitch 60 and not active.
    for (int i = 0; i < ActiveNoteList::kEntries; ++i) {
        EXPECT_EQ(notes.notes[i].slot, i < 4 ? i : 0);
        EXPECT_EQ(notes.notes[i].pitch, 60.0f);
        EXPECT_EQ(notes.notes[i].active, 0);
    }
    const SyllableDisplay s = rig.q().GetVoiceSyllableDisplay();
    EXPECT_EQ(s.active, 0);
    EXPECT_EQ(s.passage, -1);
    EXPECT_EQ(s.lyricId, -1);
    EXPECT_EQ(s.text[0], '\0');
    std::array<float, 100> small{};
    // Both start at 0, so the -1 read below proves that a failed read still writes them.
    int passage = 0, lyric = 0;
    EXPECT_FALSE(rig.q().ReadVoiceTelemetry(small.data(), 100, &passage, &lyric));
    EXPECT_EQ(passage, -1);
    EXPECT_EQ(lyric, -1);
}

TEST(Readouts, WaveformBinsFollowTheRisingZeroCrossing) {
    FrameContext frame;
    struct Case {
        int n;
        float offset; // all positive: no crossing, start 0
        std::size_t bins;
    };
    // The bin width is a whole number of frames. 2048 frames give bins of 6, so 341 full bins, and
    // the 2 frames left over are dropped; 639 and 100 frames give one bin each. Eight frames are
    // too few and give none.
    for (const Case c :
         {Case{8, 1.0f, 0}, Case{2048, 1.0f, 341}, Case{639, 1.0f, 639}, Case{100, 1.0f, 100}}) {
        const std::vector<float> frames = RampFrames(c.n, c.offset);
        ComputeWaveformBins(&frame, frames.data(), c.n);
        EXPECT_EQ(frame.waveformBins.size(), c.bins) << c.n;
    }
    // 2048 frames of 6-frame bins: the first bin is the mean of frames 0..5.
    const std::vector<float> frames = RampFrames(2048, 1.0f);
    ComputeWaveformBins(&frame, frames.data(), 2048);
    // Frames 0 to 5 hold 1 to 6 on the left, mean 3.5, and 0 to -5 on the right, mean -2.5.
    EXPECT_FLOAT_EQ(frame.waveformBins[0].first, 3.5f);
    EXPECT_FLOAT_EQ(frame.waveformBins[0].second, -2.5f);

    // A crossing at frame 10 starts the bins there.
    const std::vector<float> crossing = RampFrames(100, -9.5f);
    // The left side is -0.5 at frame 9 and 0.5 at frame 10, where it first rises through zero.
    // From there 90 of the 100 frames remain, one to a bin, and the first bin holds 0.5.
    ComputeWaveformBins(&frame, crossing.data(), 100);
    EXPECT_EQ(frame.waveformBins.size(), 90u);
    EXPECT_FLOAT_EQ(frame.waveformBins[0].first, 0.5f);
    // A null source must empty the bins, or the last picture would stay on screen.
    ComputeWaveformBins(&frame, nullptr, 100);
    EXPECT_TRUE(frame.waveformBins.empty());
}

TEST(Readouts, FrameParticlesSkipFaintOnesAndStopAt96) {
    std::vector<TelemetryParticle> particles(100);
    for (std::size_t i = 0; i < particles.size(); ++i) {
        TelemetryParticle& p = particles[i];
        p.x = 0.3f;
        p.y = 1.7f;
        // The first particle is too faint and is skipped. That leaves 99 loud ones, of which 96
        // are taken.
        p.amplitude = i == 0 ? 0.05f : 2.0f;
        p.pan = -3.0f;
        p.size = 0.5f;
        p.kind = 7;
        p.rate = -2.0f;
    }
    FrameContext frame;
    BuildFrameParticles(0.25f, &frame, particles.data(), 100);
    ASSERT_EQ(frame.particles.size(), 96u);
    for (const FrameParticle& p : frame.particles) {
        // The inputs lie outside their ranges on purpose: amplitude 2 is limited to 1, pan -3 to
        // -1 and the source height 1.7 to 1. The drawn position keeps a margin of 0.02 from each
        // edge, while kind and rate pass through unchanged.
        EXPECT_EQ(p.amplitude, 1.0f);
        EXPECT_EQ(p.pan, -1.0f);
        EXPECT_GE(p.x, 0.02f);
        EXPECT_LE(p.x, 0.98f);
        EXPECT_GE(p.y, 0.02f);
        EXPECT_LE(p.y, 0.98f);
        EXPECT_EQ(p.sourceY, 1.0f);
        EXPECT_EQ(p.word5, 7.0f);
        EXPECT_EQ(p.word6, -2.0f);
    }
    FrameContext again;
    BuildFrameParticles(0.25f, &again, particles.data(), 100);
    EXPECT_EQ(again.particles[5].x, frame.particles[5].x); // stable from frame to frame
}

TEST(Readouts, TheFrameClockLimitsItsSteps) {
    FrameClock clock;
    FrameContext frame;
    VisualInputRecord input;
    input.flag = 1;
    // The first frame has no earlier one and takes 1/30 second. The gap of 0.5 is cut to 1/15, the
    // gap of 0.001 is raised to 1/120, and the gap of 0.01 lies between the limits and is kept.
    // The elapsed time itself is not limited.
    const double times[] = {0.0, 0.5, 0.501, 0.511};
    const float deltas[] = {1.0f / 30.0f, 1.0f / 15.0f, 1.0f / 120.0f, 0.01f};
    for (int i = 0; i < 4; ++i) {
        BeginVisualFrame(clock, &frame, times[i], input);
        EXPECT_FLOAT_EQ(frame.delta, deltas[i]) << times[i];
        EXPECT_DOUBLE_EQ(frame.elapsed, times[i]);
        EXPECT_EQ(frame.input.flag, 1);
    }
    // A time that is not a number gives the first frame's step, so it cannot spread into the
    // animation.
    BeginVisualFrame(clock, &frame, std::nan(""), input);
    EXPECT_FLOAT_EQ(frame.delta, 1.0f / 30.0f);
    const FrameContext fresh;
    EXPECT_EQ(fresh.input.touchX, 0.5f);
    EXPECT_EQ(fresh.input.pressure, 0.0f);
}

TEST(Readouts, AnalysisFramesCarryOnlyTheirTagUntilActivated) {
    EditorRig rig;
    Quorvel& q = rig.q();
    q.OnReset();
    int window = 0;
    // Opening the window comes before asking for the host, which the pulls below need.
    q.OpenWindow(&window);
    EditorHost* host = q.GetEditorHost();
    ASSERT_NE(host, nullptr);
    FrameContext frame;
    AnalysisView view;
    host->analysisActive = false;
    AnalysisFrame f = Quorvel::PullAnalysisFrame(host, &frame, &view);
    EXPECT_EQ(f.tag, 1);
    EXPECT_EQ(f.engineBound, 0);
    EXPECT_EQ(f.scopeFrameCount, 0);

    // Switching the analysis on also turns on the engine's cloud telemetry, as the next line
    // checks.
    Quorvel::SetAnalysisActive(host, true);
    EXPECT_TRUE(engine_get_cloud_telemetry(q.GetEngine()));
    std::vector<double> left(512), right(512);
    double* outs[2] = {left.data(), right.data()};
    double* ins[2] = {nullptr, nullptr};
    q.ProcessBlock(ins, outs, 512);
    // The scope and the stage strips are asked for by these flags, which must be set before the
    // pull.
    frame.wantScopeA = true;
    frame.wantStageWaves = true;
    f = Quorvel::PullAnalysisFrame(host, &frame, &view);
    EXPECT_EQ(f.engineBound, 1);
    // The scope window has a fixed length: 2048 frames come back although just 512 have been
    // processed.
    EXPECT_EQ(f.scopeFrameCount, 2048);
    EXPECT_GE(frame.waveformBins.size(), 320u);
    EXPECT_GE(frame.scopeABins.size(), 320u);
    EXPECT_EQ(frame.heads.size(), 3u);
    for (const auto& strip : frame.stageWaves) {
        EXPECT_GE(strip.size(), 256u);
    }
    // A null host is allowed and gives a frame with its tag.
    EXPECT_EQ(Quorvel::PullAnalysisFrame(nullptr, &frame, &view).tag, 1);
}

// The whole road: a note the processor renders reaches the analysis pull through the output tap.
TEST(Readouts, APlayedNoteReachesTheAnalysisFrameThroughTheOutputTap) {
    shared_noise::Reseed(); // the output's peaks, and so the count, follow the noise drawn before
    EditorRig rig;
    Quorvel& q = rig.q();
    q.OnReset();
    int window = 0;
    q.OpenWindow(&window);
    EditorHost* host = q.GetEditorHost();
    ASSERT_NE(host, nullptr);
    Quorvel::SetAnalysisActive(host, true);
    engine_ui_note_on(q.GetEngine(), 60.0f, 120);
    std::vector<double> left(512), right(512);
    double* outs[2] = {left.data(), right.data()};
    double* ins[2] = {nullptr, nullptr};
    FrameContext frame;
    AnalysisView view;
    AnalysisFrame f;
    // Forty blocks of 512 are 20480 frames, and a frame is pulled after every fourth block. The
    // last pull falls on block 39, so f describes the end of the run.
    for (int block = 0; block < 40; ++block) {
        q.ProcessBlock(ins, outs, 512);
        if (block % 4 == 3) {
            f = Quorvel::PullAnalysisFrame(host, &frame, &view);
        }
    }
    // Both bits have to be set; testing the masked word for non-zero would pass with one of them.
    EXPECT_EQ(f.summaryWord & (kSpectralValid | kAnalysisValid), kSpectralValid | kAnalysisValid);
    EXPECT_GT(host->hub->frame.view.level, 0.0f);
    EXPECT_GT(f.hubStats[1], 0u) << "the output's peaks are counted";
}

TEST(Readouts, EngineGettersGiveTheirDefaultsWithoutAnEngine) {
    EXPECT_EQ(engine_get_clock_bpm(nullptr), 120.0f);
    EXPECT_EQ(engine_get_head_loop_length(nullptr, 0), -1.0f);
    EXPECT_FALSE(engine_get_auto_enabled(nullptr));
    EXPECT_FALSE(engine_get_reverb_freeze(nullptr));
    EXPECT_EQ(engine_get_cloud_mode(nullptr), 0);
    EXPECT_EQ(engine_get_bloom_level(nullptr), 0.0f);
    EXPECT_EQ(engine_user_phrase_id(nullptr, -1), 0xFFFFFFFFu);
    EXPECT_EQ(cloud_jitter_depth(2.0f), 0.5f);
    std::array<float, 16> out{};
    EXPECT_EQ(engine_read_spectrum(nullptr, out.data(), 8), 0);

    EditorRig rig;
    rig.q().OnReset();
    Engine* e = rig.q().GetEngine();
    // There are three heads, 0 to 2, so index 3 gets the same -1 as a missing engine.
    EXPECT_EQ(engine_get_head_loop_length(e, 3), -1.0f);
    // Two floats for each of 5000 frames. The spectrum read is asked for more than it has and
    // returns 2048, the number it delivered; callers must use that number and not their own.
    std::vector<float> big(2 * 5000);
    EXPECT_EQ(engine_read_spectrum(e, big.data(), 5000), 2048);
    EXPECT_EQ(engine_read_scope_b(e, big.data(), 0), 0);
    EXPECT_EQ(engine_read_stage_0(e, nullptr, 10), 0);
}

TEST(Readouts, TheSyllableDisplayFollowsTheVoiceTelemetry) {
    EditorRig rig;
    Quorvel& q = rig.q();
    // Five words, so that the phrase with index 3 used below exists.
    ASSERT_TRUE(q.HandleEditorMessage("voice.words", R"({"text": "la la la la la", "passage": 4})"));
    EngineTelemetry& telemetry = q.GetEngine()->telemetry;
    struct Case {
        bool sustaining;
        int phraseSlot;
        int vowel;
        const char* text;
        bool lyric;
    };
    // Small phrase slots name built-in syllables: 2 is "DO" and 15 is "HEY". Slots 20 and -1 have
    // no built-in text, so the vowel decides, 7 giving "OH" and 1 giving "EE". Slots from 1000 are
    // the user's own words: 1003 is phrase 3, shown by its lyric id with an empty text. The last
    // row shows that the id goes back to -1 once the note is no longer sustained.
    const Case cases[] = {
        {true, 2, 0, "DO", false},  {true, 15, 0, "HEY", false}, {true, 20, 7, "OH", false},
        {true, -1, 1, "EE", false}, {true, 1003, 0, "", true},   {false, 1003, 0, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phraseSlot);
        EngineTelemetry::SlotState slot;
        slot.sustaining = c.sustaining;
        slot.phraseSlot = c.phraseSlot;
        slot.vowel = c.vowel;
        slot.noteOnCount = 9;
        telemetry.Publish(1, EngineTelemetry::VoiceSnapshot{}, slot);
        const SyllableDisplay s = q.GetVoiceSyllableDisplay();
        EXPECT_EQ(s.active, 1);
        EXPECT_EQ(s.passage, 4);
        EXPECT_EQ(s.hasPassage, 1);
        EXPECT_EQ(s.timer, 9);
        EXPECT_STREQ(s.text, c.text);
        EXPECT_EQ(s.lyricId, c.lyric ? int(engine_user_phrase_id(q.GetEngine(), 3)) : -1);
    }
    // Makes sure the id compared in the loop was a real one and not the mark for no phrase.
    EXPECT_NE(engine_user_phrase_id(q.GetEngine(), 3), kNoUserPhrase);
    telemetry.PublishInactive(0);
    EXPECT_EQ(q.GetVoiceSyllableDisplay().active, 0);
}
