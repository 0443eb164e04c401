/*
 * Checks the path of notes from the host, the editor and the strum gesture into the exciter parts,
 * and the display events they leave behind. Editor notes wait in a ring until the next processed
 * block, while host notes act on the part at once, so tests render a block before they look at the
 * effect of an editor note. Events pass through a separate ring that Drain empties, and ids tie a
 * release or pitch change to its press. One test runs a second thread as the editor while the main
 * thread plays the audio side.
 */
#include "engine/display_event_ring.h"
#include "engine/engine.h"
#include "engine/engine_api.h"
#include "engine/engine_telemetry.h"
#include "engine/note_table.h"
#include "tests/engine/engine_ptr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr int kBlock = 256;

EnginePtr MakeEngine() {
    return EnginePtr(engine_create(48000.0, kBlock));
}

// Takes at most n events; the vector starts at that size to receive them and is then cut to the
// number returned.
std::vector<DisplayEvent> Drain(Engine* e, int n = 256) {
    std::vector<DisplayEvent> out(static_cast<std::size_t>(n));
    out.resize(static_cast<std::size_t>(engine_drain_events(e, out.data(), n)));
    return out;
}

// Returns the highest absolute sample of both channels. Some callers ignore the result and use it
// just to advance the engine; a block lasts 5.33 ms.
float RenderPeak(Engine* e, int blocks) {
    std::vector<float> l(kBlock), r(kBlock);
    float peak = 0.0f;
    for (int b = 0; b < blocks; ++b) {
        engine_process(e, nullptr, nullptr, nullptr, l.data(), r.data(), kBlock);
        for (int i = 0; i < kBlock; ++i) {
            peak = std::max(peak, std::max(std::fabs(l[std::size_t(i)]), std::fabs(r[std::size_t(i)])));
        }
    }
    return peak;
}

// The mask is two 64-bit words, the first for notes 0 to 63 and the second for 64 to 127.
bool NoHeldNotes(const Engine* e) {
    return e->heldNotes[0].load() == 0 && e->heldNotes[1].load() == 0;
}

} // namespace

TEST(NoteTables, ReleasesPairWithTheNewestPressAndTheOldestIsReused) {
    NoteTable<64> table;
    RecordNoteEntry(table, 60, 11);
    RecordNoteEntry(table, 60, 12);
    // Two presses of the same note are released newest first. An id of 0 means that no press was
    // found, so 0 cannot serve as a real id.
    EXPECT_EQ(ReleaseNoteEntry(table, 60), 12u);
    EXPECT_EQ(ReleaseNoteEntry(table, 60), 11u);
    EXPECT_EQ(ReleaseNoteEntry(table, 60), 0u);

    // One more note than the 64 places, each with its own number as id.
    for (std::uint32_t id = 1; id <= 65; ++id) {
        RecordNoteEntry(table, int(id), id);
    }
    EXPECT_EQ(ReleaseNoteEntry(table, 1), 0u); // the 65th note took the oldest entry
    EXPECT_EQ(ReleaseNoteEntry(table, 65), 65u);
}

TEST(EditorNotes, PostEventsAndPlayPartA) {
    EnginePtr e = MakeEngine();
    // The velocity is cut to 127 and the pitch rounds to note 60, which lets the release at 59.6
    // find it again.
    engine_ui_note_on(e.get(), 60.4f, 200);
    engine_set_ribbon_pitch(e.get(), 61.0f);
    engine_ui_note_off(e.get(), 59.6f);
    engine_set_ribbon_pitch(e.get(), 62.0f); // no press: no event
    const std::vector<DisplayEvent> events = Drain(e.get());
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].velocity, 127);
    EXPECT_EQ(events[0].source, display_event::kEditor);
    EXPECT_EQ(events[0].kind, display_event::kPress);
    EXPECT_EQ(events[0].noteId, 1u);
    EXPECT_EQ(events[1].kind, display_event::kPitchChange);
    EXPECT_EQ(events[1].noteId, 1u);
    EXPECT_FLOAT_EQ(events[1].pitch, 61.0f);
    EXPECT_EQ(events[2].kind, display_event::kRelease);
    EXPECT_EQ(events[2].noteId, 1u); // 59.6 rounds to the pressed 60

    // The notes reach part A at the next block, and the default patch makes them ring.
    EnginePtr played = MakeEngine();
    engine_set_texture_mix(played.get(), 0.0f);
    engine_ui_note_on(played.get(), 57.0f, 100);
    EXPECT_EQ(played->resA.HeldCount(), 0); // still waiting in the UI note ring
    EXPECT_GT(RenderPeak(played.get(), 40), 0.01f);
    EXPECT_EQ(played->resA.HeldCount(), 1);
    engine_ui_note_off(played.get(), 57.0f);
    // The release also goes through the ring, so a block has to run before the held count drops.
    RenderPeak(played.get(), 1);
    EXPECT_EQ(played->resA.HeldCount(), 0);
    EXPECT_TRUE(NoHeldNotes(played.get()));
}

