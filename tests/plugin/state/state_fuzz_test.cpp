/*
 * Feeds damaged or hostile states to a plugin and checks that it stays usable. The first test
 * corrupts the chunk's bytes; the other two keep the chunk well formed through ChunkWithStateText
 * and spoil the patch JSON or its tuning text, then let PlayNotePeak render a note. Each test
 * sends its rounds to one target that is not rebuilt in between, so damage left by one round can
 * still show in a later one. The random generators have fixed seeds, so a failing round can be
 * repeated.
 */
#include "plugin/quorvel.h"
#include "tests/plugin/plugin_test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

// Host state is untrusted: truncated, bit-flipped and random chunks never crash, never leave a
// non-finite parameter, and a valid chunk still restores exactly afterwards.
TEST(StateFuzz, MalformedChunksAreRefusedOrSurvived) {
    PluginPtr source = MakePlugin();
    source->GetParam(3)->Set(0.8);
    source->SetCurrentPresetName("Fuzz Base");
    qvf::ByteChunk valid;
    ASSERT_TRUE(source->SerializeState(valid));
    const std::vector<std::uint8_t> bytes = valid.Bytes();

    PluginPtr target = MakePlugin();
    std::mt19937 random(1234);
    // The returned end position may never pass the chunk's size, whether the data was accepted or
    // not. The lambda returns void because the ASSERT macros need that.
    const auto check = [&](const std::vector<std::uint8_t>& data) {
        qvf::ByteChunk chunk(data.data(), data.size());
        const int end = target->UnserializeState(chunk, 0);
        ASSERT_LE(end, chunk.Size());
        for (int i = 0; i < target->NParams(); ++i) {
            ASSERT_TRUE(std::isfinite(target->GetParam(i)->Value())) << i;
        }
    };
    for (int round = 0; round < 1500; ++round) {
        std::vector<std::uint8_t> data = bytes;
        switch (round % 3) {
        // The modulus is size + 1, so lengths run from 0, an empty chunk, up to the full,
        // undamaged one.
        case 0: data.resize(random() % (bytes.size() + 1)); break;
        case 1:
            // One to eight single-bit flips; the length stays right, so the damage sits in the
            // contents or in the header fields.
            for (int flips = 1 + int(random() % 8); flips > 0; --flips) {
                data[random() % data.size()] ^= std::uint8_t(1u << (random() % 8));
            }
            break;
        default:
            data.resize(random() % 2048);
            for (auto& b : data) {
                b = std::uint8_t(random());
            }
            // Random bytes would hardly ever start with the right tag and be turned away at once.
            // Copying the real 12-byte header gets the loader as far as a word count that the
            // garbage may not be able to fill.
            if (round % 2 == 0 && data.size() >= 12) { // a plausible header over garbage
                std::copy(bytes.begin(), bytes.begin() + 12, data.begin());
            }
            break;
        }
        check(data);
    }

    // After 1500 rounds the target must take the valid chunk whole and save it back byte for byte,
    // which also proves that nothing from the bad chunks remains.
    ASSERT_EQ(target->UnserializeState(valid, 0), valid.Size());
    qvf::ByteChunk again;
    target->SerializeState(again);
    EXPECT_EQ(again.Bytes(), bytes);
}

