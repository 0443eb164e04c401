/*
 * Exercises the telemetry hub through its C-style calls, with a tap ring written by the test and,
 * where needed, a real engine. On a poll the hub reads the tap, picks a primary source from the
 * engine's cloud mode, falls back to the output analysis when the primary is empty, and adds
 * ambient particles. Results come back as a summary, as particles and heads copied into the
 * caller's arrays, and as separate stats. Engine settings are followed by Render before the poll
 * that checks them. Tests that need exact counts poll with a step of zero, which keeps ambient
 * particles out.
 */
#include "telemetry/telemetry_hub.h"

#include "engine/engine_api.h"
#include "engine/engine_getters.h"
#include "tests/support/allocation_counter.h"
#include "tests/telemetry/telemetry_test_signals.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace telemetrytest;

namespace {

constexpr float kFrameStep = 1.0f / 30.0f;
constexpr int kFrameAudio = 1600; // one 30 Hz frame at 48 kHz

// Lets a unique_ptr give the hub back through its own destroy call, which also closes the attached
// tap.
struct HubDeleter {
    void operator()(TelemetryHub* hub) const { TelemetryHubDestroy(hub); }
};
struct EngineDeleter {
    void operator()(Engine* e) const { engine_destroy(e); }
};

// A hub reading a tap that the test fills, and optionally an engine, as the editor host sets it up.
struct HubRig {
    // The engine has to exist before the hub, which takes its pointer at creation. Without one the
    // hub gets null, which it must accept.
    explicit HubRig(bool withEngine = false) {
        if (withEngine) {
            engine.reset(engine_create(kRate, 256));
        }
        hub.reset(TelemetryHubCreate(engine.get()));
        TelemetryHubAttachTap(hub.get(), ring.get());
    }
    // Results overwrite the rig's arrays from index 0. The arrays hold 320 particles and 3 heads,
    // so room must not go above 320.
    TelemetrySummary Poll(float dt = kFrameStep, int room = 320) {
        return TelemetryHubPoll(hub.get(), dt, float(kRate), 0.0f, particles.data(), room, heads.data(), 3);
    }
    // One frame's worth of output written to the tap, then a poll.
    TelemetrySummary PollTone(double hz, float amplitude, int frame) {
        // The last argument counts the frames already written, 1,600 per poll. That many samples
        // hold 33 1/3 periods of 1 kHz, so frames that each began at phase zero would jump where
        // they join.
        WriteFrames(*ring, StereoSine(hz, kFrameAudio, amplitude, 1.0f, kFrameAudio * frame));
        return Poll();
    }
    // Runs the engine in blocks of 256 and throws the audio away; it never reaches the tap. Needs
    // a rig made with an engine. 200 blocks are 51,200 frames, about 1.07 s at 48 kHz.
    void Render(int blocks) {
        std::vector<float> l(256), r(256);
        for (int b = 0; b < blocks; ++b) {
            engine_process(engine.get(), nullptr, nullptr, nullptr, l.data(), r.data(), 256);
        }
    }

    // The order of these members matters. They are destroyed from last to first, so the hub goes
    // while the ring it closes and the engine it points to are still alive.
    std::unique_ptr<Engine, EngineDeleter> engine;
    std::unique_ptr<AnalysisTapRing> ring = std::make_unique<AnalysisTapRing>();
    std::unique_ptr<TelemetryHub, HubDeleter> hub;
    std::vector<TelemetryParticle> particles = std::vector<TelemetryParticle>(320);
    std::vector<TelemetryHead> heads = std::vector<TelemetryHead>(3);
};

} // namespace

TEST(TelemetryHub, ANullHubGivesZerosAndIgnoresEveryCall) {
    std::vector<TelemetryParticle> particles(4);
    const TelemetrySummary s =
        TelemetryHubPoll(nullptr, kFrameStep, 48000.0f, 0.0f, particles.data(), 4, nullptr, 0);
    EXPECT_EQ(s.particleCount, 0);
    EXPECT_EQ(s.kind, 0u);
    EXPECT_EQ(s.level, 0.0f);
    EXPECT_EQ(TelemetryHubGetStats(nullptr).primaryEmpty, 0);
    EXPECT_EQ(TelemetryHubFlushEvents(nullptr), 0);
    // These calls return nothing to compare; coming back without a crash is the check.
    TelemetryHubSetEngine(nullptr, nullptr);
    TelemetryHubAttachTap(nullptr, nullptr);
    TelemetryHubDestroy(nullptr);
}

