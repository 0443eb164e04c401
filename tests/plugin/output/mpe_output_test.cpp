/*
 * Feeds press and release events to MpeOutput and checks the MIDI messages that reach a recording
 * sink. Each Emit call takes one block's events with the block length and a send callback. The
 * output first has to get its channel configuration accepted, so the tests clear that traffic from
 * the sink before they look at notes. Which note holds which channel carries over from one call to
 * the next.
 */
#include "engine/display_event_ring.h"
#include "plugin/output/mpe_output.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

struct Sink {
    std::vector<qvf::MidiMessage> sent;
    bool refuse = false;
    // Static, with the sink passed as context, so that it can serve as the callback; a refused
    // message leaves no trace in sent.
    static bool Send(void* context, const qvf::MidiMessage& m) {
        auto* self = static_cast<Sink*>(context);
        if (self->refuse) {
            return false;
        }
        self->sent.push_back(m);
        return true;
    }
};

DisplayEvent Press(std::uint32_t id, float pitch, std::uint8_t velocity = 100, std::uint16_t offset = 0) {
    DisplayEvent e;
    e.noteId = id;
    e.pitch = pitch;
    e.velocity = velocity;
    e.kind = display_event::kPress;
    e.sampleOffset = offset;
    return e;
}

DisplayEvent Release(std::uint32_t id) {
    DisplayEvent e;
    e.noteId = id;
    e.kind = display_event::kRelease;
    return e;
}

} // namespace

TEST(MpeOutput, ConfiguresOnceTheHostAccepts) {
    MpeOutput mpe;
    Sink sink;
    sink.refuse = true;
    mpe.Emit(nullptr, 0, 64, 0, &Sink::Send, &sink);
    EXPECT_FALSE(mpe.Configured());
    sink.refuse = false;
    mpe.Emit(nullptr, 0, 64, 0, &Sink::Send, &sink);
    // Six messages for each of 16 channels make 96, so index 6 opens the second channel, index 8
    // is its third message and index 95 is the last of the sixteenth.
    ASSERT_EQ(sink.sent.size(), 96u);
    EXPECT_EQ(sink.sent[0].status, 0xB0);
    EXPECT_EQ(sink.sent[2].data1, 6);
    EXPECT_EQ(sink.sent[2].data2, 15); // 15 member channels
    EXPECT_EQ(sink.sent[6].status, 0xB1);
    EXPECT_EQ(sink.sent[8].data2, 48); // bend range
    EXPECT_EQ(sink.sent[95].status, 0xBF);
    sink.sent.clear();
    mpe.Emit(nullptr, 0, 64, 0, &Sink::Send, &sink);
    EXPECT_TRUE(sink.sent.empty());
}

TEST(MpeOutput, NotesTakeMemberChannelsWithTheirBend) {
    MpeOutput mpe;
    Sink sink;
    mpe.Emit(nullptr, 0, 64, 0, &Sink::Send, &sink);
    sink.sent.clear();

    const DisplayEvent on[] = {Press(7, 60.25f, 0, 100)};
    mpe.Emit(on, 1, 64, 0, &Sink::Send, &sink);
    ASSERT_EQ(sink.sent.size(), 2u);
    EXPECT_EQ(sink.sent[0].status, 0xE1);
    // The two 7-bit halves make one 14-bit bend centred on 8192. A quarter semitone over a
    // 48-semitone range adds 0.25 / 48 * 8192 = 42.7, which rounds to 8235.
    EXPECT_EQ(sink.sent[0].data1 | sink.sent[0].data2 << 7, 8235);
    EXPECT_EQ(sink.sent[0].offset, 63); // clamped into the block
    EXPECT_EQ(sink.sent[1].status, 0x91);
    EXPECT_EQ(sink.sent[1].data1, 60);
    EXPECT_EQ(sink.sent[1].data2, 1); // velocity 0 sends 1

    sink.sent.clear();
    const DisplayEvent again[] = {Press(7, 62.0f), Release(99), Release(7)};
    mpe.Emit(again, 3, 64, 0, &Sink::Send, &sink);
    ASSERT_EQ(sink.sent.size(), 3u); // no note off before the re-press; unknown ids give nothing
    EXPECT_EQ(sink.sent[1].status, 0x91);
    EXPECT_EQ(sink.sent[2].status, 0x81);
    EXPECT_EQ(sink.sent[2].data1, 62);
}

// A pitch that is no number or infinite still gives a valid note, held unbent on middle C.
TEST(MpeOutput, NonFinitePitchesSoundUnbentOnTheFallbackNote) {
    for (const float pitch : {std::nanf(""), INFINITY, -INFINITY}) {
        SCOPED_TRACE(pitch);
        MpeOutput mpe;
        Sink sink;
        mpe.Emit(nullptr, 0, 64, 0, &Sink::Send, &sink);
        sink.sent.clear();
        const DisplayEvent on[] = {Press(3, pitch)};
        mpe.Emit(on, 1, 64, 0, &Sink::Send, &sink);
        ASSERT_EQ(sink.sent.size(), 2u);
        EXPECT_EQ(sink.sent[0].status, 0xE1);
        EXPECT_EQ(sink.sent[0].data1 | sink.sent[0].data2 << 7, 8192);
        EXPECT_EQ(sink.sent[1].status, 0x91);
        EXPECT_EQ(sink.sent[1].data1, 60);
    }
}

TEST(MpeOutput, SixteenthNoteStealsTheOldestAndResetsRelease) {
    MpeOutput mpe;
    Sink sink;
    std::vector<DisplayEvent> presses;
    for (std::uint32_t id = 1; id <= 16; ++id) {
        presses.push_back(Press(id, 40.0f + float(id)));
    }
    mpe.Emit(presses.data(), 15, 64, 0, &Sink::Send, &sink);
    sink.sent.clear();
    // Fifteen notes already fill the 15 member channels, so id 16 takes the channel of id 1. The
    // bend comes after the old note has ended and before the new one starts.
    mpe.Emit(&presses[15], 1, 64, 0, &Sink::Send, &sink);
    ASSERT_EQ(sink.sent.size(), 3u);
    EXPECT_EQ(sink.sent[0].status, 0x81); // the oldest, on channel 2, goes first
    EXPECT_EQ(sink.sent[1].status, 0xE1);
    EXPECT_EQ(sink.sent[2].status, 0x91);
    EXPECT_EQ(mpe.ActiveCount(), 15);

    sink.sent.clear();
    // The fourth argument goes from 0 to 3 here. A lost event may have been a release, so each
    // held note gets a note off rather than the risk of hanging.
    mpe.Emit(nullptr, 0, 64, 3, &Sink::Send, &sink); // the engine lost events
    EXPECT_EQ(sink.sent.size(), 15u);
    EXPECT_EQ(mpe.ActiveCount(), 0);

    mpe.Emit(presses.data(), 2, 64, 3, &Sink::Send, &sink);
    sink.sent.clear();
    // RequestReset has no callback to send through, so its effect comes with the next Emit: the
    // two held notes end at indexes 0 and 1, and the configuration starts at index 2.
    mpe.RequestReset();
    mpe.Emit(nullptr, 0, 64, 3, &Sink::Send, &sink);
    ASSERT_EQ(sink.sent.size(), 2u + 96u); // note offs, then the configuration again
    EXPECT_EQ(sink.sent[0].status & 0xF0, 0x80);
    EXPECT_EQ(sink.sent[2].status, 0xB0);
}