namespace {

// The chunk's parameter block followed by a state JSON block holding text.
std::vector<std::uint8_t> ChunkWithStateText(const std::vector<std::uint8_t>& valid, const std::string& text) {
    std::int32_t count = 0;
    std::memcpy(&count, valid.data() + 8, 4);
    // The word count covers the side-band record too, so the copied part keeps it along with the
    // parameters.
    const std::size_t paramBlock = 12 + std::size_t(count) * 8;
    qvf::ByteChunk chunk(valid.data(), paramBlock);
    std::int32_t tag = 0;
    // The tag is taken from the valid chunk's own text block, so valid must have been saved with
    // one.
    std::memcpy(&tag, valid.data() + paramBlock, 4);
    chunk.Put(tag);
    chunk.Put(std::int32_t(1));
    // The stored length matches the text, so only the JSON inside can be at fault, not the
    // framing.
    chunk.Put(std::int32_t(text.size()));
    chunk.PutBytes(text.data(), text.size());
    return chunk.Bytes();
}

// Largest absolute sample of a note played for a while; NaN when any sample is not finite.
double PlayNotePeak(Quorvel& q, int blocks) {
    std::vector<double> left(512), right(512);
    double* outs[2] = {left.data(), right.data()};
    double* ins[2] = {nullptr, nullptr};
    double peak = 0.0;
    q.ProcessMidiMsg(qvf::MidiMessage::NoteOn(0, 0, 60, 110));
    for (int b = 0; b < blocks; ++b) {
        // The note ends halfway, so the release is heard as well: with 24 blocks, note-off comes
        // before block 12.
        if (b == blocks / 2) {
            q.ProcessMidiMsg(qvf::MidiMessage::NoteOff(0, 0, 60));
        }
        q.ProcessBlock(ins, outs, 512);
        for (int i = 0; i < 512; ++i) {
            for (double s : {left[std::size_t(i)], right[std::size_t(i)]}) {
                // Needed for each sample, because std::max(peak, NaN) returns peak and a NaN would
                // vanish from the result.
                if (!std::isfinite(s)) {
                    return std::numeric_limits<double>::quiet_NaN();
                }
                peak = std::max(peak, std::fabs(s));
            }
        }
    }
    return peak;
}

} // namespace

// A chunk whose blocks are well formed but whose patch text carries values of the wrong kind or of
// absurd size reaches the engine through the patch normaliser: the sound stays finite and bounded.
TEST(StateFuzz, HostilePatchValuesInAWellFormedChunkKeepTheOutputFinite) {
    PluginPtr source = MakePlugin();
    qvf::ByteChunk valid;
    ASSERT_TRUE(source->SerializeState(valid));
    const nlohmann::json base = nlohmann::json::parse(source->GetStateJsonText());
    // The keys come from a real patch, so the test follows the patch format without a list of its
    // own.
    std::vector<std::string> keys;
    for (const auto& item : base.items()) {
        keys.push_back(item.key());
    }
    // The numbers sit at conversion limits: 1e308 fits a double but not a float, 3.0e38 fits a
    // float but overflows it when doubled, 2147483647 and its negative partner are the ends of
    // int, and 1e-320 is subnormal. The others have the wrong kind or shape.
    const std::vector<nlohmann::json> hostile = {
        1e308, -1e308, 3.0e38, -3.0e38, 1e30, -1e30, 1e9, -1e9, 2147483647, -2147483647 - 1,
        std::uint64_t(18446744073709551615ull), -1, 0, 0.0, 1e-320, "x", nullptr, true, false,
        nlohmann::json::array(), nlohmann::json::object(), nlohmann::json::array({1e308, -1e308, 1e308}),
        nlohmann::json::array({-3e38, 3e38, nullptr, "y"})};
    std::mt19937 random(4321);
    PluginPtr target = MakePlugin();
    target->Reset();
    for (int round = 0; round < 200; ++round) {
        // Each round starts again from the clean patch, so the text printed on failure holds all
        // the changes of that round's patch.
        nlohmann::json doc = base;
        for (int changes = 1 + int(random() % 6); changes > 0; --changes) {
            const std::string& key = keys[random() % keys.size()];
            nlohmann::json& slot = doc[key];
            const nlohmann::json& value = hostile[random() % hostile.size()];
            if (key == "modSlots" && slot.is_array() && !slot.empty() && random() % 2 == 0) {
                // A slot switched on and routed, with one member made hostile.
                nlohmann::json& mod = slot[random() % slot.size()];
                mod["type"] = 1 + int(random() % 2);
                mod["routes"] = nlohmann::json::array({{{"targetRaw", int(random() % 64)}, {"depth", 1.0}}});
                const char* members[] = {"rateHz", "divisionBeats", "euHits", "euSteps", "euRotation",
                                         "euMorph", "shape", "sync", "bipolar", "routes"};
                mod[members[random() % 10]] = value;
                if (random() % 2 == 0) {
                    mod["routes"][0]["depth"] = hostile[random() % hostile.size()];
                }
            } else if (slot.is_array() && !slot.empty() && random() % 2 == 0) {
                // Replacing one element keeps the array's length and so gets past checks on its
                // shape; the branch below swaps the whole value, kind included.
                slot[random() % slot.size()] = value;
            } else {
                slot = value;
            }
        }
        const std::string text = doc.dump();
        const auto bytes = ChunkWithStateText(valid.Bytes(), text);
        qvf::ByteChunk chunk(bytes.data(), bytes.size());
        // Bad values must not make the load fail: the chunk has to be consumed to its end.
        ASSERT_EQ(target->UnserializeState(chunk, 0), chunk.Size()) << text;
        const double peak = PlayNotePeak(*target, 24);
        // A NaN peak fails the first half of the condition. The limit of 8.0 is far above full
        // scale and catches runaway levels, not loud ones.
        ASSERT_TRUE(std::isfinite(peak) && peak < 8.0) << peak << " " << text;
    }
}