TEST(TelemetryHub, CreationSwitchesTheAmbientEmitterOnAndOwnsTheTapWhileAttached) {
    HubRig rig;
    const AmbientParticleEmitter& e = rig.hub->emitter;
    EXPECT_TRUE(e.enabled);
    EXPECT_EQ(e.baseRate, 3.0f);
    EXPECT_EQ(e.levelGain, 6.0f);
    EXPECT_EQ(e.maxRate, 10.0f);
    EXPECT_EQ(e.ambientSize, 0.22f);
    EXPECT_EQ(e.current, &rig.hub->combiner);
    EXPECT_TRUE(rig.ring->IsOpen());

    auto other = std::make_unique<AnalysisTapRing>();
    // Attaching a second tap must close the first, as a hub reads one at a time.
    TelemetryHubAttachTap(rig.hub.get(), other.get());
    EXPECT_FALSE(rig.ring->IsOpen());
    EXPECT_TRUE(other->IsOpen());
    // release() gives up the rig's ownership, so the rig's destructor does not destroy the hub a
    // second time. The reference e dangles from here on.
    TelemetryHubDestroy(rig.hub.release());
    EXPECT_FALSE(other->IsOpen());
}

// Without sound the drizzle is 3 particles a second; at full level 9; never above the cap.
TEST(TelemetryHub, AmbientParticlesFollowTheOutputLevel) {
    struct Case {
        float amplitude;
        float levelGain;
        double perSecond;
    };
    // The rate is 3 plus the gain times the level. A 0.5 sine has an RMS of 0.354, and four times
    // that clamps to level 1, so 3 + 6 = 9. With a gain of 100 the sum is 103 and the cap of 10
    // applies.
    const Case cases[] = {{0.0f, 6.0f, 3.0}, {0.5f, 6.0f, 9.0}, {0.5f, 100.0f, 10.0}};
    for (const Case& c : cases) {
        HubRig rig;
        rig.hub->emitter.levelGain = c.levelGain;
        for (int f = 0; f < 30; ++f) { // a second for the envelopes to settle
            rig.PollTone(1000.0, c.amplitude, f);
        }
        const std::uint32_t before = rig.hub->emitter.spawnCounter;
        int ambientSeen = 0;
        for (int f = 30; f < 330; ++f) { // ten seconds
            const TelemetrySummary s = rig.PollTone(1000.0, c.amplitude, f);
            ambientSeen += TelemetryHubGetStats(rig.hub.get()).ambientParticles;
            EXPECT_LE(s.particleCount, 320);
        }
        const double spawned = double(rig.hub->emitter.spawnCounter - before);
        EXPECT_NEAR(spawned / 10.0, c.perSecond, 0.3) << c.amplitude << " " << c.levelGain;
        // Each spawned particle must be counted in exactly one poll's stats: none lost, none
        // reported twice.
        EXPECT_EQ(double(ambientSeen), spawned);
    }
}

TEST(TelemetryHub, AmbientParticlesAreSmallAndScatteredInRange) {
    HubRig rig;
    rig.Poll(1.0f); // three due at once
    ASSERT_EQ(TelemetryHubGetStats(rig.hub.get()).ambientParticles, 3);
    // Nothing was written to the tap, so the list holds ambient particles alone and the loop can
    // check the first three without sorting them out.
    const TelemetrySummary s = rig.Poll(1.0f);
    ASSERT_EQ(s.particleCount, 3);
    for (int i = 0; i < 3; ++i) {
        const TelemetryParticle& p = rig.particles[std::size_t(i)];
        EXPECT_EQ(p.amplitude, 0.22f);
        EXPECT_EQ(p.size, 0.2f);
        EXPECT_EQ(p.rate, 1.0f);
        EXPECT_GE(p.x, 0.0f);
        EXPECT_LT(p.x, 1.0f);
        EXPECT_GE(p.pan, -1.0f);
        EXPECT_LE(p.pan, 1.0f);
        EXPECT_GE(p.kind, 0);
        EXPECT_LE(p.kind, 2);
    }
    EXPECT_NE(rig.particles[0].x, rig.particles[1].x);
}

