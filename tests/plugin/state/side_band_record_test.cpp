/*
 * Encodes side-band records into 64-bit words and decodes them again, some after damage by hand.
 * Encode does not enforce the limits on name length and mask count; Decode does, and answers with
 * an empty optional. The last word is a trailer holding a tag and the record's length, so a test
 * that changes the number of words must rewrite the trailer too.
 */
#include "plugin/state/side_band_record.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(SideBandRecord, RoundTripsEveryField) {
    SideBandRecord rec;
    rec.levelsPresent = true;
    rec.inputSendLevel = 0.5f;
    rec.inputDryLevel = 1.0f;
    rec.freezePresent = true;
    rec.cloudFreeze = true;
    rec.autoPresent = true;
    rec.autoPattern = 7;
    rec.turingLock = 0.4f;
    rec.gatePresent = true;
    rec.autoGate = 0.3f;
    rec.jitterPresent = true;
    rec.velocityJitter = 40;
    rec.namePresent = true;
    rec.presetName = "Glass Orbit";
    rec.maskWords = {0x8ull, 0x1ull << 6};
    const auto words = rec.Encode();

    std::uint32_t count = 0;
    const auto back = SideBandRecord::Decode(words.data(), words.size(), &count);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(count, words.size());
    EXPECT_TRUE(back->levelsPresent && back->freezePresent && back->cloudFreeze && back->autoPresent);
    EXPECT_EQ(back->autoPattern, 7);
    EXPECT_FLOAT_EQ(back->turingLock, 0.4f);
    EXPECT_TRUE(back->gatePresent);
    EXPECT_FLOAT_EQ(back->autoGate, 0.3f);
    EXPECT_EQ(back->velocityJitter, 40);
    EXPECT_EQ(back->presetName, "Glass Orbit");
    EXPECT_EQ(back->maskWords, rec.maskWords);
}

TEST(SideBandRecord, FreshRecordLayout) {
    SideBandRecord rec;
    rec.levelsPresent = rec.freezePresent = rec.namePresent = true;
    rec.maskWords = {0, 0};
    // The two mask words give the last 2 in the sum below: 5 + 1 + 2 + 1 = 9 words.
    const auto words = rec.Encode();
    // 40 bytes of fields and name length, padded to 40; 8 bytes of mask count; 16 of mask; trailer.
    ASSERT_EQ(words.size(), 5u + 1u + 2u + 1u);
    std::uint32_t flags = 0;
    std::memcpy(&flags, reinterpret_cast<const std::uint8_t*>(words.data()) + 4, 4);
    // 0x13 is 1 + 2 + 16: one bit for each of the three parts marked present.
    EXPECT_EQ(flags, 0x13u);
    EXPECT_EQ(std::uint32_t(words.back()), std::uint32_t('Q' | 'V' << 8 | 'S' << 16 | 'B' << 24));
    // The count in the upper half includes the trailer itself, so it is 9 here.
    EXPECT_EQ(words.back() >> 32, words.size());
}

TEST(SideBandRecord, RejectsRecordsThatDoNotDecode) {
    SideBandRecord rec;
    rec.namePresent = true;
    // Encode still writes all 5000 bytes; the refusal has to come from Decode.
    rec.presetName.assign(5000, 'x');
    auto longName = rec.Encode();
    EXPECT_FALSE(SideBandRecord::Decode(longName.data(), longName.size(), nullptr));

    SideBandRecord masks;
    masks.maskWords.assign(65, 1);
    auto manyMasks = masks.Encode();
    EXPECT_FALSE(SideBandRecord::Decode(manyMasks.data(), manyMasks.size(), nullptr));

    auto good = SideBandRecord{}.Encode();
    // Only the upper half changes, so the tag stays valid and the length alone causes the refusal.
    good.back() = (good.back() & 0xFFFFFFFFull) | (std::uint64_t(good.size() + 1) << 32); // claims too much
    EXPECT_FALSE(SideBandRecord::Decode(good.data(), good.size(), nullptr));
    std::uint64_t lone = 0;
    EXPECT_FALSE(SideBandRecord::Decode(&lone, 1, nullptr));
    EXPECT_FALSE(SideBandRecord::Decode(nullptr, 0, nullptr));
}

TEST(SideBandRecord, GateThatDoesNotFitIsLeftOut) {
    SideBandRecord rec;
    rec.gatePresent = true;
    rec.autoGate = 0.2f;
    auto words = rec.Encode();
    // Drop the gate word but keep the flag: the record still decodes, without a gate.
    words.erase(words.end() - 2);
    // One word fewer, so the trailer must carry the new count; the old one would claim a word too
    // much and the whole record would be refused.
    words.back() = (words.back() & 0xFFFFFFFFull) | (std::uint64_t(words.size()) << 32);
    const auto back = SideBandRecord::Decode(words.data(), words.size(), nullptr);
    ASSERT_TRUE(back.has_value());
    EXPECT_FALSE(back->gatePresent);
    // 0.6 is what the field holds when no gate is read, not the 0.2 that was encoded.
    EXPECT_FLOAT_EQ(back->autoGate, 0.6f);
}