// A patch's Scala text comes from any file or host: mutated tunings are refused or play finite notes.
TEST(StateFuzz, HostileScalaTextsInAPatchKeepTheOutputFinite) {
    PluginPtr source = MakePlugin();
    qvf::ByteChunk valid;
    ASSERT_TRUE(source->SerializeState(valid));
    const nlohmann::json base = nlohmann::json::parse(source->GetStateJsonText());
    // In a Scala file a pitch with a period is in cents and one without is a ratio, so 100.0 is a
    // semitone, 3/2 a fifth and 5 means 5/1. The list mixes valid pitches with zero, negative,
    // infinite and overflowing ones, a comment mark and a blank line.
    const std::vector<std::string> lines = {
        "100.0", "1e308.0", "1.0e30", "100000.0", "-100000.0", "-1200.0", "0.0", "0/1", "-3/2", "1/0",
        "3/2", "2/1", "1e300/1", "1/1e300", "nan", "inf", "-inf", "1e309.0", "5", "0", "-0.0", "99999999999999999999/1",
        "  700.0 fifth", "!", "", "1200.0"};
    std::mt19937 random(2468);
    PluginPtr target = MakePlugin();
    target->Reset();
    for (int round = 0; round < 100; ++round) {
        std::string text = "! fuzz.scl\nfuzz\n";
        // The announced note count is drawn apart from the number of lines written below, 0 to 13,
        // so the two often disagree; every fifth round it can reach 199.
        const int count = round % 5 == 0 ? int(random() % 200) : 1 + int(random() % 12);
        text += std::to_string(count) + "\n";
        for (int i = 0, n = int(random() % 14); i < n; ++i) {
            // Three lines in four are ordinary semitone steps, such as 700.0 for i = 6, so that
            // many texts get far enough to be played.
            const std::string line =
                random() % 4 == 0 ? lines[random() % lines.size()] : std::to_string(100 * (i + 1)) + ".0";
            text += line + (random() % 3 == 0 ? "\r\n" : "\n");
        }
        nlohmann::json doc = base;
        doc["tuningCustomSclText"] = text;
        doc["tuningCustomSclName"] = "fuzz";
        doc["hasHostTuningState"] = true;
        // Rounds 0, 7, 14 and so on use 1e300, the ones after them -440 and then 0; the remaining
        // four in seven use 440. As 7 and 5 share no factor, each reference also meets the large
        // note counts.
        doc["tuningRefA4"] = round % 7 == 0 ? 1e300 : round % 7 == 1 ? -440.0 : round % 7 == 2 ? 0.0 : 440.0;
        const auto bytes = ChunkWithStateText(valid.Bytes(), doc.dump());
        qvf::ByteChunk chunk(bytes.data(), bytes.size());
        ASSERT_EQ(target->UnserializeState(chunk, 0), chunk.Size());
        const double peak = PlayNotePeak(*target, 16);
        ASSERT_TRUE(std::isfinite(peak) && peak < 8.0) << peak << "\n" << doc["tuningRefA4"] << "\n" << text;
    }
}
