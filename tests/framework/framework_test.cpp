/*
 * Checks the framework's pieces that need no window: a byte buffer for state, a MIDI queue, a
 * parameter's value mapping, the parsing of channel layouts and codes, and a scoped floating-point
 * mode. The tests share no state. Each builds its own objects and compares exact results, so a
 * changed return code or rounding rule shows up here first.
 */
#include "framework/byte_chunk.h"
#include "framework/denormals.h"
#include "framework/midi_queue.h"
#include "framework/param.h"
#include "framework/plugin_config.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

using namespace qvf;

TEST(ByteChunk, TypedRoundTripAndBoundsChecks) {
    ByteChunk chunk;
    chunk.Put(std::int32_t(-7));
    chunk.Put(0.25);
    chunk.PutString("hello");
    std::int32_t i = 0;
    double d = 0.0;
    std::string s;
    // Get returns the position just past what it read, so the reads chain in the order of the
    // writes and the last position must equal the chunk's size.
    int pos = chunk.Get(&i, 0);
    pos = chunk.Get(&d, pos);
    pos = chunk.GetString(&s, pos);
    EXPECT_EQ(i, -7);
    EXPECT_EQ(d, 0.25);
    EXPECT_EQ(s, "hello");
    EXPECT_EQ(pos, chunk.Size());

    double untouched = 9.0;
    // Four bytes are left but a double needs eight, so the read gives -1 and must leave the target
    // alone.
    EXPECT_EQ(chunk.Get(&untouched, chunk.Size() - 4), -1);
    EXPECT_EQ(untouched, 9.0);
    EXPECT_EQ(chunk.Get(&i, -1), -1);
    // Adding 8 to INT_MAX, or 4 to the largest size_t, would wrap round to a small number and
    // appear to fit; both must be refused.
    EXPECT_FALSE(chunk.Fits(INT_MAX, 8));
    EXPECT_FALSE(chunk.Fits(4, std::numeric_limits<std::size_t>::max()));

    ByteChunk lying;
    lying.Put(std::int32_t(1000)); // claims more text than there is
    lying.PutBytes("abc", 3);
    EXPECT_EQ(lying.GetString(&s, 0), -1);
    ByteChunk negative;
    negative.Put(std::int32_t(-1));
    // A negative length fails just as a too large one does, before it can be used as a byte count.
    EXPECT_EQ(negative.GetString(&s, 0), -1);
}

TEST(MidiQueue, KeepsOffsetOrderAndCarriesLateMessages) {
    MidiQueue queue(8);
    queue.Add(MidiMessage::NoteOn(10, 0, 60, 100));
    queue.Add(MidiMessage::NoteOn(3, 0, 61, 100));
    queue.Add(MidiMessage::NoteOff(10, 0, 60)); // same offset: after the earlier one
    queue.Add(MidiMessage::NoteOn(70, 0, 62, 100));
    ASSERT_EQ(queue.Size(), 4);
    EXPECT_EQ(queue.Peek().data1, 61);
    queue.Remove();
    EXPECT_EQ(queue.Peek().GetKind(), MidiMessage::Kind::NoteOn);
    queue.Remove();
    EXPECT_EQ(queue.Peek().GetKind(), MidiMessage::Kind::NoteOff);
    queue.Remove();
    // Flush ends a block of 64 samples: the message at offset 70 belongs to the next block, where
    // its offset is 70 - 64 = 6.
    queue.Flush(64);
    ASSERT_EQ(queue.Size(), 1);
    EXPECT_EQ(queue.Peek().offset, 6);
}

TEST(MidiQueue, FullQueueDropsAndCountsWithoutGrowing) {
    MidiQueue queue(4);
    // Six messages go into room for four, so two are counted as dropped and the capacity stays 4.
    for (int i = 0; i < 6; ++i) {
        queue.Add(MidiMessage::NoteOn(i, 0, 60 + i, 100));
    }
    EXPECT_EQ(queue.Size(), 4);
    EXPECT_EQ(queue.Capacity(), 4);
    EXPECT_EQ(queue.DroppedCount(), 2u);
    queue.Remove();
    queue.Remove();
    EXPECT_TRUE(queue.Add(MidiMessage::NoteOn(9, 0, 1, 1))); // compacts consumed room
    EXPECT_EQ(queue.Size(), 3);
}