TEST(TelemetryHub, StepsOfZeroOrNonsenseAddNoParticlesAndDoNotStallTheEmitter) {
    HubRig rig;
    // A NaN or infinite step added to the emitter's running total would stay there for good. The
    // later poll of 1 s giving exactly 3 shows that these steps left nothing behind.
    for (float dt : {0.0f, 0.0f, -5.0f, std::nanf(""), INFINITY}) {
        const TelemetrySummary s = rig.Poll(dt);
        EXPECT_EQ(s.particleCount, 0) << dt;
        EXPECT_EQ(TelemetryHubGetStats(rig.hub.get()).ambientParticles, 0) << dt;
    }
    rig.Poll(1.0f);
    EXPECT_EQ(TelemetryHubGetStats(rig.hub.get()).ambientParticles, 3) << "the emitter still runs";
    rig.Poll(1e9f); // a stalled window comes back: one bounded burst
    EXPECT_EQ(TelemetryHubGetStats(rig.hub.get()).ambientParticles,
              AmbientParticleEmitter::kMaxSpawnPerAdvance);
}

TEST(TelemetryHub, NoRoomCopiesNothingWhileTheStatsCountEveryParticle) {
    HubRig rig;
    rig.PollTone(1000.0, 0.3f, 0);
    for (int room : {0, -1}) {
        const TelemetrySummary s = rig.PollTone(1000.0, 0.3f, 1);
        (void)s;
        // A step of zero adds no ambient particles, and a null head array must give no heads even
        // with a room of 3.
        const TelemetrySummary none =
            TelemetryHubPoll(rig.hub.get(), 0.0f, 48000.0f, 0.0f, rig.particles.data(), room, nullptr, 3);
        EXPECT_EQ(none.particleCount, 0);
        EXPECT_EQ(none.headCount, 0);
    }
    WriteFrames(*rig.ring, StereoSine(1000.0, kFrameAudio, 0.3f));
    // Here the room is fine but the array is null. Nothing is copied, yet the stats still count
    // what the analysis found, because they are taken before the copy limit applies.
    const TelemetrySummary nullArray =
        TelemetryHubPoll(rig.hub.get(), 0.0f, 48000.0f, 0.0f, nullptr, 320, rig.heads.data(), 3);
    EXPECT_EQ(nullArray.particleCount, 0);
    const TelemetryHubStats stats = TelemetryHubGetStats(rig.hub.get());
    EXPECT_GT(stats.secondaryParticles, 0);
    EXPECT_EQ(stats.usedParticles, stats.secondaryParticles);

    WriteFrames(*rig.ring, StereoSine(1000.0, kFrameAudio, 0.3f));
    const TelemetrySummary two = rig.Poll(0.0f, 2);
    // The same tone should give as many peaks as the last time, so the earlier count tells how
    // many there are to cut down to 2.
    EXPECT_EQ(two.particleCount, std::min(2, stats.secondaryParticles));
}

// What the editor's skins see of a 1 kHz tone at the output.
TEST(TelemetryHub, ASineAtTheOutputLightsItsBandAndSilenceGivesNothing) {
    HubRig rig;
    const TelemetrySummary s = rig.PollTone(1000.0, 0.3f, 0);
    EXPECT_EQ(s.kind, kTelemetryFrameKind);
    EXPECT_EQ(s.flags, kSpectralValid | kAnalysisValid);
    EXPECT_EQ(s.bands[4], 1.0f);
    EXPECT_GT(s.level, 0.0f);
    EXPECT_GT(s.harmonic, 0.9f);
    EXPECT_EQ(s.correlation, 1.0f);
    ASSERT_GT(s.particleCount, 0);
    EXPECT_NEAR(rig.particles[0].x, 1000.0f / 24000.0f, 1.0f / 1024.0f);

    // A fresh rig, so that nothing of the tone is left in the analysis to blur the zeros.
    HubRig quiet;
    for (int f = 0; f < 5; ++f) {
        const TelemetrySummary q = quiet.PollTone(1000.0, 0.0f, f);
        EXPECT_EQ(q.level, 0.0f);
        EXPECT_EQ(q.centroid, 0.0f);
        EXPECT_EQ(q.flatness, 0.0f);
        EXPECT_EQ(q.rolloff, 0.0f);
        EXPECT_EQ(q.transient, 0.0f);
        EXPECT_EQ(q.width, 0.0f);
        EXPECT_EQ(q.correlation, 0.0f);
        for (float b : q.bands) {
            EXPECT_EQ(b, 0.0f);
        }
        // A growing history proves that the silent frames were analysed; otherwise a hub that
        // skipped them would pass with the same zeros.
        EXPECT_GT(quiet.hub->analysis.HistoryCount(), 0);
        EXPECT_EQ(TelemetryHubGetStats(quiet.hub.get()).secondaryParticles, 0) << "no peaks";
    }
}