TEST(HostNotes, HeldMaskAndAllNotesOff) {
    EnginePtr e = MakeEngine();
    engine_note_on(e.get(), 128.0f, 100); // strikes, but has no held bit
    EXPECT_TRUE(NoHeldNotes(e.get()));
    EXPECT_EQ(e->resA.Note(), 127.0f);
    engine_note_on(e.get(), 64.0f, 100);
    engine_note_on(e.get(), 3.0f, 100);
    // Note 64 is bit 0 of the second word, and note 3 is bit 3 of the first.
    EXPECT_EQ(e->heldNotes[1].load(), 1ull << 0);
    EXPECT_EQ(e->heldNotes[0].load(), 1ull << 3);
    EXPECT_EQ(e->drone.noteValue, 3.0f); // the last note-on is the drone base note
    engine_ui_note_on(e.get(), 70.0f, 100);
    // Lets the editor's note leave its ring, so that it counts as the fourth held note below.
    RenderPeak(e.get(), 2);
    EXPECT_EQ(e->resA.HeldCount(), 4); // the part keeps 128 as its top note 127
    // The mask and the held count must clear at once, with no block in between. The envelopes get
    // two blocks to leave their sustain stage.
    engine_all_notes_off(e.get());
    EXPECT_TRUE(NoHeldNotes(e.get()));
    EXPECT_EQ(e->resA.HeldCount(), 0);
    RenderPeak(e.get(), 2);
    for (int v = 0; v < 4; ++v) {
        EXPECT_NE(e->resA.Voice(v).envelope.state, ExciterEnvelope::kSustain) << v;
    }
}

TEST(VisualStrum, SoftensWithTheLevelAndReleasesTheSoundingStrum) {
    EnginePtr e = MakeEngine();
    engine_visual_strum(e.get(), 1.0f, 0.5f);
    EXPECT_EQ(e->notes.strumVelocity, 127);
    // Sets the follower by hand to stand for loud output; the same gesture then drops from
    // velocity 127 to 36.
    e->levelFollower = 1.0f;
    engine_visual_strum(e.get(), 1.0f, 0.5f);
    EXPECT_EQ(e->notes.strumVelocity, 36);
    engine_visual_release(e.get());
    const std::vector<DisplayEvent> events = Drain(e.get());
    // The gesture's intensity is outside input: far past either end it still gives 1..127.
    for (const auto& [intensity, velocity] : {std::pair{1e30f, 127}, std::pair{-1e30f, 1}}) {
        EnginePtr wild = MakeEngine();
        // 1e30 does not fit an int, and converting such a float is undefined, so the limit has to
        // apply before any conversion.
        engine_visual_strum(wild.get(), intensity, 0.5f);
        EXPECT_EQ(wild->notes.strumVelocity, velocity) << intensity;
    }
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].kind, display_event::kPress);
    EXPECT_EQ(events[1].kind, display_event::kRelease); // the first strum ends before the second
    EXPECT_EQ(events[1].noteId, events[0].noteId);
    EXPECT_EQ(events[2].kind, display_event::kPress);
    EXPECT_EQ(events[3].kind, display_event::kRelease);
    EXPECT_EQ(events[3].noteId, events[2].noteId);
    for (const DisplayEvent& event : events) {
        EXPECT_EQ(event.source, display_event::kStrum);
    }

    // The strum plucks RES B, which rings for its countdown and then rests.
    EnginePtr played = MakeEngine();
    engine_set_texture_mix(played.get(), 0.0f);
    engine_visual_strum(played.get(), 0.8f, 0.5f);
    std::vector<float> l(kBlock), r(kBlock);
    float peakB = 0.0f;
    for (int b = 0; b < 40; ++b) {
        engine_process(played.get(), nullptr, nullptr, nullptr, l.data(), r.data(), kBlock);
        // Two floats per frame, left and right interleaved; the peak below looks at the even
        // entries only. Read returns how many frames it delivered.
        std::vector<float> frames(2 * std::size_t(kBlock));
        const int count = played->rings[history::kResB].Read(frames.data(), kBlock, false);
        for (int i = 0; i < count; ++i) {
            peakB = std::max(peakB, std::fabs(frames[2 * std::size_t(i)]));
        }
    }
    EXPECT_GT(peakB, 0.001f);
    // 40 blocks are about 0.21 s, and the countdown must still be running then.
    EXPECT_GT(played->drone.strumCountdown, 0);
}