TEST(MidiMessage, DecodesChannelMessages) {
    const auto bend = MidiMessage::PitchWheel(0, 3, -8192);
    EXPECT_EQ(bend.GetKind(), MidiMessage::Kind::PitchWheel);
    EXPECT_EQ(bend.Channel(), 3);
    // -8192 and 8191 are the two ends of the 14-bit wheel range, where an offset or sign error
    // would show.
    EXPECT_EQ(bend.PitchWheelValue(), -8192);
    EXPECT_EQ(MidiMessage::PitchWheel(0, 0, 8191).PitchWheelValue(), 8191);
    const auto cc = MidiMessage::ControlChange(0, 15, 123, 0);
    EXPECT_EQ(cc.GetKind(), MidiMessage::Kind::ControlChange);
    EXPECT_EQ(cc.ControlNumber(), 123);
    EXPECT_EQ(cc.Channel(), 15);
}

TEST(Param, NormalisesConstrainsAndSteps) {
    Param delay;
    delay.InitDouble("Reverb Pre-delay", 0.0, 0.0, 200.0, 0.1, "ms");
    // 50 of 0 to 200 is 50 / 200 = 0.25.
    EXPECT_DOUBLE_EQ(delay.ToNormalized(50.0), 0.25);
    EXPECT_DOUBLE_EQ(delay.FromNormalized(0.5), 100.0);
    EXPECT_DOUBLE_EQ(delay.Constrain(500.0), 200.0);
    EXPECT_DOUBLE_EQ(delay.Constrain(std::nan("")), 0.0);
    // A double parameter reports no steps even though it was given a step of 0.1.
    EXPECT_EQ(delay.StepCount(), 0);

    Param poly;
    poly.InitInt("Polyphony", 2, 1, 4);
    EXPECT_TRUE(poly.Stepped());
    EXPECT_EQ(poly.StepCount(), 3);
    // The range 1 to 4 maps 0.5 to 1 + 0.5 * 3 = 2.5, halfway between two whole values.
    poly.SetNormalized(0.5);
    EXPECT_EQ(poly.Value(), 3.0); // 2.5 rounds away from zero
    poly.Set(3.4);
    EXPECT_EQ(poly.Int(), 3);
    EXPECT_DOUBLE_EQ(poly.ToNormalized(4.0), 1.0);

    Param flag;
    flag.InitBool("Bypass", false);
    flag.SetNormalized(0.7);
    EXPECT_TRUE(flag.Bool());
}

TEST(PluginConfig, ChannelIoAndCodes) {
    EXPECT_EQ(ParseChannelIo("2-2"), (std::vector<ChannelLayout>{{2, 2}}));
    EXPECT_EQ(ParseChannelIo("1-2 2-2"), (std::vector<ChannelLayout>{{1, 2}, {2, 2}}));
    // Entries with a missing or non-numeric side, and the one with 9999 channels, are skipped
    // singly; the valid 2-2 among them still counts.
    EXPECT_EQ(ParseChannelIo("x-2 -2 3- 2-2 9999-1"), (std::vector<ChannelLayout>{{2, 2}}));
    // The first character lands in the highest byte: Q is 0x51, r 0x72, V 0x56 and l 0x6C.
    EXPECT_EQ(FourCC("QrVl"), 0x5172566Cu);
    // Major, minor and patch are packed as 1 << 16 | 4 << 8 | 0.
    EXPECT_EQ(PackVersion(1, 4, 0), 0x10400);
}

TEST(Denormals, ScopeSetsAndRestoresTheControlWord) {
    const unsigned before = _mm_getcsr();
    {
        ScopedFlushDenormals flush;
        EXPECT_EQ(_mm_getcsr() & ScopedFlushDenormals::kFlushBits, ScopedFlushDenormals::kFlushBits);
        // Volatile keeps the compiler from working out the product in advance, so the
        // multiplication runs while the flush bits are set. The result, about 1e-41, is below the
        // smallest normal float, about 1.18e-38.
        volatile float tiny = 1e-38f;
        volatile float scaled = tiny * 1e-3f; // would be denormal
        EXPECT_EQ(scaled, 0.0f);
    }
    EXPECT_EQ(_mm_getcsr(), before);
}