// Loop mode with no loops playing falls back to the output's spectral peaks.
TEST(TelemetryHub, LoopModeWithoutLoopsFallsBackToTheOutputPeaks) {
    HubRig rig(true);
    engine_set_cloud_engine_mode(rig.engine.get(), 1);
    engine_set_cloud_telemetry(rig.engine.get(), false); // no loops reach the editor
    rig.Render(4);
    // Confirms that the mode took effect after rendering, or the fallback below could pass with
    // another source as primary.
    ASSERT_EQ(engine_get_cloud_mode(rig.engine.get()), 1);
    const TelemetrySummary s = rig.PollTone(1000.0, 0.3f, 0);
    const TelemetryHubStats stats = TelemetryHubGetStats(rig.hub.get());
    EXPECT_EQ(stats.primaryParticles, 0);
    EXPECT_EQ(stats.primaryEmpty, 1);
    EXPECT_GT(stats.secondaryParticles, 0);
    EXPECT_EQ(stats.usedParticles, stats.secondaryParticles);
    EXPECT_EQ(s.headCount, 0) << "heads come only from the primary";
    ASSERT_GT(s.particleCount, 0);
    // 43 is the bin of the 1 kHz peak, so this kind marks a particle from the spectral peaks.
    EXPECT_EQ(rig.particles[0].kind, 43 % 3);
    // Falling back does not replace the primary: the loop source keeps its place and is simply
    // empty.
    EXPECT_EQ(rig.hub->combiner.primary, &rig.hub->loop);
}

TEST(TelemetryHub, LoopModeShowsItsLoopsAsHeadsAndParticles) {
    HubRig rig(true);
    Engine* e = rig.engine.get();
    engine_set_cloud_engine_mode(e, 1);
    engine_set_cloud_telemetry(e, true);
    engine_set_texture_mix(e, 1.0f);
    for (int h = 0; h < 3; ++h) {
        engine_set_head_enabled(e, h, true);
    }
    engine_note_on(e, 60.0f, 110);
    rig.Render(200);
    // With a zero step and an unwritten tap, the loops are the only thing that can fill the list,
    // so exactly three particles are expected.
    const TelemetrySummary s = rig.Poll(0.0f);
    ASSERT_EQ(s.headCount, 3);
    ASSERT_EQ(s.particleCount, 3);
    EXPECT_EQ(TelemetryHubGetStats(rig.hub.get()).primaryEmpty, 0);
    // Heads and particles come in the same order, so entry k of one describes entry k of the
    // other. The loop's own number is in head.index and is not assumed to equal k.
    for (int k = 0; k < 3; ++k) {
        const TelemetryHead& head = rig.heads[std::size_t(k)];
        const TelemetryParticle& p = rig.particles[std::size_t(k)];
        EXPECT_EQ(head.active, 1);
        EXPECT_EQ(head.pan, CloudHeadPan(head.index));
        EXPECT_EQ(p.kind, head.index);
        EXPECT_EQ(p.x, head.position);
        EXPECT_EQ(p.y, 1.0f);
        EXPECT_EQ(p.pan, head.pan);
        EXPECT_EQ(p.size, 0.0f);
        EXPECT_EQ(p.rate, 1.0f);
    }
}

TEST(TelemetryHub, TheCloudModeChoosesThePrimarySource) {
    HubRig rig(true);
    struct Case {
        int mode;
        const hmviz::TelemetrySource* primary;
    };
    const Case cases[] = {
        {0, &rig.hub->granular}, {1, &rig.hub->loop}, {2, &rig.hub->granular}, {3, &rig.hub->spectral}};
    for (const Case& c : cases) {
        engine_set_cloud_engine_mode(rig.engine.get(), c.mode);
        rig.Render(2);
        // The primary is read after a poll, once the new mode has been rendered. The secondary
        // must stay the output analysis in every mode.
        rig.Poll();
        EXPECT_EQ(rig.hub->combiner.primary, c.primary) << c.mode;
        EXPECT_EQ(rig.hub->combiner.secondary, &rig.hub->analysis);
    }
    // The last case left the spectral source as primary, so the return to granular is a real
    // change and not a leftover.
    TelemetryHubSetEngine(rig.hub.get(), nullptr);
    rig.Poll();
    EXPECT_EQ(rig.hub->combiner.primary, &rig.hub->granular) << "no engine reads as mode 0";
}