TEST(DisplayEvents, SideListComesFirstAndTheRingOverflowIsCounted) {
    EnginePtr e = MakeEngine();
    for (int i = 0; i < 20; ++i) {
        DisplayEvent event;
        event.noteId = std::uint32_t(1000 + i);
        event.source = display_event::kParticleClock;
        e->AppendSideListEvent(event);
    }
    for (int i = 0; i < 5; ++i) {
        engine_ui_note_on(e.get(), 60.0f + float(i), 100);
    }
    // The side list alone fills this request. Its ten events that did not fit are dropped, while
    // those in the ring wait for the next call.
    std::vector<DisplayEvent> first = Drain(e.get(), 10);
    ASSERT_EQ(first.size(), 10u);
    EXPECT_EQ(first[9].noteId, 1009u);
    std::vector<DisplayEvent> second = Drain(e.get(), 10);
    ASSERT_EQ(second.size(), 5u); // the other side-list events are gone; the ring kept its five
    EXPECT_EQ(second[0].source, display_event::kEditor);

    // The editor's reader sees the same events, in order, from its own copy.
    DisplayEvent copy[32];
    // The copy holds the ten and the five events that were drained, but not the ten that were
    // dropped.
    ASSERT_EQ(engine_drain_display_copy(e.get(), copy, 32), 15);
    EXPECT_EQ(copy[0].noteId, 1000u);
    EXPECT_EQ(copy[14].noteId, second[4].noteId);

    EnginePtr full = MakeEngine();
    for (int i = 0; i < 300; ++i) {
        engine_ui_note_on(full.get(), 60.0f, 100);
    }
    // Nothing is drained in between, so the ring keeps 256 of the 300 presses and counts the other
    // 44.
    EXPECT_EQ(full->EventOverflowCount(), 44);
    EXPECT_EQ(Drain(full.get()).size(), 256u);
    EXPECT_EQ(engine_drain_events(full.get(), nullptr, 5), 0);
    EXPECT_EQ(engine_drain_events(nullptr, copy, 5), 0);
}

