/*
 * Saves and restores whole plugin states and checks the chunk byte by byte. A chunk is a 12-byte
 * header (tag, version, word count), then that many 8-byte words, then an optional text block with
 * its own 12-byte header. The first 71 words are parameter values as doubles; further words hold
 * the side-band record, which is found from its trailer at the end. The tests cover a fresh save,
 * the cut of long preset names, and what the hold key keeps when the text is absent.
 */
#include "engine/param_table.h"
#include "plugin/quorvel.h"
#include "plugin/state/side_band_record.h"
#include "tests/plugin/editor_test_support.h"
#include "tests/plugin/plugin_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// A read past the end fails the test with its position and yields a zero value instead of
// stopping.
template <typename T> T Read(const qvf::ByteChunk& chunk, int pos) {
    T value{};
    EXPECT_GE(chunk.Get(&value, pos), 0) << pos;
    return value;
}

} // namespace

TEST(StateChunk, FreshInstanceWritesTheParameterBlockThenThePatchText) {
    auto q = MakePlugin();
    qvf::ByteChunk chunk;
    ASSERT_TRUE(q->SerializeState(chunk));

    EXPECT_EQ(std::memcmp(chunk.Data(), "QVPH", 4), 0);
    EXPECT_EQ(Read<std::int32_t>(chunk, 4), 1);
    const auto count = Read<std::int32_t>(chunk, 8);
    // There must be words beyond the 71 parameters, since words[71] is read below as the start of
    // the record.
    ASSERT_GT(count, 71);
    std::vector<std::uint64_t> words(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        words[std::size_t(i)] = Read<std::uint64_t>(chunk, 12 + 8 * i);
    }
    for (int i = 0; i < 71; ++i) {
        double v = 0.0;
        // The words are raw bits, so they are copied into a double; a cast would convert the
        // integer's value instead.
        std::memcpy(&v, &words[std::size_t(i)], sizeof v);
        EXPECT_EQ(v, q->GetParam(i)->Value()) << i;
    }

    // The side-band record fills the rest of the block and ends in its trailer word.
    const std::uint64_t trailer = words.back();
    EXPECT_EQ(std::memcmp(&trailer, "QVSB", 4), 0);
    EXPECT_EQ(trailer >> 32, std::uint64_t(count - 71));
    const std::uint32_t flags = std::uint32_t(words[71] >> 32);
    EXPECT_EQ(flags, 0x13u); // levels, freeze and name present
    std::uint32_t recordWords = 0;
    // Decode gets the parameter words as well and must work out from the trailer where the record
    // starts; recordWords reports how many words belong to it.
    const auto record = SideBandRecord::Decode(words.data(), words.size(), &recordWords);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(recordWords, std::uint32_t(count - 71));
    EXPECT_FLOAT_EQ(record->turingLock, float(q->GetParam(param::kAutoTuringLock)->Value()));
    EXPECT_FLOAT_EQ(record->autoProbability, 1.0f);
    EXPECT_FLOAT_EQ(record->autoFourth, 0.25f);
    EXPECT_EQ(record->presetName, "");
    EXPECT_EQ(record->maskWords, (std::vector<std::uint64_t>{0, 0}));

    // The text block starts right after the words: with 71 of them alone that would be 12 + 8 * 71
    // = 580, and the record moves it further.
    const int text = 12 + 8 * count;
    EXPECT_EQ(std::memcmp(chunk.Data() + text, "QVES", 4), 0);
    EXPECT_EQ(Read<std::int32_t>(chunk, text + 4), 1);
    const auto length = Read<std::int32_t>(chunk, text + 8);
    ASSERT_EQ(text + 12 + length, chunk.Size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(chunk.Data()) + text + 12, std::size_t(length)),
              q->GetStateJsonText());
}

// A preset name past the loader's limit is cut when saved, at a whole character, so the state loads.
TEST(StateChunk, OverlongPresetNamesAreCutSoTheStateStillLoads) {
    struct Case {
        const char* character;
        std::size_t repeat;
        std::size_t keptBytes;
    };
    // The limit is 4096 bytes. Three-byte characters fit 1365 times, which makes 4095, because one
    // more would be split; two-byte and four-byte ones fill 4096 exactly. The last case sits on
    // the limit and must stay whole.
    const Case cases[] = {{"a", 5000, 4096},
                          {"\xC3\xA9", 3000, 4096},
                          {"\xE2\x82\xAC", 2000, 4095},
                          {"\xF0\x9F\x8E\xB5", 1500, 4096},
                          {"a", 4096, 4096}};
    for (const Case& c : cases) {
        std::string name;
        for (std::size_t i = 0; i < c.repeat; ++i) {
            name += c.character;
        }
        SCOPED_TRACE(testing::Message()
                     << std::strlen(c.character) << "-byte characters, " << name.size() << " bytes");
        auto q = MakePlugin();
        q->SetCurrentPresetName(name.c_str());
        // A changed parameter shows that the rest of the state loads along with the cut name.
        q->GetParam(3)->Set(0.9);
        qvf::ByteChunk saved;
        ASSERT_TRUE(q->SerializeState(saved));
        auto other = MakePlugin();
        ASSERT_EQ(other->UnserializeState(saved, 0), saved.Size());
        EXPECT_EQ(other->GetCurrentPresetName(), name.substr(0, c.keptBytes));
        EXPECT_DOUBLE_EQ(other->GetParam(3)->Value(), 0.9);
    }
}

// Without a patch text the preset settings' hold key keeps the auto-player's own parameters.
TEST(StateChunk, HoldKeyKeepsTheAutoPlayerParametersOfAChunkWithoutText) {
    struct Case {
        bool holdKey;
        bool withText;
        bool autoKept;
    };
    // The hold key matters only without a text: in the third case it is on, yet the auto-player's
    // values are replaced because the chunk brings its own patch text.
    const Case cases[] = {{true, false, true}, {false, false, false}, {true, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "hold key " << c.holdKey << ", text " << c.withText);
        EditorRig rig;
        Quorvel& q = rig.q();
        rig.library->holdKey = c.holdKey;
        std::vector<double> before(71);
        qvf::ByteChunk chunk;
        chunk.PutBytes("QVPH", 4);
        chunk.Put(std::int32_t(1));
        // With a count of 71 the block holds parameters only, so there is no side-band record.
        chunk.Put(std::int32_t(71));
        for (int i = 0; i < 71; ++i) {
            const qvf::Param* p = q.GetParam(i);
            ASSERT_NE(p, nullptr);
            before[std::size_t(i)] = p->Value();
            // Picking the opposite end of the range makes each stored value differ from the
            // current one, so an unchanged value afterwards can only mean it was kept.
            chunk.Put(p->Value() == p->Max() ? p->Min() : p->Max()); // every value moves
        }
        if (c.withText) {
            const std::string text = q.GetStateJsonText();
            chunk.PutBytes("QVES", 4);
            chunk.Put(std::int32_t(1));
            chunk.Put(std::int32_t(text.size()));
            chunk.PutBytes(text.data(), text.size());
        }
        ASSERT_EQ(q.UnserializeState(chunk, 0), chunk.Size());
        for (int i = 0; i < 71; ++i) {
            const bool autoParam = param_is_auto_timing(i) || param_is_auto_turing(i);
            const bool kept = q.ParamValueAt(i) == before[std::size_t(i)];
            // Tested both ways: auto-player parameters stay only where the case says so, and the
            // others must have moved.
            EXPECT_EQ(kept, autoParam && c.autoKept) << i;
        }
    }
}