TEST(TelemetryHub, GrainModeGivesTheCloudsGrainsAndHeadsWithTheirPans) {
    HubRig rig(true);
    Engine* e = rig.engine.get();
    engine_set_cloud_telemetry(e, true);
    engine_set_texture_mix(e, 1.0f);
    engine_set_cloud_density(e, 1.0f);
    for (int h = 0; h < 3; ++h) {
        engine_set_head_enabled(e, h, true);
    }
    engine_note_on(e, 60.0f, 110);
    rig.Render(200); // about a second: the tape fills and grains play
    const TelemetrySummary s = rig.Poll(0.0f);
    const TelemetryHubStats stats = TelemetryHubGetStats(rig.hub.get());
    EXPECT_GT(stats.primaryParticles, 0);
    EXPECT_EQ(stats.primaryEmpty, 0);
    // When the primary has particles, the secondary adds none, and the zero step keeps ambient
    // ones out, so the total equals the primary's count.
    ASSERT_EQ(s.particleCount, stats.primaryParticles);
    for (int i = 0; i < s.particleCount; ++i) {
        const TelemetryParticle& p = rig.particles[std::size_t(i)];
        EXPECT_GE(p.kind, 0) << i;
        EXPECT_LE(p.kind, 2) << i;
        EXPECT_GE(p.x, 0.0f) << i;
        EXPECT_LE(p.x, 1.0f) << i;
        EXPECT_GT(p.rate, 0.0f) << i;
    }
    ASSERT_EQ(s.headCount, 3);
    const float pans[] = {0.0f, -0.6f, 0.6f};
    for (int h = 0; h < 3; ++h) {
        EXPECT_EQ(rig.heads[std::size_t(h)].index, h);
        EXPECT_EQ(rig.heads[std::size_t(h)].active, 1);
        EXPECT_EQ(rig.heads[std::size_t(h)].pan, pans[h]);
        // Exact equality works because no audio is rendered between the poll and this read, so the
        // head has not moved.
        EXPECT_EQ(rig.heads[std::size_t(h)].position, engine_get_head_phase(e, h));
    }
    EXPECT_EQ(CloudHeadPan(5), 0.6f) << "a loop on head 5 takes head 2's pan";
    EXPECT_EQ(CloudHeadPan(-1), 0.0f);
}

TEST(TelemetryHub, FlushingDiscardsPendingCloudEvents) {
    HubRig rig(true);
    // How many events are waiting depends on the engine, so the first count is only bounded.
    // Nothing is rendered in between, so the second flush must find none.
    EXPECT_GE(TelemetryHubFlushEvents(rig.hub.get()), 0);
    EXPECT_EQ(TelemetryHubFlushEvents(rig.hub.get()), 0);
    TelemetryHubSetEngine(rig.hub.get(), nullptr);
    EXPECT_EQ(TelemetryHubFlushEvents(rig.hub.get()), 0);
}

TEST(TelemetryHub, AWarmHubPollsWithoutAllocating) {
    HubRig rig(true);
    engine_set_cloud_telemetry(rig.engine.get(), true);
    const std::vector<float> tone = StereoSine(1000.0, kFrameAudio, 0.3f);
    // The first round visits each mode with audio and ambient particles due, so that buffers which
    // grow on first use reach their size before counting starts.
    for (int mode = 0; mode < 4; ++mode) {
        engine_set_cloud_engine_mode(rig.engine.get(), mode);
        rig.Render(2);
        WriteFrames(*rig.ring, tone);
        rig.Poll(1.0f);
    }
    std::uint64_t allocations = 0;
    for (int mode = 0; mode < 4; ++mode) {
        engine_set_cloud_engine_mode(rig.engine.get(), mode);
        rig.Render(2);
        WriteFrames(*rig.ring, tone);
        // Created after Render and WriteFrames, because Render builds its own vectors; only the
        // polls are counted. The tone is also made once, ahead of both rounds.
        qvtest::AllocationCounter counter;
        for (int f = 0; f < 20; ++f) {
            // At 3 or more particles a second, the 5 s step has at least 15 due, so spawning is
            // covered by the count too.
            rig.Poll(f == 0 ? 5.0f : kFrameStep); // ambient particles due as well
        }
        allocations += counter.Count();
    }
    EXPECT_EQ(allocations, 0u);
}