TEST(DisplayEvents, StormFromBothThreadsLosesNothingAndHangsNoNote) {
    EnginePtr e = MakeEngine();
    engine_set_texture_mix(e.get(), 0.0f);
    constexpr int kPairs = 3000;
    std::atomic<bool> done{false};
    std::vector<DisplayEvent> seen;
    seen.reserve(2 * kPairs);

    std::thread ui([&] {
        for (int i = 0; i < kPairs; ++i) {
            // Pace like a person on a keyboard would never need to: keep both rings below full.
            while (e->displayEvents.Size() > 200 || e->uiNotes.Size() > 150) {
                std::this_thread::yield();
            }
            const float pitch = 40.0f + float(i % 37);
            // The velocity runs from 1 to 127 and is never 0.
            engine_ui_note_on(e.get(), pitch, 1 + i % 127);
            engine_ui_note_off(e.get(), pitch);
        }
        done.store(true);
    });
    std::vector<float> l(kBlock), r(kBlock);
    std::vector<DisplayEvent> buffer(256);
    int block = 0;
    // The flag has to be read before the sizes. Once it is seen set, the other thread adds nothing
    // more, so two empty rings then really mean the end.
    while (!done.load() || e->uiNotes.Size() > 0 || e->displayEvents.Size() > 0) {
        const float host = 50.0f + float(block % 24);
        // Host notes run from 50 to 73, inside the editor's range of 40 to 76, so both sources
        // often play the same notes.
        engine_note_on(e.get(), host, 90);
        engine_process(e.get(), nullptr, nullptr, nullptr, l.data(), r.data(), kBlock);
        engine_note_off(e.get(), host);
        const int n = engine_drain_events(e.get(), buffer.data(), 256);
        seen.insert(seen.end(), buffer.begin(), buffer.begin() + n);
        ++block;
    }
    // Keep ASSERT checks after this join: an early return would destroy a thread that is still
    // joinable, which terminates the program.
    ui.join();

    // Exactly the editor's presses and releases: the host notes played in the same blocks add no
    // events here.
    ASSERT_EQ(seen.size(), std::size_t(2 * kPairs));
    EXPECT_EQ(e->EventOverflowCount(), 0);
    for (int i = 0; i < kPairs; ++i) {
        const DisplayEvent& press = seen[std::size_t(2 * i)];
        const DisplayEvent& release = seen[std::size_t(2 * i + 1)];
        ASSERT_EQ(press.kind, display_event::kPress) << i;
        ASSERT_EQ(press.noteId, std::uint32_t(i + 1)) << i;
        ASSERT_EQ(release.kind, display_event::kRelease) << i;
        ASSERT_EQ(release.noteId, press.noteId) << i;
    }
    // Every note ended: nothing held, no exciter voice sustaining, and the sound dies away.
    RenderPeak(e.get(), 8);
    EXPECT_TRUE(NoHeldNotes(e.get()));
    EXPECT_EQ(e->resA.HeldCount(), 0);
    for (int v = 0; v < 4; ++v) {
        EXPECT_NE(e->resA.Voice(v).envelope.state, ExciterEnvelope::kSustain) << v;
    }
    // 1500 blocks are 8 s, after which the tail must be below 0.01.
    RenderPeak(e.get(), 1500);
    EXPECT_LT(RenderPeak(e.get(), 4), 0.01f);
}

TEST(EngineTelemetry, ReadsOnlyPublishedRecords) {
    EngineTelemetry telemetry;
    std::vector<float> words(EngineTelemetry::kWords, -1.0f);
    EXPECT_FALSE(telemetry.Read(words.data())); // never published
    std::vector<float> arrays(96, 0.25f);
    EngineTelemetry::VoiceSnapshot snapshot;
    snapshot.count0 = 12;
    snapshot.values[4] = 0.5f;
    // The snapshot only points to its arrays, so they must outlive the Publish call; here one
    // array serves for all four.
    snapshot.first = snapshot.second = snapshot.waveA = snapshot.waveB = arrays.data();
    telemetry.Publish(3, snapshot, {true, 1002, 2, 0x1000005u});
    ASSERT_TRUE(telemetry.Read(words.data()));
    EXPECT_EQ(words[0], 1.0f);
    EXPECT_EQ(words[1], 3.0f);
    EXPECT_EQ(words[2], 12.0f);
    EXPECT_EQ(words[8], 0.5f);
    EXPECT_EQ(words[10], 1002.0f);
    // The count passed in is 2^24 + 5. A float holds whole numbers exactly only up to 2^24, so the
    // upper bits are left out.
    EXPECT_EQ(words[12], 5.0f); // low 24 bits of the note-on count
    EXPECT_EQ(words[335], 0.25f);
    telemetry.PublishInactive(0);
    ASSERT_TRUE(telemetry.Read(words.data()));
    EXPECT_EQ(words[0], 0.0f);
    EXPECT_EQ(words[335], 0.25f); // the arrays keep the last snapshot
    EXPECT_FALSE(telemetry.Read(nullptr));
}
